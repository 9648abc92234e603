/*
 * Controls playback through the layer timing rule: local time = speed * (parent time - begin time)
 * + time offset. The position is computed by this rule from the first driven layer, and changes of
 * speed or position are written to all driven layers. A living root layer takes precedence over
 * the list.
 */
#include "kinetra/tools/BKCATimeManager.h"

#include <algorithm>

#include "platform/foundation/MediaClock.h"
#include "platform/layers/KeyframeAnimation.h"
#include "platform/layers/Layer.h"

BKCATimeManager::BKCATimeManager(double timeOfAnimationCreation, double animationDuration)
    : beginAnimation_(timeOfAnimationCreation), animationDuration_(animationDuration) {}

double BKCATimeManager::parentTime(const platform::Layer& layer) {
    const std::shared_ptr<platform::Layer> parent = layer.superlayer();
    return parent ? parent->localTime() : platform::MediaClock::now();
}

void BKCATimeManager::setTimeManagedRootLayer(const std::shared_ptr<platform::Layer>& layer) {
    rootLayer_ = layer;
    if (layer) layer->addAnimation(buildMainVisibilityAnimation());
    setSpeed(0);
}

void BKCATimeManager::setTimeManagedLayers(std::vector<std::shared_ptr<platform::Layer>> layers) {
    layers_ = std::move(layers);
    setSpeed(0);
}

std::vector<std::shared_ptr<platform::Layer>> BKCATimeManager::animatedObjects() const {
    if (std::shared_ptr<platform::Layer> root = rootLayer_.lock()) return {root};
    return layers_;
}

double BKCATimeManager::timeToBeginning() const {
    const std::vector<std::shared_ptr<platform::Layer>> objects = animatedObjects();
    double t = -beginAnimation_;
    if (!objects.empty() && objects.front()) {
        const platform::Layer& layer = *objects.front();
        // With speed 2, parent time 13, begin time 10, and offset and beginAnimation both 100, the
        // position is 2 * 3 + 100 - 100 = 6; a limit of 5 seconds makes it 5.
        t = layer.speed() * (parentTime(layer) - layer.beginTime()) + layer.timeOffset() - beginAnimation_;
    }
    if (limitTimeToDuration_) t = std::max(std::min(animationDuration_, t), 0.0);
    return t;
}

void BKCATimeManager::setSpeed(double s) {
    speed_ = s;
    // Read before the loop, which overwrites the timing that the position is computed from.
    const double position = timeToBeginning();
    for (const auto& layer : animatedObjects()) {
        if (!layer) continue;
        // With neutral timing the layer's local time equals its parent's, so the conversion below
        // yields the parent's current time.
        layer->setSpeed(1);
        layer->setBeginTime(0);
        layer->setTimeOffset(0);
        const double begin = layer->convertTime(platform::MediaClock::now(), nullptr);
        layer->setSpeed(static_cast<float>(s));
        layer->setBeginTime(begin);
        // At the new begin time the elapsed part is 0, so the offset alone sets the position and
        // no speed causes a jump. From position 2 at speed -1, half a second later the position is
        // 1.5.
        layer->setTimeOffset(beginAnimation_ + position);
    }
}

void BKCATimeManager::setProgress(double p) {
    for (const auto& layer : animatedObjects()) {
        if (!layer) continue;
        // Restarting the elapsed part at 0 lets the offset alone decide: progress 0.25 of 8
        // seconds lands 2 seconds after beginAnimation. Only setTime clamps its value; p is used
        // as given.
        layer->setBeginTime(parentTime(*layer));
        layer->setTimeOffset(beginAnimation_ + animationDuration_ * p);
    }
}

void BKCATimeManager::setTime(double t) {
    const double p = animationDuration_ != 0 ? t / animationDuration_ : 0;
    setProgress(std::max(std::min(p, 1.0), 0.0));
}

double BKCATimeManager::progress() const {
    if (animationDuration_ == 0) return 0;
    return timeToBeginning() / animationDuration_;
}

unsigned BKCATimeManager::animationState() const {
    const std::vector<std::shared_ptr<platform::Layer>> objects = animatedObjects();
    const double s = !objects.empty() && objects.front() ? objects.front()->speed() : 0;
    const double t = timeToBeginning();
    const double d = animationDuration_;
    if (s == 0) return 0;
    // The end cases below include equality, because a limited position stops exactly at 0 or at
    // the duration.
    if (t > 0 && s > 0 && t < d) return 1;
    if (s > 0 && t >= d) return 2;
    if (t > 0 && s < 0) return 3;
    if (s < 0 && t <= 0) return 4;
    return 0;
}

std::shared_ptr<platform::KeyframeAnimation> BKCATimeManager::buildMainVisibilityAnimation() const {
    auto animation = platform::KeyframeAnimation::create("hidden");
    animation->setValues({0.0, 0.0});
    animation->setKeyTimes({0.0, 1.0});
    animation->setBeginTime(beginAnimation_);
    animation->setDuration(animationDuration_);
    // Filling both ways and staying attached keep the value in force outside the interval, and
    // still there when playback runs backward or seeks.
    animation->setFillMode(platform::FillMode::Both);
    animation->setRemovedOnCompletion(false);
    return animation;
}
