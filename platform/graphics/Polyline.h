// A flattened sub-path: straight segments between its points. A closed one repeats its first point at the end.
#pragma once

#include <vector>

#include "platform/graphics/Geometry.h"

namespace platform {

struct Polyline {
    std::vector<Point> points;
    bool closed = false;
};

}  // namespace platform
