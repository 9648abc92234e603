/*
 * Keeps a player's timeline as an anchor, a position paired with the media time at which it held,
 * and works out the current position from the clock when asked. Changes to playback state,
 * position or loop count go through reanchor(), which also rewrites the mixer voice and
 * reschedules the end call, so the three stay in step. The voice's own cursor is never read back.
 * The end comes from the run loop calling finish(), not from the mixer running out of samples.
 */
#include "platform/media/AudioPlayer.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/Log.h"
#include "platform/foundation/MediaClock.h"

namespace platform {

std::shared_ptr<AudioPlayer> AudioPlayer::create(const std::string& path, Error* error) {
    auto pcm = AudioFileDecoder::decode(path, AudioMixer::kSampleRate, AudioMixer::kChannels, error);
    if (!pcm) return nullptr;
    return std::shared_ptr<AudioPlayer>(new AudioPlayer(path, std::move(pcm)));
}

AudioPlayer::AudioPlayer(std::string path, std::shared_ptr<const AudioPCM> pcm)
    : path_(std::move(path)), pcm_(std::move(pcm)), duration_(pcm_->duration()) {
    // The mixer keeps this address until the destructor detaches it, so the voice must not move.
    voice_.pcm = pcm_;
    AudioMixer::shared().attach(&voice_);
}

AudioPlayer::~AudioPlayer() {
    if (endCall_) RunLoop::main().cancel(endCall_);
    AudioMixer::shared().detach(&voice_);
}

AudioPlayer::Position AudioPlayer::position() const {
    if (!playing_) return anchor_;
    const double t = anchor_.time + (MediaClock::now() - anchorClock_);
    if (t < duration_) return {t, anchor_.loopsLeft};
    // With a duration of 2, an anchor at 0.5 with 3 loops left and 4 s gone by, t is 4.5: two
    // passes are done, giving time 0.5 and 1 loop left.
    const double passes = std::floor(t / duration_);
    if (anchor_.loopsLeft >= 0 && passes > double(anchor_.loopsLeft)) return {duration_, 0};  // end not yet run
    const long done = long(passes);
    return {t - passes * duration_, anchor_.loopsLeft < 0 ? -1 : anchor_.loopsLeft - done};
}

void AudioPlayer::reanchor(Position where) {
    anchor_ = where;
    anchorClock_ = MediaClock::now();
    RunLoop& loop = RunLoop::main();
    if (endCall_) {
        loop.cancel(endCall_);
        endCall_ = 0;
    }
    {
        std::lock_guard<std::mutex> guard(AudioMixer::shared().mutex());
        // Rounding could land beyond the last frame, hence the cap at frames().
        voice_.cursor = std::min<std::int64_t>(std::llround(where.time * pcm_->sampleRate), pcm_->frames());
        voice_.loopsLeft = where.loopsLeft;
        voice_.active = playing_;
    }
    if (!playing_ || where.loopsLeft < 0) return;
    // At 0.5 s into a 2 s sound with one loop left, the end is 1.5 + 2 = 3.5 s away.
    const double remaining = (duration_ - where.time) + double(where.loopsLeft) * duration_;
    // A weak reference, so a pending end call does not keep the player alive; while finish() runs,
    // the locked one does, even if the handler drops the last outside owner.
    std::weak_ptr<AudioPlayer> weak = weak_from_this();
    endCall_ = loop.performAfter(
        remaining,
        [weak] {
            if (auto self = weak.lock()) self->finish();
        },
        RunLoopMode::Common);
}

void AudioPlayer::finish() {
    // This call has already fired, so reanchor() must not try to cancel it.
    endCall_ = 0;
    if (!playing_) return;
    // Cleared before reanchor(), which would otherwise start the voice again and schedule another
    // end.
    playing_ = false;
    reanchor({0.0, numberOfLoops_});
    if (finishHandler_) {  // a copy: the handler may replace itself
        FinishHandler handler = finishHandler_;
        handler(true);
    }
}

bool AudioPlayer::play() {
    if (playing_) return true;
    playing_ = true;
    // Pairs the stored position with the present clock, so time spent paused does not count.
    reanchor(anchor_);
    return true;
}

void AudioPlayer::pause() {
    if (!playing_) return;
    // Must be read while playing_ is still true; afterwards position() returns the old anchor.
    const Position here = position();
    playing_ = false;
    reanchor(here);
}

void AudioPlayer::stop() { pause(); }

void AudioPlayer::setVolume(float volume) {
    volume_ = std::isnan(volume) ? 0.0f : std::clamp(volume, 0.0f, 1.0f);
    applyGains();
}

void AudioPlayer::setPan(float pan) {
    pan_ = std::isnan(pan) ? 0.0f : std::clamp(pan, -1.0f, 1.0f);
    applyGains();
}

void AudioPlayer::applyGains() {
    std::lock_guard<std::mutex> guard(AudioMixer::shared().mutex());
    // Panning only lowers the far side: at pan 0.5 the left gain is halved and the right stays at
    // full volume.
    voice_.gainLeft = volume_ * std::min(1.0f, 1.0f - pan_);
    voice_.gainRight = volume_ * std::min(1.0f, 1.0f + pan_);
}

void AudioPlayer::setNumberOfLoops(long loops) {
    numberOfLoops_ = loops < 0 ? -1 : loops;
    Position here = position();
    // The count starts afresh from the current pass; passes already played are not deducted.
    here.loopsLeft = numberOfLoops_;
    reanchor(here);
}

double AudioPlayer::currentTime() const { return position().time; }

void AudioPlayer::setCurrentTime(double time) {
    if (std::isnan(time)) return;
    Position here = position();
    here.time = std::clamp(time, 0.0, duration_);
    reanchor(here);
}

}  // namespace platform
