// Cairo shapes the layer drawing needs beyond platform/graphics/CairoDrawing.h.
#pragma once

#include "platform/graphics/Geometry.h"
#include "platform/graphics/Path.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace platform {

// A rectangle with corners rounded by the radius (limited to half the shorter side).
void appendRoundedRect(cairo_t* cr, const Rect& rect, double radius);
// The same outline as a path.
Path roundedRectPath(const Rect& rect, double radius);

// A cleared ARGB32 image surface of width × height for a picture drawn and dropped within
// one draw (a layer flattened before its warp). Its pixels are this thread's scratch block, kept for the next
// frame: a picture-sized block freed to the system every frame is mapped and faulted in again every frame. One
// block per thread, fitted to the request when much smaller pictures have served for a while; a picture asked
// for while the block is taken (a warp inside a warp) gets pixels of its own.
cairo_surface_t* scratchPictureSurface(int width, int height);
// Scratch blocks allocated (first use, growth, shrinking) on every thread since the start.
long scratchPictureAllocations();

}  // namespace platform
