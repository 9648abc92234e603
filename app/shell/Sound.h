// One sound file on one audio player, with a volume factor, looping as a flag, timed linear fades and a
// notification when playback ends.
//
// Rules:
// - A sound whose file is missing or cannot be opened has no player: it never plays, reads as not
//   playing, with volume, duration and times 0, and posts nothing. Its URL may be empty (no file found);
//   an empty URL equals no other URL, not even another empty one.
// - play() holds the sound itself until playback stops or ends, so a sound nobody keeps plays to its end.
// - stop() (only while playing) and the end of playback each: end the fade, call the completion handler
//   (false after stop, the player's success flag at the end), post kSoundDidFinishPlayingNotification
//   with the sound as object, then let the self-hold go on the next pass of the main loop.
// - Fades run on a repeating 1/60 s timer in the default mode of the current run loop, which holds the
//   sound while it runs. A fade moves the player volume linearly from where it stood to the target over
//   the fade time; a new fade while one runs re-targets it from the current volume and keeps the timer.
//   On arrival the volume is set to the target exactly and the timer ends; a fade that arrives at 0 stops
//   the sound. A fade time of 0 or less arrives at the first tick.
// - setVolume clamps to [0, 1]; during a fade it only moves where the fade ends, and volume() reads that.
// - Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/Timer.h"
#include "platform/media/AudioPlayer.h"

inline constexpr const char* kSoundDidFinishPlayingNotification = "SoundDidFinishPlayingNotification";

class Sound : public std::enable_shared_from_this<Sound> {
public:
    using CompletionHandler = std::function<void(bool finished)>;

    // An absolute path is used as it is; otherwise a name without an extension gets "caf" and is looked
    // up among the bundle's resources. A name not found gives a sound without a file.
    static std::shared_ptr<Sound> soundNamed(const std::string& name);
    // An empty path gives a sound without a file.
    static std::shared_ptr<Sound> soundWithContentsOfFile(const std::string& path);
    static std::shared_ptr<Sound> soundWithContentsOfURL(const std::string& url);

    ~Sound();
    Sound(const Sound&) = delete;
    Sound& operator=(const Sound&) = delete;

    const std::string& URL() const { return url_; }
    std::string name() const;
    const std::shared_ptr<platform::AudioPlayer>& sound() const { return player_; }
    float baseVolume() const { return baseVolume_; }

    void play();
    void stop();
    void fadeTo(float volume, double duration);
    void fadeIn(double duration);
    void fadeOut(double duration);

    float volume() const;
    void setVolume(float volume);
    bool isLooping() const;
    void setLooping(bool looping);
    void setNumberOfLoops(long loops);
    float pan() const;
    void setPan(float pan);
    double duration() const;
    double currentTime() const;
    void setCurrentTime(double time);
    bool isPlaying() const;

    const CompletionHandler& completionHandler() const { return completionHandler_; }
    void setCompletionHandler(CompletionHandler handler) { completionHandler_ = std::move(handler); }

    // True when both sounds name the same file (an empty URL matches nothing).
    static bool sameURL(const std::string& a, const std::string& b) { return !a.empty() && a == b; }

private:
    explicit Sound(std::string url);
    void tick();
    // The end of playback, from stop() or from the player.
    void ended(bool finished);

    const std::string url_;
    std::shared_ptr<platform::AudioPlayer> player_;
    float baseVolume_ = 1.0f;
    float startVolume_ = 0.0f;
    float targetVolume_ = 0.0f;
    double fadeTime_ = 0.0;
    double fadeStart_ = 0.0;
    std::shared_ptr<platform::Timer> timer_;
    std::shared_ptr<Sound> selfReference_;
    CompletionHandler completionHandler_;
};
