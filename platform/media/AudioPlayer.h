// Plays one sound file (mp3, caf, wav) through the AudioMixer.
//
// Rules:
// - create() decodes the whole file at once; a file that cannot be read gives null (error filled, one log
//   line) and no player.
// - Timeline on MediaClock (see AudioMixer.h): while playing, the current time moves with media time.
//   numberOfLoops n plays the sound n + 1 times; -1 repeats it forever.
// - The end: when the last loop reaches the duration, on the main run loop (in the common modes, at
//   exactly that media time under the manual clock) the player stops, rewinds to 0 and calls the finish
//   handler with true. A player that loops forever never ends.
// - pause() and stop() both halt playback where it is: neither rewinds nor calls the finish handler; play()
//   goes on from the current time.
// - A player destroyed while playing falls silent and calls nothing: whoever wants a sound to play to its
//   end keeps its player alive.
// - Volume is clamped to [0, 1], pan to [-1 left, 1 right]; both apply at once, also while playing.
// - Main thread only (the mixer reads the render state from its own thread, under its lock).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/AudioMixer.h"

namespace platform {

class AudioPlayer : public std::enable_shared_from_this<AudioPlayer> {
public:
    static constexpr const char* kErrorDomain = "AudioPlayer";
    using FinishHandler = std::function<void(bool successfully)>;

    static std::shared_ptr<AudioPlayer> create(const std::string& path, Error* error = nullptr);
    ~AudioPlayer();
    AudioPlayer(const AudioPlayer&) = delete;
    AudioPlayer& operator=(const AudioPlayer&) = delete;

    const std::string& path() const { return path_; }

    bool prepareToPlay() { return true; }  // decoded at creation
    bool play();
    void pause();
    void stop();
    bool isPlaying() const { return playing_; }

    float volume() const { return volume_; }
    void setVolume(float volume);
    float pan() const { return pan_; }
    void setPan(float pan);
    long numberOfLoops() const { return numberOfLoops_; }
    void setNumberOfLoops(long loops);

    double duration() const { return duration_; }
    double currentTime() const;
    void setCurrentTime(double time);

    void setFinishHandler(FinishHandler handler) { finishHandler_ = std::move(handler); }

private:
    explicit AudioPlayer(std::string path, std::shared_ptr<const AudioPCM> pcm);

    struct Position {
        double time;     // within the sound
        long loopsLeft;  // restarts still to come; -1 forever
    };
    // Where the timeline stands now.
    Position position() const;
    // Moves the anchor to `where` at the current media time and brings the voice and the end call in line.
    void reanchor(Position where);
    void applyGains();
    void finish();

    const std::string path_;
    const std::shared_ptr<const AudioPCM> pcm_;
    const double duration_;
    AudioVoice voice_;

    bool playing_ = false;
    float volume_ = 1.0f;
    float pan_ = 0.0f;
    long numberOfLoops_ = 0;
    double anchorClock_ = 0.0;  // media time of the anchor
    Position anchor_{0.0, 0};
    RunLoop::CallId endCall_ = 0;
    FinishHandler finishHandler_;
};

}  // namespace platform
