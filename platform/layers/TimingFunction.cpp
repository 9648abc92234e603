/*
 * Turns a time from 0 to 1 into the progress of an animation. The constructor stores the control
 * points and notes when the curve is a straight line; evaluate() solves x(t) = x for the parameter
 * t, then gives y(t).
 */
#include "platform/layers/TimingFunction.h"

#include <algorithm>
#include <cmath>

namespace platform {

namespace {

// One coordinate of the curve with end points 0 and 1.
double bezier(double p1, double p2, double t) {
    double u = 1 - t;
    return 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t;
}

double bezierSlope(double p1, double p2, double t) {
    double u = 1 - t;
    return 3 * u * u * p1 + 6 * u * t * (p2 - p1) + 3 * t * t * (1 - p2);
}

}  // namespace

TimingFunction::TimingFunction(double c1x, double c1y, double c2x, double c2y) {
    if (!(std::isfinite(c1x) && std::isfinite(c1y) && std::isfinite(c2x) && std::isfinite(c2y))) return;
    c1x_ = std::clamp(c1x, 0.0, 1.0);
    c2x_ = std::clamp(c2x, 0.0, 1.0);
    // y is not clamped, so progress may overshoot 0…1.
    c1y_ = c1y;
    c2y_ = c2y;
    // With both points on the diagonal, x(t) equals y(t) and evaluate() can return x itself.
    linear_ = c1x_ == c1y_ && c2x_ == c2y_;
}

TimingFunction TimingFunction::named(const std::string& name) {
    if (name == "easeIn") return {0.42, 0, 1, 1};
    if (name == "easeOut") return {0, 0, 0.58, 1};
    if (name == "easeInEaseOut") return {0.42, 0, 0.58, 1};
    if (name == "default") return {0.25, 0.1, 0.25, 1};
    return {};
}

double TimingFunction::evaluate(double x) const {
    if (std::isnan(x)) return 0;
    x = std::clamp(x, 0.0, 1.0);
    if (linear_ || x == 0 || x == 1) return x;
    // The curve's parameter for x: Newton steps, then bisection when they stall (x(t) is monotonic).
    double t = x;
    // For easeIn at x = 0.5 the first step finds x(t) = 0.6575 and slope 1.185, so t falls from
    // 0.5 to about 0.367.
    for (int i = 0; i < 8; ++i) {
        double err = bezier(c1x_, c2x_, t) - x;
        if (std::fabs(err) < 1e-9) return bezier(c1y_, c2y_, t);
        double slope = bezierSlope(c1x_, c2x_, t);
        if (std::fabs(slope) < 1e-7) break;
        t -= err / slope;
        if (t < 0 || t > 1) break;
    }
    // x(t) rises from 0 to 1, so lo and hi enclose the answer from the start.
    double lo = 0, hi = 1;
    t = x;
    for (int i = 0; i < 60; ++i) {
        t = (lo + hi) / 2;
        double v = bezier(c1x_, c2x_, t);
        if (std::fabs(v - x) < 1e-10) break;
        (v < x ? lo : hi) = t;
    }
    return bezier(c1y_, c2y_, t);
}

}  // namespace platform
