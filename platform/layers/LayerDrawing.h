// Cairo shapes the layer drawing needs beyond platform/graphics/CairoDrawing.h.
#pragma once

#include "platform/graphics/Geometry.h"
#include "platform/graphics/Path.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;
typedef struct _cairo_pattern cairo_pattern_t;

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
// True while the thread's scratch block holds a picture: a picture wanted now is made afresh.
bool scratchPictureTaken();
// cairo_push_group, over a scratch picture where it can: a context drawing into the pixels of cr's clip extents,
// with cr's transform, clip and drawing state. Where cr does not draw into an ARGB32 image at device scale 1
// through a clip of whole-pixel rectangles, Cairo pushes the group on cr and this returns null.
cairo_t* beginGroup(cairo_t* cr);
// cairo_pop_group: the group's pixels as a pattern placed for cr's current transform as Cairo places them. The
// scratch block stays taken until the pattern and every source made of it are gone.
cairo_pattern_t* endGroup(cairo_t* cr, cairo_t* group);
// Picture-sized blocks the layer drawing allocated on every thread since the start: scratch blocks (first use,
// growth, fitting), pictures made while the block was taken and groups Cairo pushed.
long pictureAllocations();
// The bytes of the pictures above (scratch pictures and groups, scratch blocks counted while taken) alive at
// once on every thread: the most since the last reset, which starts over from those alive now.
size_t picturePeakBytes();
void resetPicturePeakBytes();
// Counts an image surface of the layer drawing among the pictures alive until it is destroyed.
void countPicture(cairo_surface_t* surface);

}  // namespace platform
