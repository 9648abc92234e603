// The shared music channel: one music track at a time, cross-faded, gated by the saved music switch; and
// a set of effect sounds with their own volume and fade time.
//
// Rules:
// - playMusic with the file of the current track does nothing, even when that track is silent. Otherwise
//   a playing current track fades out over musicFadeDuration (it stops by itself when silent), the new
//   track becomes current at once, and it starts only while GameInfo's musicOn is set; with fade-in it
//   starts at volume 0 and fades to musicVolume over musicFadeDuration, also when the switch kept it
//   silent. A change of track is therefore a cross-fade of 2.0 s by default.
// - The switch only gates the start of a new track: one already playing goes on when it is turned off.
// - stopMusic clears the current track at once (fading it out or stopping it), so the same file can be
//   started again at once. A current track that ends by itself clears it too; the end of a track that
//   is no longer current changes nothing.
// - Effect sounds ignore the switch; each stays in currentSounds until it ends or is stopped.
// - Main thread only. sharedManager() is made on first use and kept for the run; tests may make their own.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/shell/Sound.h"
#include "platform/foundation/NotificationCenter.h"

class SoundManager {
public:
    static SoundManager& sharedManager();

    SoundManager() = default;
    SoundManager(const SoundManager&) = delete;
    SoundManager& operator=(const SoundManager&) = delete;

    void playMusic(const std::shared_ptr<Sound>& music, bool looping = true, bool fadeIn = true);
    void playMusic(const std::string& name, bool looping = true, bool fadeIn = true);
    void stopMusic(bool fadeOut = true);
    // The file name of the current track, or empty when there is none.
    std::string getUrlName() const;
    bool isPlayingMusic() const { return currentMusic_ != nullptr; }
    void setMusicNumberOfLoops(long loops);

    void playSound(const std::shared_ptr<Sound>& sound, bool looping = false, bool fadeIn = false);
    void playSound(const std::string& name, bool looping = false, bool fadeIn = false);
    void stopSound(const std::shared_ptr<Sound>& sound, bool fadeOut = true);
    void stopSound(const std::string& name, bool fadeOut = true);
    void stopAllSounds(bool fadeOut = true);

    float musicVolume() const { return musicVolume_; }
    void setMusicVolume(float volume);
    float soundVolume() const { return soundVolume_; }
    void setSoundVolume(float volume);
    double musicFadeDuration() const { return musicFadeDuration_; }
    void setMusicFadeDuration(double seconds) { musicFadeDuration_ = seconds; }
    double soundFadeDuration() const { return soundFadeDuration_; }
    void setSoundFadeDuration(double seconds) { soundFadeDuration_ = seconds; }

    const std::shared_ptr<Sound>& currentMusic() const { return currentMusic_; }
    std::vector<std::shared_ptr<Sound>> currentSounds() const;

private:
    struct Effect {
        std::shared_ptr<Sound> sound;
        platform::NotificationCenter::Token finished;
    };

    void musicFinished(const platform::Notification& note);
    void soundFinished(const Sound* sound);
    // Fades out or stops the sound and takes it out of currentSounds.
    void stopEffect(std::shared_ptr<Sound> sound, bool fadeOut);

    std::shared_ptr<Sound> currentMusic_;
    platform::NotificationCenter::Token musicObservation_;
    std::vector<Effect> currentSounds_;
    float musicVolume_ = 0.4f;
    float soundVolume_ = 0.4f;
    double musicFadeDuration_ = 2.0;
    double soundFadeDuration_ = 2.0;
};
