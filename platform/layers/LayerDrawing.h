// Cairo shapes the layer drawing needs beyond platform/graphics/CairoDrawing.h.
#pragma once

#include "platform/graphics/Geometry.h"
#include "platform/graphics/Path.h"

typedef struct _cairo cairo_t;

namespace platform {

// A rectangle with corners rounded by the radius (limited to half the shorter side).
void appendRoundedRect(cairo_t* cr, const Rect& rect, double radius);
// The same outline as a path.
Path roundedRectPath(const Rect& rect, double radius);

}  // namespace platform
