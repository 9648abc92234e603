/*
 * Starts sounds with a volume and an optional fade, and lets go of them when they end or are
 * stopped. Music has a single slot with one observer, while effects sit in a list whose entries
 * pair a sound with its own observer. Observers are registered by notification name alone, so each
 * must check which sound a notice is about. Stopping by name and stopping all effects walk a
 * copied list, because stopEffect shortens the real one.
 */
#include "app/shell/SoundManager.h"

#include <algorithm>
#include <filesystem>

#include "app/shell/GameInfo.h"

using platform::NotificationCenter;

SoundManager& SoundManager::sharedManager() {
    static SoundManager* channel = new SoundManager();  // kept for the run
    return *channel;
}

void SoundManager::playMusic(const std::string& name, bool looping, bool fadeIn) {
    playMusic(Sound::soundNamed(name), looping, fadeIn);
}

void SoundManager::playMusic(const std::shared_ptr<Sound>& music, bool looping, bool fadeIn) {
    if (!music) return;
    // Compares files, not objects: another Sound made from the same file is ignored too, together
    // with its looping and fade arguments.
    if (currentMusic_ && Sound::sameURL(music->URL(), currentMusic_->URL())) return;
    if (currentMusic_ && currentMusic_->isPlaying()) currentMusic_->fadeOut(musicFadeDuration_);

    // From here the old track is no longer current, so the notice of its end fails the identity
    // test in musicFinished and cannot clear the new track.
    currentMusic_ = music;
    musicObservation_ = NotificationCenter::defaultCenter().addObserver(
        kSoundDidFinishPlayingNotification, [this](const platform::Notification& note) { musicFinished(note); });
    music->setLooping(looping);
    // Set before play(), so that a fade-in is silent from its first moment; with the defaults it
    // then climbs from 0 to 0.4 in 2.0 s.
    music->setVolume(fadeIn ? 0.0f : musicVolume_);
    if (GameInfo::currentGameInfo()->musicOn()) music->play();
    if (fadeIn) music->fadeTo(musicVolume_, musicFadeDuration_);
}

void SoundManager::stopMusic(bool fadeOut) {
    if (currentMusic_) {
        if (fadeOut)
            currentMusic_->fadeOut(musicFadeDuration_);
        else
            currentMusic_->stop();
    }
    currentMusic_.reset();
    musicObservation_.remove();
}

void SoundManager::musicFinished(const platform::Notification& note) {
    // Effects that end are reported here as well, and only the object in the music slot may empty
    // it.
    if (!currentMusic_ || note.object.get() != currentMusic_.get()) return;
    currentMusic_.reset();
    musicObservation_.remove();
}

std::string SoundManager::getUrlName() const { return currentMusic_ ? currentMusic_->name() : std::string(); }

void SoundManager::setMusicVolume(float volume) {
    musicVolume_ = volume;
    if (currentMusic_) currentMusic_->setVolume(volume);
}

// The count is not stored: without a current track the call does nothing, and a later track starts
// from playMusic's looping argument.
void SoundManager::setMusicNumberOfLoops(long loops) {
    if (currentMusic_) currentMusic_->setNumberOfLoops(loops);
}

void SoundManager::playSound(const std::string& name, bool looping, bool fadeIn) {
    playSound(Sound::soundNamed(name), looping, fadeIn);
}

void SoundManager::playSound(const std::shared_ptr<Sound>& sound, bool looping, bool fadeIn) {
    if (!sound) return;
    // A sound already in the list keeps its entry and observer, so playing it again only renews
    // its looping, volume and playback. A second entry would survive one stopEffect call, which
    // erases a single match.
    const bool listed = std::any_of(currentSounds_.begin(), currentSounds_.end(),
                                    [&](const Effect& e) { return e.sound == sound; });
    if (!listed) {
        // The observer needs the address only for comparison; the list entry beside it owns the
        // sound for as long as the observation lasts.
        Sound* raw = sound.get();
        currentSounds_.push_back({sound, NotificationCenter::defaultCenter().addObserver(
                                             kSoundDidFinishPlayingNotification,
                                             [this, raw](const platform::Notification& note) {
                                                 if (note.object.get() == raw) soundFinished(raw);
                                             })});
    }
    sound->setLooping(looping);
    if (fadeIn) {
        sound->setVolume(0.0f);
        sound->play();
        sound->fadeTo(soundVolume_, soundFadeDuration_);
    } else {
        sound->setVolume(soundVolume_);
        sound->play();
    }
}

void SoundManager::soundFinished(const Sound* sound) {
    // Erasing the entry ends the observation that is being delivered, which the centre allows.
    auto it = std::find_if(currentSounds_.begin(), currentSounds_.end(),
                           [&](const Effect& e) { return e.sound.get() == sound; });
    if (it != currentSounds_.end()) currentSounds_.erase(it);
}

// Taken by value, so the sound outlives the erasing of its entry. With a fade the entry goes at
// once, while the sound is still fading, and setSoundVolume no longer reaches it.
void SoundManager::stopEffect(std::shared_ptr<Sound> sound, bool fadeOut) {
    if (fadeOut)
        sound->fadeOut(soundFadeDuration_);
    else
        sound->stop();  // posts, so soundFinished may already have taken it out
    auto it = std::find_if(currentSounds_.begin(), currentSounds_.end(),
                           [&](const Effect& e) { return e.sound == sound; });
    if (it != currentSounds_.end()) currentSounds_.erase(it);
}

void SoundManager::stopSound(const std::shared_ptr<Sound>& sound, bool fadeOut) {
    if (sound) stopEffect(sound, fadeOut);
}

void SoundManager::stopSound(const std::string& name, bool fadeOut) {
    std::string wanted = name;
    // A name without an extension gets the default one: "click" becomes "click.caf", while
    // "click.mp3" stays as it is.
    if (!std::filesystem::path(wanted).has_extension()) wanted += ".caf";
    // Goes from the newest entry to the oldest and does not end at the first match, so each listed
    // sound of that name or URL is stopped.
    for (const auto& sound : [&] {
             auto list = currentSounds();
             std::reverse(list.begin(), list.end());
             return list;
         }()) {
        if (sound->name() == wanted || sound->URL() == wanted) stopEffect(sound, fadeOut);
    }
}

void SoundManager::stopAllSounds(bool fadeOut) {
    auto list = currentSounds();
    for (auto it = list.rbegin(); it != list.rend(); ++it) stopEffect(*it, fadeOut);
}

void SoundManager::setSoundVolume(float volume) {
    soundVolume_ = volume;
    for (const auto& sound : currentSounds()) sound->setVolume(volume);
}

// The copies share ownership, so a caller's list stays valid while entries are erased from the
// real one.
std::vector<std::shared_ptr<Sound>> SoundManager::currentSounds() const {
    std::vector<std::shared_ptr<Sound>> list;
    list.reserve(currentSounds_.size());
    for (const Effect& e : currentSounds_) list.push_back(e.sound);
    return list;
}
