// The area a solid stroke covers, as closed polygons for a nonzero fill.
#pragma once

#include <vector>

#include "platform/graphics/Polyline.h"
#include "platform/graphics/StrokeStyle.h"

namespace platform {

// The outline of `lines` stroked with `style` (dashes ignored), in the lines' own space: the union of the returned
// polygons under the nonzero rule is the stroked area, with Cairo's rules for caps, joins (a miter longer than
// miterLimit × width becomes a bevel; a limit below 1 or non-finite counts as 10) and degenerate sub-paths (a
// closed one or one of two or more coincident points is a dot with round caps and nothing otherwise; a lone
// point is nothing). A width that is not a positive number strokes nothing.
//
// One polygon per sub-path, each closed (closed = true, first point repeated at the end). A polygon may cross
// itself, but every polygon winds the same way: its shoelace sum Σ(x[i]·y[i+1] − x[i+1]·y[i]) is negative and no
// point has a positive winding number in it, so overlapping polygons never cancel. Round caps and joins are
// flattened with a chord error of at most `tolerance` (a slight round corner may be its miter, no further out
// than that); Cairo's pen keeps to about a quarter of its tolerance, so a quarter of Cairo's gives its picture.
// For lines mapped through a transform afterwards, divide a device tolerance by the transform's largest scale.
// Pure and reentrant: safe on several threads at once.
std::vector<Polyline> strokeOutline(const std::vector<Polyline>& lines, const StrokeStyle& style, double tolerance);
// The same into `out`, reusing its polylines' storage.
void strokeOutline(const std::vector<Polyline>& lines, const StrokeStyle& style, double tolerance,
                   std::vector<Polyline>& out);

}  // namespace platform
