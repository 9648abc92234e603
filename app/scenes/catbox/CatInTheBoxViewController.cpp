/*
 * Builds the catch scene, follows its appearance and activity, and supplies the scheduling and
 * clean-up that the level flow rests on. viewDidLoad picks sizes by device class, stacks the views
 * and sets up the sleep hand-over; viewDidAppear then starts a level. Delayed steps go through
 * later(), which keys them by this scene and a name, so the cancel methods can find them. The
 * countdown is a separate timer with its own stop. sleepStop ends a visit by raising the flags
 * first and then clearing calls, columns, observers, timer and players.
 */
#include "app/scenes/catbox/CatInTheBoxViewController.h"

#include "app/scenes/catbox/UIImageView_Pause.h"
#include "app/shell/BundleResources.h"
#include "app/shell/SoundManager.h"
#include "app/shell/WinScreen.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/layers/Layer.h"
#include "platform/text/Font.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

using platform::Rect;
using platform::Size;

namespace {

const PerDeviceClass<Rect> kLeftFrame{{0, 414, 535, 320}, {0, 310, 401, 240}, {0, 542, 756, 450}, {0, 322, 448, 266}};
const PerDeviceClass<Rect> kMiddleFrame{
    {535, 244, 390, 600}, {401, 183, 293, 450}, {756, 304, 544, 776}, {448, 180, 322, 460}};
const PerDeviceClass<Rect> kRightFrame{
    {863, 580, 503, 444}, {647, 435, 377, 333}, {1214, 774, 706, 306}, {718, 460, 418, 180}};
// These boxes are kept apart from the clip frames above because the two differ: in the first entry
// the left clip spans y 414 to 734, while its collision box spans 186 to 659.
const PerDeviceClass<Rect> kLeftCollision{
    {0, 186, 535, 473}, {0, 138, 535, 356.5}, {0, 215, 756, 668}, {0, 129, 448, 396}};
const PerDeviceClass<Rect> kMiddleCollision{
    {520, 183, 390, 405}, {401, 136.5, 390, 320}, {756, 213, 544, 600}, {448, 132, 322, 354}};
const PerDeviceClass<Rect> kRightCollision{
    {848, 186, 503, 575}, {647, 132, 503, 429}, {1214, 215, 706, 759}, {718, 130, 418, 454}};

// Three square cards in one vertical line, sharing x and side. In the first entry the cards start
// at 280, 436 and 591 with side 146, which leaves gaps of 10 and 9 between them.
struct Cards {
    double x;
    std::array<double, 3> y;
    double side;
};
const PerDeviceClass<Cards> kCards{{13, {280, 436, 591}, 146},
                                   {9, {209.5, 326.5, 442.5}, 109.5},
                                   {18, {397, 619, 834}, 205},
                                   {9, {235, 365, 494}, 121}};
// Read only on an iPad or a Plus-size layout; other devices take kSandClockIphonePoints, so the
// last entry can stay empty.
const PerDeviceClass<Rect> kSandClock{{13, 25, 145.5, 246.5}, {9, 18, 109, 185}, {18, 38, 205, 346}, {}};
// Used as the view's frame directly, without the screenRect mapping the tables go through, so
// these values must already be in screen points.
const Rect kSandClockIphonePoints{4.5, 11, 60.5, 102.5};
const PerDeviceClass<Rect> kLevelBox{
    {367.5, 244.5, 660.5, 587.5}, {275.5, 183, 495.5, 440.5}, {486, 167, 990, 880}, {303, 107, 549, 489}};
const PerDeviceClass<double> kFontSize{220, 180, 100, 84};
const PerDeviceClass<Size> kLevelLabelSize{{200, 200}, {90, 90}, {50, 50}, {40, 40}};
const PerDeviceClass<Size> kExitSize{{129, 196}, {96.5, 146}, {48.25, 73}, {48.25, 73}};
const PerDeviceClass<const char*> kBorder{"rainbow_bonus_level_boarder_iPad", "rainbow_bonus_level_boarder_iPad",
                                          "rainbow_bonus_level_boarder_iPhone", "rainbow_bonus_level_boarder_iPhone"};
constexpr const char* kBackgroundIphone = "subGame_box_BG_iPhone";
constexpr const char* kBackgroundIpad = "subGame_box_BG_iPad";
constexpr const char* kExitImage = "subGame_box_exit";
constexpr const char* kTimerImage = "subGame_box_bonus_timer";
constexpr double kExitTrailing = 8;
constexpr double kExitTrailingNotched = 30;

}  // namespace

// The constructor is private, so make_shared cannot reach it. The scene must be owned by a
// shared_ptr, because viewDidLoad and later() call shared_from_this.
std::shared_ptr<CatInTheBoxViewController> CatInTheBoxViewController::create() {
    return std::shared_ptr<CatInTheBoxViewController>(new CatInTheBoxViewController());
}

// Delayed calls are keyed by this address, so they are removed before the object goes. No
// shared_from_this is possible here any more, and neither call needs it.
CatInTheBoxViewController::~CatInTheBoxViewController() {
    if (dropTimer_) dropTimer_->invalidate();
    platform::RunLoop::main().cancelDelayedCalls(this);
}

// The layout must be loaded before any table is picked or any frame is mapped. Order matters for
// drawing too: each addSubview puts its view above the earlier ones.
void CatInTheBoxViewController::viewDidLoad() {
    auto self = std::static_pointer_cast<CatInTheBoxViewController>(shared_from_this());
    std::weak_ptr<platform::ViewController> owner = self;
    auto root = view();
    const Rect bounds = root->bounds();

    levelReset_ = false;
    closeView_ = false;
    numerOfGoldPerRound_ = -1;
    level_ = 1;
    gapDrop_ = 0;
    root->setMultipleTouchEnabled(true);
    root->setUserInteractionEnabled(true);

    layout_ = SceneLayout::load();
    const DeviceClass device = layout_.deviceClass();

    // What the storyboard scene holds: background, border, timer image, label, exit button, win view.
    backgroundImgView_ = platform::ImageView::create(bounds);
    root->addSubview(backgroundImgView_);
    rainbowBorderImgView_ = platform::ImageView::create(bounds);
    root->addSubview(rainbowBorderImgView_);
    // The timer image is a square of 14% of the height, centred across. On a 1024 by 768 view the
    // side is 107.52 and x is (1024 - 107.52) / 2 = 458.24.
    const double timerSide = bounds.height() * 0.14;
    timeImgView_ = platform::ImageView::create(Rect{(bounds.width() - timerSide) / 2, 8, timerSide, timerSide});
    timeImgView_->setImage(BundleResources::imageNamed(kTimerImage));
    timeImgView_->setHidden(true);
    root->addSubview(timeImgView_);
    const Size labelSize = kLevelLabelSize.pick(device);
    levelLbl_ = platform::Label::create(Rect{(bounds.width() - labelSize.width) / 2,
                                             (bounds.height() - labelSize.height) / 2, labelSize.width, labelSize.height});
    levelLbl_->setTextAlignment(platform::TextAlignment::Center);
    levelLbl_->setTextColor(platform::Color::white());
    // The font may be larger than the label can show, so the text shrinks to fit, down to a tenth:
    // a size of 220 can go as low as 22.
    levelLbl_->setAdjustsFontSizeToFitWidth(true);
    levelLbl_->setMinimumScaleFactor(0.1);
    root->addSubview(levelLbl_);
    const double native = layout_.nativeHeight();
    // Any one of the three matches moves the exit button further in from the right edge. On an 896
    // wide view a 48.25 wide button starts at 896 - 30 - 48.25 = 817.75.
    const double trailing =
        native == 2436 || native == 2532 || layout_.boundsWidth() == 896 ? kExitTrailingNotched : kExitTrailing;
    const Size exitSize = kExitSize.pick(device);
    exitBtn_ = platform::Button::create(Rect{bounds.width() - trailing - exitSize.width, 0, exitSize.width, exitSize.height});
    exitBtn_->setImage(BundleResources::imageNamed(kExitImage), platform::ControlStateNormal);
    // The scene owns the button, so a strong capture here would make a cycle and the scene would
    // never be freed.
    exitBtn_->addTarget([weak = std::weak_ptr<CatInTheBoxViewController>(self)](platform::Control&) {
        if (auto s = weak.lock()) s->exitBtnPressed();
    }, platform::ControlEventTouchUpInside);
    root->addSubview(exitBtn_);
    winScreenView_ = platform::View::create(bounds);
    winScreenView_->setHidden(true);
    root->addSubview(winScreenView_);

    rainbowBorderImgView_->setHidden(true);
    rainbowBorderImgView_->setImage(BundleResources::imageNamed(kBorder.pick(device)));

    // Index 0 is left, 1 middle and 2 right. The per-column arrays and checkCollision use the same
    // order, so the three must not be swapped in one place alone.
    clipFrames_ = {layout_.screenRect(kLeftFrame), layout_.screenRect(kMiddleFrame), layout_.screenRect(kRightFrame)};
    collisionFrames_ = {layout_.screenRect(kLeftCollision), layout_.screenRect(kMiddleCollision),
                        layout_.screenRect(kRightCollision)};
    fontSize_ = kFontSize.pick(device);
    if (!layout_.isPro()) setLabelFont(fontSize_);
    if (layout_.isIpad()) {
        backgroundImgView_->setImage(BundleResources::imageNamed(kBackgroundIpad));
        backgroundImgView_->setContentMode(platform::ContentMode::ScaleAspectFill);
    } else {
        backgroundImgView_->setImage(BundleResources::imageNamed(kBackgroundIphone));
    }

    const Cards& cards = kCards.pick(device);
    for (size_t k = 0; k < 3; ++k) {
        cards_[k] = platform::ImageView::create(layout_.mapDesign(Rect{cards.x, cards.y[k], cards.side, cards.side}));
        root->addSubview(cards_[k]);
    }

    sandImageView_ = UIImageView_Pause::create(layout_.isIpad() || layout_.isSixPlus() ? layout_.screenRect(kSandClock)
                                                                                        : kSandClockIphonePoints);
    std::vector<std::shared_ptr<const platform::Image>> sand;
    for (int i = 1; i <= 10; ++i) {
        // A missing image is skipped, not stored as null. The 8 seconds are shared by the images
        // found: ten of them show for 0.8 s each, eight for 1 s each.
        if (auto image = BundleResources::imageNamed("Sandclock" + std::to_string(i))) sand.push_back(image);
    }
    sandImageView_->setAnimationImages(std::move(sand));
    sandImageView_->setBackgroundColor(platform::Color::clear());
    sandImageView_->setAnimationDuration(8);
    sandImageView_->setAnimationRepeatCount(1);
    root->addSubview(sandImageView_);

    boxLvlImgView_ = platform::ImageView::create(layout_.screenRect(kLevelBox));
    boxLvlImgView_->setImage(BundleResources::imageNamed("CatBox_LevelBox"));
    boxLvlImgView_->setHidden(true);
    boxLvlImgView_->setAlpha(0);
    levelLbl_->setAlpha(0);
    // The box is created late but must sit under the level text. Placing it right below the label
    // also leaves it under the cards and the sand clock, which were added after the label.
    root->insertSubviewBelowSubview(boxLvlImgView_, levelLbl_);

    prepareClips();

    // The callback can hold a bare this because the scene owns handOff_. The other parts of the
    // scene that outlast a call take weak references instead.
    handOff_ = std::make_unique<SleepHandOff>(
        owner, SleepHandOff::Config{SleepHandOff::topMostIs<CatInTheBoxViewController>(), [this] { sleepStop(); }, true});
    handOff_->observeSleepingTime();

    // The curtains are added last so that they cover whatever reaches past the playfield at the
    // sides.
    layout_.addLeftCurtainIphoneX(root);
    layout_.addRightCurtainIphoneX(root);
}

// The view can appear more than once per load. The flag stops a second registration, which would
// run each activity handler twice; stopObservingAll clears it, so the next appearance registers
// again.
void CatInTheBoxViewController::viewWillAppear(bool) {
    leaving_ = false;
    if (observingActivity_) return;
    observingActivity_ = true;
    handOff_->observeActivity([this] { applicationWillResignActiveNotification(); },
                              [this] { applicationDidBecomeActiveNotification(); });
}

void CatInTheBoxViewController::viewDidAppear(bool) {
    playLevel();
    SoundManager::sharedManager().playMusic(kMusicDefault, true, false);
    setNeedsUpdateOfHomeIndicatorAutoHidden();
}

// Stops the countdown without touching dropTimerCount_, because that count tells
// applicationDidBecomeActiveNotification whether there is a countdown to restart.
void CatInTheBoxViewController::applicationWillResignActiveNotification() {
    sandImageView_->pauseAnimations();
    if (dropTimer_) dropTimer_->invalidate();
    dropTimer_.reset();
}

// With a count of 0 or less there is no countdown to go on with, so neither the timer nor the sand
// clock is started from here.
void CatInTheBoxViewController::applicationDidBecomeActiveNotification() {
    if (dropTimerCount_ <= 0) return;
    setTheDropTimer();
    view()->bringSubviewToFront(sandImageView_);
    resumeSandClockIfPaused();
}

// Speed 0 is the mark that UIImageView_Pause::pauseLayer leaves on a layer, so no separate paused
// flag has to be kept in step.
void CatInTheBoxViewController::resumeSandClockIfPaused() {
    // A running clock is left alone: resuming it would re-base its time to 0.
    if (sandImageView_->layer()->speed() == 0) sandImageView_->resumeAnimations();
}

// The null checks let this run however many of the channels were made. Calling it twice does no
// harm to the flag, which simply stays false.
void CatInTheBoxViewController::stopObservingAll() {
    if (splash_) splash_->stopObservingEnd();
    for (auto& channel : special_)
        if (channel) channel->stopObservingEnd();
    if (handOff_) handOff_->stopObserving();
    observingActivity_ = false;
}

// The scene's visit ends: nothing pending, no column, observer, countdown, grab or splash player left.
void CatInTheBoxViewController::sleepStop() {
    // The flags go up before anything is taken down, because a level start arranged by a reset
    // cannot be cancelled and has to find leaving_ set when it comes.
    leaving_ = true;
    waitForReset_ = true;
    cancelAll();
    removeAllImg();
    // End observers go before the players, so tearing a splash or special clip down cannot set off
    // its end handler.
    stopObservingAll();
    if (dropTimer_) dropTimer_->invalidate();
    dropTimer_.reset();
    tearDownPlayers();
}

void CatInTheBoxViewController::removeAllImg() {
    for (auto& objects : columns_) {
        for (const auto& object : objects) {
            // On level 20 the objects still in the columns are tallied by tag before they go. Two
            // feathers and a golden fish add 2 to nrOfFeathers20_ and nothing for the fish; an
            // object tagged kTagCaught is not counted either.
            if (level_ == 20) {
                if (object->tag() == kTagFeather) ++nrOfFeathers20_;
                if (object->tag() == kTagWoolBall) ++nrOfBalls20_;
                if (object->tag() == kTagMouse) ++nrOfMice20_;
            }
            // Off the screen its fall ends too; the fall's completion follows after this pass.
            object->layer()->removeAllAnimations();
            object->removeFromSuperview();
        }
        objects.clear();
    }
}

// Runs a step after the delay unless it is cancelled by target or by name. The same name must be
// given here and to the cancel call, or the step will not be found.
void CatInTheBoxViewController::later(double delay, const char* name,
                                      std::function<void(CatInTheBoxViewController&)> step) {
    std::weak_ptr<CatInTheBoxViewController> weak =
        std::static_pointer_cast<CatInTheBoxViewController>(shared_from_this());
    platform::RunLoop::main().performAfter(delay, this, name, [weak, step = std::move(step)] {
        // The lock keeps the scene alive until the step returns, even if the step lets go of the
        // last other reference.
        if (auto self = weak.lock()) step(*self);
    });
}

// The closing cancelAll drops every delayed call of this scene, level screen steps included. A
// caller must therefore arrange its next step after this call, not before it.
void CatInTheBoxViewController::cancelPreviousRequests(bool withBonus) {
    auto& loop = platform::RunLoop::main();
    for (auto m : {DropMessage::Mouse, DropMessage::Feather, DropMessage::WoolBall, DropMessage::GoldenFish,
                   DropMessage::RainbowFish, DropMessage::Waterbomb})
        loop.cancelDelayedCalls(this, CatBoxLevelTable::selectorName(m));
    if (withBonus) loop.cancelDelayedCalls(this, CatBoxLevelTable::selectorName(DropMessage::Bonus));
    cancelAll();
}

// Does not reach dropTimer_, which is a timer and not a delayed call; whoever ends the countdown
// must invalidate it as well, as sleepStop does.
void CatInTheBoxViewController::cancelAll() {
    platform::RunLoop::main().cancelDelayedCalls(this);
    platform::log("cancel prev");
}

void CatInTheBoxViewController::setLabelFont(double size) {
    levelLbl_->setFont(platform::Font::namedOrSystem(kFont, size));
}
