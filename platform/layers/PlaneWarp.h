// Warps of a layer's flat picture (its extent drawn at scale s) onto device pixels through a projective plane
// mapping, sampled with a bilinear filter at the exact place of each pixel. Internal to the compositor.
#pragma once

#include "platform/graphics/Geometry.h"
#include "platform/graphics/Transform3D.h"

typedef struct _cairo_surface cairo_surface_t;

namespace platform {

class PlaneWarp {
public:
    // Pixels [x0, x1) × [y0, y1).
    struct Box {
        int x0, y0, x1, y1;
    };
    // Draws `source` (the layer's extent at scale s) into `target` through the plane mapping m: the device pixels
    // from (x0, y0), less the first (dx, dy) of them. The pixels are those of a warp of the whole from (x0, y0).
    // False when m has no inverse, or when the work the thread's clock counts for stopped it (see WorkClock).
    static bool warp(cairo_surface_t* source, const Rect& extent, double s, const Transform3D& m,
                     cairo_surface_t* target, int x0, int y0, int dx = 0, int dy = 0);
    // The pixels of the flat picture (width × height) that warping the device pixels `part` reads: the box of
    // its corners mapped back, with a margin past the bilinear filter's neighbours; the
    // whole picture where a corner does not map back in front of the eye.
    static Box sourceRead(const Rect& extent, double s, const Transform3D& m, const Box& part, int width,
                          int height);
    // Pixels warped on every thread so far.
    static long pixelsWarped();
};

}  // namespace platform
