// How a path's outline is stroked.
#pragma once

#include <vector>

namespace platform {

enum class LineCap { Butt, Round, Square };
enum class LineJoin { Miter, Round, Bevel };

struct StrokeStyle {
    double lineWidth = 1;
    LineCap cap = LineCap::Butt;
    LineJoin join = LineJoin::Miter;
    double miterLimit = 10;
    std::vector<double> dashes;  // on, off, …; empty, negative, non-finite or all zero: solid
    double dashPhase = 0;
};

}  // namespace platform
