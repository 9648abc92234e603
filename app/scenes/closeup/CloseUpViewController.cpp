/*
 * Runs a close-up kitten scene as a set of states played through one movie channel. kittenState_
 * says what the current clip means, and the end of each clip leads to itemDidFinishPlaying, which
 * picks the next one. Random idle clips follow each other until a reaction or the sleep timer
 * changes the state; 10 lies down, 11 repeats while asleep and 12 leads back to idle. A still
 * image of the lying cat is switched on and off with these states, and its visibility decides
 * whether idle or sleeping clips may play. Both ways of stopping remove the end observer before
 * the channel is torn down, so no clip starts another.
 */
#include "app/scenes/closeup/CloseUpViewController.h"

#include "app/shell/AppDelegate.h"
#include "app/shell/BundleResources.h"
#include "app/shell/SceneRandom.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Timer.h"
#include "platform/media/AudioRecorder.h"
#include "platform/media/Player.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/View.h"

using platform::Rect;

namespace {

const PerDeviceClass<Rect> kMouseIcon{{0, 824, 300, 200}, {0, 618, 225, 150}, {0, 898, 422, 181}, {0, 533, 249, 107}};
const PerDeviceClass<platform::Size> kExitButton{{129, 196}, {96.5, 146}, {48.25, 73}, {48.25, 73}};

struct IdleClip {
    const char* clip;
    const char* sound;  // null: silent, and the kitten listens
};
// playIdleVideo picks from this table with the fixed range 1 to 4, less 1, so a change in the
// number of rows needs a change there too.
const IdleClip kIdleClips[] = {{"CU_IdleBreath_COMP", nullptr},
                               {"CU_IdleMeow_COMP", "CU_IdleMeow_sfx.mp3"},
                               {"CU_IdleLook_COMP", nullptr},
                               {"CU_IdlePatMe_COMP", "CU_IdlePatMe_sfx.mp3"}};

// Clears the pointer as well as stopping the timer, so it can be called again, or on a timer that
// was never started.
void invalidate(std::shared_ptr<platform::Timer>& timer) {
    if (timer) timer->invalidate();
    timer.reset();
}

}  // namespace

std::shared_ptr<CloseUpViewController> CloseUpViewController::create() {
    return std::shared_ptr<CloseUpViewController>(new CloseUpViewController());
}

CloseUpViewController::~CloseUpViewController() {
    invalidate(displaySleepingFrameTimer_);
    invalidate(timerForBackground_);
    stopMeter();
}

void CloseUpViewController::viewDidLoad() {
    auto self = std::static_pointer_cast<CloseUpViewController>(shared_from_this());
    std::weak_ptr<platform::ViewController> owner = self;
    handOff_ = std::make_unique<SleepHandOff>(
        owner, SleepHandOff::Config{SleepHandOff::topMostIs<CloseUpViewController>(), [this] { stopMedia(); }, true});
    handOff_->observeSleepingTime();
    platform::log("OPT mode");
    platform::log("64 bit CPU detected");
    exitBtnPressed_ = false;

    layout_ = SceneLayout::load();

    const auto sceneView = view();
    backgroundImgView_ = platform::ImageView::create(sceneView->bounds());
    sceneView->addSubview(backgroundImgView_);
    sleepingCatImgView_ = platform::ImageView::create(sceneView->frame());
    sleepingCatImgView_->setHidden(true);
    sleepingCatImgView_->setContentMode(platform::ContentMode::ScaleAspectFit);
    if (layout_.isIpad()) {
        backgroundImgView_->setImage(BundleResources::imageNamed("CU_standing_COMP"));
        backgroundImgView_->setContentMode(platform::ContentMode::ScaleAspectFill);
        sleepingCatImgView_->setImage(BundleResources::imageNamed("CU_layDown_COMP"));
    } else {
        backgroundImgView_->setImage(BundleResources::imageNamed("CU_standing_COMP_1136"));
        sleepingCatImgView_->setImage(BundleResources::imageNamed("CU_layDown_COMP_1136"));
    }
    // The still lies just above the background, so showing it covers the standing picture while
    // the exit button and icon stay in front.
    sceneView->insertSubviewAboveSubview(sleepingCatImgView_, backgroundImgView_);

    exitBtn_ = platform::Button::create();
    exitBtn_->setBackgroundImage(BundleResources::imageNamed("Exit_Button"), 0);
    exitBtn_->addTarget(self, &CloseUpViewController::exitButtonPressedBy, platform::ControlEventTouchUpInside);
    sceneView->addSubview(exitBtn_);

    makeGestureRecognizers();
    if (const auto& playfield = layout_.viewForIphonex()) backgroundImgView_->setFrame(playfield->frame());
    exitBtn_->setFrame(exitButtonFrame());

    sceneView->bringSubviewToFront(exitBtn_);
    channel_ = std::make_unique<MovieChannel>(owner, MovieChannel::Config{"movie.mp4", true, false, layout_.isIpad()});
    // Each time a clip is placed the curtains, the exit button and the mouse icon are raised again
    // in this order, which leaves the icon on top. The icon is created further down, so no clip
    // may be played before viewDidLoad has finished.
    channel_->setAfterPlace([this] {
        layout_.raiseCurtains(view());
        view()->bringSubviewToFront(exitBtn_);
        view()->bringSubviewToFront(mouseImgView_);
    });
    channel_->observeEnd([this] { itemDidFinishPlaying(); });

    startSleepingTimer();
    lowPassResults_ = 0;

    std::shared_ptr<platform::Image> mouse;
    const std::string mouseFile = std::string("icon_Mouse_") + layout_.resolutionKey() + ".png";
    // The path is empty when there is no icon for this resolution. The view is still made, only
    // without an image, so later code can use mouseImgView_ unchecked.
    if (const std::string path = BundleResources::pathForResource(mouseFile); !path.empty())
        mouse = platform::Image::decodeFile(path);
    mouseImgView_ = platform::ImageView::create(layout_.screenRect(kMouseIcon));
    mouseImgView_->setImage(mouse);
    sceneView->addSubview(mouseImgView_);

    layout_.addRightCurtainIphoneX(sceneView);
    layout_.addLeftCurtainIphoneX(sceneView);
}

// Measures from the right edge. With a trailing of 0, a 96.5 wide button on a 1024 wide view
// starts at 927.5; a larger trailing moves it left by that amount.
Rect CloseUpViewController::exitButtonFrame() {
    const platform::Size size = kExitButton.pick(layout_.deviceClass());
    const double width = view()->bounds().size.width;
    return {width - exitBtnTrailing_ - size.width, 10, size.width, size.height};
}

void CloseUpViewController::viewWillAppear(bool) {
    startBlowingFct();
    // playIdleVideo refuses to run in state 16, so without this reset a scene that comes back in
    // that state would show no new clip.
    if (kittenState_ == 16) kittenState_ = 0;
    playIdleVideo();
    if (!observingActivity_) {
        // Observed once: a second registration would run every activation twice.
        observingActivity_ = true;
        handOff_->observeActivity(nullptr, [this] { applicationDidBecomeActiveNotification(); });
    }
}

void CloseUpViewController::viewDidAppear(bool) { setNeedsUpdateOfHomeIndicatorAutoHidden(); }

void CloseUpViewController::viewWillDisappear(bool) {
    platform::log("viewWillDisappear");
    // A sleep timer left running would start the lying-down clip in a scene that is no longer
    // shown.
    invalidate(displaySleepingFrameTimer_);
    channel_->tearDown();
    stopMeter();
    invalidate(timerForBackground_);
}

void CloseUpViewController::stopMeter() {
    invalidate(levelTimer_);
    if (recorder_) recorder_->stop();
}

std::shared_ptr<platform::View> CloseUpViewController::tapView() {
    return layout_.viewForIphonex() ? layout_.viewForIphonex() : view();
}

// Plays a clip and, for states 10 and 12, plans the switch of the still image. Callers must set
// kittenState_ first, because it is read here.
void CloseUpViewController::changePlayerItem(const std::string& name) {
    // Read before play(), which may create the controller. The very first clip has nothing on
    // screen to replace and so plans no switch of the still.
    const bool childExists = channel_->controller() != nullptr;
    currentClip_ = name;
    channel_->play(name, view()->frame());
    if (!childExists || (kittenState_ != 10 && kittenState_ != 12)) return;
    invalidate(timerForBackground_);
    std::weak_ptr<CloseUpViewController> weak = std::static_pointer_cast<CloseUpViewController>(shared_from_this());
    // Fixed now and captured by value, so the timer shows or hides as planned even if the state
    // changes during the delay. State 10 shows the still, state 12 hides it.
    const bool show = kittenState_ == 10;
    timerForBackground_ = platform::Timer::schedule(kStillDelay, false, [weak, show] {
        if (auto self = weak.lock()) show ? self->unhideSleeping() : self->hideSleeping();
    });
}

// Does nothing while the still is visible or the state is 16. After state 12 the still must
// therefore be hidden before that clip ends, or no idle clip follows.
void CloseUpViewController::playIdleVideo() {
    if (!sleepingCatImgView_->isHidden() || kittenState_ == 16) return;
    kittenState_ = 0;
    const IdleClip& idle = kIdleClips[SceneRandom::randomNumberBetween(1, 4) - 1];
    if (idle.sound) {
        // Blow checking is on only during the silent clips. A silent clip also stops the sound
        // before it, which could otherwise run on over the new picture.
        checkBlowMic_ = false;
        sounds_.playSound(idle.sound);
    } else {
        sounds_.stopAndDrop();
        checkBlowMic_ = true;
    }
    changePlayerItem(formatMedia(idle.clip));
}

// The state is set before changePlayerItem, which reads it to decide about the still. A null sound
// stops the one playing, and restartTimer gives the kitten the full kSleepDelay again.
void CloseUpViewController::startReaction(int state, const char* clip, const char* sound, bool restartTimer) {
    kittenState_ = state;
    const std::string name = formatMedia(clip);
    checkBlowMic_ = false;
    if (sound)
        sounds_.playSound(sound);
    else
        sounds_.stopAndDrop();
    changePlayerItem(name);
    if (restartTimer) startSleepingTimer();
}

// Starts the same clip and state as sleepingTimerFired, but at once, with a vibration and without
// that method's check of the current state.
void CloseUpViewController::lieDown() {
    kittenState_ = 10;
    const std::string name = formatMedia("CU_LayDownA_COMP");
    checkBlowMic_ = false;
    SoundEffectPlayer::vibratePhone();
    changePlayerItem(name);
    isSleeping_ = true;
}

// Needs the still to be showing. If the lying-down clip ends before the delayed switch has shown
// it, this returns and the state stays as it was.
void CloseUpViewController::playLayDownB() {
    if (sleepingCatImgView_->isHidden()) return;
    kittenState_ = 11;
    checkBlowMic_ = false;
    sounds_.playSound("CU_LayDownB_sfx.mp3");
    changePlayerItem(formatMedia("CU_LayDownB_COMP"));
}

void CloseUpViewController::startSleepingTimer() {
    invalidate(displaySleepingFrameTimer_);
    std::weak_ptr<CloseUpViewController> weak = std::static_pointer_cast<CloseUpViewController>(shared_from_this());
    // Replaces the timer stopped above, so at most one is pending. The common mode lets it fire
    // while the run loop is tracking touches, and the weak capture keeps the timer from holding
    // the scene.
    displaySleepingFrameTimer_ = platform::Timer::schedule(
        kSleepDelay, false,
        [weak] {
            if (auto self = weak.lock()) self->sleepingTimerFired();
        },
        platform::RunLoopMode::Common);
}

void CloseUpViewController::sleepingTimerFired() {
    // States 10 and 11 already lie down or sleep, and 16 must not be interrupted. The timer fires
    // once, so after a return here it needs a new start; the end of state 16 gives one.
    if (kittenState_ == 10 || kittenState_ == 11 || kittenState_ == 16) return;
    kittenState_ = 10;
    isSleeping_ = true;
    checkBlowMic_ = false;
    changePlayerItem(formatMedia("CU_LayDownA_COMP"));
}

void CloseUpViewController::hideSleeping() {
    // Dropping the timer below also cancels a switch that is still pending, so an earlier plan
    // cannot undo this one.
    sleepingCatImgView_->setHidden(true);
    invalidate(timerForBackground_);
}

void CloseUpViewController::unhideSleeping() {
    sleepingCatImgView_->setHidden(false);
    invalidate(timerForBackground_);
}

// Chooses what follows the clip that ended. Lying down (10) goes on to the sleeping clip, which
// sets 11 and then repeats itself each time it ends, until something else changes the state.
void CloseUpViewController::itemDidFinishPlaying() {
    platform::log("finish");
    switch (kittenState_) {
        case 10: platform::log("unhide"); [[fallthrough]];
        case 11: playLayDownB(); return;
        case 12:
            platform::log("hide");
            isSleeping_ = false;
            playIdleVideo();
            return;
        case 16:
            // Must come before playIdleVideo, which returns at once in state 16. The sleep timer
            // starts over here as well, so the kitten gets a full waiting time after this clip.
            kittenState_ = 0;
            startSleepingTimer();
            playIdleVideo();
            return;
        default: playIdleVideo(); return;
    }
}

// Starts a fresh clip and does not continue the old one. The still decides which kind: visible
// means the sleeping clip, hidden means a random idle clip.
void CloseUpViewController::applicationDidBecomeActiveNotification() {
    if (sleepingCatImgView_->isHidden())
        playIdleVideo();
    else
        playLayDownB();
}

// The stop used by the sleep hand-over. It does not dismiss the scene, and by setting
// exitBtnPressed_ it makes a later press of the exit button do nothing.
void CloseUpViewController::stopMedia() {
    kittenState_ = 17;
    sounds_.stopAndDrop();
    exitBtnPressed_ = true;
    // Has to come before the pause and the teardown, or an end of clip could reach
    // itemDidFinishPlaying and start a new clip.
    channel_->stopObservingEnd();
    platform::log("exit");
    if (const auto& player = channel_->player()) player->pause();
    channel_->tearDown();
    handOff_->stopObserving();
}

// Works once per load: the flag is cleared only in viewDidLoad here, so a second tap during the
// dismissal is ignored.
void CloseUpViewController::exitButtonPressed() {
    if (exitBtnPressed_) return;
    exitBtnPressed_ = true;
    channel_->stopObservingEnd();
    platform::log("exit");
    if (const auto& player = channel_->player()) player->pause();
    channel_->tearDown();
    dismissViewControllerAnimated(false);
    handOff_->stopObserving();
}

void CloseUpViewController::pounceShortcut() {
    auto delegate = AppDelegate::shared();
    // Without the delegate or its loaded pounce media the shortcut is silently ignored, and the
    // scene goes on as it was.
    if (!delegate || !delegate->pounceMediaLoaded()) return;
    auto storyboard = this->storyboard() ? this->storyboard() : platform::Storyboard::main();
    auto pounce = storyboard->instantiateViewControllerWithIdentifier(kPounceIdentifier);
    if (!pounce) return;
    pounce->setModalPresentationStyle(platform::ModalPresentationStyle::FullScreen);
    std::weak_ptr<platform::ImageView> still = sleepingCatImgView_;
    // The still is hidden only once the other scene is up. It has to be hidden by the return,
    // because viewWillAppear calls playIdleVideo, which plays nothing while the still shows.
    presentViewController(pounce, false, [still] {
        if (auto view = still.lock()) view->setHidden(true);
    });
}
