/*
 * Lets the player drag fish from a bowl to the kitten's mouth while the kitten's eyes follow the
 * finger. Touches move the fish and read a zone map, which sets state_ and the look angle; the
 * frame loop's tick then turns these into an eye frame drawn over the looping idle clip. A fish
 * released in the mouth zone flies to the mouth, and its arrival lowers the saved fish count and
 * stamps redTimeStart_, which makes a later tick start the chewing or licking clip. isEating_
 * blocks new zone states until that clip ends. Eye frames are loaded at each appearance and given
 * up at each disappearance.
 */
#include "app/scenes/feeding/FeedingViewController.h"

#include <algorithm>
#include <cmath>

#include "app/shell/AppDelegate.h"
#include "app/shell/BundleResources.h"
#include "app/shell/LookAngle.h"
#include "app/video/ZoneMap.h"
#include "platform/foundation/Assert.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MediaClock.h"
#include "platform/foundation/Thread.h"
#include "platform/media/AudioPlayer.h"
#include "platform/media/Player.h"
#include "platform/media/PlayerViewController.h"
#include "platform/media/SampleBufferDisplayLayer.h"
#include "platform/ui/Button.h"
#include "platform/ui/Event.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/Touch.h"

using platform::Point;
using platform::Rect;
using platform::Size;

namespace {

constexpr const char* kFile = "FeedingViewController";
constexpr double kExitTop = 12;
constexpr double kBowlLeft = 70;
constexpr double kBowlBottom = 16;

// Notched 667 × 375, then 736 × 414 on 896- and 926-point screens, then the 6-Plus and the generic rungs.
std::vector<PlayfieldStep> playfieldLadder() {
    // The same ladder serves addPlayfield and playfieldFrame, so the exit button is placed against
    // the playfield that takes the taps. The rung without a test stands last as the fallback.
    return {
        {[](const platform::DeviceProfile& d) { return d.nativeBounds.height == 2436 || d.nativeBounds.height == 2532; },
         PlayfieldRung::Notched667},
        {[](const platform::DeviceProfile& d) { return d.bounds.width == 896 || d.bounds.width == 926; },
         PlayfieldRung::Wide736},
        {[](const platform::DeviceProfile& d) { return DeviceClasses::deviceClass(d) == DeviceClass::SixPlus; },
         PlayfieldRung::SixPlus1920},
        {{}, PlayfieldRung::Generic},
    };
}

}  // namespace

// The scene has to be owned by a shared_ptr, because viewDidLoad and the touch handlers call
// shared_from_this.
std::shared_ptr<FeedingViewController> FeedingViewController::create() {
    return std::shared_ptr<FeedingViewController>(new FeedingViewController());
}

// The loop's callback holds a plain this, so the loop is destroyed here, while the other members
// still exist.
FeedingViewController::~FeedingViewController() { loop_.reset(); }

// --- set-up ---

void FeedingViewController::viewDidLoad() {
    // The layout comes first because later steps ask it for the device class. The outlets and the
    // loop must both exist before placeForDeviceClass, which sets the frames of the pictures and
    // of the loop's layer.
    layout_ = SceneLayout::load();
    auto self = std::static_pointer_cast<FeedingViewController>(shared_from_this());
    std::weak_ptr<platform::ViewController> owner = self;
    handOff_ = std::make_unique<SleepHandOff>(
        owner, SleepHandOff::Config{SleepHandOff::topMostIs<FeedingViewController>(), [this] {
            // State 4 is set before the sound and the channel go, so a tick or a clip end that
            // still arrives finds it and does nothing.
            state_ = 4;
            sounds_.stopAndDrop();
            channel_->tearDown();
        }});
    handOff_->observeSleepingTime();

    auto delegate = AppDelegate::shared();
    const int64_t saved = delegate && delegate->gameInfo() ? delegate->gameInfo()->nrOfFishes() : 0;
    // The number of bites in one round: 3 saved fish give 3, and 6 or more give 5. It is fixed at
    // load, while the saved count keeps falling as fish are eaten.
    nrOfFishesToPresent_ = saved < 6 ? saved : 5;
    numberOfFishes_ = 0;
    makeOutlets();
    if (!centerLabel_) platform::assertionFailed(kFile, __LINE__, "viewDidLoad", "centerLabel");

    view()->setBackgroundColor(platform::Color::black());
    // Over the storyboard's pictures; the clips' player goes beneath it, the fish and the bowl above.
    loop_ = std::make_unique<FrameLoop>(owner, [this] { timerFired(); });
    loop_->attach(view(), layout_.isIpad());
    eyeRollOuterLoopFrames_.clear();
    eyeRollInnerLoopFrames_.clear();
    setbowlImg();
    placeForDeviceClass();
    view()->addSubview(kittenHeadImgView_);

    for (int i = 0; i < kFishCount; ++i) {
        // With 3 saved fish, the pictures at index 3 and 4 are hidden; from 5 upwards the whole
        // bowl is shown.
        fish_[i]->setHidden(saved >= 0 && saved < 5 && i >= saved);
        // fishOf recognises a fish by the touch's view, so the picture itself has to receive the
        // touch.
        fish_[i]->setUserInteractionEnabled(true);
    }
    layout_.addRightCurtainIphoneX(view());
    layout_.addLeftCurtainIphoneX(view());
    view()->bringSubviewToFront(kittenHeadImgView_);
    for (const auto& f : fish_) view()->bringSubviewToFront(f);
    view()->bringSubviewToFront(bowlImg_);
    centerLabel_->setHidden(true);

    channel_ = std::make_unique<MovieChannel>(owner, MovieChannel::Config{"movie.mp4", true, false, layout_.isIpad()});
    // The clip plays right above the headless background, under everything else.
    channel_->setAfterPlace([this] {
        if (auto controller = channel_->controller())
            view()->insertSubviewAboveSubview(controller->view(), backgroundWithoutHeadImgView_);
    });
    // The placing and end callbacks are in place before the first clip starts, so the idle clip
    // already goes through both.
    channel_->observeEnd([this] { itemDidFinishPlaying(); });
    changePlayerItem(formatMedia(kIdleClip), view()->frame());

    if (SoundEffectPlayer::musicOn()) {
        musicPlayer_ = platform::AudioPlayer::create(BundleResources::resourcePath() + "/" + kMusic);
        if (musicPlayer_) {
            musicPlayer_->setNumberOfLoops(-1);
            musicPlayer_->setVolume(0.7);
            musicPlayer_->play();
        }
    }

    auto tap = platform::TapGestureRecognizer::create();
    tap->addTarget(self, &FeedingViewController::handleSingleTapGesture);
    if (layout_.isIpad()) view()->addGestureRecognizer(tap);
    else layout_.addPlayfield(view(), playfieldLadder())->addGestureRecognizer(tap);

    // Recorded after placeForDeviceClass has run. presentNewFood brings refilled fish back to
    // these places.
    for (int i = 0; i < kFishCount; ++i) initialFrameFish_[i] = fish_[i]->frame();
    if (layout_.isIpad()) {
        backgroundImgView_->setContentMode(platform::ContentMode::ScaleAspectFill);
        backgroundWithoutHeadImgView_->setContentMode(platform::ContentMode::ScaleAspectFill);
    }
    for (const auto& f : fish_) view()->bringSubviewToFront(f);
    view()->bringSubviewToFront(exitBtn_);
}

void FeedingViewController::makeOutlets() {
    const Rect bounds = view()->bounds();
    const char* background = layout_.isIpad() ? "subGame_feeding_idle_COMP_iPad.jpg" : "subGame_feeding_idle_COMP_iPhones.jpg";
    backgroundImgView_ = platform::ImageView::create(bounds);
    backgroundImgView_->setImage(BundleResources::imageNamed(background));
    view()->addSubview(backgroundImgView_);
    backgroundWithoutHeadImgView_ = platform::ImageView::create(bounds);
    backgroundWithoutHeadImgView_->setImage(BundleResources::imageNamed(background));
    view()->addSubview(backgroundWithoutHeadImgView_);
    bowlImg_ = platform::ImageView::create(Rect{});
    view()->addSubview(bowlImg_);
    for (auto& f : fish_) {
        f = platform::ImageView::create(BundleResources::imageNamed("icon_feeding_fish"));
        f->setContentMode(platform::ContentMode::ScaleAspectFit);
        view()->addSubview(f);
    }
    exitBtn_ = platform::Button::create(platform::ButtonType::Custom);
    exitBtn_->setImage(BundleResources::imageNamed("Exit_Button"), platform::ControlStateNormal);
    std::weak_ptr<FeedingViewController> weak = std::static_pointer_cast<FeedingViewController>(shared_from_this());
    exitBtn_->addTarget([weak](platform::Control&) {
        if (auto self = weak.lock()) self->exitBtnPressed();
    }, platform::ControlEventTouchUpInside);
    view()->addSubview(exitBtn_);
    centerLabel_ = platform::Label::create({0, bounds.size.height / 2 - 20, bounds.size.width, 40});
    centerLabel_->setText("Loading");
    view()->addSubview(centerLabel_);
    // The head view gets no picture here. Its frame's centre is the point from which
    // touchOrMoveAction measures the look angle.
    kittenHeadImgView_ = platform::ImageView::create(Rect{});
}

// Sets the head, mouth, bowl, fish, eye layer and exit button from one table per device class.
// IpadPro uses fixed points and the other classes scale design coordinates by the layout's
// factors. kittenFoodCenterCoord_ is in root view coordinates, because the fish that fly there are
// subviews of the root view.
void FeedingViewController::placeForDeviceClass() {
    const auto& f = layout_.factors();
    const Rect bounds = view()->bounds();
    const double W = bounds.size.width, H = bounds.size.height;
    Rect head, layerFrame{0, 0, W, H};
    Size bowl, exit{48.25, 73};
    double bowlLeft = kBowlLeft;
    switch (layout_.deviceClass()) {
        case DeviceClass::IpadPro:
            head = {397.5, 69, 715, 685};
            kittenFoodCenterCoord_ = {736.5, 606};
            bowl = {250, 201.5};
            exit = {129, 196};
            break;
        case DeviceClass::Ipad:
            head = {298 * f.scaleForIphone, (51 - f.ipad11Y) * f.scaleForIphoneHeight, 536.5 * f.scaleForIphone,
                    514 * f.scaleForIphoneHeight};
            kittenFoodCenterCoord_ = {545 * f.scaleForIphone, (457.5 - f.ipad11Y) * f.scaleForIphoneHeight};
            bowl = {187.5, 151};
            exit = {96.5, 146};
            break;
        case DeviceClass::SixPlus: {
            const double x = f.iphoneXWidth1920 * f.scaleForIphone1920;
            head = {(559 + f.iphoneXWidth1920) * f.scaleForIphone1920, 0, 1005 * f.scaleForIphone1920,
                    830 * f.scaleForIphoneHeight1920};
            kittenFoodCenterCoord_ = {(1020 + f.iphoneXWidth1920) * f.scaleForIphone1920, 640 * f.scaleForIphoneHeight1920};
            bowl = {216 * f.scaleForIphone, 174 * f.scaleForIphone};
            layerFrame = {x, 0, W - 2 * x, H};
            break;
        }
        case DeviceClass::Iphone: {
            const double x = f.iphoneXWidth * f.scaleForIphone;
            head = {(331 + f.iphoneXWidth) * f.scaleForIphone, 0, 594 * f.scaleForIphone, 491 * f.scaleForIphoneHeight};
            kittenFoodCenterCoord_ = {(605 + f.iphoneXWidth) * f.scaleForIphone, 382 * f.scaleForIphoneHeight};
            bowl = {128 * f.scaleForIphone, 103 * f.scaleForIphone};
            bowlLeft += x;
            // The eye layer is narrowed by the same side margin x that shifts the head, so x is
            // lost on both sides and the width becomes W - 2x.
            layerFrame = {x, 0, W - 2 * x, H};
            break;
        }
    }
    kittenHeadImgView_->setFrame(head);
    loop_->sampleBufferLayer()->setFrame(layerFrame);
    const Rect bowlFrame{bowlLeft, H - kBowlBottom - bowl.height, bowl.width, bowl.height};
    bowlImg_->setFrame(bowlFrame);
    // The fish lie in the bowl, three at the back, two in front, none over another's middle.
    const Size fishSize{bowl.width * 0.34, bowl.height * 0.3};
    for (int i = 0; i < kFishCount; ++i) {
        const bool back = i < 3;
        const double x = bowlFrame.origin.x + bowl.width * (back ? 0.0 + 0.33 * i : 0.17 + 0.33 * (i - 3));
        const double y = bowlFrame.origin.y + (back ? -fishSize.height * 0.5 : bowl.height * 0.25);
        fish_[i]->setFrame({x, y, fishSize.width, fishSize.height});
    }
    // Inside the playfield on iPhones, clear of the curtains; 30 from its edge on the two fixed rows.
    const Rect field = layout_.isIpad() ? bounds : layout_.playfieldFrame(playfieldLadder());
    const double h = layout_.nativeHeight();
    const double trailing = (!layout_.isIpad() && (h == 2436 || h == 2532 || W == 896 || W == 926)) ? 30 : 20;
    // Placed by its right edge: with the field ending at 700, a margin of 30 and a width of 48.25,
    // the button starts at 621.75.
    exitBtn_->setFrame({field.maxX() - trailing - exit.width, kExitTop, exit.width, exit.height});
}

// Pairs with viewWillDisappear, which empties the frame lists. The loop may start before the
// frames arrive, as a tick that finds an empty list shows no eye frame.
void FeedingViewController::viewWillAppear(bool) {
    loadMediaOnBackgroundThread();
    loop_->start();
}

void FeedingViewController::viewDidAppear(bool) { setNeedsUpdateOfHomeIndicatorAutoHidden(); }

void FeedingViewController::viewWillDisappear(bool) {
    // The loop stops before unloadVideos empties the lists that its ticks read.
    loop_->stop();
    sounds_.stopAndDrop();
    if (musicPlayer_) musicPlayer_->stop();
    musicPlayer_.reset();
    unloadVideos();
}

void FeedingViewController::exitBtnPressed() { dismissViewControllerAnimated(false); }

// Touch locations and the zone map's size must both come from this one view, or a touch would be
// looked up at the wrong place on the map.
std::shared_ptr<platform::View> FeedingViewController::tapView() {
    return layout_.viewForIphonex() ? layout_.viewForIphonex() : view();
}

void FeedingViewController::changePlayerItem(const std::string& name, const Rect& frame) { channel_->play(name, frame); }

// --- the eye-roll clips ---

void FeedingViewController::loadMediaOnBackgroundThread() {
    struct Lists {
        std::vector<FramePair> outer, inner;
        ClipHolds holds;
    };
    auto delegate = AppDelegate::shared();
    loop_->reload<FeedingViewController, Lists>(
        platform::DispatchQueue::global(),
        [delegate] {
            if (platform::isMainThread())
                platform::assertionFailed(kFile, __LINE__, "loadMediaOnBackgroundThread",
                                          "must be invoked on background thread");
            Lists lists;
            auto wrap = [&lists](const std::shared_ptr<DecodedVideoFrames>& clip) {
                // A clip that cannot be held gives an empty list, and the tick then leaves the eye
                // layer without a new frame for that zone.
                if (!lists.holds.take(clip)) return std::vector<FramePair>();
                auto pairs = clip->wrapFrame0Pairs();
                // Reversed here so that eyeIndex can be used directly: a low index, from a
                // negative angle, picks a pair from late in the clip.
                std::reverse(pairs.begin(), pairs.end());
                return pairs;
            };
            if (!delegate) return lists;
            lists.inner = wrap(delegate->eyeRollInnerLoopFramesFeeding());
            lists.outer = wrap(delegate->eyeRollOuterLoopFramesFeeding());
            return lists;
        },
        [](FeedingViewController& scene, Lists lists) {
            scene.eyeRollOuterLoopFrames_ = std::move(lists.outer);
            scene.eyeRollInnerLoopFrames_ = std::move(lists.inner);
            scene.clipHolds_ = std::move(lists.holds);
        });
}

void FeedingViewController::unloadVideos() {
    // The lists are emptied before the holds are let go, so they no longer refer to frames of a
    // released clip.
    eyeRollOuterLoopFrames_.clear();
    eyeRollInnerLoopFrames_.clear();
    clipHolds_.letGo();
}

// Maps -180 to 180 degrees onto 1 to 59, with 30 for angle 0. An angle of 90 gives trunc(14.5) +
// 30 = 44, and -90 gives 30 - 14 = 16. Larger angles can leave the list, so the tick checks the
// range before it reads a frame.
int FeedingViewController::eyeIndex(int lookAtAngle) {
    const float a = static_cast<float>(lookAtAngle);
    if (a >= 0) return static_cast<int>(std::trunc(a / 180.0f * 29.0f)) + 30;
    return 30 - static_cast<int>(std::trunc(a / -180.0f * 29.0f));
}

float FeedingViewController::getAngle(Point a, Point b) { return lookAngle(a, b); }

// --- the tick ---

void FeedingViewController::timerFired() {
    // Bedtime has taken over; a tick that still comes does nothing.
    if (state_ == 4) return;
    const double now = platform::MediaClock::now();
    // A start time of 0 means that no fish has arrived, so elapsed stays 0 and state 3 alone does
    // not cause a bite.
    const double elapsed = redTimeStart_ == 0 ? 0 : now - redTimeStart_;
    const auto& layer = loop_->sampleBufferLayer();
    switch (state_) {
        case 0:
        case 5: loop_->showNothing(); break;
        case 1:
        case 2:
        case 3: layer->setHidden(false); break;
        default: platform::assertionFailed(kFile, __LINE__, "timerFired", "0");
    }
    if (state_ >= 1 && state_ <= 3) {
        // The green zone (1) uses the outer eye roll, the blue and mouth zones (2 and 3) the inner
        // one.
        const auto& frames = state_ == 1 ? eyeRollOuterLoopFrames_ : eyeRollInnerLoopFrames_;
        const int index = eyeIndex(lookAtAngle_);
        // Out of range: nothing is enqueued and the last eye frame stays.
        if (index >= 0 && static_cast<size_t>(index) < frames.size() && loop_->show(frames, index))
            lastEyeFrame_ = frames[index][0];
        layer->setNeedsDisplay();
    } else {
        lastEyeFrame_.reset();
    }
    if (state_ != 5 && lookAtCountdown_ == 1) {
        state_ = 0;
        lookAtCountdown_ = 0;
    } else if (lookAtCountdown_ >= 2) {
        --lookAtCountdown_;
    }
    if (state_ == 3 && elapsed > 0) bite();
    // bite has just set state 5, so this runs in the same tick and returns to 0. The bite count
    // restarts after a full round: with 3 fish to present it goes 1, 2, 3 and back to 0.
    if (state_ == 5) {
        if (numberOfFishes_ == nrOfFishesToPresent_) numberOfFishes_ = 0;
        state_ = 0;
    }
}

// Clearing redTimeStart_ keeps one arrival from causing a second bite. The lick replaces the chew
// on the fifth bite of a round, so a round of 3 fish has chews alone.
void FeedingViewController::bite() {
    isEating_ = true;
    ++numberOfFishes_;
    redTimeStart_ = 0;
    state_ = 5;
    const bool lick = numberOfFishes_ == 5;
    sounds_.playSound(lick ? kLickSound : kChewSound);
    changePlayerItem(formatMedia(lick ? kLickClip : kChewClip), view()->frame());
}

// In 1 to 3 the same clip is rewound, so the picture under the eye frames carries on. Otherwise,
// except at bedtime, the idle clip follows. In state 0 the end of a chew or lick also clears
// isEating_, which lets touches set a zone state again.
void FeedingViewController::itemDidFinishPlaying() {
    const auto& player = channel_->player();
    if (!player) return;
    switch (state_) {
        case 1:
        case 2:
        case 3:
            player->seek(0);
            player->play();
            return;
        case 4: return;
        case 0:
            // The times are compared as floats, so a tiny difference between two doubles does not
            // hide that the clip has reached its end. A clip that cannot play also ends the
            // eating, or the kitten would stay busy.
            if (ClipPlayer::cannotPlay(player) ||
                static_cast<float>(player->duration()) == static_cast<float>(player->currentTime()))
                isEating_ = false;
            break;
        default: break;
    }
    changePlayerItem(formatMedia(kIdleClip), view()->frame());
}

// --- touches ---

int FeedingViewController::fishOf(const platform::Touch& touch) const {
    auto v = touch.view();
    for (int i = 0; i < kFishCount; ++i)
        if (v && v == fish_[i]) return i;
    return -1;
}

// Remembers the fish's centre, not the finger's position, so a fish let go outside the mouth
// returns exactly to where it lay.
void FeedingViewController::touchesBegan(const platform::TouchSet& touches, const platform::Event&) {
    for (const auto& touch : touches)
        if (const int i = fishOf(*touch); i >= 0) firstTouchPoint_ = fish_[i]->center();
}

void FeedingViewController::touchesMoved(const platform::TouchSet& touches, const platform::Event&) {
    for (const auto& touch : touches) {
        const int i = fishOf(*touch);
        if (i < 0) continue;
        // The fish is a subview of the root view, so its centre is taken in those coordinates,
        // while the zone lookup uses the playfield's.
        fish_[i]->setCenter(touch->locationInView(view()));
        view()->setNeedsLayout();
        if (state_ != 5) touchOrMoveAction(*touch);
    }
}

// Turns the finger's place into a state and an angle for the next tick. Outside the map it returns
// early and the last angle stays; on an unmatched colour the state stays but the angle is still
// updated. While isEating_ is set the state does not change.
void FeedingViewController::touchOrMoveAction(const platform::Touch& touch) {
    if (isIgnoreState()) return;
    auto field = tapView();
    const Size mapSize = field->bounds().size;
    // The map has the playfield's size: read it there; the head is placed in the root view.
    const auto word = zones_.lookup(touch.locationInView(field), layout_, mapSize);
    const float angle = getAngle(touch.locationInView(view()), kittenHeadImgView_->center());
    if (!word) return;
    if (ZoneMap::isRedFull(*word)) {
        if (state_ != 5 && !isEating_) state_ = 3;
    } else if (ZoneMap::isBlueFull(*word)) {
        if (!isEating_) {
            state_ = 2;
            // Moving into the blue zone, like the green one below, clears the start time, so the
            // tick has no arrival to act on.
            redTimeStart_ = 0;
        }
    } else if ((*word & 0x0000FF00u) == 0x0000FF00u) {
        if (!isEating_) {
            state_ = 1;
            redTimeStart_ = 0;
        }
    } else {
        platform::log("UNMATCHED region : RGB 0x%06X", unsigned(*word));
    }
    lookAtAngle_ = static_cast<int>(std::trunc(angle));
}

void FeedingViewController::touchesEnded(const platform::TouchSet& touches, const platform::Event& event) {
    // State 3 means the finger was last over the mouth of a kitten that was not eating. During a
    // chew the mouth zone does not set it, so a fish released there goes back to the bowl.
    if (state_ != 3) {
        letGoOutsideTheMouth(touches);
        return;
    }
    for (const auto& touch : touches) {
        const int i = fishOf(*touch);
        if (i < 0) continue;
        std::weak_ptr<FeedingViewController> weak = std::static_pointer_cast<FeedingViewController>(shared_from_this());
        auto fish = fish_[i];
        const Point mouth = kittenFoodCenterCoord_;
        platform::View::animate(kFlyDuration, 0, platform::AnimationOptionAllowUserInteraction,
                                [fish, mouth] { fish->setCenter(mouth); },
                                [weak, i](bool) {
                                    if (auto self = weak.lock()) self->fishArrived(i);
                                });
    }
    (void)event;
}

void FeedingViewController::touchesCancelled(const platform::TouchSet& touches, const platform::Event&) {
    letGoOutsideTheMouth(touches);
}

// A countdown of 1 makes the next tick return to state 0, which takes the eye frame away. The idle
// clip is restarted only when the kitten is not eating, so a chew in progress is not cut off.
void FeedingViewController::letGoOutsideTheMouth(const platform::TouchSet& touches) {
    redTimeStart_ = 0;
    lookAtCountdown_ = 1;
    for (const auto& touch : touches) {
        const int i = fishOf(*touch);
        if (i < 0) continue;
        fish_[i]->setCenter(firstTouchPoint_);
        if (!isEating_) changePlayerItem(formatMedia(kIdleClip), view()->frame());
    }
}

// The fish is hidden before it jumps back to the bowl's centre, so the jump is not seen, and a
// later refill makes it rise from there. The saved count drops before setbowlImg and
// presentNewFood run, because both read it.
void FeedingViewController::fishArrived(int i) {
    fish_[i]->setHidden(true);
    fish_[i]->setCenter(bowlImg_->center());
    redTimeStart_ = platform::MediaClock::now();
    if (auto delegate = AppDelegate::shared(); delegate && delegate->gameInfo()) {
        auto& info = *delegate->gameInfo();
        info.setNrOfFishes(info.nrOfFishes() - 1);
        info.save();
    }
    setbowlImg();
    presentNewFood();
}

void FeedingViewController::presentNewFood() {
    // Refills only when the last visible fish has been eaten. With 7 saved at the start, the round
    // of five leaves 2, so two fish appear.
    for (const auto& f : fish_)
        if (!f->isHidden()) return;
    auto delegate = AppDelegate::shared();
    const int64_t n = delegate && delegate->gameInfo() ? delegate->gameInfo()->nrOfFishes() : 0;
    const int64_t shown = std::clamp<int64_t>(n, 0, kFishCount);
    for (int i = 0; i < shown; ++i) {
        fish_[i]->setHidden(false);
        fish_[i]->setAlpha(0);
    }
    auto fish = fish_;
    auto frames = initialFrameFish_;
    // The arrays are copied into the animation, so it does not need the scene. It runs over all
    // five fish; those beyond the saved count also move home but stay hidden.
    platform::View::animate(kRefillDuration, 0, platform::AnimationOptionAllowUserInteraction, [fish, frames] {
        for (int i = 0; i < kFishCount; ++i) {
            fish[i]->setAlpha(1);
            fish[i]->setCenter(frames[i].center());
        }
    });
}

// The number in the name is the lowest count of its range: 8 fish on an iPhone give
// "icon_feeding_bowl_6_iPhone". A count outside the listed ranges, such as 31 or more, keeps the
// 31 picture.
std::string FeedingViewController::bowlImageName(int64_t n, bool isIpad) {
    const char* name = "icon_feeding_bowl_31";
    if (n == 0) name = "icon_feeding_bowl_0";
    else if (n >= 1 && n <= 5) name = "icon_feeding_bowl_1";
    else if (n >= 6 && n <= 10) name = "icon_feeding_bowl_6";
    else if (n >= 11 && n <= 20) name = "icon_feeding_bowl_11";
    else if (n >= 21 && n <= 30) name = "icon_feeding_bowl_21";
    return std::string(name) + (isIpad ? "" : "_iPhone");
}

void FeedingViewController::setbowlImg() {
    auto delegate = AppDelegate::shared();
    const int64_t n = delegate && delegate->gameInfo() ? delegate->gameInfo()->nrOfFishes() : 0;
    bowlName_ = bowlImageName(n, layout_.isIpad());
    bowlImg_->setImage(BundleResources::imageNamed(bowlName_));
}

// A tap purrs in the mouth and blue zones. The green zone, an unmatched colour and a point without
// a word stay silent, and state_ is left as it is.
void FeedingViewController::handleSingleTapGesture(platform::TapGestureRecognizer& recognizer) {
    if (isIgnoreState()) return;
    auto field = tapView();
    const auto word = zones_.lookup(recognizer.locationInView(field), layout_, field->bounds().size);
    if (word && (ZoneMap::isRedFull(*word) || ZoneMap::isBlueFull(*word))) sounds_.playSound(kPurr);
}
