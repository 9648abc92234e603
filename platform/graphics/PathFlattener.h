// Flattens a path into polylines through an affine transform: curves become chords that stay within a
// tolerance of the curve, measured after the transform (the usual drawing default is 0.1 device pixels).
// Curves are halved until both control points lie within the tolerance of their chord, so the chords match
// those of the common 2D libraries at the same tolerance. A curve reaching far past any picture (its points
// cancelling to leave what lies in it) is halved in wider arithmetic, its far parts left as chords.
#pragma once

#include <vector>

#include "platform/graphics/AffineTransform.h"
#include "platform/graphics/Path.h"
#include "platform/graphics/Polyline.h"

namespace platform {

class PathFlattener {
public:
    static constexpr double kDefaultTolerance = 0.1;

    // Every sub-path with at least one point becomes a polyline; a closed one repeats its first point at the
    // end. Points that repeat the previous one are dropped. A tolerance that is not positive and finite counts
    // as the default.
    static std::vector<Polyline> flatten(const Path& path, const AffineTransform& transform = {},
                                         double tolerance = kDefaultTolerance);
    // The same into `out`, reusing its polylines' storage.
    static void flatten(const Path& path, const AffineTransform& transform, double tolerance,
                        std::vector<Polyline>& out);
    // The same for a fill seen only inside `fillBox` (device units): a curve wholly on the far side of one of
    // its edges changes no winding inside it, and becomes its chord.
    static void flatten(const Path& path, const AffineTransform& transform, double tolerance,
                        std::vector<Polyline>& out, const Rect& fillBox);
};

}  // namespace platform
