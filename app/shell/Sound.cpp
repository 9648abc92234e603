/*
 * Plays one file through an audio player that may be absent, so each access to the player is
 * guarded. The factories resolve a name to a path, and play() starts the player. A manual stop, a
 * fade reaching silence and the player's own finish all meet in ended(), which cleans up and
 * notifies. A non-null timer_ means that a fade is running, and volume() and setVolume() then work
 * on its target instead of the player.
 */
#include "app/shell/Sound.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "platform/foundation/AppContainer.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/MediaClock.h"
#include "platform/foundation/NotificationCenter.h"

namespace {

constexpr double kFadeTick = 1.0 / 60.0;  // 0.016666666666666666

}  // namespace

std::shared_ptr<Sound> Sound::soundNamed(const std::string& name) {
    if (!name.empty() && name.front() == '/') return soundWithContentsOfFile(name);
    std::filesystem::path file(name);
    // Any extension counts: "purr" becomes "purr.caf", but "purr.v2" is looked up unchanged.
    if (!file.has_extension()) file += ".caf";
    const std::string path = platform::AppContainer::bundlePath() + "/" + file.string();
    std::error_code ec;
    // The error_code overload reports a failed lookup as false instead of throwing, so a missing
    // file ends as an empty path.
    return soundWithContentsOfFile(std::filesystem::is_regular_file(path, ec) ? path : std::string());
}

std::shared_ptr<Sound> Sound::soundWithContentsOfFile(const std::string& path) { return soundWithContentsOfURL(path); }

std::shared_ptr<Sound> Sound::soundWithContentsOfURL(const std::string& url) {
    return std::shared_ptr<Sound>(new Sound(url));
}

Sound::Sound(std::string url) : url_(std::move(url)) {
    if (!url_.empty()) player_ = platform::AudioPlayer::create(url_);  // a failure leaves no player
    setVolume(1.0f);
}

Sound::~Sound() {
    if (timer_) timer_->invalidate();
}

std::string Sound::name() const {
    return url_.empty() ? std::string() : std::filesystem::path(url_).filename().string();
}

void Sound::play() {
    if (!player_ || player_->isPlaying()) return;
    selfReference_ = shared_from_this();
    std::weak_ptr<Sound> weak = weak_from_this();
    // The handler holds the sound weakly because the sound owns the player and the player keeps
    // the handler; a strong capture would form a cycle that never frees either.
    player_->setFinishHandler([weak](bool successfully) {
        if (auto self = weak.lock()) self->ended(successfully);
    });
    player_->play();
}

void Sound::stop() {
    if (!player_ || !player_->isPlaying()) return;
    player_->stop();
    ended(false);
}

void Sound::ended(bool finished) {
    auto keep = shared_from_this();  // the handler or an observer may drop their references
    // The fade ends before the handler and observers run, so a fade they start gets a timer of its
    // own.
    if (timer_) {
        timer_->invalidate();
        timer_.reset();
    }
    if (completionHandler_) {
        // Calling a copy lets the handler replace or clear completionHandler_ while it runs.
        CompletionHandler handler = completionHandler_;
        handler(finished);
    }
    platform::NotificationCenter::defaultCenter().post(kSoundDidFinishPlayingNotification, keep);
    // Hand the hold to the next pass rather than clearing the field then: a play() in between takes a
    // fresh hold that must survive.
    if (selfReference_) platform::DispatchQueue::main().async([held = std::move(selfReference_)] {});
}

void Sound::fadeTo(float volume, double duration) {
    // Start level and start time are taken anew on each call, so a fade begun during another
    // continues from the level reached, without a jump.
    startVolume_ = player_ ? player_->volume() : 0.0f;
    targetVolume_ = volume * baseVolume_;
    fadeTime_ = duration;
    fadeStart_ = platform::MediaClock::now();
    if (!timer_) {
        // Like a run-loop timer with this sound as its target, the timer holds the sound while it runs.
        auto self = shared_from_this();
        timer_ = platform::Timer::create(kFadeTick, true, [self] { self->tick(); });
        platform::RunLoop::current().addTimer(timer_, platform::RunLoopMode::Default);
    }
}

void Sound::fadeIn(double duration) {
    // Silences the player directly, since setVolume() during a running fade would move only the
    // target. The fade then rises to 0.4, not to full volume.
    if (player_) player_->setVolume(0.0f);
    fadeTo(0.4f, duration);
}

void Sound::fadeOut(double duration) { fadeTo(0.0f, duration); }

void Sound::tick() {
    const double elapsed = platform::MediaClock::now() - fadeStart_;
    // The level follows elapsed time rather than a tick count, so late ticks do not lengthen the
    // fade. Fading from 0 to 0.4 over 2 s, the change at 0.5 s is 0.5 / 2 × 0.4 = 0.1.
    const double change = fadeTime_ > 0 ? elapsed / fadeTime_ * (targetVolume_ - startVolume_) : 0.0;
    // Judged on the value set, not read back: a player that clamps or is missing must not keep a fade
    // running for ever.
    const double level = baseVolume_ * (startVolume_ + change);
    if (player_) player_->setVolume(float(level));
    // The sign of the change decides which side of the target counts as arrival. Equal start and
    // target give a change of 0, which neither signed test would ever accept, so that case is
    // tested separately.
    const bool arrived = fadeTime_ <= 0 || (change > 0 && level >= targetVolume_) ||
                         (change < 0 && level <= targetVolume_) || startVolume_ == targetVolume_;
    if (!arrived) return;
    if (player_) player_->setVolume(targetVolume_ * baseVolume_);
    auto keep = shared_from_this();  // invalidating the timer releases its hold on this sound
    timer_->invalidate();
    timer_.reset();
    if (!player_ || player_->volume() == 0.0f) stop();
}

float Sound::volume() const {
    if (timer_) return targetVolume_ / baseVolume_;
    return player_ ? player_->volume() / baseVolume_ : 0.0f;
}

void Sound::setVolume(float volume) {
    // NaN is caught first because std::clamp would pass it through: its comparisons with NaN are
    // all false.
    volume = std::isnan(volume) ? 0.0f : std::clamp(volume, 0.0f, 1.0f);
    if (timer_)
        targetVolume_ = volume * baseVolume_;
    else if (player_)
        player_->setVolume(volume * baseVolume_);
}

// Only the endless setting, -1, counts as looping; a sound set to 3 repeats reads as not looping.
bool Sound::isLooping() const { return player_ && player_->numberOfLoops() == -1; }
void Sound::setLooping(bool looping) { setNumberOfLoops(looping ? -1 : 0); }
void Sound::setNumberOfLoops(long loops) {
    if (player_) player_->setNumberOfLoops(loops);
}
float Sound::pan() const { return player_ ? player_->pan() : 0.0f; }
void Sound::setPan(float pan) {
    if (player_) player_->setPan(pan);
}
double Sound::duration() const { return player_ ? player_->duration() : 0.0; }
double Sound::currentTime() const { return player_ ? player_->currentTime() : 0.0; }
void Sound::setCurrentTime(double time) {
    if (player_) player_->setCurrentTime(time);
}
bool Sound::isPlaying() const { return player_ && player_->isPlaying(); }
