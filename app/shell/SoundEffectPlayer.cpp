/*
 * Plays a scene's short effects one at a time through a single owned player, and triggers the
 * vibration. playSound() applies the configured refusals first and only then replaces the player.
 */
#include "app/shell/SoundEffectPlayer.h"

#include "app/shell/AppDelegate.h"
#include "app/shell/BundleResources.h"
#include "platform/foundation/Log.h"
#include "platform/media/AudioPlayer.h"
#include "platform/media/SystemSound.h"
#include "platform/ui/Device.h"

bool SoundEffectPlayer::musicOn() {
    auto delegate = AppDelegate::shared();
    auto info = delegate ? delegate->gameInfo() : nullptr;
    return info ? info->musicOn() : true;
}

void SoundEffectPlayer::playSound(const std::string& fileName) {
    // Both refusals come before stopAndDrop(), so a refused sound leaves the current one
    // untouched. Once past them, the old effect is gone even if the new file cannot be opened.
    if (config_.gateOnMusic && !musicOn()) return;
    if (config_.dropWhilePlaying && player_ && player_->isPlaying()) return;
    stopAndDrop();
    player_ = platform::AudioPlayer::create(BundleResources::resourcePath() + "/" + fileName);
    if (!player_) return;
    player_->setNumberOfLoops(0);
    if (config_.volume != 1.0f) player_->setVolume(config_.volume);
    player_->play();
}

void SoundEffectPlayer::stopAndDrop() {
    if (player_) player_->stop();
    player_.reset();
}

void SoundEffectPlayer::stop() {
    if (player_) player_->stop();
}

void SoundEffectPlayer::vibratePhone() {
    platform::log("vibratePhone %s", "here");
    if (platform::Device::currentDevice().model() == "iPhone")
        platform::SystemSound::playSystemSound(platform::SystemSound::kVibrate);
    else
        platform::SystemSound::playAlertSound(platform::SystemSound::kVibrate);
}
