// The process's audio session: its category, whether it is active, and the output route override.
// Linux has no route policy to negotiate, so the session only records what the app asked for (and logs each
// change); tests read it back. Thread-safe.
#pragma once

#include <mutex>

#include "platform/foundation/Error.h"

namespace platform {

class AudioSession {
public:
    enum class Category { SoloAmbient, Playback, PlayAndRecord };
    enum class PortOverride { None, Speaker };

    static AudioSession& shared();

    bool setCategory(Category category, Error* error = nullptr);
    Category category() const;
    bool setActive(bool active, Error* error = nullptr);
    bool isActive() const;
    bool overrideOutputAudioPort(PortOverride port, Error* error = nullptr);
    PortOverride outputOverride() const;

    // Tests, between cases: back to the state of a fresh process.
    void reset();

private:
    AudioSession() = default;

    mutable std::mutex mutex_;
    Category category_ = Category::SoloAmbient;
    bool active_ = false;
    PortOverride override_ = PortOverride::None;
};

}  // namespace platform
