// KTCoreAnimation: factories and playback through the layer-time manager.
#include "kinetra/render/KTCoreAnimation.h"

#include "kinetra/render/KTPlayerLoading.h"
#include "kinetra/tools/BKCATimeManager.h"

namespace {

// The callback runs this long after the build, on the main queue.
constexpr double kReadyDelay = 0.01;

}  // namespace

std::shared_ptr<KTCoreAnimation> KTCoreAnimation::create() {
    return std::shared_ptr<KTCoreAnimation>(new KTCoreAnimation());
}

KTCoreAnimation::~KTCoreAnimation() = default;

std::shared_ptr<KTCoreAnimation> KTCoreAnimation::animationFromBundle(const std::string& name, platform::Error* error) {
    KTReader reader;
    return KTPlayerLoading::playerFor<KTCoreAnimation>(reader.parseFileFromBundle(name, error), error);
}

std::shared_ptr<KTCoreAnimation> KTCoreAnimation::animationFromPath(const std::string& path, platform::Error* error) {
    KTReader reader;
    return KTPlayerLoading::playerFor<KTCoreAnimation>(reader.parseFileAtPath(path, error), error);
}

void KTCoreAnimation::animationFromBundleAsync(const std::string& name, ReadyCallback onReady) {
    KTPlayerLoading::loadFromBundleAsync<KTCoreAnimation>(name, std::move(onReady), kReadyDelay);
}

double KTCoreAnimation::time() const { return progress() * maxTime(); }

void KTCoreAnimation::setTime(double time) {
    // An animation without length stands at its start.
    const double length = maxTime();
    setProgress(length != 0 ? time / length : 0);
}

double KTCoreAnimation::progress() const { return timeManager_ ? timeManager_->progress() : 0; }

void KTCoreAnimation::setProgress(double progress) {
    if (animationInformation() && timeManager_) timeManager_->setProgress(progress);
}

void KTCoreAnimation::setRate(double rate) {
    // Before the build there is no time to move: the rate stays 0.
    if (!timeManager_) return;
    KTAnimation::setRate(rate);
    timeManager_->setSpeed(rate);
}

void KTCoreAnimation::play() { setRate(1); }

void KTCoreAnimation::pause() {
    if (animationInformation()) setRate(0);
}

bool KTCoreAnimation::isPaused() const { return rate() == 0; }

void KTCoreAnimation::display() {
    // The layer draws nothing of its own: no backing store.
    sendAnimationEvents();
}
