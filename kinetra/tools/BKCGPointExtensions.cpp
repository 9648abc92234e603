/*
 * Measures angles between directions and rotates points, with positive angles turning the x axis
 * towards the y axis. The rotations that take an angle compute its sine and cosine in single
 * precision, while the last one uses the pair it is given.
 */
#include "kinetra/tools/BKCGPointExtensions.h"

#include <cfloat>
#include <cmath>

using platform::Point;

namespace {

Point normalized(Point p) {
    const float length = std::sqrt(static_cast<float>(p.x * p.x + p.y * p.y));
    const double inverse = 1.0f / length;
    return {p.x * inverse, p.y * inverse};
}

}  // namespace

double cgpAngleSigned(Point a, Point b) {
    const Point an = normalized(a);
    const Point bn = normalized(b);
    // The cross and dot products of the two directions give the shorter way round, within -π to π.
    const float angle = std::atan2(static_cast<float>(bn.y * an.x - bn.x * an.y),
                                   static_cast<float>(bn.x * an.x + bn.y * an.y));
    if (std::fabs(angle) < FLT_EPSILON) return 0.0;
    return angle;
}

// The difference is not wrapped: from 170° to -170° it is -340° in radians, where cgpAngleSigned
// gives 20°.
double cgpAngleSigned2(Point a, Point b) { return std::atan2(b.y, b.x) - std::atan2(a.y, a.x); }

Point cgpRotateByAngle(Point v, Point pivot, double angle) {
    const double c = std::cos(static_cast<float>(angle));
    const double s = std::sin(static_cast<float>(angle));
    const double dx = v.x - pivot.x, dy = v.y - pivot.y;
    return {pivot.x + c * dx - s * dy, pivot.y + s * dx + c * dy};
}

Point cgpRotatePoint(Point v, double angle) {
    const double c = std::cos(static_cast<float>(angle));
    const double s = std::sin(static_cast<float>(angle));
    return {c * v.x - s * v.y, s * v.x + c * v.y};
}

Point cgpRotatePointWithCosAndSin(Point v, double c, double s) { return {v.x * c - v.y * s, v.x * s + v.y * c}; }
