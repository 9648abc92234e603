// A scene's one-shot sound effects (playSound:): the file "<resource path>/<name>" played once by a new
// audio player that replaces the previous one (stopped and dropped first).
//
// Rules:
// - Config::gateOnMusic: nothing plays while the saved record's music switch is off (the intro plays
//   regardless). Config::dropWhilePlaying: a new sound is dropped while the previous one still plays
//   (bedtime).
// - Each new player plays at Config::volume.
// - A file that cannot be opened gives no player and no sound.
// - Main thread only.
#pragma once

#include <memory>
#include <string>

namespace platform {
class AudioPlayer;
}

class SoundEffectPlayer {
public:
    struct Config {
        bool gateOnMusic = true;
        bool dropWhilePlaying = false;
        float volume = 1.0f;  // of each new player
    };

    SoundEffectPlayer() = default;
    explicit SoundEffectPlayer(Config config) : config_(config) {}

    void playSound(const std::string& fileName);
    // Stops the current effect and drops its player.
    void stopAndDrop();
    // Stops it, keeping the player.
    void stop();
    const std::shared_ptr<platform::AudioPlayer>& audioPlayer() const { return player_; }

    // Logs "vibratePhone here", then the vibration system sound: as a system sound on iPhones, as an alert
    // sound elsewhere.
    static void vibratePhone();

    // The saved record's music switch (true when no record is loaded).
    static bool musicOn();

private:
    Config config_;
    std::shared_ptr<platform::AudioPlayer> player_;
};
