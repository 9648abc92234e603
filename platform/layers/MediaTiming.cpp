/*
 * Turns a parent time into a position within one repetition and tells whether the animation shows
 * there. The elapsed time is folded by the length of a cycle, forward and back when autoreversing.
 * No state is kept between calls, so times may be asked in any order.
 */
#include "platform/layers/MediaTiming.h"

#include <cmath>
#include <limits>

namespace platform {

namespace {

double finiteOr(double v, double fallback) { return std::isfinite(v) ? v : fallback; }

}  // namespace

double MediaTiming::simpleDuration() const { return std::isfinite(duration) && duration > 0 ? duration : 0; }

double MediaTiming::activeDuration() const {
    double reps = std::isnan(repeatCount) || repeatCount <= 0 ? 1 : repeatCount;
    double d = simpleDuration() * (autoreverses ? 2 : 1);
    // Returns before the product, as zero times an infinite repeat count is NaN.
    if (d == 0) return 0;
    return std::isinf(reps) ? std::numeric_limits<double>::infinity() : d * reps;
}

MediaTiming::State MediaTiming::resolve(double parentTime, double begin) const {
    State s;
    double t = (parentTime - finiteOr(begin, 0)) * finiteOr(speed, 1) + finiteOr(timeOffset, 0);
    if (std::isnan(t)) return s;
    double d = simpleDuration();
    double cycle = autoreverses ? 2 * d : d;
    double active = activeDuration();
    if (t < 0) {
        s.visible = fillMode == FillMode::Backwards || fillMode == FillMode::Both;
        s.time = 0;
        s.unit = 0;
        return s;
    }
    double tc = 0;
    if (t >= active) {
        s.ended = true;
        s.visible = fillMode == FillMode::Forwards || fillMode == FillMode::Both;
        if (cycle == 0) {
            s.time = 0;
            s.unit = 1;
            return s;
        }
        tc = std::fmod(active, cycle);
        // Whole cycles leave remainder 0, the start; the full cycle ends at d instead, or back at
        // 0 when autoreversing.
        if (tc == 0) tc = cycle;
    } else {
        s.visible = true;
        tc = std::fmod(t, cycle);
    }
    // With d = 2, a tc of 3 is on the way back, at 1.
    if (autoreverses && tc > d) tc = 2 * d - tc;
    s.time = tc;
    s.unit = d > 0 ? tc / d : 1;
    return s;
}

}  // namespace platform
