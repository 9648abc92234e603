// Lets a host change or refuse the animation group that the baked Core Animation player is about to add to
// a layer.
#pragma once

#include <memory>
#include <string>

namespace platform {
class AnimationGroup;
class Layer;
}

class KTCoreAnimationBuildDelegate {
public:
    virtual ~KTCoreAnimationBuildDelegate() = default;
    // The group to add instead; null (or a group without animations) adds nothing.
    virtual std::shared_ptr<platform::AnimationGroup> shouldAddAnimations(
        std::shared_ptr<platform::AnimationGroup> group, const std::shared_ptr<platform::Layer>& layer,
        const std::string& name) = 0;
};
