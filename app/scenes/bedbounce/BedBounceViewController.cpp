/*
 * Plays a kitten bouncing on a bed and a rabbit that answers its tricks, with the kitten's frame
 * loop as the clock of the game. Gestures leave idle or queue a trick; timerFired() takes it as a
 * clip begins, and startTrick() sets the flags from which the rabbit's loop pays the reward. Clips
 * are loaded through a background queue, and doneLoadMediaOnMainThread() starts the loops when
 * they arrive. isVisible_ gates the kitten's ticks, while isMediaLoaded_ tells whether a return to
 * the foreground has to rebuild the layers. Five different tricks bring the win.
 */
#include "app/scenes/bedbounce/BedBounceViewController.h"

#include <algorithm>

#include "app/scenes/bedbounce/MDCircleGestureRecognizer.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/BundleResources.h"
#include "platform/foundation/Assert.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MediaClock.h"
#include "platform/foundation/Timer.h"
#include "platform/media/AudioPlayer.h"
#include "platform/media/SampleBufferDisplayLayer.h"
#include "platform/ui/Button.h"
#include "platform/ui/Control.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/SwipeGestureRecognizer.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/Touch.h"
#include "platform/ui/View.h"

using platform::Rect;

namespace {

constexpr const char* kSqueak = "subGame_bedBounce_mattressSqueak_sfx.mp3";
constexpr const char* kExitImage = "Exit_Button";
constexpr const char* kBackgroundIpad = "BedBounce_BG_2048";
constexpr const char* kBackgroundIphone = "BedBounce_BG_1136";

// The numbers are the states of clipOfState(). Any other number gives null, and startTrick() then
// plays no sound.
const char* trickSound(int trick) {
    switch (trick) {
        case 2: return "subGame_bedBounce_airSleep_sfx.mp3";
        case 3: return "subGame_bedBounce_airWalk_sfx.mp3";
        case 5: return "subGame_bedBounce_bomb_sfx.mp3";
        case 6: return "subGame_bedBounce_drill_sfx.mp3";
        case 9: return "subGame_bedBounce_somersault_sfx.mp3";
        default: return nullptr;
    }
}

// Constraint constants of the layout (points).
const PerDeviceClass<platform::Size> kExitSize{{129, 196}, {96.5, 146}, {48.25, 73}, {48.25, 73}};
const PerDeviceClass<double> kExitTrailing{60, 20, 30, 20};
const PerDeviceClass<double> kCardSide{146, 109.5, 52, 44};
// Shift of the card column from the middle of the view; negative values move it up.
const PerDeviceClass<double> kCardsCenterY{0, 0, -28, -50};
// Where the weather shows through the bedroom's window, right of the kitten (design coordinates).
const PerDeviceClass<Rect> kWeatherWindow{{950, 230, 380, 320}, {715, 170, 280, 240}, {1500, 200, 380, 300}, {770, 120, 270, 200}};
// The rabbit's sign picture, above the rabbit.
const PerDeviceClass<Rect> kRabbitSignFrame{{150, 330, 240, 130}, {100, 230, 180, 100}, {240, 270, 330, 130}, {140, 65, 190, 100}};
constexpr double kCardLeading = 20;
constexpr double kCardGap = 8;

}  // namespace

std::shared_ptr<BedBounceViewController> BedBounceViewController::create() {
    return std::shared_ptr<BedBounceViewController>(new BedBounceViewController());
}

// The volume fades and the weather timer hold a bare this, so both are ended before the object
// goes.
BedBounceViewController::~BedBounceViewController() {
    platform::RunLoop::main().cancelDelayedCalls(this);
    if (weatherTimer_) weatherTimer_->invalidate();
}

// --- layout ---

Rect BedBounceViewController::kittenLayerFrame() {
    const LayoutFactors& f = layout_.factors();
    const double viewHeight = view()->frame().size.height;
    switch (layout_.deviceClass()) {
        case DeviceClass::IpadPro: return {495, 0, 425, 1024};
        // The iPad numbers are design units on a height of 768. ipad11Y is subtracted before
        // scaling, and rabbitLayerFrame() does the same, so the two clips shift together.
        case DeviceClass::Ipad:
            return {371 * f.scaleForIphone, -(f.ipad11Y * f.scaleForIphoneHeight), 319 * f.scaleForIphone,
                    768 * f.scaleForIphoneHeight};
        case DeviceClass::SixPlus: {
            const double sZ = layout_.scaleForZoomed();
            return {(f.iphoneXWidth + 736) * sZ, 0, 736 * sZ, viewHeight};
        }
        case DeviceClass::Iphone: break;
    }
    return {(f.iphoneXWidth + 412) * f.scaleForIphone, 0, 348 * f.scaleForIphone, viewHeight};
}

// The rabbit's right edge is the kitten's left edge in all four classes, so the widths here and
// the x values in kittenLayerFrame() change together. On the iPad Pro the rabbit spans 0 to 495
// and the kitten starts at 495.
Rect BedBounceViewController::rabbitLayerFrame() {
    const LayoutFactors& f = layout_.factors();
    switch (layout_.deviceClass()) {
        case DeviceClass::IpadPro: return {0, 474, 495, 550};
        case DeviceClass::Ipad:
            return {0, (355 - f.ipad11Y) * f.scaleForIphoneHeight, 371 * f.scaleForIphone, 412 * f.scaleForIphoneHeight};
        case DeviceClass::SixPlus: {
            const double sZ = layout_.scaleForZoomed();
            return {f.iphoneXWidth * sZ, 414 * sZ, 736 * sZ, 828 * sZ};
        }
        case DeviceClass::Iphone: break;
    }
    return {f.iphoneXWidth * f.scaleForIphone, 182 * f.scaleForIphoneHeight, 412 * f.scaleForIphone,
            458 * f.scaleForIphoneHeight};
}

void BedBounceViewController::applyLayout() {
    auto sceneView = view();
    const Rect bounds = sceneView->bounds();
    const DeviceClass c = layout_.deviceClass();
    const bool iphone = !layout_.isIpad();

    backgroundImgView_ = platform::ImageView::create(bounds);
    backgroundImgView_->setImage(BundleResources::imageNamed(iphone ? kBackgroundIphone : kBackgroundIpad));
    weatherBackgroundImgView_ = platform::ImageView::create(layout_.screenRect(kWeatherWindow));
    weatherPicture_ = iphone ? "Bed_Background_Sunny_1136" : "Bed_Background_Sunny";
    weatherBackgroundImgView_->setImage(BundleResources::imageNamed(weatherPicture_));
    sceneView->addSubview(backgroundImgView_);
    // Added after the background so that the weather lies over it.
    sceneView->addSubview(weatherBackgroundImgView_);

    const double side = kCardSide.pick(c);
    const double left = kCardLeading + (iphone ? layout_.factors().iphoneXWidth * layout_.factors().scaleForIphone : 0);
    // Centres five cards and four gaps. With side 109.5 on a view 768 high the column is 547.5 +
    // 32 = 579.5 tall, so it starts at 384 - 289.75 = 94.25.
    const double columnTop = bounds.midY() + kCardsCenterY.pick(c) - (5 * side + 4 * kCardGap) / 2;
    cards_.clear();
    for (int k = 0; k < 5; ++k) {
        auto card = platform::ImageView::create(Rect{left, columnTop + k * (side + kCardGap), side, side});
        card->setBackgroundColor(platform::Color{1, 1, 1, 0.35});
        cards_.push_back(card);
        sceneView->addSubview(card);
    }
    rabbitImgView_ = platform::ImageView::create(layout_.screenRect(kRabbitSignFrame));
    sceneView->addSubview(rabbitImgView_);

    const platform::Size exit = kExitSize.pick(c);
    exitButton_ = platform::Button::create(platform::ButtonType::Custom);
    exitButton_->setImage(BundleResources::imageNamed(kExitImage), platform::ControlStateNormal);
    exitButton_->setFrame({bounds.size.width - kExitTrailing.pick(c) - exit.width, 0, exit.width, exit.height});
    sceneView->addSubview(exitButton_);

    winscreenView_ = platform::View::create(bounds);
    winscreenView_->setHidden(true);
    sceneView->addSubview(winscreenView_);

    label_ = platform::Label::create(Rect{bounds.midX() - 100, bounds.midY() - 20, 200, 40});
    sceneView->addSubview(label_);
}

void BedBounceViewController::makeClipLayers() {
    auto sceneView = view();
    // Attaching comes first, because the frame is set on the layer that the loop holds afterwards.
    kitten_->attach(sceneView, layout_.isIpad());
    kitten_->sampleBufferLayer()->setFrame(kittenLayerFrame());
    rabbit_->attach(sceneView, layout_.isIpad());
    rabbit_->sampleBufferLayer()->setFrame(rabbitLayerFrame());
    kitten_->sampleBufferLayer()->setNeedsDisplay();
    rabbit_->sampleBufferLayer()->setNeedsDisplay();
}

void BedBounceViewController::dropClipLayers() {
    kitten_->detach();
    rabbit_->detach();
}

// --- lifecycle ---

void BedBounceViewController::viewDidLoad() {
    auto self = std::static_pointer_cast<BedBounceViewController>(shared_from_this());
    std::weak_ptr<platform::ViewController> owner = self;
    handOff_ = std::make_unique<SleepHandOff>(owner, SleepHandOff::Config{SleepHandOff::topMostIs<BedBounceViewController>(),
                                                                          [this] {
                                                                              sounds_.stopAndDrop();
                                                                              stopAmbience();
                                                                          },
                                                                          true});
    handOff_->observeSleepingTime();
    layout_ = SceneLayout::load();
    // The value -1 makes the first weather tick load a full period.
    weatherTime_ = -1;
    arrayOfFutureStates_.clear();
    isVisible_ = true;
    airSleepExecuted_ = airWalkExecuted_ = bombExecuted_ = drillExecuted_ = somersaultExecuted_ = false;
    // The loops have to exist before the label, the clip layers and the media load, all of which
    // go through them.
    kitten_ = std::make_unique<FrameLoop>(owner, [this] { timerFired(); });
    rabbit_ = std::make_unique<FrameLoop>(owner, [this] { rabbitTimerFired(); });
    // Starting at -1 gives one tick that draws nothing before frame 0: -1 % n stays -1 in C++,
    // which fails the range test in timerFired().
    kitten_->setCurrentFrame(-1);
    rabbit_->setCurrentFrame(-1);
    win_ = std::make_unique<WinScreen>(owner, WinScreen::Config{"win_screen_5biscuits", 2.0});
    view()->setBackgroundColor(platform::Color::black());
    applyLayout();
    kitten_->setCenterLabel(label_);
    setupAudioPlayers();
    if (SoundEffectPlayer::musicOn() && audioPlayerSunny_) {
        // The scene opens with the sunny picture, so its sound starts at full volume without a
        // fade.
        audioPlayerSunny_->setVolume(1.0f);
        audioPlayerSunny_->play();
    }
    makeClipLayers();
    exitButton_->addTarget(
        [weak = std::weak_ptr<BedBounceViewController>(self)](platform::Control&) {
            if (auto s = weak.lock()) s->exitButtonPressed();
        },
        platform::ControlEventTouchUpInside);
    addAllGestures();
    layout_.addRightCurtainIphoneX(view());
    layout_.addLeftCurtainIphoneX(view());
    // The cards stay clear of a notched iPhone's left curtain.
    for (const auto& card : cards_) {
        Rect f = card->frame();
        // A card at 20 beside a curtain edge of 30 moves to 38.
        f.origin.x = std::max(f.origin.x, layout_.leftCurtainEdge() + kCardGap);
        card->setFrame(f);
    }
    // The sign picture shows over the rabbit's clip.
    view()->bringSubviewToFront(rabbitImgView_);
    // Cards, exit button and win view are raised in this order, so the win view ends on top of all
    // of them.
    for (const auto& card : cards_) view()->bringSubviewToFront(card);
    view()->bringSubviewToFront(exitButton_);
    view()->bringSubviewToFront(winscreenView_);
    if (layout_.isIpad()) {
        backgroundImgView_->setContentMode(platform::ContentMode::ScaleAspectFill);
        weatherBackgroundImgView_->setContentMode(platform::ContentMode::ScaleAspectFill);
    }
}

void BedBounceViewController::viewWillAppear(bool) {
    // Set before the clips arrive: the layers are already attached, so
    // applicationDidBecomeActiveNotification() must not attach them again while loading runs.
    isMediaLoaded_ = true;
    loadMediaOnBackgroundThread();
    if (SoundEffectPlayer::musicOn()) playAmbienceForPicture();
    // The view can appear more than once, and the flag keeps the activity handlers from being
    // registered twice.
    if (!observingActivity_) {
        observingActivity_ = true;
        handOff_->observeActivity([this] { applicationWillResignActiveNotification(); },
                                  [this] { applicationDidBecomeActiveNotification(); });
    }
}

void BedBounceViewController::viewDidAppear(bool) { setNeedsUpdateOfHomeIndicatorAutoHidden(); }

void BedBounceViewController::viewWillDisappear(bool) {
    isMediaLoaded_ = false;
    platform::log("viewWillDisappear");
    // The order matters from here on: ticks are switched off and the timers stopped before the
    // layers and the clips go, so no tick works on what has been released.
    isVisible_ = false;
    stopTimers();
    stopAmbience();
    dropClipLayers();
    unloadVideos();
}

void BedBounceViewController::stopTimers() {
    if (weatherTimer_) weatherTimer_->invalidate();
    // The pointer is dropped as well, and doneLoadMediaOnMainThread() makes a new timer at the
    // next start.
    weatherTimer_.reset();
    kitten_->stop();
    rabbit_->stop();
}

// The clips stay in memory, so coming back needs new layers and timers but no new load. The
// cleared flag is what tells the return to rebuild them.
void BedBounceViewController::applicationWillResignActiveNotification() {
    dropClipLayers();
    stopTimers();
    isMediaLoaded_ = false;
}

void BedBounceViewController::applicationDidBecomeActiveNotification() {
    if (isMediaLoaded_) return;
    makeClipLayers();
    // Fresh clip layers can lie over the sign picture and the cards, so these are raised again.
    view()->bringSubviewToFront(rabbitImgView_);
    for (const auto& card : cards_) view()->bringSubviewToFront(card);
    doneLoadMediaOnMainThread();
}

void BedBounceViewController::exitButtonPressed() { dismissViewControllerAnimated(true); }

void BedBounceViewController::closeViewController() { dismissViewControllerAnimated(true); }

// --- clips ---

void BedBounceViewController::loadMediaOnBackgroundThread() {
    std::shared_ptr<platform::DispatchQueue> q1, q2;
    auto delegate = AppDelegate::shared();
    if (delegate) delegate->getQueueConfig(&q1, &q2);
    // Without the delegate or its second queue nothing is loaded and the loops are not started
    // from here.
    if (!delegate || !q2) return;
    // The loader works on a local Clips and captures the delegate alone. It touches no member of
    // the scene, because it is handed to another queue.
    std::function<Clips()> load = [delegate] {
        Clips c;
        auto take = [&c](const std::shared_ptr<DecodedVideoFrames>& clip) {
            // A clip that cannot be taken becomes an empty list, which both loops treat as ended
            // at once. The holds travel in the same struct as the frame pairs, so they are kept
            // and released together.
            if (!c.holds.take(clip)) return std::vector<FramePair>{};
            return clip->wrapFrame0Pairs();
        };
        c.littleJump = take(delegate->bedbounceLittleJumpFrames());
        c.somersault = take(delegate->bedbounceSomersaultFrames());
        c.airSleep = take(delegate->bedbounceAirSleepFrames());
        c.airWalk = take(delegate->bedbounceAirWalkFrames());
        c.bigJumpLoop = take(delegate->bedbounceBigJumpLoopFrames());
        c.bomb = take(delegate->bedbounceBombFrames());
        c.drill = take(delegate->bedbounceDrillFrames());
        c.introToIdleLoop = take(delegate->bedbounceIntroToIdleLoopFrames());
        c.idleLoop = take(delegate->bedbounceIdleLoopFrames());
        c.rabbitCheers = take(delegate->rabbitCheersFrames());
        c.rabbitUp = take(delegate->rabbitUpFrames());
        return c;
    };
    kitten_->reload<BedBounceViewController, Clips>(*q2, std::move(load), [](BedBounceViewController& scene, Clips c) {
        // The clips are stored before the loops start, since the first ticks already read them.
        scene.clips_ = std::move(c);
        scene.doneLoadMediaOnMainThread();
        platform::log("DONE loadMediaOnBackgroundThread");
    });
}

void BedBounceViewController::doneLoadMediaOnMainThread() {
    if (label_) label_->setHidden(true);
    platform::log("doneLoadMediaOnMainThread wth %d frames", static_cast<int>(clips_.introToIdleLoop.size()));
    // Both a finished load and a return to the foreground end up here; a kitten already running
    // means the timers exist, and a second set is avoided.
    if (kitten_->isRunning()) return;
    isMediaLoaded_ = true;
    // The idle wait starts again from now, so time spent loading or in the background does not
    // count toward the rabbit's sign-up.
    rabbitUpTimeStart_ = platform::MediaClock::now();
    startRabbitTimer();
    // If the kitten cannot start, the weather timer is not made either.
    if (!kitten_->start()) return;
    weatherTimer_ = platform::Timer::schedule(1.0, true, [this] { backgroundTimerFired(); }, platform::RunLoopMode::Common);
    if (kitten_->sampleBufferLayer()) kitten_->sampleBufferLayer()->setNeedsDisplay();
    if (rabbit_->sampleBufferLayer()) rabbit_->sampleBufferLayer()->setNeedsDisplay();
}

void BedBounceViewController::unloadVideos() {
    // Replacing the struct releases the frame lists and the holds in one step.
    clips_ = Clips{};
    isMediaLoaded_ = false;
}

// States 0 and 1 are the intro and idle, 7 is the jump out of idle, 4 the bounce between tricks,
// and 2, 3, 5, 6 and 9 the tricks. State 8 has no clip and gives null, which timerFired() asserts
// against.
const std::vector<FramePair>* BedBounceViewController::clipOfState(int state) const {
    switch (state) {
        case 0: return &clips_.introToIdleLoop;
        case 1: return &clips_.idleLoop;
        case 2: return &clips_.airSleep;
        case 3: return &clips_.airWalk;
        case 4: return &clips_.bigJumpLoop;
        case 5: return &clips_.bomb;
        case 6: return &clips_.drill;
        case 7: return &clips_.littleJump;
        case 9: return &clips_.somersault;
        default: return nullptr;
    }
}

// Needs a trick at the front of the queue, because its last step erases that entry.
void BedBounceViewController::startTrick(int trick) {
    state_ = trick;
    if (const char* sound = trickSound(trick)) playSound(sound);
    bool* executed = nullptr;
    switch (trick) {
        case 2: executed = &airSleepExecuted_; break;
        case 3: executed = &airWalkExecuted_; break;
        case 5: executed = &bombExecuted_; break;
        case 6: executed = &drillExecuted_; break;
        case 9: executed = &somersaultExecuted_; break;
        default: break;
    }
    // A trick done before gets cheers but no count and no reward. The sequence 2, 2, 9 leaves
    // rabbitState_ at 1, 1 and 2.
    if (executed && *executed) {
        bounceRepeated_ = true;
    } else {
        if (executed) *executed = true;
        bounceRepeated_ = false;
        // Counts different tricks, so 5 means that all five have been done.
        ++rabbitState_;
        rewardArmed_ = true;
    }
    // Called after the flags are set, as the choice of movie depends on them.
    makeAsyncDecoder();
    startRabbitTimer();
    // Frame 0 is where rabbitTimerFired() pays an armed reward, so the rabbit has to begin there.
    rabbit_->setCurrentFrame(0);
    arrayOfFutureStates_.erase(arrayOfFutureStates_.begin());
}

void BedBounceViewController::timerFired() {
    // Also stops the game once presentWinScreen() has cleared the flag.
    if (!isVisible_) return;
    const int a = kitten_->currentFrame();
    // Tricks are taken at frame 0, so a running clip is not cut off. The squeak belongs to a
    // bounce with nothing queued.
    if (a == 0) {
        if (!arrayOfFutureStates_.empty()) {
            const int t = arrayOfFutureStates_.front();
            // While the rabbit is still moving the trick stays queued, and the next bounce tries
            // again. Once started, state_ has changed, so this same tick already shows the trick's
            // first frame.
            if (t != state_ && !rabbit_->isRunning()) startTrick(t);
        } else if (state_ == 4) {
            playSound(kSqueak);
        }
    }
    if (state_ == 1) idleCheck();
    // Looked up after startTrick() may have changed the state.
    const std::vector<FramePair>* clip = clipOfState(state_);
    PF_ASSERT_MSG(clip != nullptr, "timerFired: state without a clip");
    const int n = static_cast<int>(clip->size());
    // The modulo lets the idle clip loop: with 40 frames the counter reaches 40 after the last
    // one, and 40 % 40 shows frame 0 again. An empty clip skips the division by zero.
    const int d = n > 0 ? a % n : a;
    if (d >= 0 && d < n) kitten_->show(*clip, static_cast<size_t>(d));
    kitten_->setCurrentFrame(d + 1);
    // An empty clip counts as ended at once, so no state waits on it forever.
    if (a != n - 1 && n != 0) return;
    rabbitImgView_->setImage(BundleResources::imageNamed(kRabbitSign));
    if (state_ == 0) {
        state_ = 1;
        kitten_->setCurrentFrame(0);
    } else if (state_ != 1) {
        // A finished jump, trick or bounce leads to the bounce, whose counter returns to 0 each
        // time and so looks at the queue again.
        state_ = 4;
        kitten_->setCurrentFrame(0);
        // Tested at the end of a clip, so the fifth trick plays to its last frame before the win.
        if (rabbitState_ == 5) presentWinScreen();
    } else if (n == 0) {
        // With an empty idle clip the counter would grow on each tick; held at 0, it keeps the
        // queue being read.
        kitten_->setCurrentFrame(0);
    }
}

// --- inputs ---

void BedBounceViewController::addAllGestures() {
    auto self = std::static_pointer_cast<BedBounceViewController>(shared_from_this());
    auto doubleTap = platform::TapGestureRecognizer::create();
    doubleTap->setNumberOfTapsRequired(2);
    doubleTap->addTarget(self, &BedBounceViewController::handleDoubleTapGesture);
    view()->addGestureRecognizer(doubleTap);
    // Neither tap recogniser is told to wait for the other. A double tap in idle can thus first
    // start the jump as a single tap and then queue trick 9.
    auto singleTap = platform::TapGestureRecognizer::create();
    singleTap->addTarget(self, &BedBounceViewController::handleSingle1TapGesture);
    view()->addGestureRecognizer(singleTap);
    auto circle = MDCircleGestureRecognizer::create();
    // The delegate is needed for more than touch filtering: circleGestureFailed() turns strokes
    // that are not circles into the other tricks.
    circle->setDelegate(self);
    circle->addTarget(self, &BedBounceViewController::handleCircleGesture);
    view()->addGestureRecognizer(circle);
}

void BedBounceViewController::addUpGesture() {
    auto self = std::static_pointer_cast<BedBounceViewController>(shared_from_this());
    auto up = platform::SwipeGestureRecognizer::create();
    up->setDirection(platform::SwipeDirectionUp);
    up->setDelegate(self);
    up->addTarget(self, &BedBounceViewController::handleSwipeGesture);
    view()->addGestureRecognizer(up);
}

void BedBounceViewController::removeGestureRecognizers() {
    // Works on a copy, because removing a recogniser changes the view's own list during the loop.
    const auto recognizers = view()->gestureRecognizers();
    for (const auto& r : recognizers) view()->removeGestureRecognizer(r);
}

// The queue holds one trick at most, and the latest gesture wins: 9 followed by 2 leaves just 2.
void BedBounceViewController::queueTrick(int trick) {
    if (!arrayOfFutureStates_.empty()) arrayOfFutureStates_.pop_back();
    arrayOfFutureStates_.push_back(trick);
}

// State 7 plays once and then passes into the bounce, from which queued tricks start. The counter
// goes back to 0 because the idle clip may be at any frame.
void BedBounceViewController::jumpFromIdle() {
    state_ = 7;
    kitten_->setCurrentFrame(0);
}

void BedBounceViewController::handleSingle1TapGesture(platform::TapGestureRecognizer&) {
    // Outside idle a single tap does nothing.
    if (state_ == 1) jumpFromIdle();
}

void BedBounceViewController::handleDoubleTapGesture(platform::TapGestureRecognizer&) {
    if (state_ == 1)
        jumpFromIdle();
    else
        queueTrick(9);
}

void BedBounceViewController::handleCircleGesture(MDCircleGestureRecognizer& recognizer) {
    // Handles the finished gesture alone, so one circle queues one trick.
    if (recognizer.state() != platform::GestureRecognizerState::Ended) return;
    if (state_ == 1)
        jumpFromIdle();
    else
        queueTrick(9);
}

// Tells the remaining tricks apart by the recogniser's error. The pairs do not run in order: 8
// queues trick 6 and 9 queues trick 5. Any other error returns early and does not even leave idle.
void BedBounceViewController::circleGestureFailed(MDCircleGestureRecognizer& recognizer) {
    int trick = 0;
    switch (recognizer.error()) {
        case 6: trick = 2; break;
        case 7: trick = 3; break;
        case 8: trick = 6; break;
        case 9: trick = 5; break;
        default: return;
    }
    if (state_ == 1)
        jumpFromIdle();
    else
        queueTrick(trick);
}

void BedBounceViewController::handleSwipeGesture(platform::SwipeGestureRecognizer& recognizer) {
    // The direction is a set of bits, so it is tested with a mask and not for equality.
    if ((recognizer.direction() & platform::SwipeDirectionUp) && state_ == 1) jumpFromIdle();
}

bool BedBounceViewController::gestureRecognizerShouldReceiveTouch(platform::GestureRecognizer&,
                                                                  const platform::Touch& touch) {
    // A touch on a control, such as the exit button, is refused to the recognisers that have this
    // delegate, so pressing it does not also draw a stroke.
    return dynamic_cast<platform::Control*>(touch.view().get()) == nullptr;
}

bool BedBounceViewController::gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer(
    platform::GestureRecognizer&, platform::GestureRecognizer&) {
    // Lets the circle recogniser follow a touch while the taps are watching it too.
    return true;
}

// Puts the round back to the intro and restarts the idle wait.
void BedBounceViewController::handleSingleTapGesture() {
    winscreenView_->setHidden(true);
    removeGestureRecognizers();
    addUpGesture();
    state_ = 0;
    // The count and the five flags are reset together. With the flags cleared alone, the next new
    // trick would raise a count of 5 to 6, and the win test looks for exactly 5.
    rabbitState_ = 0;
    airSleepExecuted_ = airWalkExecuted_ = bombExecuted_ = drillExecuted_ = somersaultExecuted_ = false;
    bounceRepeated_ = false;
    rewardArmed_ = false;
    kitten_->setCurrentFrame(0);
    rabbitUpTimeStart_ = platform::MediaClock::now();
}
