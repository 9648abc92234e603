/*
 * Reduces whichever of the three values are set to two endpoints, then writes their blend at
 * `unit` to the key path.
 */
#include "platform/layers/BasicAnimation.h"

#include "platform/layers/AnimatedValues.h"
#include "platform/layers/AnimationValue.h"

namespace platform {

namespace {

bool isSet(const LayerValue& v) { return !std::holds_alternative<std::monostate>(v); }

}  // namespace

bool BasicAnimation::prepare() {
    // A NaN or infinity in one value fails this, even in a `by_` that applyAt would ignore.
    return AnimationValue::isFinite(from_) && AnimationValue::isFinite(to_) && AnimationValue::isFinite(by_);
}

void BasicAnimation::applyAt(double, double unit, AnimatedValues& values) const {
    LayerValue from, to;
    // Pairs are tested before single values, so with all three set `by_` is ignored; by 10 and to
    // 50 start at 40.
    if (isSet(from_) && isSet(to_)) from = from_, to = to_;
    else if (isSet(from_) && isSet(by_)) from = from_, to = AnimationValue::add(from_, by_);
    else if (isSet(by_) && isSet(to_)) from = AnimationValue::subtract(to_, by_), to = to_;
    else if (isSet(from_)) from = from_, to = values.current(keyPath());
    else if (isSet(to_)) from = values.current(keyPath()), to = to_;
    else if (isSet(by_)) from = values.current(keyPath()), to = AnimationValue::add(from, by_);
    else return;
    values.set(keyPath(), AnimationValue::interpolate(from, to, unit), isAdditive());
}

}  // namespace platform
