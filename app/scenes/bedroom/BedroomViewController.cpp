/*
 * Builds the bedroom's views, clip channels and sounds, and ties them to the screen's appearing
 * and disappearing. Loading creates everything once; each appearance restarts the music, the
 * matching ambience, the idle or return clip and the one-second tick, and each disappearance stops
 * them. The two channels outlive the disappearing phase and are torn down once the screen is gone.
 * A hand-off to sleep stops all media at once and puts kittenState_ at 6, which shuts out taps.
 * Appearance code uses the channels and the dance layer without null tests, so loading has to come
 * first.
 */
#include "app/scenes/bedroom/BedroomViewController.h"

#include "app/shell/AppDelegate.h"
#include "app/shell/BundleResources.h"
#include "app/shell/SoundManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/media/AudioPlayer.h"
#include "platform/media/SampleBufferDisplayLayer.h"
#include "platform/media/Player.h"
#include "platform/layers/Layer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/View.h"

using platform::Rect;

namespace {

// The action clip is fitted, not cropped, on these.
bool notchedIphone(const SceneLayout& layout) {
    // The height is in pixels and the width in points, so the two groups of numbers must not be
    // mixed. A height of 2436 is enough by itself, and so is a curtain width above zero.
    if (layout.isIpad()) return false;
    const auto& device = layout.device();
    const double h = device.nativeBounds.height, w = device.bounds.width;
    return h == 2436 || h == 2532 || h == 2556 || layout.factors().iphoneXWidth > 0 || w == 896 || w == 926;
}

}  // namespace

std::shared_ptr<BedroomViewController> BedroomViewController::create() {
    // The constructor is private, so make_shared cannot reach it. The object must live in a
    // shared_ptr, because loading calls shared_from_this().
    return std::shared_ptr<BedroomViewController>(new BedroomViewController());
}

BedroomViewController::~BedroomViewController() {
    if (weatherTimer_) weatherTimer_->invalidate();
    if (timerForBackground_) timerForBackground_->invalidate();
    if (vibrateTimer_) vibrateTimer_->invalidate();
    // Delayed calls are registered under this pointer and must go with it. Fades, the radio lock
    // and the dance media pass all use them.
    platform::RunLoop::main().cancelDelayedCalls(this);
    platform::log("bedroom dealloc");
}

void BedroomViewController::viewDidLoad() {
    // The layout comes first: the channels, the picture names and the frames below all depend on
    // it.
    layout_ = SceneLayout::load();
    auto self = std::static_pointer_cast<BedroomViewController>(shared_from_this());
    // The channels belong to this object, so they get a weak owner; a strong one would form a
    // cycle and keep the room alive.
    std::weak_ptr<platform::ViewController> owner = self;
    const bool ipad = layout_.isIpad();

    channel_ = std::make_unique<MovieChannel>(owner, MovieChannel::Config{"movie.mp4", true, false, ipad, true});
    idle_ = std::make_unique<MovieChannel>(owner, MovieChannel::Config{"movie15.mp4", true, false, ipad, false});
    idle_->setAspectFill(true);
    channel_->setAspectFill(!notchedIphone(layout_));
    setupAudioPlayers();

    handOff_ = std::make_unique<SleepHandOff>(
        owner, SleepHandOff::Config{SleepHandOff::topMostIs<BedroomViewController>(), [this] { stopMedia(); }, true});
    handOff_->observeSleepingTime();
    if (SoundEffectPlayer::musicOn() && audioPlayerSunny_) {
        // The weather overlay has no image yet, which means sunny. This loop therefore skips the
        // fade and goes from its initial 0 straight to full volume.
        audioPlayerSunny_->setVolume(1.0f);
        audioPlayerSunny_->play();
    }

    backgroundImgView_ = platform::ImageView::create(view()->bounds());
    bedroomBackgroundImg_ = platform::ImageView::create(view()->bounds());
    closeupImgView_ = platform::ImageView::create(view()->bounds());
    closeupImgView_->setHidden(true);
    // Adding order is stacking order: the room, the weather over it, the hidden close-up on top.
    for (const auto& v : {backgroundImgView_, bedroomBackgroundImg_, closeupImgView_}) view()->addSubview(v);
    if (ipad) {
        backgroundImgView_->setImage(BundleResources::imageNamed("Bedroom_BG_iPad"));
        closeupImgView_->setImage(BundleResources::imageNamed("CU_standing_COMP"));
        cloudyName_ = "BedroomBackgroundCloudy";
        rainyName_ = "BedroomBackgroundRainy";
        backgroundImgView_->setContentMode(platform::ContentMode::ScaleAspectFill);
        bedroomBackgroundImg_->setContentMode(platform::ContentMode::ScaleAspectFill);
    } else {
        backgroundImgView_->setImage(BundleResources::imageNamed("Bedroom_BG"));
        closeupImgView_->setImage(BundleResources::imageNamed("CU_standing_COMP_1136"));
        cloudyName_ = "BedroomBackgroundCloudy_1136";
        rainyName_ = "BedroomBackgroundRainy_1136";
    }
    // isCloudy() and isRainy() compare the overlay's image with these very objects, so they are
    // loaded once and kept.
    cloudyImage_ = BundleResources::imageNamed(cloudyName_);
    rainyImage_ = BundleResources::imageNamed(rainyName_);

    auto tap = platform::TapGestureRecognizer::create();
    tap->addTarget(self, &BedroomViewController::handleSingleTapGesture);
    if (ipad) {
        view()->addGestureRecognizer(tap);
    } else {
        auto playfield = layout_.addPlayfield(view(), SceneLayout::standardLadder());
        playfield->addGestureRecognizer(tap);
        // The room picture lies where its zones are read.
        for (const auto& v : {backgroundImgView_, bedroomBackgroundImg_}) v->setFrame(playfield->frame());
    }

    // The idle clip loops by being started again whenever it ends.
    idle_->observeEnd([this] { playIdleVideo(); });
    channel_->observeEnd([this] { itemDidFinishPlaying(); });
    startBedroomMusic();

    lastDrawImgView_ = platform::ImageView::create(Rect{0, 0, 100, 100});
    // Position and transforms now work from the top left corner instead of the centre.
    lastDrawImgView_->layer()->setAnchorPoint({0, 0});
    lastDrawImgView_->setBackgroundColor(platform::Color::white());

    // Half the scene's width, from which the radio picture's left edge is measured. On an IpadPro
    // 1366 wide, h is 683 and the picture runs from 564.25 to 837.75. In the Ipad case with
    // factors of 1 and a width of 1024, it runs from 409.5 to 614.5, centred.
    const double h = double(float(view()->bounds().size.width)) / 2;
    const LayoutFactors& f = layout_.factors();
    Rect radio;
    switch (layout_.deviceClass()) {
        case DeviceClass::IpadPro: radio = {h - 118.75, 8, 273.5, 171.5}; break;
        case DeviceClass::Ipad:
            radio = {h - 102.5 * f.scaleForIphone, (8 - f.ipad11Y) * f.scaleForIphoneHeight, 205 * f.scaleForIphone,
                     128.5 * f.scaleForIphoneHeight};
            break;
        case DeviceClass::SixPlus:
            radio = {(h - 192 + f.iphoneXWidth1920) * f.scaleForIphone1920, 8, 384 * f.scaleForIphone1920,
                     241 * f.scaleForIphoneHeight1920};
            break;
        case DeviceClass::Iphone:
            radio = {(h - 113.5 + f.iphoneXWidth) * f.scaleForIphone, 8, 227 * f.scaleForIphone, 142 * f.scaleForIphone};
            break;
    }
    radioAssetImgView_ = platform::ImageView::create(radio);
    // The left edge above is scaled as a whole, h included, which moves it off centre for a factor
    // other than 1. This sets x to the scene's middle and keeps y.
    if (layout_.isSixPlus()) radioAssetImgView_->setCenter({view()->center().x, radioAssetImgView_->center().y});
    radioAssetImgView_->setImage(BundleResources::imageNamed("bedroom_radioOverlay_music1"));
    // Invisible until setAssetForRadio() fades it in.
    radioAssetImgView_->setAlpha(0);
    view()->addSubview(radioAssetImgView_);

    // The dance layer goes over the views added so far, and the curtains come last so that they
    // cover the edges of it all.
    loadCoreMedia();
    addGlowinObject();
    view()->addSubview(lastDrawImgView_);
    setupAnimation();
    layout_.addLeftCurtainIphoneX(view());
    layout_.addRightCurtainIphoneX(view());
}

void BedroomViewController::startBedroomMusic() {
    if (!SoundEffectPlayer::musicOn()) return;
    SoundManager::sharedManager().playMusic(kMusic, true, true);
    // The next tick turns -1 into a fresh count of 300. With music off, the count is left as it
    // was.
    radioTime_ = -1;
}

void BedroomViewController::viewWillAppear(bool) {
    resetGlowArray();
    if (SoundEffectPlayer::musicOn()) {
        // Disappearing stopped all three loops, so the one for the weather in the window is
        // started again. Its volume is not touched.
        const auto& loop = isCloudy() ? audioPlayerCloudy_ : isRainy() ? audioPlayerRainny_ : audioPlayerSunny_;
        if (loop) loop->play();
        startBedroomMusic();
    }
    const LayoutFactors& f = layout_.factors();
    // The dance layer stays between the curtains: an inset of 60 in a scene 800 wide leaves 680.
    // It has no frame before the first appearance.
    const double inset = layout_.isSixPlus() ? f.iphoneXWidth1920 * f.scaleForIphone1920 : f.iphoneXWidth * f.scaleForIphone;
    const platform::Size scene = view()->bounds().size;
    sampleBufferLayer_->setFrame({inset, 0, scene.width - 2 * inset, scene.height});
    // Coming back from the close-up, state 3 moves to 4 and plays the return clip. States 0 and 20
    // need the idle clip started again, because both channels were torn down when the room went
    // away.
    if (kittenState_ == 3) {
        kittenState_ = 4;
        changePlayerItem(formatMedia("CU_WIDE_switchCam_COMP"), view()->frame());
    } else if (kittenState_ == 0 || kittenState_ == 20) {
        playIdleVideo();
    }
    auto info = AppDelegate::shared() ? AppDelegate::shared()->gameInfo() : nullptr;
    // Read on each appearance, so a picture painted in the meantime shows up. Without game info
    // the easel is cleared.
    lastDrawImgView_->setImage(info ? info->lastDraw() : nullptr);

    std::weak_ptr<BedroomViewController> weak = std::static_pointer_cast<BedroomViewController>(shared_from_this());
    // Common mode keeps the tick going while touches are tracked. The old timer must already be
    // invalidated, as viewWillDisappear does, or two ticks would run and halve all the times.
    weatherTimer_ = platform::Timer::schedule(1.0, true, [weak] {
        if (auto self = weak.lock()) self->backgroundTimerFired();
    }, platform::RunLoopMode::Common);

    // Appearing happens many times, but the activity handler is registered once. It leaves states
    // 3 and 4 alone so that the close-up clips are not replaced by the idle one.
    if (!appearedOnce_) {
        appearedOnce_ = true;
        handOff_->observeActivity(nullptr, [this] {
            if (kittenState_ == 4 || kittenState_ == 3) return;
            startBedroomMusic();
            playIdleVideo();
            sampleBufferLayer_->flush();
        });
    }
}

// Makes the system ask prefersHomeIndicatorAutoHidden() again.
void BedroomViewController::viewDidAppear(bool) { setNeedsUpdateOfHomeIndicatorAutoHidden(); }

void BedroomViewController::viewWillDisappear(bool) {
    // Timers and sounds stop as soon as the screen starts to leave. The clips wait for
    // viewDidDisappear, so the picture stays during the transition.
    if (displayH264Timer_) displayH264Timer_->invalidate();
    displayH264Timer_.reset();
    if (weatherTimer_) weatherTimer_->invalidate();
    weatherTimer_.reset();
    SoundManager::sharedManager().stopMusic(true);
    for (const auto& p : {audioPlayerRainny_, audioPlayerSunny_, audioPlayerCloudy_})
        if (p) p->stop();
    for (const auto& balloon : balloonsArray_) balloon->removeFromSuperview();
    balloonsArray_.clear();
    sounds_.stop();
    balloonSounds_.stop();
}

void BedroomViewController::viewDidDisappear(bool) {
    tearDownIdle();
    tearDownAction();
}

// Valid once viewDidLoad has made the channels.
void BedroomViewController::tearDownAction() { channel_->tearDown(); }
void BedroomViewController::tearDownIdle() { idle_->tearDown(); }

void BedroomViewController::stopMedia() {
    // Set before anything is stopped, so handleTap refuses taps from here on.
    kittenState_ = 6;
    balloonSounds_.stopAndDrop();
    sounds_.stopAndDrop();
    stopDanceNow();
    SoundManager::sharedManager().stopMusic(true);
    for (const auto& p : {audioPlayerRainny_, audioPlayerSunny_, audioPlayerCloudy_})
        if (p) p->stop();
    tearDownAction();
    tearDownIdle();
}

void BedroomViewController::loadCoreMedia() {
    sampleBufferLayer_ = platform::SampleBufferDisplayLayer::create();
    sampleBufferLayer_->setVideoGravity(layout_.isIpad() ? platform::VideoGravity::ResizeAspectFill
                                                         : platform::VideoGravity::ResizeAspect);
    // Hidden at first, so the empty layer does not count as a running dance.
    sampleBufferLayer_->setHidden(true);
    view()->layer()->addSublayer(sampleBufferLayer_);
    // The radio waits for this pass, as it would for the frames taken over from the launch job.
    std::weak_ptr<BedroomViewController> weak = std::static_pointer_cast<BedroomViewController>(shared_from_this());
    platform::RunLoop::main().performAfter(0, this, "loadCoreMedia", [weak] {
        if (auto self = weak.lock()) {
            // The frames are taken before the flag opens the radio to taps.
            self->takeDanceFrames();
            self->isMediaLoaded_ = true;
        }
    });
}

const std::shared_ptr<platform::AudioPlayer>& BedroomViewController::ambience(int which) const {
    // Any number other than 0 and 1 gives the cloudy loop. The player may be null if its file did
    // not load.
    return which == 0 ? audioPlayerSunny_ : which == 1 ? audioPlayerRainny_ : audioPlayerCloudy_;
}
