/*
 * Turns a tap into a toy clip, a game, a radio step or bedtime. The tap first has to pass guards
 * on kittenState_ and on the running clip's age; then the colour word under it picks a zone, and
 * the zone's action picks the branch. Actions write the new kittenState_, which the guards read on
 * the next tap. Clips go through the action channel, after which the overlays are usually raised
 * again, since a clip may cover them.
 */
#include <algorithm>

#include "app/scenes/bedroom/BedroomViewController.h"
#include "app/scenes/bedroom/BedroomZones.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/SceneRandom.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/media/Player.h"
#include "platform/media/PlayerViewController.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/View.h"

using A = BedroomZoneAction;

namespace {
// A tap 1.9 seconds into an action clip is ignored; from 2.0 seconds on it may interrupt the clip.
constexpr float kTapGuardSeconds = 2.0f;
}

std::shared_ptr<platform::View> BedroomViewController::tapView() {
    // Tap points and the bounds they are checked against must both come from this view, or zones
    // would shift by the playfield's offset.
    return layout_.viewForIphonex() ? layout_.viewForIphonex() : view();
}

void BedroomViewController::handleSingleTapGesture(platform::TapGestureRecognizer& recognizer) {
    handleTap(recognizer.locationInView(tapView()));
}

std::optional<uint32_t> BedroomViewController::zoneWordAt(platform::Point location) {
    const platform::Size field = tapView()->bounds().size;
    if (!zones_.build(layout_, field)) return std::nullopt;
    // Whole pixels are compared with the size: in a field 1024 wide, 1023.9 becomes 1023 and is
    // inside, while 1024 is outside.
    const platform::Point at{std::trunc(location.x), std::trunc(location.y)};
    // Off the view (so off the map) there is no pixel to read: no zone.
    if (at.x < 0 || at.y < 0 || at.x >= field.width || at.y >= field.height) return std::nullopt;
    return zones_.lookup(at, layout_, *tapView(), *backgroundImgView_);
}

void BedroomViewController::handleTap(platform::Point location) {
    if (kittenState_ == 6) return;
    // Even a tap ignored by the next line puts the glow hint off to the sixth tick from now. In
    // state 6 nothing is touched.
    danceTime_ = 5;
    if (kittenState_ == 4 || kittenState_ == 11 || kittenState_ == 13 || kittenState_ == 20) return;
    bool interrupted = false;
    if (kittenState_ != 0 && channel_->player()) {
        const auto& controller = channel_->controller();
        const auto shown = controller ? controller->player() : nullptr;
        if (shown && float(shown->currentTime()) < kTapGuardSeconds) return;
        // A clip that is still running is cut short together with its sound, and the idle clip
        // takes its place before the new zone is known. A stopped player is left alone.
        if (channel_->player()->rate() > 0) {
            sounds_.stopAndDrop();
            tearDownAction();
            playIdleVideo();
            interrupted = true;
        }
    }
    const auto word = zoneWordAt(location);
    if (!word && !zones_.hasMap()) return;
    // During the dance loop the radio's colour changes station without ending the dance. A tap
    // elsewhere stops a visible dance at once and then acts as usual. While canHitRadio_ is false,
    // both kinds of tap are dropped.
    if (kittenState_ == 12) {
        if (!canHitRadio_) return;
        if (word && *word == 0xFF00FFFF) {
            stepRadio(RadioStep::TapInDance);
            return;
        }
        if (danceVisible()) stopDanceNow();
        interrupted = true;
    }
    // A missing word here means a point off the view, since a missing map has already returned. It
    // is treated like a colour that belongs to no zone.
    const BedroomZone* zone = word ? bedroom::findZone(*word) : nullptr;
    if (!zone) {
        // The interrupted clip or dance is gone: the idle clip takes over whatever state it left.
        if (interrupted) kittenState_ = 0;
        playIdleVideo();
        return;
    }
    dispatch(*zone);
}

void BedroomViewController::markFound(int objectId) {
    // The flag is saved even without a delegate; only the edit of the hint list is skipped then.
    // Tapping a found toy again leaves the list as it is.
    bedroom::GameInfoFlags::setFound(objectId);
    auto delegate = AppDelegate::shared();
    if (!delegate || !delegate->gameInfo()) return;
    // Every copy: the bowl is listed twice.
    auto& ids = delegate->gameInfo()->glowOjects();
    ids.erase(std::remove(ids.begin(), ids.end(), objectId), ids.end());
}

void BedroomViewController::restack() {
    // Each call lifts its view over those before it, so the order from bottom to top is weather,
    // balloons, radio picture, curtains. Call this after changing the clip.
    view()->bringSubviewToFront(bedroomBackgroundImg_);
    for (const auto& balloon : balloonsArray_) view()->bringSubviewToFront(balloon);
    view()->bringSubviewToFront(radioAssetImgView_);
    raiseCurtains();
}

void BedroomViewController::fadeBackgroundOut() {
    auto overlay = bedroomBackgroundImg_;
    // Only alpha changes. The image stays, so isCloudy() and isRainy() still tell the weather
    // while a clip plays over the room.
    platform::View::transitionWithView(overlay, 3.0, platform::AnimationOptionTransitionCrossDissolve,
                                       [overlay] { overlay->setAlpha(0); });
}

void BedroomViewController::dispatch(const BedroomZone& zone) {
    switch (zone.action) {
        // These four mark their own object and write their own log line, so they leave before the
        // shared steps below.
        case A::Radio: radioZone(); return;
        case A::Doll: dollZone(); return;
        case A::BallRing: ballRingZone(); return;
        case A::Lamp: lampZone(); return;
        default: break;
    }
    // Id 0 stands for a zone with nothing to find.
    if (zone.objectId) markFound(zone.objectId);
    platform::log("%s", zone.log);
    const platform::Rect full = view()->frame();
    switch (zone.action) {
        case A::Toy:
            kittenState_ = zone.state;
            // A Toy zone must have a placement, as it is dereferenced without a test.
            changePlayerItem(formatMedia(zone.clip), bedroom::placeToy(layout_, *zone.placement, zone.design1920));
            playSound(zone.sound);
            if (zone.state == 21) platform::log("sample buffer is hidden: %d", int(!danceVisible()));
            restack();
            return;
        case A::FullView:
        case A::FadedFullView:
            kittenState_ = zone.state;
            if (zone.action == A::FadedFullView) fadeBackgroundOut();
            changePlayerItem(formatMedia(zone.clip), full);
            playSound(zone.sound);
            restack();
            return;
        case A::Skateboard:
            kittenState_ = zone.state;
            tearDownIdle();
            fadeBackgroundOut();
            // Clearing the list alone would drop our references but leave the balloons in the view
            // tree.
            for (const auto& balloon : balloonsArray_) balloon->removeFromSuperview();
            balloonsArray_.clear();
            changePlayerItem(formatMedia(zone.clip), full);
            playSound(zone.sound);
            restack();
            return;
        case A::CloseUp:
            sounds_.stopAndDrop();
            tearDownIdle();
            fadeBackgroundOut();
            changePlayerItem(formatMedia(zone.clip), full);
            kittenState_ = zone.state;
            // The clip's view goes on top of everything, curtains included, so there is no
            // restack() here. It is raised after the item change, when the controller for the new
            // clip is in place.
            if (auto c = channel_->controller(); c && c->view()) view()->bringSubviewToFront(c->view());
            return;
        case A::BedBounce: {
            auto delegate = AppDelegate::shared();
            // The object already counts as found, even if the scene is not ready to open.
            if (!delegate || !delegate->bedbounceMediaLoaded()) return;
            kittenState_ = zone.state;
            presentScene(zone.clip, true, [this] { kittenState_ = 0; });
            return;
        }
        case A::Scene:
            kittenState_ = zone.state;
            // State 5 drops the action clip once the game is on screen. State 20 is kept while its
            // game is open, so taps stay blocked, and viewWillAppear restarts the idle clip on
            // return. Other scenes go back to idle when their presentation completes.
            if (zone.state == 5) {
                presentScene(zone.clip, false, [this] {
                    kittenState_ = 0;
                    tearDownAction();
                });
            } else if (zone.state == 20) {
                presentScene(zone.clip, false, {});
                raiseCurtains();
            } else {
                presentScene(zone.clip, true, [this] { kittenState_ = 0; });
            }
            return;
        default: return;
    }
}

void BedroomViewController::presentScene(const char* identifier, bool animated, std::function<void()> completion) {
    auto storyboard = this->storyboard() ? this->storyboard() : platform::Storyboard::main();
    auto scene = storyboard->instantiateViewControllerWithIdentifier(identifier);
    if (!scene) {
        // Not reachable yet (the storyboard logged it): as if the game had closed at once.
        kittenState_ = 0;
        tearDownAction();
        closeupImgView_->setHidden(true);
        lastDrawImgView_->setHidden(false);
        playIdleVideo();
        return;
    }
    scene->setModalPresentationStyle(platform::ModalPresentationStyle::FullScreen);
    presentViewController(scene, animated, std::move(completion));
}

void BedroomViewController::radioZone() {
    if (!canHitRadio_) return;
    platform::log("radio");
    // The radio is shut before anything else happens and opens again two seconds later. The
    // delayed call holds a weak pointer, so it does not keep the room alive.
    canHitRadio_ = false;
    platform::log("can hit %d", 0);
    std::weak_ptr<BedroomViewController> weak = std::static_pointer_cast<BedroomViewController>(shared_from_this());
    platform::RunLoop::main().performAfter(2.0, this, "canHitRadioSet", [weak] {
        if (auto self = weak.lock()) self->canHitRadioSet();
    });
    markFound(20);
    // Until the media pass has run, a tap marks the radio as found but leaves the station alone.
    if (isMediaLoaded_) stepRadio(RadioStep::Tap);
    restack();
}

void BedroomViewController::dollZone() {
    platform::log("doll");
    markFound(12);
    kittenState_ = 14;
    // 0 plays the bad balloon full screen, 1 plays the doll's own clip, and any other number adds
    // an item for startDropping. Sounds use balloonSounds_, so handleTap does not cut them off
    // when it interrupts a clip.
    const int r = SceneRandom::randomNumberBetween(0, 9);
    if (r == 0) {
        changePlayerItem(formatMedia("subGame_balloon_FART"), view()->frame());
        playBalloonSound("dollBalloons_badBalloon_sfx.mp3");
    } else if (r == 1) {
        changePlayerItem(formatMedia("toyAnims_DOLL_COMP"), bedroom::placeToy(layout_, bedroom::kDollPlacement));
        playBalloonSound("toyAnims_DOLL_sfx.mp3");
    } else {
        auto item = platform::ImageView::create(view()->frame());
        view()->addSubview(item);
        startDropping(item, 6.0f);
        changePlayerItem(formatMedia("subGame_balloon_PNG"), bedroom::placeToy(layout_, bedroom::kDollPlacement));
        playBalloonSound("dollBalloons_regularBlow_sfx.mp3");
    }
    restack();
}

void BedroomViewController::ballRingZone() {
    platform::log("ball ring");
    markFound(7);
    kittenState_ = 7;
    fadeBackgroundOut();
    // One draw picks both sound and clip, so they agree.
    const bool hit = SceneRandom::randomNumberBetween(0, 1) == 0;
    playSound(hit ? "toyAnims_ballRing_HIT_sfx.mp3" : "toyAnims_ballRing_MISS_sfx.mp3");
    // A second tap can restart the ring after 2 seconds, before the 2.9 second buzz. Without this,
    // the old buzz would come early in the new clip.
    if (vibrateTimer_) vibrateTimer_->invalidate();
    vibrateTimer_ = platform::Timer::schedule(2.9, false, [] { SoundEffectPlayer::vibratePhone(); });
    changePlayerItem(formatMedia(hit ? "toyAnims_ballRing_HIT_COMP" : "toyAnims_ballRing_MISS_COMP"), view()->frame());
    restack();
}

void BedroomViewController::lampZone() {
    // The lamp does nothing while balloons are out.
    if (!balloonsArray_.empty()) return;
    platform::log("bedtime");
    markFound(17);
    // The state is idle before the scene opens, so no completion is needed to reset it.
    kittenState_ = 0;
    tearDownAction();
    presentScene("bedtimeView", true, {});
}
