// Animations played together in the group's time: each child's timing (begin time, duration, fill, …) is
// measured in the group's time, which runs from 0 to the group's duration (paced by the group's timing
// function); a child is cut at the group's end, showing what it shows then. Children apply in order.
// Completions of children never run: only the group completes.
#pragma once

#include <vector>

#include "platform/layers/Animation.h"

namespace platform {

class AnimationGroup : public Animation {
public:
    static std::shared_ptr<AnimationGroup> create() { return std::shared_ptr<AnimationGroup>(new AnimationGroup()); }
    std::shared_ptr<Animation> copy() const override;

    const std::vector<std::shared_ptr<Animation>>& animations() const { return animations_; }
    void setAnimations(std::vector<std::shared_ptr<Animation>> a) { animations_ = std::move(a); }

    // Drops the children that cannot be played (and empty entries).
    bool prepare() override;

protected:
    AnimationGroup() = default;
    AnimationGroup(const AnimationGroup&) = default;
    void applyAt(double time, double unit, AnimatedValues& values) const override;

private:
    std::vector<std::shared_ptr<Animation>> animations_;
};

}  // namespace platform
