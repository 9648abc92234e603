// The player that bakes an animation: after building the same layer tree as the frame-driven player, it
// exports every animated property once into keyframe animations on the layers and from then on only moves
// the time of its own layer (BKCATimeManager); nothing is evaluated per frame.
//
// Playback events: a "monitor" animation on this layer runs from 0 to maxTime, and the animation engine
// redisplays this model layer whenever the monitor's presented value changes, so display() sends the events
// once per displayed frame while the time moves. It draws nothing of its own.
//
// Export limits: what moves only in the frame-driven player. Here it stands still at its value at the build:
// - text animators and keyed texts: a text layer shows the text and style it had at the build;
// - animated masks of layers other than shape layers (their box comes from the shape's drawn paths);
// - polystar geometry, dash and gap lengths, fill opacity, line caps and joins, the gradient type;
// - a repeater's start and end opacity and its anchor; an animated repeater rotation or scale turns about the
//   origin, so it is placed as in the frame-driven player only while the anchor is there;
// - orientation, unless some angle of the layer is keyed (then its turn is exported whole);
// - group opacity other than a vector group's, a solid's colour and swapped footage;
// - expressions are not run: a property moves by the frames the file baked for it, else by its keys.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kinetra/model/KNPropertyGroup.h"
#include "kinetra/render/KTAnimation.h"
#include "platform/foundation/Error.h"

class BKCATimeManager;
class KNProperty;
class KTCoreAnimationBuildDelegate;
class LayerProtocol;

namespace platform {
class Animation;
class AnimationGroup;
class KeyframeAnimation;
}

class KTCoreAnimation : public KTAnimation {
public:
    using Animations = std::vector<std::shared_ptr<platform::Animation>>;
    // The player and nothing, or nothing and the reader's error (null when it gave none).
    using ReadyCallback = std::function<void(std::shared_ptr<KTCoreAnimation> player, const platform::Error* error)>;

    static std::shared_ptr<KTCoreAnimation> create();
    static std::shared_ptr<KTCoreAnimation> animationFromBundle(const std::string& name,
                                                                platform::Error* error = nullptr);
    static std::shared_ptr<KTCoreAnimation> animationFromPath(const std::string& path, platform::Error* error = nullptr);
    // Reads on the global queue, builds on the main queue and calls onReady there 0.01 s later.
    static void animationFromBundleAsync(const std::string& name, ReadyCallback onReady);
    ~KTCoreAnimation() override;

    // Builds once; the result stands still until play.
    void buildWithInformation(const std::shared_ptr<KTAnimationInformation>& information) override;

    double time() const override;
    void setTime(double time) override;
    double progress() const override;
    void setProgress(double progress) override;
    void setRate(double rate) override;
    void play() override;
    void pause() override;
    bool isPaused() const override;
    bool isCoreAnimation() const override { return true; }
    // Sends the playback events.
    void display() override;

    const std::shared_ptr<BKCATimeManager>& timeManager() const { return timeManager_; }
    double startTime() const { return startTime_; }
    std::shared_ptr<KTCoreAnimationBuildDelegate> buildDelegate() const { return buildDelegate_.delegate.lock(); }
    void setBuildDelegate(const std::shared_ptr<KTCoreAnimationBuildDelegate>& delegate) {
        buildDelegate_.delegate = delegate;
    }

    // Key paths that move a layer; static children of a layer follow these.
    static const std::vector<std::string>& transformPaths();

    // --- steps of the export ---
    // "hidden" over a long time line, for a layer shown only part of the time; null when always shown.
    std::shared_ptr<platform::KeyframeAnimation> buildVisibilityAnimation(KNPropertyGroup::PropertiesByName& properties);
    void grabPropertiesForLayer(KNLayerInformation& layer, KNPropertyGroup& container, Animations& array, bool recursive);
    void processShapeLayer(KNLayerInformation& layer);
    void setStaticPropertiesForLayer(LayerProtocol& target, KNPropertyGroup::PropertiesByName& transformGroup);
    void addAnimationGroupFromAnimations(const Animations& animations, KNLayerInformation& layer);
    std::shared_ptr<platform::AnimationGroup> submitToDelegate(const Animations& animations,
                                                               const std::shared_ptr<platform::Layer>& layer,
                                                               const std::string& name);
    static std::shared_ptr<platform::AnimationGroup> buildGroupFromAnimations(const Animations& animations);
    static double timeFromAnimations(const Animations& animations);
    void buildMonitorAnimation();

protected:
    KTCoreAnimation() = default;

private:
    // The animation of a mask shape goes to its mask layer, boxed by the shape layer's drawn area.
    void addMaskAnimation(KNLayerInformation& layer, KNProperty& property,
                          const std::shared_ptr<platform::KeyframeAnimation>& animation);

    std::shared_ptr<BKCATimeManager> timeManager_;
    double startTime_ = 0;
    // The host's delegate, held weakly, as the export asks for it: a build that was refused (see buildError)
    // hands the delegate nothing.
    struct BuildDelegateReference {
        const KTAnimation& animation;
        std::weak_ptr<KTCoreAnimationBuildDelegate> delegate;
        std::shared_ptr<KTCoreAnimationBuildDelegate> lock() const {
            return animation.buildError().empty() ? delegate.lock() : nullptr;
        }
    };
    BuildDelegateReference buildDelegate_{*this, {}};
};
