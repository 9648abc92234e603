#include "app/shell/SoundEffectPlayer.h"

#include "app/shell/AppDelegate.h"
#include "app/shell/BundleResources.h"
#include "platform/media/AudioPlayer.h"

bool SoundEffectPlayer::musicOn() {
    auto delegate = AppDelegate::shared();
    auto info = delegate ? delegate->gameInfo() : nullptr;
    return info ? info->musicOn() : true;
}

void SoundEffectPlayer::playSound(const std::string& fileName) {
    if (config_.gateOnMusic && !musicOn()) return;
    if (config_.dropWhilePlaying && player_ && player_->isPlaying()) return;
    stopAndDrop();
    player_ = platform::AudioPlayer::create(BundleResources::resourcePath() + "/" + fileName);
    if (!player_) return;
    player_->setNumberOfLoops(0);
    player_->play();
}

void SoundEffectPlayer::stopAndDrop() {
    if (player_) player_->stop();
    player_.reset();
}

void SoundEffectPlayer::stop() {
    if (player_) player_->stop();
}
