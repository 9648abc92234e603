/*
 * Plays its children in order at the group's time, each at its own begin time, so later children
 * write over earlier ones.
 */
#include "platform/layers/AnimationGroup.h"

namespace platform {

std::shared_ptr<Animation> AnimationGroup::copy() const {
    auto group = std::shared_ptr<AnimationGroup>(new AnimationGroup(*this));
    // The copy constructor shares the children; copying them too keeps later changes to the
    // originals out.
    for (auto& child : group->animations_)
        if (child) child = child->copy();
    return group;
}

bool AnimationGroup::prepare() {
    std::vector<std::shared_ptr<Animation>> kept;
    for (auto& child : animations_)
        if (child && child->prepare()) kept.push_back(child);
    animations_ = std::move(kept);
    return true;
}

void AnimationGroup::applyAt(double time, double, AnimatedValues& values) const {
    for (const auto& child : animations_) child->apply(time, child->beginTime(), values);
}

}  // namespace platform
