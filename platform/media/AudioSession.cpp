/*
 * Holds the session's category, active flag and output override as plain values that callers set
 * and read back. The setters and getters lock one mutex, so threads may mix them freely. Setters
 * have no failing path: they return true and leave the Error argument untouched.
 */
#include "platform/media/AudioSession.h"

#include "platform/foundation/Log.h"

namespace platform {
namespace {

const char* categoryName(AudioSession::Category category) {
    switch (category) {
        case AudioSession::Category::SoloAmbient: return "solo ambient";
        case AudioSession::Category::Playback: return "playback";
        case AudioSession::Category::PlayAndRecord: return "play and record";
    }
    return "?";
}

}  // namespace

AudioSession& AudioSession::shared() {
    // Built on the first call; the language guarantees a single construction even when threads
    // race here.
    static AudioSession session;
    return session;
}

bool AudioSession::setCategory(Category category, Error*) {
    std::lock_guard<std::mutex> guard(mutex_);
    category_ = category;
    // Logged with the lock still held, so log lines appear in the order of the changes.
    log("AudioSession: category %s", categoryName(category));
    return true;
}

AudioSession::Category AudioSession::category() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return category_;
}

bool AudioSession::setActive(bool active, Error*) {
    std::lock_guard<std::mutex> guard(mutex_);
    active_ = active;
    log("AudioSession: %s", active ? "active" : "inactive");
    return true;
}

bool AudioSession::isActive() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return active_;
}

bool AudioSession::overrideOutputAudioPort(PortOverride port, Error*) {
    std::lock_guard<std::mutex> guard(mutex_);
    override_ = port;
    log("AudioSession: output %s", port == PortOverride::Speaker ? "speaker" : "default route");
    return true;
}

AudioSession::PortOverride AudioSession::outputOverride() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return override_;
}

// The three values change under one lock, so no reader sees a half-reset session. Nothing is
// logged.
void AudioSession::reset() {
    std::lock_guard<std::mutex> guard(mutex_);
    category_ = Category::SoloAmbient;
    active_ = false;
    override_ = PortOverride::None;
}

}  // namespace platform
