/*
 * Resolves the timing and, while the animation is visible, passes applyAt the paced time and unit.
 */
#include "platform/layers/Animation.h"

namespace platform {

MediaTiming::State Animation::apply(double parentTime, double begin, AnimatedValues& values) const {
    MediaTiming::State state = timing_.resolve(parentTime, begin);
    if (!state.visible) return state;
    double unit = timingFunction_ ? timingFunction_->evaluate(state.unit) : state.unit;
    // A duration of 2 with unit paced to 0.25 gives 0.5.
    double time = timingFunction_ ? unit * timing_.simpleDuration() : state.time;
    applyAt(time, unit, values);
    return state;
}

}  // namespace platform
