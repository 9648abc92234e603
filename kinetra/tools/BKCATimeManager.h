// Plays, pauses, reverses and seeks animations already attached to layers by rewriting the timing of the
// layers that hold them (speed, begin time, time offset), never the animations. It drives one root layer
// (its whole subtree follows) or, without one, a list of layers.
//
// Times count from `beginAnimation` (the media time at which the content was made) over
// `animationDuration` seconds. "Now" is the time of the driven layer's superlayer (media time for a layer
// without one), the time its begin time is measured in. A duration of 0 has no progress to make: progress
// reads 0. Main thread only.
#pragma once

#include <memory>
#include <vector>

namespace platform {
class KeyframeAnimation;
class Layer;
}

class BKCATimeManager {
public:
    BKCATimeManager(double timeOfAnimationCreation, double animationDuration);

    double beginAnimation() const { return beginAnimation_; }
    void setBeginAnimation(double t) { beginAnimation_ = t; }
    double animationDuration() const { return animationDuration_; }
    void setAnimationDuration(double d) { animationDuration_ = d; }
    double bufferOut() const { return bufferOut_; }
    void setBufferOut(double b) { bufferOut_ = b; }
    bool limitTimeToDuration() const { return limitTimeToDuration_; }
    void setLimitTimeToDuration(bool limit) { limitTimeToDuration_ = limit; }

    // Held weakly; adds the visibility animation and pauses.
    void setTimeManagedRootLayer(const std::shared_ptr<platform::Layer>& layer);
    std::shared_ptr<platform::Layer> timeManagedRootLayer() const { return rootLayer_.lock(); }
    // Used while no root layer is alive; pauses.
    void setTimeManagedLayers(std::vector<std::shared_ptr<platform::Layer>> layers);
    const std::vector<std::shared_ptr<platform::Layer>>& timeManagedLayers() const { return layers_; }
    std::vector<std::shared_ptr<platform::Layer>> animatedObjects() const;

    void play() { setSpeed(1); }
    void pause() { setSpeed(0); }
    void playBackwards() { setSpeed(-1); }
    // Continues from the current position at speed s.
    void setSpeed(double s);
    double speed() const { return speed_; }

    // Position since beginAnimation, clamped to [0, duration] while limitTimeToDuration.
    double timeToBeginning() const;
    double timeToEnd() const { return animationDuration_ - timeToBeginning(); }
    double time() const { return timeToBeginning(); }
    void setTime(double t);
    double progress() const;
    // Jumps to the position without changing the speed.
    void setProgress(double p);
    // 0 paused (or before the start going forward), 1 playing forward, 2 at the end going forward,
    // 3 playing backward, 4 at the start going backward.
    unsigned animationState() const;

    // "hidden" held at NO over [beginAnimation, beginAnimation + duration].
    std::shared_ptr<platform::KeyframeAnimation> buildMainVisibilityAnimation() const;

private:
    static double parentTime(const platform::Layer& layer);

    double beginAnimation_ = 0;
    double animationDuration_ = 0;
    std::vector<std::shared_ptr<platform::Layer>> layers_;
    std::weak_ptr<platform::Layer> rootLayer_;
    double speed_ = 0;
    double bufferOut_ = 0;
    bool limitTimeToDuration_ = true;
};
