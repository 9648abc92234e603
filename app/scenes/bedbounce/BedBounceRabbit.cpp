// BedBounceViewController: the rabbit, the rewards, the win and the weather.
#include "app/scenes/bedbounce/BedBounceViewController.h"

#include <algorithm>

#include "app/shell/BundleResources.h"
#include "app/video/AsyncAlphaAssetFrameDecode.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MediaClock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/media/AudioPlayer.h"
#include "platform/media/SampleBufferDisplayLayer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/View.h"

namespace {

// The two names let stopAmbience() cancel pending fade steps without touching the scene's other
// delayed calls.
constexpr const char* kFadeIn = "doVolumeFadeIn";
constexpr const char* kFadeOut = "doVolumeFadeOut";
constexpr const char* kCloudy = "Bed_Background_Cloudy";
constexpr const char* kRainy = "Bed_Background_Rainy";
constexpr const char* kSunny = "Bed_Background_Sunny";
// Counted in ticks of the weather timer, which fires once a second.
constexpr int64_t kWeatherPeriod = 120;

// True when the picture shows that weather, under its iPad name or its iPhone one.
bool shows(const std::string& picture, const char* weather) {
    return picture == weather || picture == std::string(weather) + "_1136";
}

}  // namespace

// --- rabbit ---

void BedBounceViewController::startRabbitTimer() { rabbit_->start(); }

// Shows one frame per tick and stops itself after the last. The counter starts at -1 after
// loading, so the first tick draws nothing and moves to 0; a clip of 50 frames ends on the tick
// that shows frame 49. The choice of clip has to match the one in makeAsyncDecoder().
void BedBounceViewController::rabbitTimerFired() {
    const std::vector<FramePair>* clip = nullptr;
    if (bounceRepeated_ || (rabbitState_ >= 1 && rabbitState_ <= 6))
        clip = &clips_.rabbitCheers;
    else if (rabbitState_ == 0)
        clip = &clips_.rabbitUp;
    const int a = rabbit_->currentFrame();
    // The reward is paid as the rabbit's clip begins, and rewardArmed_ is cleared first so that it
    // is paid once per new trick. Repeated tricks and the sign-up clip pay nothing.
    if (a <= 0 && !bounceRepeated_ && rabbitState_ != 0 && rewardArmed_) {
        rewardArmed_ = false;
        presentBonus();
    }
    const int n = clip ? static_cast<int>(clip->size()) : 0;
    if (a >= 0 && a < n) rabbit_->show(*clip, static_cast<size_t>(a));
    if (rabbit_->sampleBufferLayer()) rabbit_->sampleBufferLayer()->setNeedsDisplay();
    rabbit_->setCurrentFrame(a + 1);
    // An empty clip ends at once: a rabbit that never finishes would hold every trick back.
    if (a == n - 1 || n == 0) {
        platform::log("finished decoding frames from asset");
        rabbit_->stop();
        rabbit_->setCurrentFrame(0);
    }
}

void BedBounceViewController::idleCheck() {
    const double now = platform::MediaClock::now();
    // A start time of 0 means the wait has not begun, so no time counts as elapsed.
    const double elapsed = rabbitUpTimeStart_ == 0 ? 0 : now - rabbitUpTimeStart_;
    if (elapsed > kIdleSignUpDelay && !rabbit_->isRunning()) {
        // Restarting the wait spaces the sign-ups at least one full delay apart.
        rabbitUpTimeStart_ = now;
        // Idle follows the intro and is not entered again after a jump or a trick, so no count of
        // tricks is lost here.
        rabbitState_ = 0;
        makeAsyncDecoder();
        startRabbitTimer();
    }
}

// On an iPhone, "clip" becomes "clip_1136.m4v".
std::string BedBounceViewController::formatMedia(const std::string& name) const {
    const char* key = layout_.isPro() ? "2732" : layout_.isIpad() ? "2048" : "1136";
    return name + "_" + key + ".m4v";
}

void BedBounceViewController::makeAsyncDecoder() {
    // An open decoder is kept, so at most one movie is open at a time, and none is opened while
    // the scene is hidden.
    if (!isVisible_ || (frameDecoder1_ && frameDecoder1_->isOpen())) return;
    const char* name = nullptr;
    // Reads bounceRepeated_ and rabbitState_, so callers set both before they call.
    if (bounceRepeated_ || (rabbitState_ >= 1 && rabbitState_ <= 6))
        name = "B_subGame_bedBounce_RABBIT_signWOOH";
    else if (rabbitState_ == 0)
        name = "B_subGame_bedBounce_RABBIT_signUP";
    if (!name) return;
    frameDecoder1_ = AsyncAlphaAssetFrameDecode::asyncAlphaAssetFrameDecode();
    // The scene has no overlay view: the sign movie is opened, never drawn.
    frameDecoder1_->setRenderView(nullptr);
    if (!frameDecoder1_->openAsset(BundleResources::resourceFile(formatMedia(name))))
        platform::log("makeAsyncDecoder: cannot open %s", formatMedia(name).c_str());
}

// --- rewards and the win ---

void BedBounceViewController::presentBonus() {
    int card = 0;
    // Relies on state_ still being the trick that armed the reward: startTrick() sets it and
    // restarts the rabbit at frame 0 in one go. Trick 5, for example, pays card 3.
    switch (state_) {
        case 2: card = 1; break;
        case 3: card = 2; break;
        case 5: card = 3; break;
        case 6: card = 4; break;
        case 9: card = 5; break;
        default: break;
    }
    auto view = card ? imageView(card) : nullptr;
    WinScreen::presentBonus(view, [view] { view->setImage(BundleResources::imageNamed(kWinCard)); });
}

void BedBounceViewController::presentWinScreen() {
    sounds_.stopAndDrop();
    // A win view that is already showing ends the call here, so the win is not presented a second
    // time over itself.
    if (!winscreenView_->isHidden()) return;
    if (!win_->bonusPlayer()) {
        isMediaLoaded_ = false;
        platform::log("viewWillDisappear");
        // With this false timerFired() returns at once, and the timers stop below, so the game
        // stands still behind the win movie.
        isVisible_ = false;
        stopTimers();
        stopAmbience();
    }
    win_->present(winscreenView_, layout_, sounds_);
}

// --- weather and ambience ---

void BedBounceViewController::setupAudioPlayers() {
    const std::string folder = BundleResources::resourcePath();
    auto make = [&folder](std::shared_ptr<platform::AudioPlayer>& player, const char* file) {
        // A player that already exists is kept, so calling this again does not restart a sound.
        if (player) return;
        player = platform::AudioPlayer::create(folder + "/" + file);
        if (!player) return;
        player->setNumberOfLoops(0);
        // Silent at first, because a fade-in climbs from the present volume.
        player->setVolume(0);
    };
    make(audioPlayerSunny_, "RUREVU_BEDROOM_AMBIENCE_SUNNY.mp3");
    make(audioPlayerRainny_, "RUREVU_BEDROOM_AMBIENCE_RAINY.mp3");
    make(audioPlayerCloudy_, "RUREVU_BEDROOM_AMBIENCE_WINDY.mp3");
}

void BedBounceViewController::playAmbienceForPicture() {
    const auto& player = shows(weatherPicture_, kCloudy)  ? audioPlayerCloudy_
                         : shows(weatherPicture_, kSunny) ? audioPlayerSunny_
                                                          : audioPlayerRainny_;
    if (player) player->play();
}

void BedBounceViewController::stopAmbience() {
    // Pending fades are cancelled before the players stop, because a late step of doVolumeFadeIn()
    // would call play() again.
    auto& loop = platform::RunLoop::main();
    loop.cancelDelayedCalls(this, kFadeIn);
    loop.cancelDelayedCalls(this, kFadeOut);
    for (const auto& player : {audioPlayerRainny_, audioPlayerSunny_, audioPlayerCloudy_})
        if (player) player->stop();
}

// Raises the volume by 0.1 every 0.1 s, so silence to full takes about one second. If the music is
// switched off midway, the next step ends the chain.
void BedBounceViewController::doVolumeFadeIn(const std::shared_ptr<platform::AudioPlayer>& player) {
    if (!SoundEffectPlayer::musicOn() || !player) return;
    player->play();
    if (player->volume() < 1.0f) {
        player->setVolume(player->volume() + 0.1f);
        platform::RunLoop::main().performAfter(0.1, this, kFadeIn, [this, player] { doVolumeFadeIn(player); });
    }
}

// Ten times quicker than the fade-in: steps of 0.1 every 0.01 s take full volume to silence in
// about 0.1 s.
void BedBounceViewController::doVolumeFadeOut(const std::shared_ptr<platform::AudioPlayer>& player) {
    if (!SoundEffectPlayer::musicOn() || !player) return;
    if (player->volume() == 0) {
        player->stop();
    } else if (player->volume() > 0) {
        // The clamp lands on exactly 0, which the test above needs to stop the player. Rounding
        // could otherwise leave a small negative volume that neither branch handles.
        player->setVolume(std::max(0.0f, player->volume() - 0.1f));
        platform::RunLoop::main().performAfter(0.01, this, kFadeOut, [this, player] { doVolumeFadeOut(player); });
    }
}

void BedBounceViewController::backgroundTimerFired() {
    // The first tick only fills the counter. The next 120 ticks bring it to 0 and the tick after
    // that changes the weather, so the first change comes on tick 122 and later ones 121 ticks
    // apart.
    if (weatherTime_ == -1) {
        weatherTime_ = kWeatherPeriod;
    } else if (weatherTime_ == 0) {
        weatherTime_ = kWeatherPeriod;
        changeWeather();
    } else {
        --weatherTime_;
    }
}

// Sun turns to cloud, cloud to rain, and rain back to the sunny sound. The sound of the weather
// being left fades out while the next one fades in.
void BedBounceViewController::changeWeather() {
    const bool iphone = !layout_.isIpad();
    auto named = [iphone](const char* base) { return std::string(base) + (iphone ? "_1136" : ""); };
    const std::string shown = weatherPicture_;
    std::string next;
    std::shared_ptr<platform::AudioPlayer> fadeIn, fadeOut;
    if (shows(shown, kCloudy)) {
        next = named(kRainy);
        fadeIn = audioPlayerRainny_;
        fadeOut = audioPlayerCloudy_;
    } else if (shows(shown, kRainy)) {
        next = "";
        fadeIn = audioPlayerSunny_;
        fadeOut = audioPlayerRainny_;
    } else {
        next = named(kCloudy);
        fadeIn = audioPlayerCloudy_;
        fadeOut = audioPlayerSunny_;
    }
    weatherPicture_ = next;
    auto view = weatherBackgroundImgView_;
    platform::View::transitionWithView(view, kWeatherDissolveSeconds, platform::AnimationOptionTransitionCrossDissolve,
                                       [view, next] { view->setImage(next.empty() ? nullptr : BundleResources::imageNamed(next)); });
    doVolumeFadeIn(fadeIn);
    doVolumeFadeOut(fadeOut);
}
