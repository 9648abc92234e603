// The one mixer of the process: sums the playing audio players into one stereo float stream.
//
// Rules:
// - Sinks. Until startDevice() succeeds the mixer feeds a null sink: nothing is heard and nothing pulls
//   samples, so tests run silent. startDevice() opens the SDL audio device (the host calls it at start-up;
//   SDL_AUDIODRIVER chooses the driver), whose thread pulls samples through render().
// - Time. A player's timeline (current time, loops, its end and finish callback) follows MediaClock, with
//   either sink: under the manual clock RunLoop::main().runFor() moves playback and fires finish callbacks
//   at exact media times. The device only renders what the timelines say is playing.
// - render() mixes each active voice at its own cursor with its volume and pan, wraps it for its loops,
//   and clips the sum to [-1, 1]. A voice whose last loop ran out falls silent by itself.
// - Thread-safe: voices are changed and rendered under the mixer's lock; a player detaches its voice
//   before it goes away, so render never touches a dead player.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/media/AudioFileDecoder.h"

namespace platform {

// What the mixer renders of one player. Fields are read and written under AudioMixer::mutex() only.
struct AudioVoice {
    std::shared_ptr<const AudioPCM> pcm;
    std::int64_t cursor = 0;  // next frame to render
    long loopsLeft = 0;       // restarts still to come; -1 forever
    float gainLeft = 1.0f;
    float gainRight = 1.0f;
    bool active = false;
};

class AudioMixer {
public:
    static constexpr int kSampleRate = 44100;
    static constexpr int kChannels = 2;

    static AudioMixer& shared();

    // Opens and starts the SDL audio device; false (logged) when it cannot, and the null sink stays.
    bool startDevice();
    // Closes the device; back to the null sink.
    void stopDevice();
    bool isDeviceRunning() const;

    // Mixes the next `frames` frames (interleaved stereo) into `out`, which it overwrites.
    void render(float* out, int frames);
    int activeVoiceCount() const;

    void attach(AudioVoice* voice);
    void detach(AudioVoice* voice);
    std::mutex& mutex() const { return mutex_; }

    AudioMixer(const AudioMixer&) = delete;
    AudioMixer& operator=(const AudioMixer&) = delete;

private:
    AudioMixer() = default;
    ~AudioMixer();

    mutable std::mutex mutex_;
    std::vector<AudioVoice*> voices_;
    std::uint32_t device_ = 0;  // SDL audio device id, 0 = null sink
    mutable std::mutex deviceMutex_;
};

}  // namespace platform
