// The pacing of an animation: a cubic Bézier curve from (0, 0) to (1, 1) through two control points, read as
// "progress of the value" over "progress of the time". The control points' x is clamped to 0…1 so the curve
// is a function of time; a non-finite control point makes the whole curve linear.
#pragma once

#include <string>

namespace platform {

class TimingFunction {
public:
    // Linear.
    TimingFunction() = default;
    TimingFunction(double c1x, double c1y, double c2x, double c2y);

    // "linear", "easeIn", "easeOut", "easeInEaseOut" and "default"; any other name is linear.
    static TimingFunction named(const std::string& name);

    // y for time x; x is clamped to 0…1.
    double evaluate(double x) const;

    double c1x() const { return c1x_; }
    double c1y() const { return c1y_; }
    double c2x() const { return c2x_; }
    double c2y() const { return c2y_; }
    bool isLinear() const { return linear_; }

private:
    double c1x_ = 0, c1y_ = 0, c2x_ = 1, c2y_ = 1;
    bool linear_ = true;
};

}  // namespace platform
