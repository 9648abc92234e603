/*
 * Counts one-second ticks down for the glow hint, the radio and the weather, and moves each on
 * when its count runs out. The current station and the current weather are not stored in fields:
 * the station is read back from the file on the music channel, the weather from the image in the
 * window overlay. Taps and the countdown share one stepping method, which also starts or ends the
 * kitten's dance. Ambience volumes change in small steps that reschedule themselves on the main
 * run loop.
 */
#include <algorithm>
#include <array>

#include "app/scenes/bedroom/BedroomViewController.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/BundleResources.h"
#include "app/shell/SoundManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/AudioPlayer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/View.h"

namespace {

struct Station {
    const char* music;  // null: off
    std::int64_t seconds;
    const char* overlay;
};

// The playlist runs 0 → 1 → 2 → 3 → 4 → 0.
const std::array<Station, 5> kStations{{
    {BedroomViewController::kMusic, 300, "bedroom_radioOverlay_music1"},
    {"just-having-fun-nonloop-1m00s.mp3", 60, "bedroom_radioOverlay_music2"},
    {"happy-piano-and-bells.mp3", 127, "bedroom_radioOverlay_music3"},
    {"feel-the-happiness.mp3", 36, "bedroom_radioOverlay_music4"},
    {nullptr, 300, "bedroom_radioOverlay_musicOFF"},
}};

// The station after the one on the music channel; anything not in the playlist (or silence) gives 0.
int nextStation() {
    // The name is searched for the file name, so a path around it does not matter. The loop stops
    // before entry 4, whose null music cannot be searched for. With "happy-piano-and-bells.mp3"
    // playing, i is 2 and station 3 follows; after station 3 comes 4, the silent one, and silence
    // leads back to 0.
    const std::string now = SoundManager::sharedManager().getUrlName();
    for (int i = 0; i < 4; ++i)
        if (!now.empty() && now.find(kStations[i].music) != std::string::npos) return i + 1;
    return 0;
}

}  // namespace

void BedroomViewController::stepRadio(RadioStep variant) {
    const int next = nextStation();
    const Station& station = kStations[next];
    if (station.music)
        SoundManager::sharedManager().playMusic(station.music, next == 0 && variant != RadioStep::Timing, true);
    else
        SoundManager::sharedManager().stopMusic(true);
    // Stations 1 to 3 are the dancing ones. A plain tap starts the dance once its media is loaded;
    // TapInDance changes the music and lets the running dance go on. Stations 4 and 0 just raise a
    // flag, so the dance is not cut off here.
    if (next >= 1 && next <= 3) {
        auto delegate = AppDelegate::shared();
        if (variant == RadioStep::Tap && delegate && delegate->danceMediaLoaded()) {
            takeDanceFrames();
            kittenState_ = 11;
            setupTimer();
        }
    } else if (danceVisible()) {
        danceShouldStop_ = true;
    }
    // Every step restarts the countdown, so a station chosen by tap gets its own full time. A
    // timed step shows no overlay.
    radioTime_ = station.seconds;
    if (variant != RadioStep::Timing) setAssetForRadio(next);
}

void BedroomViewController::setAssetForRadio(int station) {
    view()->bringSubviewToFront(radioAssetImgView_);
    if (station < 0 || station > 4) return;
    auto overlay = radioAssetImgView_;
    overlay->setImage(BundleResources::imageNamed(kStations[station].overlay));
    // The picture fades in for 1.5 seconds and out for another 1.5. The lambdas hold the image
    // view, not the controller.
    overlay->setAlpha(0);
    const unsigned options = platform::AnimationOptionAllowUserInteraction;
    platform::View::animate(1.5, 0, options, [overlay] { overlay->setAlpha(1); }, [overlay, options](bool) {
        platform::View::animate(1.5, 0, options, [overlay] { overlay->setAlpha(0); });
    });
}

void BedroomViewController::canHitRadioSet() {
    canHitRadio_ = true;
    platform::log("can hit set true %d", 1);
}

void BedroomViewController::backgroundTimerFired() {
    // After a reset to 5, five ticks count down to 0 and the sixth gives a hint, if the kitten is
    // idle.
    if (danceTime_ != 0) {
        --danceTime_;
    } else {
        if (kittenState_ == 0) glowMagic();
        danceTime_ = 5;
    }

    if (radioTime_ == -1) {
        radioTime_ = 300;
    } else if (radioTime_ == 0) {
        stepRadio(RadioStep::Timing);
        // The current tick counts as the new station's first: 60 becomes 59, so the next step
        // comes exactly 60 ticks after this one.
        --radioTime_;
    } else {
        --radioTime_;
    }

    if (weatherTime_ == -1) {
        weatherTime_ = 120;
    } else if (weatherTime_ == 0) {
        weatherTime_ = 120;
        changeWeather();
    } else {
        --weatherTime_;
    }
}

bool BedroomViewController::isCloudy() const {
    // Sunny is an overlay without an image. The null test keeps a picture that failed to load from
    // matching it.
    return cloudyImage_ && bedroomBackgroundImg_->image() == cloudyImage_;
}

bool BedroomViewController::isRainy() const {
    return rainyImage_ && bedroomBackgroundImg_->image() == rainyImage_;
}

// The cycle is sunny, cloudy, rainy, sunny. Clearing to sunny ends with alpha 0 and no image,
// which is why the cloudy branch sets alpha back to 1 first. The image is dropped after the 8
// second fade, so isRainy() stays true until then.
void BedroomViewController::changeWeather() {
    auto overlay = bedroomBackgroundImg_;
    const unsigned dissolve = platform::AnimationOptionTransitionCrossDissolve;
    if (isCloudy()) {
        doVolumeFadeIn(audioPlayerRainny_);
        doVolumeFadeOut(audioPlayerCloudy_);
        auto rainy = rainyImage_;
        platform::View::transitionWithView(overlay, 8.0, dissolve, [overlay, rainy] { overlay->setImage(rainy); });
    } else if (isRainy()) {
        doVolumeFadeIn(audioPlayerSunny_);
        doVolumeFadeOut(audioPlayerRainny_);
        overlay->setAlpha(1);
        platform::View::animate(8.0, 0, platform::AnimationOptionAllowUserInteraction, [overlay] { overlay->setAlpha(0); },
                                [overlay](bool) { overlay->setImage(nullptr); });
    } else {
        overlay->setAlpha(1);
        doVolumeFadeIn(audioPlayerCloudy_);
        doVolumeFadeOut(audioPlayerSunny_);
        auto cloudy = cloudyImage_;
        platform::View::transitionWithView(overlay, 8.0, dissolve, [overlay, cloudy] { overlay->setImage(cloudy); });
    }
}

void BedroomViewController::setupAudioPlayers() {
    auto make = [](std::shared_ptr<platform::AudioPlayer>& field, const char* file) {
        if (field) return;
        field = platform::AudioPlayer::create(BundleResources::resourcePath() + "/" + file);
        if (!field) return;
        // Each loop repeats endlessly and starts silent, ready for a fade in. A file that gives no
        // player leaves the field null, which the fades accept.
        field->setNumberOfLoops(-1);
        field->setVolume(0);
    };
    make(audioPlayerSunny_, "RUREVU_BEDROOM_AMBIENCE_SUNNY.mp3");
    make(audioPlayerRainny_, "RUREVU_BEDROOM_AMBIENCE_RAINY.mp3");
    make(audioPlayerCloudy_, "RUREVU_BEDROOM_AMBIENCE_WINDY.mp3");
}

void BedroomViewController::doVolumeFadeIn(const std::shared_ptr<platform::AudioPlayer>& player) {
    if (!player || !SoundEffectPlayer::musicOn()) return;
    player->play();
    if (player->volume() >= 1.0f) return;
    // Steps of 0.1 every 0.1 seconds take a silent loop to full volume in about a second.
    player->setVolume(float(std::min(1.0, double(player->volume()) + 0.1)));
    std::weak_ptr<BedroomViewController> weak = std::static_pointer_cast<BedroomViewController>(shared_from_this());
    platform::RunLoop::main().performAfter(0.1, this, "doVolumeFadeIn", [weak, player] {
        if (auto self = weak.lock()) self->doVolumeFadeIn(player);
    });
}

void BedroomViewController::doVolumeFadeOut(const std::shared_ptr<platform::AudioPlayer>& player) {
    if (!player || !SoundEffectPlayer::musicOn()) return;
    if (player->volume() == 0) {
        player->stop();
        return;
    }
    // Clamping lands on exactly 0, which the equality test above needs to stop the player. At 0.01
    // seconds a step, the fade takes about a tenth of a second.
    player->setVolume(float(std::max(0.0, double(player->volume()) - 0.1)));
    std::weak_ptr<BedroomViewController> weak = std::static_pointer_cast<BedroomViewController>(shared_from_this());
    platform::RunLoop::main().performAfter(0.01, this, "doVolumeFadeOut", [weak, player] {
        if (auto self = weak.lock()) self->doVolumeFadeOut(player);
    });
}
