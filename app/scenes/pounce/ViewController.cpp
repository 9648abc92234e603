/*
 * Runs the cheese game's setup, touch handling, level progress and artwork. Touches on the mouse
 * view pass through touchOrMoveAction, which tests for a cheese hit first, then looks up the hit
 * map and sets state_, the look angle or a catch. Cheese hits advance round_ and then level_, and
 * their animations end in delayed calls that prepare the next round or level. The outlets need
 * loop_ and the cheese must exist before it is placed, so the order inside viewDidLoad matters.
 * The flags mouseTouched_ and holdsBlock_ tie these paths together: one says a drag is live, the
 * other that application input is blocked.
 */
#include "app/scenes/pounce/ViewController.h"

#include <cmath>

#include "app/shell/AppDelegate.h"
#include "app/shell/BundleResources.h"
#include "app/shell/LookAngle.h"
#include "app/shell/SceneRandom.h"
#include "app/video/AsyncAlphaFrameDecode.h"
#include "app/video/CompositionView.h"
#include "platform/foundation/Assert.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/SampleBufferDisplayLayer.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Event.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Touch.h"

using platform::Point;
using platform::Rect;
using platform::Size;

namespace {

// The call names label the delayed run-loop calls. The durations below are in seconds.
constexpr const char* kFile = "ViewController";
constexpr const char* kReinitCall = "reinitCheese";
constexpr const char* kBlackBackgroundCall = "blackBackground";
constexpr double kFlashStep = 0.3;
constexpr double kCardFlip = 2.0;
constexpr double kCheeseDissolve = 0.5;
constexpr double kReinitDelay = 1.0;
constexpr double kNextLevelDelay = 1.4;
constexpr int kMouseTag = 100;

// Cheese places (top-left corners) in each class's design; the iPhone classes use five.
const Point kCheeseIpad[] = {{447, 187}, {693, 354}, {288, 349}, {371, 603}, {123, 670}, {200, 5}};
// The Pro places are used unscaled, while cheeseFrame multiplies those of the other tables by the
// layout factors of their class.
const Point kCheesePro[] = {{597, 249}, {925, 472}, {384, 466}, {495, 805}, {164, 894}, {267, 7}};
const Point kCheeseIphone[] = {{769, 180}, {769, 180}, {319, 174}, {411, 457}, {136, 532}};
const Point kCheeseSixPlus[] = {{1300, 304}, {1300, 304}, {540, 295}, {696, 772}, {231, 898}};

// Indexed by round_ before it is incremented, so rounds 0, 1 and 2 show one, two and three bites.
// The two tables below are indexed by level_ and have no entry for level 3, the finished game.
const char* const kBites[] = {"Pounce_Cheese_1bite", "Pounce_Cheese_2bites", "Pounce_Cheese_3bites"};
const char* const kOverlays[] = {"Display_Zones_Easy", "Display_Zones_Med", "Display_Zones_Hard"};
// Base names only: touchOrMoveAction adds ".png" or "_iPhone.png". These are the maps that are
// looked up, while kOverlays names the pictures the player sees.
const char* const kHitMaps[] = {"Pounce_Zones_Easy", "Pounce_Zones_Medium", "Pounce_Zones_Hard"};

// Finds the first touch that belongs to exactly this view. A null view gives null, so before the
// mouse has been made no touch can start a drag.
std::shared_ptr<platform::Touch> touchOn(const platform::TouchSet& touches, const platform::View* view) {
    if (!view) return nullptr;
    for (const auto& touch : touches)
        if (touch->view().get() == view) return touch;
    return nullptr;
}

}  // namespace

// The constructor is private, which std::make_shared could not reach, hence the plain new. The
// object must be held by a shared_ptr because the methods call shared_from_this().
std::shared_ptr<ViewController> ViewController::create() {
    return std::shared_ptr<ViewController>(new ViewController());
}

// Input is given back first, in case the scene dies during a catch. Delayed calls are registered
// under this pointer and must be cancelled before it dangles. The loop goes before the decoder
// session is ended, since its ticks feed that decoder.
ViewController::~ViewController() {
    releaseBlock();
    platform::RunLoop::main().cancelDelayedCalls(this);
    loop_.reset();
    if (frameDecoder1_) frameDecoder1_->endSession();
}

// --- loading ---

void ViewController::viewDidLoad() {
    level_ = 0;
    round_ = 0;
    layout_ = SceneLayout::load();
    auto self = std::static_pointer_cast<ViewController>(shared_from_this());
    std::weak_ptr<platform::ViewController> owner = self;
    // The callback ends all that could outlast the hand-off: sound, frame loop, sleep observation
    // and an input block left by a running catch. releaseBlock does nothing if no block is held.
    handOff_ = std::make_unique<SleepHandOff>(owner, SleepHandOff::Config{SleepHandOff::topMostIs<ViewController>(), [this] {
        sounds_.stopAndDrop();
        platform::log("exit");
        stopFrameLoop();
        handOff_->stopObserving();
        releaseBlock();
    }});
    handOff_->observeSleepingTime();
    win_ = std::make_unique<WinScreen>(owner, WinScreen::Config{});
    // Must come before makeOutlets, which gives the centre label to loop_, and before the
    // setCurrentFrame call below.
    loadCoreMedia();
    makeOutlets();

    // The cheese view has to exist before cheeseReset further down, which dereferences it and, on
    // iPads, takes its size from the image.
    if (!cheeseImgView_) {
        auto img = piece(kCheese);
        if (!img) platform::assertionFailed(kFile, __LINE__, "viewDidLoad", "img");
        cheeseImgView_ = platform::ImageView::create(img);
        view()->addSubview(cheeseImgView_);
        view()->bringSubviewToFront(cheeseImgView_);
    }
    if (!centerLabel_) platform::assertionFailed(kFile, __LINE__, "viewDidLoad", "centerLabel");
    platform::log("64 bit CPU detected");
    loop_->setCurrentFrame(-1);
    view()->setBackgroundColor(platform::Color::black());

    const double s = platform::Screen::mainScreen().scale();
    // A provisional frame, converted from pixels to points: at scale 2 it is 403.5, 426 with sides
    // of 249. The layout pass replaces it with the frame for the device class.
    layer1_ = CompositionView::compositionViewWithFrame({807 / s, 852 / s, 498 / s, 498 / s});
    if (layer1_) {
        view()->addSubview(layer1_);
        // Set only when there is a layer, because viewWillLayoutSubviews asserts layer1_ once this
        // flag lets it through.
        resizeNeeded_ = true;
    } else {
        // No GL context for the kitten: the scene closes, as a clip that cannot play ends.
        platform::log("pounce: no GL context, closing the scene");
        // Loading carries on after this call, so the views that later code dereferences are still
        // made.
        dismissViewControllerAnimated(false);
    }

    if (!deadZonesImgView_) {
        auto img = getPounceZoneDifficultyImage(level_);
        deadZonesImgView_ = platform::ImageView::create(view()->frame());
        deadZonesImgView_->setImage(img);
        // The zones start invisible, and flashStep later animates their alpha. The view's hidden
        // flag is separate and is set by hideMouseCheeseAndOverlay.
        deadZonesImgView_->setAlpha(0);
        view()->addSubview(deadZonesImgView_);
        view()->bringSubviewToFront(deadZonesImgView_);
        deadZonesImgView_->setContentMode(platform::ContentMode::ScaleAspectFit);
    }
    // Stacking order matters here: the curtains go over the scene, then the exit button and the
    // reward card are raised above them so that they stay visible.
    layout_.addRightCurtainIphoneX(view());
    layout_.addLeftCurtainIphoneX(view());
    cheeseReset();
    view()->bringSubviewToFront(exitBtn_);
    view()->bringSubviewToFront(bonusImgView_);
    if (layout_.isIpad()) deadZonesImgView_->setContentMode(platform::ContentMode::ScaleAspectFill);
}

// Creates the controls and the two initially passive views. The inset is the curtain width in
// scaled points and is 0 on iPads, so the same frame formulas serve both families.
void ViewController::makeOutlets() {
    const Rect bounds = view()->bounds();
    const auto& f = layout_.factors();
    const bool iphone = !layout_.isIpad();
    const double inset = iphone ? f.iphoneXWidth * f.scaleForIphone : 0;

    // The exit button sits top right, the reward card top left (inside the curtains on iPhones).
    const Size exit = iphone ? Size{79.25, 62.35} : layout_.isPro() ? Size{129, 97} : Size{96.5, 73};
    exitBtn_ = platform::Button::create(platform::ButtonType::Custom);
    exitBtn_->setImage(BundleResources::imageNamed("Exit_Button"), platform::ControlStateNormal);
    exitBtn_->setFrame({bounds.size.width - inset - 20 - exit.width, 20, exit.width, exit.height});
    // The button is owned by this controller, so a strong capture in its action would form a cycle
    // and keep the scene alive.
    std::weak_ptr<ViewController> weak = std::static_pointer_cast<ViewController>(shared_from_this());
    exitBtn_->addTarget([weak](platform::Control&) {
        if (auto self = weak.lock()) self->exitBtnPressed();
    }, platform::ControlEventTouchUpInside);
    view()->addSubview(exitBtn_);

    double card = layout_.isPro() ? 146 : 109;
    // The iPhone card is square, with both sides scaled by one factor: the general one on SixPlus,
    // the height one on the other iPhones.
    if (iphone) card = 121 * (layout_.isSixPlus() ? f.scaleForIphone : f.scaleForIphoneHeight);
    bonusImgView_ = platform::ImageView::create(Rect{20 + inset, 20, card, card});
    bonusImgView_->setContentMode(platform::ContentMode::ScaleAspectFit);
    view()->addSubview(bonusImgView_);

    winscreenView_ = platform::View::create(bounds);
    winscreenView_->setBackgroundColor(platform::Color::black());
    winscreenView_->setHidden(true);
    view()->addSubview(winscreenView_);

    // The label is 40 points high and starts 20 above the middle, so on a view 375 high it covers
    // 167.5 to 207.5.
    centerLabel_ = platform::Label::create({0, bounds.size.height / 2 - 20, bounds.size.width, 40});
    centerLabel_->setText("Loading");
    centerLabel_->setTextColor(platform::Color::white());
    centerLabel_->setTextAlignment(platform::TextAlignment::Center);
    view()->addSubview(centerLabel_);
    loop_->setCenterLabel(centerLabel_);
}

// Pure geometry with no member state. The Pro frame is in pixels and divided by the screen scale,
// so at scale 2 its side of 664 becomes 332 points. The other classes scale design values by the
// layout factors, and on iPhones the curtain width is added to x before scaling.
Rect ViewController::eyeOverlayFrame(DeviceClass deviceClass, const LayoutFactors& f, double s) {
    switch (deviceClass) {
        case DeviceClass::IpadPro: return {1077 / s, 1136 / s, 664 / s, 664 / s};
        case DeviceClass::Ipad:
            return {403.5 * f.scaleForIphone, (426 - f.ipad11Y) * f.scaleForIphoneHeight, 249 * f.scaleForIphone,
                    249 * f.scaleForIphoneHeight};
        case DeviceClass::SixPlus:
            return {(f.iphoneXWidth1920 + 758) * f.scaleForIphone1920, 438 * f.scaleForIphoneHeight1920,
                    466 * f.scaleForIphone1920, 466 * f.scaleForIphoneHeight1920};
        case DeviceClass::Iphone: break;
    }
    return {(f.iphoneXWidth + 447) * f.scaleForIphone, 255 * f.scaleForIphoneHeight, 276 * f.scaleForIphone,
            276 * f.scaleForIphoneHeight};
}

// Does its work only while resizeNeeded_ is set, then clears it, so ordinary layout passes do not
// rebuild the decoder. An existing decoder has its session ended before it is replaced.
void ViewController::viewWillLayoutSubviews() {
    if (!resizeNeeded_) return;
    if (frameDecoder1_) {
        frameDecoder1_->endSession();
        frameDecoder1_.reset();
    }
    if (!layer1_) platform::assertionFailed(kFile, __LINE__, "viewWillLayoutSubviews", "layer1");
    const auto& f = layout_.factors();
    layer1_->setFrame(eyeOverlayFrame(layout_.deviceClass(), f, platform::Screen::mainScreen().scale()));
    frameDecoder1_ = AsyncAlphaFrameDecode::asyncAlphaFrameDecode();
    frameDecoder1_->setDecoderId("decoder1");
    frameDecoder1_->setRenderView(layer1_);
    // Look angles are measured from this point. On iPads it is given separately and is not the
    // overlay's centre: at scale 2 the Pro overlay centres on 704.5, 734, but the look origin is
    // 697, 768. On iPhones the two coincide, so the overlay frame must be set first.
    if (layout_.isPro())
        kittenCenterCoord_ = {697, 768};
    else if (layout_.isIpad())
        kittenCenterCoord_ = {523 * f.scaleForIphone, (576 - f.ipad11Y) * f.scaleForIphoneHeight};
    else
        kittenCenterCoord_ = layer1_->frame().center();
    resizeNeeded_ = false;
}

void ViewController::viewDidAppear(bool) { setNeedsUpdateOfHomeIndicatorAutoHidden(); }

void ViewController::didReceiveMemoryWarning() { platform::log("didReceiveMemoryWarning"); }

// --- touches ---

void ViewController::touchesBegan(const platform::TouchSet& touches, const platform::Event& event) {
    // While the help is up, the first touch only dismisses it and is not also taken as the start
    // of a drag.
    if (presHelp_) {
        presHelp_ = false;
        if (helpImgView_) helpImgView_->setHidden(true);
        loop_->sampleBufferLayer()->setFrame(view()->frame());
        return;
    }
    if (!touchOn(event.allTouches(), mouseImgView_.get())) return;
    // Picking up the mouse cancels a look countdown left by an earlier release.
    lookAtCountdown_ = 0;
    mouseTouched_ = true;
    touchOrMoveAction(touches, event);
}

void ViewController::touchesMoved(const platform::TouchSet& touches, const platform::Event& event) {
    // A catch or a cheese hit clears mouseTouched_, so further moves of the same finger are
    // ignored until a new touch begins on the mouse.
    if (mouseTouched_ && touchOn(event.allTouches(), mouseImgView_.get())) touchOrMoveAction(touches, event);
}

void ViewController::touchesEnded(const platform::TouchSet&, const platform::Event&) {
    mouseTouched_ = false;
    // The stand clip of the exit runs to its end whatever the fingers do.
    if (!isIgnoreState() && state_ != 10) lookAtCountdown_ = kLookCountdownTicks;
}

void ViewController::touchesCancelled(const platform::TouchSet& touches, const platform::Event& event) {
    touchesEnded(touches, event);
}

// True for the crouch and the six catches, and for every state once level_ is 3. State 10 is not
// included, so callers that must respect the exit test it separately.
bool ViewController::isIgnoreState() const {
    switch (state_) {
        case 0: case 5: case 6: case 7: case 8: case 9: case 11: return true;
        default: return level_ == 3;
    }
}

void ViewController::touchOrMoveAction(const platform::TouchSet&, const platform::Event& event) {
    // The order of these tests matters: detectCollision plays a sound and advances the game, so it
    // must run only after the state checks have passed. When it returns true, this touch is used
    // up and the zones are not consulted.
    if (isIgnoreState() || state_ == 10 || detectCollision()) return;
    auto touch = touchOn(event.allTouches(), mouseImgView_.get());
    if (!touch) return;

    // The map is loaded on the first drag of a level and kept. levelDone resets zones_, so the
    // next drag loads the map of the new level and works out the playfield again.
    if (!zones_) {
        const std::string name = getTapPounceZoneDifficultyImage(level_);
        zones_ = std::make_unique<SceneZoneMap>(
            SceneZoneMap::Config{name + ".png", name + "_iPhone.png", {kFile, __LINE__, "touchOrMoveAction"}, true});
        // Notched 667 × 375, then 736 × 414 on 896-point screens, then the screen less both curtains.
        const std::vector<PlayfieldStep> ladder = {
            {[](const platform::DeviceProfile& d) {
                 return d.nativeBounds.height == 2436 || d.nativeBounds.height == 2532;
             },
             PlayfieldRung::Notched667},
            {[](const platform::DeviceProfile& d) { return d.bounds.width == 896; }, PlayfieldRung::Wide736},
            {[](const platform::DeviceProfile& d) { return DeviceClasses::deviceClass(d) == DeviceClass::SixPlus; },
             PlayfieldRung::SixPlus1920},
            {{}, PlayfieldRung::Generic},
        };
        viewForIphonex_ = layout_.isIpad() ? view()->frame() : layout_.playfieldFrame(ladder, view()->frame().origin.y);
    }

    const Point inView = touch->locationInView(view());
    Point p = inView;
    const Rect field = *viewForIphonex_;
    if (layout_.isIpad()) {
        if (p.x < 0 || p.x > view()->bounds().size.width) return;
    } else {
        // The hit map covers the playfield, so the curtain offset is taken off: with a playfield
        // starting at x 60, a touch at 100 is looked up at 40. The mouse itself is still placed
        // with the main-view point.
        p = {inView.x - field.origin.x, inView.y - field.origin.y};
        if (p.x < 0 || p.x > field.size.width) return;
    }
    // Measured in the main view, where the kitten's centre is.
    const float angle = getAngle(inView, kittenCenterCoord_);
    const auto word = zones_->lookup(p, layout_, field.size);
    // With no word for the point, the state, the angle and the mouse's position stay as they were.
    if (!word) return;

    // The look zones only switch the state, while startCatch also restarts the clip from frame 0.
    // An unlisted word changes no state, but the angle and the mouse position are still updated
    // below.
    switch (*word) {
        case kZoneOuterLook:
        case kZoneOuterLook2: state_ = 2; break;
        case kZoneInnerLook: state_ = 3; break;
        case kZoneBite: startCatch(5, kBiteSound); break;
        case kZonePawGrab: startCatch(6, kPawSound); break;
        case kZonePawStep: startCatch(7, kPawSound); break;
        case kZoneSwipeLeft: startCatch(8, kPawSound); break;
        case kZoneSwipeRight: startCatch(9, kPawSound); break;
        case kZonePounce: startCatch(11, kPounceSound); break;
        default: break;
    }
    // Truncation is towards zero, so 47.9 becomes 47 and -12.6 becomes -12.
    lookAtAngle_ = static_cast<int>(std::trunc(angle));
    mouseImgView_->setCenter(inView);
    mouseImgView_->setHidden(false);
    platform::log("touch point %d,%d", static_cast<int>(inView.x), static_cast<int>(inView.y));
}

// Begins a catch: the drag ends, the clip restarts and input is blocked. The holdsBlock_ test
// keeps begin and end calls paired one to one, whatever path later releases the block.
void ViewController::startCatch(int state, const char* sound) {
    mouseTouched_ = false;
    state_ = state;
    loop_->setCurrentFrame(0);
    if (!holdsBlock_) {
        platform::Application::shared().beginIgnoringInteractionEvents();
        holdsBlock_ = true;
    }
    hideMouseCheeseAndOverlay();
    SoundEffectPlayer::vibratePhone();
    sounds_.playSound(sound);
    if (level_ != 3) cheeseReset();
}

// Returns to idle from frame 0 and gives input back. The mouse test covers a call made before the
// mouse was first created.
void ViewController::endCatch() {
    state_ = 1;
    loop_->setCurrentFrame(0);
    if (mouseImgView_) hideMouseCheeseAndOverlay();
    releaseBlock();
}

// May be called repeatedly: the flag allows one end call for each begin, so the destructor, the
// hand-off and endCatch can all use it without unbalancing the application's count.
void ViewController::releaseBlock() {
    if (!holdsBlock_) return;
    holdsBlock_ = false;
    platform::Application::shared().endIgnoringInteractionEvents();
}

void ViewController::hideMouseCheeseAndOverlay() {
    if (mouseImgView_) mouseImgView_->setHidden(true);
    if (cheeseImgView_) cheeseImgView_->setHidden(true);
    if (deadZonesImgView_) deadZonesImgView_->setHidden(true);
}

float ViewController::getAngle(Point a, Point b) { return lookAngle(a, b); }

// --- cheese, bites and levels ---

bool ViewController::detectCollision() {
    if (!mouseImgView_ || !cheeseImgView_) return false;
    const Rect m = mouseImgView_->frame();
    // Only the middle half of the mouse counts, in both directions. An 80 by 38.5 mouse is tested
    // as 40 by 19.25, inset by 20 and 9.625, so its edges may overlap the cheese without a hit.
    const Rect core{m.origin.x + m.size.width / 4, m.origin.y + m.size.height / 4, m.size.width / 2, m.size.height / 2};
    if (!core.intersects(cheeseImgView_->frame())) return false;
    mouseTouched_ = false;
    sounds_.playSound(kEatSound);
    std::weak_ptr<ViewController> weak = std::static_pointer_cast<ViewController>(shared_from_this());

    // Hits with round_ at 0, 1 and 2 each take a bite. The fourth hit finds round_ at 3 and falls
    // through to finish the level.
    if (round_ < 3) {
        auto img = piece(kBites[round_]);
        if (!img) platform::assertionFailed(kFile, __LINE__, "detectCollision", "img");
        ++round_;
        mouseImgView_->setHidden(true);
        // Keeps the mouse from being picked up again during the dissolve. The completion turns
        // interaction back on, then reinitCheese follows a second later and puts the mouse at its
        // start.
        mouseImgView_->setUserInteractionEnabled(false);
        platform::View::transitionWithView(
            cheeseImgView_, kCheeseDissolve, platform::AnimationOptionTransitionCrossDissolve,
            [this, img] { cheeseImgView_->setImage(img); },
            [weak](bool) {
                auto self = weak.lock();
                if (!self) return;
                self->cheeseImgView_->setHidden(true);
                self->cheeseReset();
                self->mouseImgView_->setUserInteractionEnabled(true);
                platform::RunLoop::main().performAfter(kReinitDelay, self.get(), kReinitCall, [weak] {
                    if (auto s = weak.lock()) s->reinitCheese();
                });
            });
        return true;
    }
    if (level_ < 2)
        levelDone();
    else
        gameWon();
    return true;
}

void ViewController::levelDone() {
    // Incremented first because the fish count, cards and overlay below all use the new number:
    // finishing level 0 gives 1 fish and the LVL2 card, finishing level 1 gives 2 fish and the
    // LVL3 card.
    ++level_;
    if (auto delegate = AppDelegate::shared(); delegate && delegate->gameInfo()) {
        auto& info = *delegate->gameInfo();
        info.setNrOfFishes(info.nrOfFishes() + level_);
        info.save();
    }
    const std::string fishCard = level_ == 1 ? "winCard_Fishies_1fish_2048" : "winCard_Fishies_2fish_2048";
    const std::string levelCard = level_ == 1 ? "winCard_Pounce_Cheese_LVL2_2048" : "winCard_Pounce_Cheese_LVL3_2048";
    // The card is held weakly because the second flip starts only after the first has ended. If
    // the card is gone or has left its superview by then, the chain stops.
    std::weak_ptr<platform::ImageView> card = bonusImgView_;
    platform::View::transitionWithView(
        bonusImgView_, kCardFlip, platform::AnimationOptionTransitionFlipFromBottom,
        [card, fishCard] {
            if (auto c = card.lock()) c->setImage(BundleResources::imageNamed(fishCard));
        },
        [card, levelCard](bool) {
            auto c = card.lock();
            if (!c || !c->superview()) return;
            platform::View::transitionWithView(c, kCardFlip, platform::AnimationOptionTransitionFlipFromBottom,
                                               [c, levelCard] { c->setImage(BundleResources::imageNamed(levelCard)); });
        });

    // Drops the old level's hit map so that touchOrMoveAction loads the next one.
    zones_.reset();
    deadZonesImgView_->setImage(getPounceZoneDifficultyImage(level_));
    deadZonesImgView_->setAlpha(0);
    view()->bringSubviewToFront(deadZonesImgView_);
    // Needed after the overlay was brought to the front, which would otherwise leave it above the
    // curtains.
    layout_.raiseCurtains(view());
    mouseImgView_->setHidden(true);
    mouseImgView_->setUserInteractionEnabled(false);
    cheeseImgView_->setHidden(true);
    std::weak_ptr<ViewController> weak = std::static_pointer_cast<ViewController>(shared_from_this());
    platform::View::transitionWithView(
        cheeseImgView_, kCheeseDissolve, platform::AnimationOptionTransitionCrossDissolve,
        [this] { cheeseImgView_->setImage(nullptr); },
        [weak](bool) {
            if (auto self = weak.lock())
                platform::RunLoop::main().performAfter(kNextLevelDelay, self.get(), kBlackBackgroundCall, [weak] {
                    if (auto s = weak.lock()) s->blackBackground();
                });
        });
}

void ViewController::gameWon() {
    mouseImgView_->setHidden(true);
    cheeseImgView_->setHidden(true);
    // Makes isIgnoreState true in every state, so no later drag reaches the hit map or the level
    // tables, which end at index 2.
    level_ = 3;
    if (auto delegate = AppDelegate::shared(); delegate && delegate->gameInfo()) {
        auto& info = *delegate->gameInfo();
        info.setNrOfFishes(info.nrOfFishes() + 3);
        info.save();
    }
    std::weak_ptr<ViewController> weak = std::static_pointer_cast<ViewController>(shared_from_this());
    platform::View::transitionWithView(
        bonusImgView_, kCardFlip, platform::AnimationOptionTransitionFlipFromBottom,
        [this] { bonusImgView_->setImage(BundleResources::imageNamed("winCard_Fishies_3fish_2048")); },
        [weak](bool) {
            // The win screen waits for the two-second card flip, and is skipped if the scene has
            // gone by then.
            if (auto self = weak.lock()) self->presentWinScreen();
        });
}

void ViewController::reinitCheese() {
    if (mouseImgView_) mouseImgView_->setUserInteractionEnabled(true);
    mouseInitOrReset();
}

// Starts the next level's first round with a whole cheese in a new place.
void ViewController::blackBackground() {
    round_ = 0;
    cheeseImgView_->setHidden(true);
    auto img = piece(kCheese);
    if (!img) platform::assertionFailed(kFile, __LINE__, "blackBackground", "imag");
    // The image must be set before cheeseReset: levelDone cleared it, and on iPads cheeseFrame
    // takes the size from the image, which would be empty without one.
    cheeseImgView_->setImage(img);
    cheeseReset();
    if (mouseImgView_) mouseImgView_->setUserInteractionEnabled(true);
}

// Refills the list with each place index once, in random order: 0 to 5 on iPads, 0 to 4 on
// iPhones.
void ViewController::resetCheeseLocationsArray() {
    cheeseLocationsArray_.clear();
    const int places = layout_.isIpad() ? 6 : 5;
    for (int i = 0; i < places; ++i) cheeseLocationsArray_.push_back(i);
    SceneRandom::shuffle(cheeseLocationsArray_);
}

// Takes places off the front of the shuffled list, so none repeats until the list is used up. The
// first place after a refill can equal the last one before it.
int ViewController::nextCheeseLocation() {
    if (cheeseLocationsArray_.empty()) resetCheeseLocationsArray();
    const int place = cheeseLocationsArray_.front();
    cheeseLocationsArray_.erase(cheeseLocationsArray_.begin());
    return place;
}

std::optional<Rect> ViewController::cheeseFrame(int place) const {
    if (place < 0 || place > 5) return std::nullopt;
    const auto& f = layout_.factors();
    // The image's own size is used on iPads. It is an empty size if there is no view or image yet;
    // iPhones use the sizes given in their own cases.
    const Size own = cheeseImgView_ && cheeseImgView_->image() ? cheeseImgView_->image()->size() : Size{};
    switch (layout_.deviceClass()) {
        case DeviceClass::IpadPro: return Rect{kCheesePro[place], own};
        case DeviceClass::Ipad:
            return Rect{kCheeseIpad[place].x * f.scaleForIphone, kCheeseIpad[place].y * f.scaleForIphoneHeight,
                        own.width, own.height};
        case DeviceClass::SixPlus:
            // The iPhone tables have five entries, so index 5 would read past the end.
            if (place > 4) return std::nullopt;
            return Rect{(f.iphoneXWidth1920 + kCheeseSixPlus[place].x) * f.scaleForIphone1920,
                        kCheeseSixPlus[place].y * f.scaleForIphoneHeight1920, 196.0 / 3, 167.0 / 3};
        case DeviceClass::Iphone: break;
    }
    if (place > 4) return std::nullopt;
    return Rect{(f.iphoneXWidth + kCheeseIphone[place].x) * f.scaleForIphone, kCheeseIphone[place].y * f.scaleForIphoneHeight,
                117 * f.scaleForIphone, 100 * f.scaleForIphoneHeight};
}

void ViewController::cheeseReset() {
    // An index without a frame leaves the cheese where it is.
    if (auto frame = cheeseFrame(nextCheeseLocation())) cheeseImgView_->setFrame(*frame);
}

// --- the mouse, the trap zones and the help ---

Rect ViewController::mouseStartFrame() const {
    const auto& f = layout_.factors();
    switch (layout_.deviceClass()) {
        case DeviceClass::IpadPro: return {1028, 856, 192, 92};
        case DeviceClass::Ipad:
            return {770 * f.scaleForIphone, 642 * f.scaleForIphoneHeight, 144 * f.scaleForIphone,
                    69 * f.scaleForIphoneHeight};
        case DeviceClass::SixPlus:
            return {(f.iphoneXWidth1920 + 1445) * f.scaleForIphone1920, 844 * f.scaleForIphoneHeight1920, 90, 43};
        case DeviceClass::Iphone: break;
    }
    return {(f.iphoneXWidth + 855) * f.scaleForIphone, 500 * f.scaleForIphoneHeight, 80, 38.5};
}

// Creates the mouse on first use and reuses it afterwards. Either way it is put in front, returned
// to its start and shown, and the trap zones flash.
void ViewController::mouseInitOrReset() {
    if (mouseImgView_) {
        view()->bringSubviewToFront(mouseImgView_);
    } else {
        auto img = piece(kMouse);
        if (!img) platform::assertionFailed(kFile, __LINE__, "mouseInitOrReset", "img");
        mouseImgView_ = platform::ImageView::create(img);
        mouseImgView_->setUserInteractionEnabled(true);
        mouseImgView_->setTag(kMouseTag);
        view()->addSubview(mouseImgView_);
        view()->bringSubviewToFront(mouseImgView_);
    }
    if (!mouseImgView_) platform::assertionFailed(kFile, __LINE__, "mouseInitOrReset", "mouseImgView");
    mouseImgView_->setFrame(mouseStartFrame());
    mouseImgView_->setHidden(false);
    flashTrapZones();
}

void ViewController::flashTrapZones() {
    deadZonesImgView_->setAlpha(0);
    flashStep(1);
}

// Each step starts the next from its completion. Odd steps fade the zones in and even ones out, so
// steps 1 to 4 go to alpha 1, 0, 1, 0 and take about 1.2 s in all.
void ViewController::flashStep(int step) {
    std::weak_ptr<ViewController> weak = std::static_pointer_cast<ViewController>(shared_from_this());
    const double alpha = step % 2 == 1 ? 1.0 : 0.0;
    platform::View::animate(
        kFlashStep, 0, platform::AnimationOptionAllowUserInteraction,
        [this, alpha] { deadZonesImgView_->setAlpha(alpha); },
        [weak, step](bool) {
            platform::log("%d", step);
            auto self = weak.lock();
            if (!self || step == 4) return;
            // If help is pending, the sequence stops after the second fade-in, leaving the zones
            // at alpha 1. The flag is cleared, so later flashes run all four steps.
            if (step == 3) {
                auto delegate = AppDelegate::shared();
                if (delegate && delegate->presentHelp()) {
                    if (self->mouseImgView_) self->mouseImgView_->setUserInteractionEnabled(true);
                    delegate->setPresentHelp(false);
                    return;
                }
            }
            self->flashStep(step + 1);
        });
}

void ViewController::showHelp() {
    // Makes touchesBegan treat the next touch as the one that dismisses the help.
    presHelp_ = true;
    helpImgView_ = platform::ImageView::create(view()->frame());
    helpImgView_->setImage(BundleResources::imageNamed(layout_.isIpad() ? "pounceGame_instructions_2732.jpg"
                                                                         : "pounceGame_instructions_1920.jpg"));
    helpImgView_->setContentMode(layout_.isIpad() ? platform::ContentMode::ScaleAspectFill
                                                  : platform::ContentMode::ScaleAspectFit);
    view()->addSubview(helpImgView_);
    view()->bringSubviewToFront(helpImgView_);
    // The help picture was just brought to the front, so the curtains are raised again to stay
    // above it.
    layout_.raiseCurtains(view());
}

// --- exit and win ---

void ViewController::exitBtnPressed() {
    loop_->setCurrentFrame(0);
    state_ = 10;
    lookAtCountdown_ = 0;
    mouseTouched_ = false;
}

// Passes the prepared black view, layout and sound player to the win screen, along with a callback
// that hides the controls.
void ViewController::presentWinScreen() {
    win_->present(winscreenView_, layout_, sounds_, [this] {
        exitBtn_->setHidden(true);
        bonusImgView_->setHidden(true);
        if (mouseImgView_) mouseImgView_->setHidden(true);
    });
}

// --- resources ---

std::string ViewController::assetAppendSizeExt(const std::string& name) const {
    return name + "_" + layout_.resolutionKey() + "@2x.png";
}

std::shared_ptr<platform::Image> ViewController::piece(const std::string& name) const {
    const std::string path = BundleResources::pathForResource(assetAppendSizeExt(name));
    return path.empty() ? nullptr : platform::Image::decodeFile(path, 2.0);
}

// Accepts levels 0 to 2 only. It loads the visible overlay by its full file name, without the
// resolution key that piece() uses.
std::shared_ptr<platform::Image> ViewController::getPounceZoneDifficultyImage(int64_t level) const {
    if (level < 0 || level > 2) platform::assertionFailed(kFile, __LINE__, "getPounceZoneDifficultyImage", "0");
    const std::string name = std::string(kOverlays[level]) + (layout_.isIpad() ? "_2048.png" : "_1920.png");
    const std::string path = BundleResources::pathForResource(name);
    if (path.empty()) platform::assertionFailed(kFile, __LINE__, "getPounceZoneDifficultyImage", "pngPath is nil");
    auto img = platform::Image::decodeFile(path);
    if (!img) platform::assertionFailed(kFile, __LINE__, "getPounceZoneDifficultyImage", "img");
    return img;
}

// Gives the base name of the lookup map, not the picture on screen. The same 0 to 2 range applies,
// and the caller adds the extension.
std::string ViewController::getTapPounceZoneDifficultyImage(int64_t level) const {
    if (level < 0 || level > 2) platform::assertionFailed(kFile, __LINE__, "getTapPounceZoneDifficultyImage", "0");
    return kHitMaps[level];
}
