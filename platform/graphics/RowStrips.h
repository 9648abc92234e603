// One drawing that covers many pixels (a picture composited turned or scaled, a group painted back, a gradient,
// a link folded into a chain's alpha), drawn a strip of whole device rows at a time, so that the thread's
// WorkClock can stop it part-way: inside Cairo and pixman nothing looks at the clock, and one such drawing at a
// large scale may take longer than the whole of a frame's bound. Each strip is the same drawing under the clip
// narrowed to its rows. Where the source is placed by whole pixels (groups, gradients, folds) every pixel is
// worked out from its own place, so the strips give the pixels of one drawing bit for bit; a filtered picture's
// rows may differ by a level or two (see draw()). Drawings too small to be worth two strips are drawn at once.
#pragma once

#include <functional>

#include "platform/graphics/Geometry.h"

typedef struct _cairo cairo_t;

namespace platform {

class RowStrips {
public:
    // About two milliseconds of one core a strip: a look at the clock between strips costs nothing beside it.
    static constexpr double kStripUnits = 2'000'000;

    // Calls draw() once for each strip of the rows of cr's clip that `device` (a box in device pixels; null: the
    // whole clip) meets, with the clip narrowed to the strip, its matrix and the rest of its state as they were.
    // `unitsPerPixel`: about the nanoseconds a pixel of it takes; it is drawn at once when it takes no more
    // than two strips, nor `wholeUnits`. Strips go in pairs from the top and bottom edges inward, each pair under
    // one clip whose extents keep the middle of the whole drawing's (`exactBox`, when given, says the box Cairo
    // composites the drawing in, and is asked only when the drawing is cut). The thread's WorkClock looks at its
    // processor time between strips and after a drawing of some length; false when it says stop (the rows left
    // are not drawn).
    static bool draw(cairo_t* cr, const Rect& device, double unitsPerPixel, double wholeUnits,
                     const std::function<void()>& draw, const std::function<Rect()>& exactBox = {});
    // The same over rows [top, bottom) of `rowUnits` each, in order, for drawings that take rows themselves:
    // draw(y, rows).
    static bool rows(int top, int bottom, double rowUnits, const std::function<void(int, int)>& draw);

    // The units a strip is made of (kStripUnits unless set): tests cut drawings of any size into strips.
    static void setStripUnitsForTesting(double units);
};

}  // namespace platform
