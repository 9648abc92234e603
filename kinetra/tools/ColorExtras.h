// A platform colour as a model value of four components in 0 to 1 (not the model's 0 to 255).
#pragma once

#include "kinetra/brisk/BKValue.h"
#include "platform/graphics/Color.h"

BKValue RGBAValueFromColor(const platform::Color& color);
BKValue HSBAValueFromColor(const platform::Color& color);
