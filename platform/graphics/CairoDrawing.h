// Our geometry and styles applied to a Cairo context, for every drawing over Cairo (bitmap contexts, layers).
// Each call leaves Cairo out of its error states: values Cairo would refuse are replaced by safe ones.
#pragma once

#include "platform/graphics/Color.h"
#include "platform/graphics/Path.h"
#include "platform/graphics/StrokeStyle.h"

typedef struct _cairo cairo_t;

namespace platform {

// Replaces the current path with the path (quadratic segments become the equal cubics).
void setCairoPath(cairo_t* cr, const Path& path);
// Source colour, clamped, with its alpha multiplied by `alpha`.
void setCairoColor(cairo_t* cr, const Color& color, double alpha = 1);
// Width, cap, join, miter limit (below 1 or non-finite: 10) and dashes (unusable lists: solid).
void setCairoStroke(cairo_t* cr, const StrokeStyle& style);

}  // namespace platform
