// A colour ramp in device RGB: colours at locations in 0…1 (ascending). Without locations the colours are
// spread evenly from 0 to 1. Drawn by BitmapContext::drawLinearGradient / drawRadialGradient.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/graphics/Color.h"

namespace platform {

struct Gradient {
    std::vector<Color> colors;
    std::vector<double> locations;  // empty, or one per colour

    // Before the start and past the end the ramp is transparent unless extended with its end colour.
    bool extendStart = false;
    bool extendEnd = false;

    // The location of colour i (even spread when locations are missing or do not match the colours).
    double locationAt(size_t i) const;
};

}  // namespace platform
