/*
 * Plays the night scene from three kinds of event: delayed steps on the main run loop, end-of-clip
 * and end-of-sound notifications, and touches or button presses. viewDidLoad builds the views and
 * the three movie channels and schedules the first step; after that itemDidFinishPlaying uses
 * kittenState_ to choose the next main clip. Touches go through the zone map to the side channels
 * and the effect sounds, without changing kittenState_. Placing a clip can disturb the stacking of
 * views, so callbacks on the channels restore it. endVisit closes the cycle by stopping the
 * delayed steps and dropping the observers.
 */
#include "app/shell/BedtimeViewController.h"

#include <cmath>

#include "app/shell/AppDelegate.h"
#include "app/shell/BundleResources.h"
#include "app/shell/Sound.h"
#include "app/shell/SoundManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/Player.h"
#include "platform/media/PlayerItem.h"
#include "platform/media/PlayerViewController.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/Touch.h"
#include "platform/ui/View.h"

using platform::Rect;

namespace {

// rectangle() sends this row through screenRect() for every device class, so its third cell,
// unlike those of the rows below, is not in 2208 × 1242 units.
const PerDeviceClass<Rect> kKitten{
    {550, 624, 520, 400}, {412.5, 468, 390, 300}, {774, 708, 730, 372}, {458, 420, 432, 220}};
// The 6-Plus cells of these rows are in 2208 × 1242 units (see rectangle()).
const PerDeviceClass<Rect> kBunny{
    {150, 441, 400, 408}, {112.5, 331, 300, 306}, {0, 0, 736, 1242}, {100, 266, 350, 324}};
const PerDeviceClass<Rect> kStars{
    {863, 491, 267, 306}, {645, 368, 200, 228}, {1472, 414, 736, 828}, {720, 306, 218, 252}};
const PerDeviceClass<Rect> kZzz{{387, 253, 228, 188}, {270, 184, 181, 147}, {0, 0, 1472, 828}, {320, 80, 192, 186}};
const PerDeviceClass<platform::Size> kExitSize{{129, 196}, {96.5, 146}, {48.25, 73}, {48.25, 73}};
const PerDeviceClass<const char*> kBunnyAsleep{"bedtime_RABBIT_asleep_2048", "bedtime_RABBIT_asleep_2048",
                                               "bedtime_RABBIT_asleep_2208", "bedtime_RABBIT_asleep_1136"};

// The storyboard scene's own pieces.
constexpr const char* kExitImage = "Exit_Button";
constexpr const char* kCloseImage = "Close_Button";
constexpr const char* kBackgroundIpad = "Bedtime_BG_2048";
constexpr double kButtonTop = 12;
constexpr double kTrailing = 20;
constexpr double kNotchedTrailing = 30;

constexpr double kPlayVideoDelay = 1.0;
// The yawn still covers the start of the yawn clip and is hidden after this delay.
constexpr double kYawnStillDelay = 0.3;
// Counted from the start of the into-bed clip; the sleeping-cat still is then shown.
constexpr double kStillDelay = 1.0;
// Counted from the request for a bunny clip; it is also how long both side channels stay locked.
constexpr double kBunnyDelay = 1.0;

bool contains(const std::vector<double>& values, double v) {
    for (double x : values)
        if (x == v) return true;
    return false;
}

// Stores 0 minutes and saves at once. Without a delegate or game info it does nothing, so callers
// need no check.
void saveNoSleepMinutes() {
    auto delegate = AppDelegate::shared();
    if (auto info = delegate ? delegate->gameInfo() : nullptr) {
        info->setTimeForSleep(0);
        info->save();
    }
}

}  // namespace

// The constructor is private, which rules out std::make_shared. The object must be owned by a
// shared_ptr, because later() and others call shared_from_this().
std::shared_ptr<BedtimeViewController> BedtimeViewController::create() {
    return std::shared_ptr<BedtimeViewController>(new BedtimeViewController());
}

// Delayed calls are registered under this object's address, so they are cancelled under the same
// key before it goes.
BedtimeViewController::~BedtimeViewController() { platform::RunLoop::main().cancelDelayedCalls(this); }

// The kitten returns early with the common conversion; the other three take a path of their own on
// the 6-Plus class. There the offset is added before scaling: with an offset of 0 and a scale of
// 1/3, the stars cell {1472, 414, 736, 828} would give about {490.7, 138, 245.3, 276}.
Rect BedtimeViewController::rectangle(Rectangle which) const {
    const PerDeviceClass<Rect>* table = &kKitten;
    switch (which) {
        case Rectangle::Kitten: return layout_.screenRect(kKitten);
        case Rectangle::Bunny: table = &kBunny; break;
        case Rectangle::Stars: table = &kStars; break;
        case Rectangle::Zzz: table = &kZzz; break;
    }
    if (!layout_.isSixPlus()) return layout_.screenRect(*table);
    const Rect r = table->sixPlus;
    const double sZ = layout_.scaleForZoomed();
    return {(r.origin.x + layout_.factors().iphoneXWidth) * sZ, r.origin.y * sZ, r.size.width * sZ, r.size.height * sZ};
}

// The weak pointer keeps a waiting step from holding the screen alive. visitOver_ is tested as
// well because cancelling removes only calls already queued: a fade that completes after
// endVisit() can still queue one, which then does nothing.
void BedtimeViewController::later(double delay, const char* name, void (BedtimeViewController::*step)()) {
    std::weak_ptr<BedtimeViewController> weak = std::static_pointer_cast<BedtimeViewController>(shared_from_this());
    platform::RunLoop::main().performAfter(delay, this, name, [weak, step] {
        auto self = weak.lock();
        if (self && !self->visitOver_) ((*self).*step)();
    });
}

// Null views and views with another parent are passed over, so callers can name a curtain or image
// without first checking that it is in the scene.
void BedtimeViewController::raise(const std::shared_ptr<platform::View>& v) {
    if (v && v->superview() == view()) view()->bringSubviewToFront(v);
}

// The flag goes up before the queue is emptied, so steps queued from then on are stopped too.
// Nothing here lowers it again: one controller serves one visit.
void BedtimeViewController::endVisit() {
    visitOver_ = true;
    platform::RunLoop::main().cancelDelayedCalls(this);
    tokens_.clear();
}

// sleepTimerOn_ must already be set, since it decides here which button is visible and which first
// step is scheduled.
void BedtimeViewController::viewDidLoad() {
    auto& center = platform::NotificationCenter::defaultCenter();
    // No particular item is named, so the end of a side clip arrives here as well;
    // itemDidFinishPlaying has to tell the cases apart by the main player's position.
    tokens_.push_back(center.addObserver(platform::PlayerItem::didPlayToEndNotification,
                                         [this](const platform::Notification&) { itemDidFinishPlaying(); }));
    tokens_.push_back(center.addObserver(kSoundDidFinishPlayingNotification,
                                         [this](const platform::Notification& note) { audioPlayerDidFinish(note); }));
    bunnyIsPlaying_ = false;
    layout_ = SceneLayout::load();
    auto self = std::static_pointer_cast<BedtimeViewController>(shared_from_this());
    auto sceneView = view();
    const Rect bounds = sceneView->bounds();

    // What the storyboard scene holds: background, yawn still, exit and close buttons, the black screen.
    backgroundImgView_ = platform::ImageView::create(bounds);
    yawnImgView_ = platform::ImageView::create(bounds);
    yawnImgView_->setHidden(true);
    exitBtn_ = platform::Button::create(platform::ButtonType::Custom);
    exitBtn_->setImage(BundleResources::imageNamed(kExitImage), platform::ControlStateNormal);
    exitBtn_->addTarget(self, &BedtimeViewController::exitBtnPressed, platform::ControlEventTouchUpInside);
    xBtn_ = platform::Button::create(platform::ButtonType::Custom);
    xBtn_->setImage(BundleResources::imageNamed(kCloseImage), platform::ControlStateNormal);
    // A lambda is used because xBtnPressed takes no sender. Its weak pointer avoids a cycle in
    // which the controller owns the button and the button owns the controller.
    xBtn_->addTarget(
        [weak = std::weak_ptr<BedtimeViewController>(self)](platform::Control&) {
            if (auto s = weak.lock()) s->xBtnPressed();
        },
        platform::ControlEventTouchUpInside);
    blackScreen_ = platform::ImageView::create(bounds);
    blackScreen_->setBackgroundColor(platform::Color::black());
    blackScreen_->setAlpha(0);
    // List order is stacking order. The bunny and the curtains are added later and land above the
    // black screen, which is why the fade brings it to the front first.
    for (const auto& v : std::initializer_list<std::shared_ptr<platform::View>>{backgroundImgView_, yawnImgView_,
                                                                                exitBtn_, xBtn_, blackScreen_})
        sceneView->addSubview(v);

    const bool isIpad = layout_.isIpad();
    std::weak_ptr<platform::ViewController> owner = self;
    channel_ = std::make_unique<MovieChannel>(owner, MovieChannel::Config{"movie.mp4", true, false, isIpad});
    channel1_ = std::make_unique<MovieChannel>(owner, MovieChannel::Config{"movie2.mp4", true, false, isIpad});
    channel2_ = std::make_unique<MovieChannel>(owner, MovieChannel::Config{"movie3.mp4", true, false, isIpad});
    // The exit and close buttons stay over every clip and curtain; only the black screen covers them.
    channel_->setAfterPlace([this] {
        // With the sleep timer on, the bunny and left curtain are not raised again after a main
        // clip is placed. The raises below run in both entries, and the last one called ends on
        // top.
        if (!sleepTimerOn_) {
            raise(easterBunnyImgView_);
            raise(layout_.curtainLeftForiPhoneX());
        }
        raise(exitBtn_);
        raise(xBtn_);
        raise(blackScreen_);
    });
    auto raiseOverSideClip = [this] {
        raise(layout_.curtainLeftForiPhoneX());
        raise(layout_.curtainRightForiPhoneX());
        raise(exitBtn_);
        raise(xBtn_);
        raise(blackScreen_);
    };
    channel1_->setAfterPlace([this, raiseOverSideClip] {
        // Only the first placement on the second channel puts an existing bunny clip back above
        // the new stars or Zzz clip. The flag is set even if there is no bunny clip yet.
        if (!channel1Made_) {
            channel1Made_ = true;
            if (channel2_->controller()) raise(channel2_->controller()->view());
        }
        raiseOverSideClip();
    });
    channel2_->setAfterPlace(raiseOverSideClip);

    // Exactly one of the two buttons is visible, which lets them share a frame further down.
    exitBtn_->setHidden(sleepTimerOn_);
    xBtn_->setHidden(!sleepTimerOn_);

    const platform::Size exitSize = kExitSize.pick(layout_.deviceClass());
    easterBunnyImgView_ = platform::ImageView::create(rectangle(Rectangle::Bunny));
    if (layout_.isSixPlus()) easterBunnyImgView_->setImage(BundleResources::imageNamed("bedtime_RABBIT_wake_2208"));
    if (!isIpad) backgroundImgView_->setImage(BundleResources::imageNamed("Bedtime_BG_1136"));

    sleepingCatImgView_ = platform::ImageView::create(rectangle(Rectangle::Kitten));
    sleepingCatImgView_->setImage(BundleResources::imageNamed(isIpad ? "bedtime_OUT" : "bedtime_OUT_COMP_1136_iphone"));
    sleepingCatImgView_->setHidden(true);
    // Placed directly above the background, so the still stays beneath the yawn image, the buttons
    // and the black screen.
    sceneView->insertSubviewAboveSubview(sleepingCatImgView_, backgroundImgView_);
    if (isIpad) {
        backgroundImgView_->setImage(BundleResources::imageNamed(kBackgroundIpad));
        backgroundImgView_->setContentMode(platform::ContentMode::ScaleAspectFill);
    }
    sceneView->addSubview(easterBunnyImgView_);

    if (sleepTimerOn_) {
        yawnImgView_->setImage(BundleResources::imageNamed(isIpad ? "yawn_sleepTimer_2048" : "yawn_sleepTimer_1920"));
        yawnImgView_->setHidden(false);
        changePlayerItem(layout_.formatMedia("yawn_sleepTimer_COMP"), sceneView->frame());
        // The 70 s run from here, so the yawn and the climb into bed are part of them.
        later(kFinishDelay, "finishBedTime", &BedtimeViewController::finishBedTime);
        later(kYawnStillDelay, "hideYawnImgView", &BedtimeViewController::hideYawnImgView);
        // State 3 makes the end of the yawn schedule playVideo. The lamp entry schedules it
        // directly and keeps the initial state 0.
        kittenState_ = 3;
    } else {
        later(kPlayVideoDelay, "playVideo", &BedtimeViewController::playVideo);
    }

    const double h = layout_.nativeHeight();
    // The wider margin is chosen by native height or by a width of 896 points. With the normal
    // margin, a view 1024 wide and a button 96.5 wide give x = 1024 - 20 - 96.5 = 907.5.
    const double trailing = (h == 2436 || h == 2532 || layout_.boundsWidth() == 896) ? kNotchedTrailing : kTrailing;
    exitBtn_->setFrame({bounds.size.width - trailing - exitSize.width, kButtonTop, exitSize.width, exitSize.height});
    xBtn_->setFrame(exitBtn_->frame());
    layout_.addLeftCurtainIphoneX(sceneView);
    layout_.addRightCurtainIphoneX(sceneView);
    // The curtains were just added on top, so the buttons have to be raised after them to stay
    // visible and tappable.
    sceneView->bringSubviewToFront(exitBtn_);
    sceneView->bringSubviewToFront(xBtn_);
}

void BedtimeViewController::viewWillAppear(bool) { sleepingCatImgView_->setHidden(true); }

void BedtimeViewController::viewDidAppear(bool) { setNeedsUpdateOfHomeIndicatorAutoHidden(); }

void BedtimeViewController::viewDidDisappear(bool) { endVisit(); }

// Both entries reach this in state 0 unless exit was pressed first. The night music starts here,
// not at loading, so in the sleep-timer entry it follows the yawn; its end can then start the
// fade.
void BedtimeViewController::playVideo() {
    SoundManager::sharedManager().playMusic(kNightMusic, false, true);
    changePlayerItem(layout_.formatMedia("bedtime_IN_COMP"), rectangle(Rectangle::Kitten));
    later(kStillDelay, "didFinishAnimatingImageView", &BedtimeViewController::didFinishAnimatingImageView);
}

void BedtimeViewController::didFinishAnimatingImageView() {
    sleepingCatImgView_->setHidden(false);
    platform::log("not hidden");
}

void BedtimeViewController::hideYawnImgView() { yawnImgView_->setHidden(true); }

// Ends the lock that playOnSideChannel set and swaps in the sleeping picture. handleTouch has
// already set bunnyAsleep_; setting it again covers a bunny clip requested directly through
// changePlayerItem2.
void BedtimeViewController::changebunny() {
    bunnyAsleep_ = true;
    bunnyIsPlaying_ = false;
    easterBunnyImgView_->setImage(BundleResources::imageNamed(kBunnyAsleep.pick(layout_.deviceClass())));
}

void BedtimeViewController::changePlayerItem(const std::string& name, const Rect& frame) {
    channel_->play(name, frame);
}

void BedtimeViewController::changePlayerItem1(const std::string& name, const Rect& frame) {
    playOnSideChannel(*channel1_, name, frame);
}

void BedtimeViewController::changePlayerItem2(const std::string& name, const Rect& frame) {
    playOnSideChannel(*channel2_, name, frame);
}

// A bunny clip is recognised by RABBIT in its name, so the formatted name must keep that word.
// After a bunny request at 0 s, one at 0.4 s is dropped and one at 1.2 s is played, once
// changebunny has run.
void BedtimeViewController::playOnSideChannel(MovieChannel& channel, const std::string& name, const Rect& frame) {
    if (bunnyIsPlaying_) return;
    if (name.find("RABBIT") != std::string::npos) {
        bunnyIsPlaying_ = true;
        later(kBunnyDelay, "changebunny", &BedtimeViewController::changebunny);
    }
    channel.play(name, frame);
}

// Moves the main clip on after any clip's end. Without a main player there is nothing to advance,
// so the notification is ignored.
void BedtimeViewController::itemDidFinishPlaying() {
    auto controller = channel_->controller();
    auto player = controller ? controller->player() : nullptr;
    if (!player) return;
    platform::log("finish bedtime");
    // The position of the main player is checked because the notification may belong to a side
    // clip.
    const bool ended = ClipPlayer::cannotPlay(player) || float(player->duration() - player->currentTime()) == 0.0f;
    switch (kittenState_) {
        case 0:
            // A stars clip that ends while the kitten is still climbing must not cut the climb
            // short.
            if (!ended) return;
            [[fallthrough]];
        case 1:
            // Coming from state 0 this records that the kitten is now asleep; in state 1 it
            // changes nothing and the sleep clip simply starts over.
            kittenState_ = 1;
            changePlayerItem(layout_.formatMedia("bedtime_SLEEP_COMP"), rectangle(Rectangle::Kitten));
            return;
        case 2: {
            // In state 2 a side clip's end must not close the screen before the kitten has got up.
            if (!ended) return;
            std::weak_ptr<BedtimeViewController> weak =
                std::static_pointer_cast<BedtimeViewController>(shared_from_this());
            // Sound and main clip are released in the completion, so the clip's view stays in
            // place while the screen animates away. The weak pointer allows for the controller
            // being gone by then.
            dismissViewControllerAnimated(true, [weak] {
                auto self = weak.lock();
                if (!self) return;
                self->sounds_.stopAndDrop();
                self->channel_->tearDown();
                self->tokens_.clear();
            });
            return;
        }
        case 3:
            // Set back to 0 so that the end of the coming into-bed clip leads to the sleep loop
            // instead of scheduling playVideo again.
            kittenState_ = 0;
            later(kPlayVideoDelay, "playVideo", &BedtimeViewController::playVideo);
            return;
        default: return;
    }
}

// Every Sound posts this notification, effects included, so the name is compared. In the lamp
// entry the end of the music changes nothing.
void BedtimeViewController::audioPlayerDidFinish(const platform::Notification& note) {
    auto sound = std::static_pointer_cast<Sound>(note.object);
    if (!sound || sound->name() != kNightMusic || !sleepTimerOn_) return;
    fadeToBlack(true);
}

void BedtimeViewController::finishBedTime() { fadeToBlack(false); }

// Shared end of the sleep-timer entry, reached at 70 s or when the music ends. Starting at 70 s,
// the screen is fully black at 75 s and blackBackground runs at 80 s.
void BedtimeViewController::fadeToBlack(bool byMusicEnd) {
    view()->bringSubviewToFront(blackScreen_);
    blackScreen_->setAlpha(0);
    sounds_.stopAndDrop();
    channel_->tearDown();
    if (byMusicEnd) easterBunnyImgView_->setHidden(false);
    // With the observers dropped, a late end of a clip or of the music cannot start another clip
    // or a second fade.
    tokens_.clear();
    std::weak_ptr<BedtimeViewController> weak = std::static_pointer_cast<BedtimeViewController>(shared_from_this());
    platform::View::animate(
        kFadeDuration, 0, platform::AnimationOptionAllowUserInteraction, [this] { blackScreen_->setAlpha(1); },
        [weak](bool) {
            // The second wait starts only when the animation reports its completion, and goes
            // through later() so that a visit ended meanwhile suppresses it.
            if (auto self = weak.lock())
                self->later(kBlackDelay, "blackBackground", &BedtimeViewController::blackBackground);
        });
}

// The recognizer is attached only at this point, so a tap during the fade does not leave through
// the black screen.
void BedtimeViewController::blackBackground() {
    saveNoSleepMinutes();
    auto tap = platform::TapGestureRecognizer::create();
    tap->addTarget(std::static_pointer_cast<BedtimeViewController>(shared_from_this()),
                   &BedtimeViewController::HandleSingleTapGesture);
    blackScreen_->addGestureRecognizer(tap);
    blackScreen_->setUserInteractionEnabled(true);
}

void BedtimeViewController::HandleSingleTapGesture(platform::TapGestureRecognizer&) { xBtnPressed(); }

void BedtimeViewController::xBtnPressed() {
    // The visit ends here: the late steps of a sleep-timer bedtime must not clear minutes saved after it.
    endVisit();
    // Both ways out, the close button and the tap on the black screen, pass here, so leaving
    // before blackBackground has run still clears the minutes.
    saveNoSleepMinutes();
    if (auto delegate = AppDelegate::shared()) delegate->backToHallway();
}

void BedtimeViewController::exitBtnPressed(platform::Button&) {
    if (kittenState_ == 2) return;
    // The state changes before the clip starts, so the next end of the main clip is read as the
    // signal to dismiss. A second press returns above and cannot restart the clip.
    kittenState_ = 2;
    changePlayerItem(layout_.formatMedia("bedtime_OUT_COMP"), rectangle(Rectangle::Kitten));
}

void BedtimeViewController::touchesBegan(const platform::TouchSet& touches, const platform::Event&) {
    // Only the first touch of the set counts, measured in the scene view's coordinates.
    if (touches.empty()) return;
    handleTouch(touches.front()->locationInView(view()));
}

// The clip is placed first and the raises follow, keeping the bunny and left curtain above it. The
// sound is requested even when the side channel drops the clip.
void BedtimeViewController::playEffectZone(const char* clip, Rectangle where, const char* sound) {
    changePlayerItem1(layout_.formatMedia(clip), rectangle(where));
    raise(easterBunnyImgView_);
    raise(layout_.curtainLeftForiPhoneX());
    sounds_.playSound(sound);
    raise(blackScreen_);
}

// Turns a touch into a zone word: work out the map's size, build the map if needed, shift the
// point into the playfield, then look it up.
void BedtimeViewController::handleTouch(platform::Point location) {
    // The map's size and the unseen playfield: notched and wide iPhones use a fixed map under a playfield as
    // large as the scene view; the others a map as large as their playfield.
    const std::vector<PlayfieldStep> ladder{
        {[](const platform::DeviceProfile& d) {
             return d.nativeBounds.height == 2436 || d.nativeBounds.height == 2532;
         },
         PlayfieldRung::Notched667},
        {[](const platform::DeviceProfile& d) { return d.bounds.width == 896 || d.bounds.width == 926; },
         PlayfieldRung::Wide736},
        {[](const platform::DeviceProfile& d) {
             return contains({2796, 2622, 2868}, d.nativeBounds.height);
         },
         PlayfieldRung::Zoomed},
        {{}, PlayfieldRung::Generic},
    };
    const Rect sceneFrame = view()->frame();
    Rect map = layout_.playfieldFrame(ladder, sceneFrame.origin.y);
    // Fractions are cut so the map is built and read at the same whole size; 375.6 becomes 375.
    map.size = {std::trunc(map.size.width), std::trunc(map.size.height)};
    if (!zones_.hasMap()) {
        const auto& device = layout_.device();
        const bool fullPlayfield = layout_.isIpad() || device.nativeBounds.height == 2436 ||
                                   device.nativeBounds.height == 2532 || contains({896, 926}, device.bounds.width);
        // On these devices the playfield is the whole scene view even though the map may be
        // smaller; elsewhere the two have the same size.
        viewForIphonex_ = platform::View::create(fullPlayfield ? sceneFrame : map);
        // If the map cannot be built, this touch is dropped.
        if (!zones_.build(layout_, map.size)) return;
    }
    platform::Point p = location;
    const auto& device = layout_.device();
    // Wide phones are matched by points, native height over native scale: 2778 / 3 = 926.
    if (!layout_.isIpad() && (contains({2436, 2532, 2556, 2622, 2796, 2868}, device.nativeBounds.height) ||
                              contains({896, 926}, device.nativeBounds.height / device.nativeScale))) {
        if (!viewForIphonex_) return;
        const Rect playfield = viewForIphonex_->frame();
        // With a playfield starting at x = 72 and 667 wide, a touch at 400 becomes 328, while one
        // at 60 becomes -12 and is ignored. Only x is checked here.
        p = {location.x - playfield.origin.x, location.y - playfield.origin.y};
        if (p.x < 0 || p.x > playfield.size.width) return;
    }
    const auto word = zones_.lookup(p, layout_, map.size);
    if (!word) return;
    // The full 32-bit word has to match, so a colour that is not one of the four zones does
    // nothing.
    switch (*word) {
        case kZoneStars: playEffectZone("bedtime_STARS_COMP", Rectangle::Stars, "StarTwinkle_sfx.mp3"); return;
        case kZoneZzz: playEffectZone("bedtime_TumblZzz_COMP", Rectangle::Zzz, "snoringZzz_sfx.mp3"); return;
        case kZoneKitten: sounds_.playSound("Kitten_purring_loop.mp3"); return;
        case kZoneBunny:
            if (bunnyAsleep_) return;
            // Set before the clip starts, so a second tap during the clip is ignored. It is not
            // reset here: the bunny falls asleep once per screen.
            bunnyAsleep_ = true;
            changePlayerItem2(layout_.formatMedia("bedtime_RABBIT"), rectangle(Rectangle::Bunny));
            return;
        default: return;
    }
}
