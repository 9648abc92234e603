// Animations of layer values, played by the AnimationEngine on the layers they are added to
// (Layer::addAnimation). An animation never changes the model: the engine shows its values through the
// layer's presentation copy.
//
// Timing: see MediaTiming.h. A top-level animation whose beginTime is 0 when added begins at the layer's
// local time of that moment; any other beginTime is a time of the layer's local time. Inside a group,
// beginTime is a time of the group's time (0 = the group's start). The optional timing function paces each
// repetition (for a group: the group's time that its children see).
//
// Completion: the completion runs once, with finished = true, on the engine pass that first finds the
// animation at or past the end of its active duration (an animation that never ends never completes);
// with removedOnCompletion (the default) the animation is then taken off its layer and shows no more.
// An animation removed before that (removeAnimation, removeAllAnimations, replaced under the same key, its
// layer destroyed) calls its completion with finished = false on the next pass of the main run loop, never
// inside the removing call.
//
// Layers keep a copy of what they are given (copy()), so changing an animation after adding it changes
// nothing on the layer. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/layers/MediaTiming.h"
#include "platform/layers/TimingFunction.h"

namespace platform {

class AnimatedValues;

class Animation {
public:
    using Completion = std::function<void(bool finished)>;

    virtual ~Animation() = default;
    virtual std::shared_ptr<Animation> copy() const = 0;

    double beginTime() const { return timing_.beginTime; }
    void setBeginTime(double t) { timing_.beginTime = t; }
    double duration() const { return timing_.duration; }
    void setDuration(double d) { timing_.duration = d; }
    double speed() const { return timing_.speed; }
    void setSpeed(double s) { timing_.speed = s; }
    double timeOffset() const { return timing_.timeOffset; }
    void setTimeOffset(double t) { timing_.timeOffset = t; }
    // 0 plays once; a huge or infinite count repeats for ever.
    double repeatCount() const { return timing_.repeatCount; }
    void setRepeatCount(double n) { timing_.repeatCount = n; }
    bool autoreverses() const { return timing_.autoreverses; }
    void setAutoreverses(bool a) { timing_.autoreverses = a; }
    FillMode fillMode() const { return timing_.fillMode; }
    void setFillMode(FillMode f) { timing_.fillMode = f; }
    const MediaTiming& timing() const { return timing_; }

    const std::optional<TimingFunction>& timingFunction() const { return timingFunction_; }
    void setTimingFunction(std::optional<TimingFunction> f) { timingFunction_ = f; }
    bool isRemovedOnCompletion() const { return removedOnCompletion_; }
    void setRemovedOnCompletion(bool r) { removedOnCompletion_ = r; }
    const Completion& completion() const { return completion_; }
    void setCompletion(Completion c) { completion_ = std::move(c); }

    // --- for the engine ---
    // Drops the parts that cannot be played (values with NaN or infinite numbers); false when the animation
    // itself cannot be played. Called on the layer's copy when it is added.
    virtual bool prepare() { return true; }
    // Writes the animation's values at `parentTime` (the animation beginning at `begin`) into `values`.
    MediaTiming::State apply(double parentTime, double begin, AnimatedValues& values) const;

protected:
    Animation() = default;
    Animation(const Animation&) = default;
    // `time` in the simple duration, `unit` = time / duration after the timing function.
    virtual void applyAt(double time, double unit, AnimatedValues& values) const = 0;

private:
    MediaTiming timing_;
    std::optional<TimingFunction> timingFunction_;
    bool removedOnCompletion_ = true;
    Completion completion_;
};

// An animation of one key path of the layer ("opacity", "position.x", "transform.scale.x", a custom key).
class PropertyAnimation : public Animation {
public:
    const std::string& keyPath() const { return keyPath_; }
    void setKeyPath(const std::string& k) { keyPath_ = k; }
    // Adds the animation's value to the value beneath it instead of replacing it (see AnimationValue.h).
    bool isAdditive() const { return additive_; }
    void setAdditive(bool a) { additive_ = a; }

protected:
    explicit PropertyAnimation(std::string keyPath) : keyPath_(std::move(keyPath)) {}
    PropertyAnimation(const PropertyAnimation&) = default;

private:
    std::string keyPath_;
    bool additive_ = false;
};

}  // namespace platform
