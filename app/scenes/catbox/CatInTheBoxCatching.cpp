// Catching and counting: taps through the zone map, the column checks, catches, counting and the win cards.
#include "app/scenes/catbox/CatInTheBoxViewController.h"

#include <functional>
#include <vector>

#include "app/shell/AppDelegate.h"
#include "app/shell/BundleResources.h"
#include "app/shell/GameInfo.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Log.h"
#include "platform/layers/AnimationEngine.h"
#include "platform/layers/Layer.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Touch.h"
#include "platform/ui/View.h"

using platform::Point;
using platform::Rect;

namespace {

// Indexed by column, like kFlight and kBoxPoints below: 0 left, 1 middle, 2 right.
constexpr std::array<const char*, 3> kGrabSounds{"subGame_box_GrabLeft_sfx.mp3", "subGame_box_GrabMiddle_sfx.mp3",
                                                 "subGame_box_GrabRight_sfx.mp3"};
constexpr const char* kItemSound = "subGame_box_item_grab.mp3";
constexpr const char* kGoldSound = "subGame_box_GoldFish_SFX.mp3";
constexpr const char* kRainbowSound = "subGame_box_RainbowFish_SFX.mp3";
constexpr const char* kBalloonSound = "subGame_box_BalloonSplash_sfx.mp3";
constexpr const char* kTick = "winCards_tick";
constexpr const char* kTurned = "turned";
constexpr std::array<double, 3> kFlight{0.6, 0.4, 0.4};
// Where a caught object flies to, in design coordinates per device class; catchObject converts
// them to the screen.
const std::array<PerDeviceClass<Point>, 3> kBoxPoints{{
    {{387, 552}, {290, 420}, {544, 748}, {323, 445}},
    {{726, 533}, {542.5, 400.5}, {1020, 716}, {603, 423}},
    {{1027, 654}, {770, 490}, {1444, 883}, {855, 523}},
}};

// Decides which coordinates a touch uses, so touchesBegan and handleTouch must both ask it. Some
// screens are known by pixel height, others by height in points: 1792 pixels at scale 2 give 896.
// A scale of 0 gives 0 points and so no match, instead of a division by zero.
bool notched(const SceneLayout& layout) {
    const auto& d = layout.device();
    const double h = d.nativeBounds.height;
    const double points = d.nativeScale > 0 ? h / d.nativeScale : 0;
    return h == 2436 || h == 2532 || h == 2556 || h == 2868 || h == 2622 || h == 2796 || points == 896 || points == 926;
}

// One card rule: the card (1 to 3), when it ticks, how long the flip lasts and whether it ends the update.
struct CardRule {
    int card;
    // Receives what is still to be caught, not what has been caught, so the numbers fall as the
    // level goes on.
    std::function<bool(int64_t f, int64_t b, int64_t m)> when;
    double seconds;
    bool ends;
};

// Tests for 0 or less because checkNrOfObjects keeps counting down when more is caught than
// needed.
auto atMost0(int which) {
    return [which](int64_t f, int64_t b, int64_t m) { return (which == 0 ? f : which == 1 ? b : m) <= 0; };
}
auto between(int which, int64_t lo, int64_t hi) {
    return [which, lo, hi](int64_t f, int64_t b, int64_t m) {
        const int64_t v = which == 0 ? f : which == 1 ? b : m;
        return v >= lo && v <= hi;
    };
}
// Three cards for one kind's quota of 9: after 3, 6 and 9 catches.
std::vector<CardRule> thirds(int which, double t1, double t2, double t3) {
    // From a quota of 9, the third catch leaves 6 and ticks card 1, the sixth leaves 3 and ticks
    // card 2, and the ninth leaves 0 and ticks card 3. The ranges don't overlap, so one count
    // matches at most one card.
    return {{1, between(which, 4, 6), t1, true}, {2, between(which, 1, 3), t2, true}, {3, atMost0(which), t3, true}};
}

std::vector<CardRule> cardRules(int64_t level) {
    constexpr int F = 0, B = 1, M = 2;
    switch (level) {
        case 4: case 5: case 9:
            // Card 3 goes with the balls and card 2 with the mice, because these levels list their
            // cards as feather, mouse, ball. Levels 19 and 20 list ball before mouse, hence their
            // separate rule.
            return {{1, atMost0(F), 2, false}, {3, atMost0(B), 2, false}, {2, atMost0(M), 2, false}};
        case 6: return thirds(F, 2, 2, 2);
        case 7: return thirds(B, 2, 2, 2);
        case 8: case 14: return thirds(M, 1, 1, 2);
        case 10: case 15: return thirds(F, 1, 1, 2);
        case 12: case 13: return thirds(B, 1, 1, 2);
        case 17: return thirds(B, 1, 1, 1);
        // The quota is 3 feathers and 6 balls: card 2 ticks with 3 balls left and card 3 with
        // none. The feather rule doesn't end the update, so the ball rules are still checked after
        // it.
        case 11: return {{1, atMost0(F), 2, false}, {2, between(B, 1, 3), 1, true}, {3, atMost0(B), 2, true}};
        case 16: return {{1, atMost0(F), 2, false}, {2, between(B, 1, 3), 1, true}, {3, atMost0(B), 1, true}};
        case 18: return {{2, between(M, 1, 3), 1, true}, {3, atMost0(M), 1, true}, {1, atMost0(B), 2, false}};
        case 19: case 20:
            return {{1, atMost0(F), 2, false}, {2, atMost0(B), 2, false}, {3, atMost0(M), 2, false}};
        default: return {};
    }
}

}  // namespace

void CatInTheBoxViewController::touchesBegan(const platform::TouchSet& touches, const platform::Event&) {
    std::vector<std::pair<Point, Point>> points;  // in the root view, on the screen
    // Both positions are read now, while the touch is current, because the handling runs later on
    // the main queue.
    for (const auto& touch : touches) points.emplace_back(touch->locationInView(view()), touch->locationInView(nullptr));
    std::weak_ptr<CatInTheBoxViewController> weak =
        std::static_pointer_cast<CatInTheBoxViewController>(shared_from_this());
    platform::DispatchQueue::main().async([weak, points] {
        auto self = weak.lock();
        if (!self) return;
        platform::log("touched");
        for (const auto& [inRoot, onScreen] : points) {
            const bool useScreen = notched(self->layout_);
            // A false result drops the remaining touches of this event as well.
            if (!self->handleTouch(useScreen ? onScreen : inRoot)) break;
        }
    });
}

// Turns one point into a grab in the column under it. The result says whether to go on with the
// event's other touches: a point beside the playfield on a notched screen gives false, while a
// point in no zone gives true.
bool CatInTheBoxViewController::handleTouch(Point location) {
    const Rect playfield = layout_.playfieldFrame(SceneLayout::standardLadder(), view()->frame().origin.y);
    // The map is built at the first touch and kept. viewForIphonex_ is created with it and serves
    // below as the record of the playfield's frame.
    if (!zones_.hasMap()) {
        zones_.build(layout_, playfield.size);
        viewForIphonex_ = platform::View::create(playfield);
    }
    Point p = location;
    if (notched(layout_)) {
        if (!viewForIphonex_) return false;
        const Rect field = viewForIphonex_->frame();
        // Screen to playfield coordinates: with the field starting at x = 100, a touch at 150
        // becomes 50. The check that follows covers the sides; a point above or below is left to
        // the lookup.
        p = {location.x - field.origin.x, location.y - field.origin.y};
        if (p.x < 0 || p.x > field.width()) return false;
    }
    if (!zones_.hasMap()) return false;
    const auto word = zones_.lookup(p, layout_, playfield.size, ZoneMap::Outside::NoZone);
    if (!word) return true;
    switch (*word) {
        case kZoneLeft:
            playSoundGrab(kGrabSounds[0]);
            checkLeftCollision();
            break;
        case kZoneCenter:
            playSoundCenterGrab(kGrabSounds[1]);
            checkMiddleCollision();
            break;
        case kZoneRight:
            playSoundRightGrab(kGrabSounds[2]);
            checkRightCollision();
            break;
        default: break;
    }
    return true;
}

Point CatInTheBoxViewController::hitPoint(const platform::ImageView& object, int column) const {
    // A falling object's own position is already that of its animation's end, so the hit test
    // needs the position shown now.
    platform::AnimationEngine::main().update();  // the object where it is shown at this moment
    Point p = object.layer()->renderLayer().position();
    const double h = object.frame().height();
    // Moves the test from the object's middle to its lower edge. For a mouse in the left column it
    // is raised again by a third: at height 60 the point lies 30 − 20 = 10 below the middle.
    p.y += h / 2;
    if (column == 0 && object.tag() == kTagMouse) p.y -= h / 3;
    return p;
}

// Plays the column's grab and tests its objects against the collision frame. A tap can catch
// several ordinary objects, but a water balloon that is hit ends the check at once.
void CatInTheBoxViewController::checkCollision(int column) {
    const auto c = static_cast<size_t>(column);
    auto grab = [this, column] {
        if (column == 0) playLeft();
        else if (column == 1) playMiddle();
        else playRight();
    };
    if (columns_[c].empty()) {
        grab();
        return;
    }
    // A copy, because a catch can change the column while it is being walked: a balloon is removed
    // from it, and a rainbow fish starts the bonus round, which clears the images. The copy also
    // keeps the objects alive.
    const auto objects = columns_[c];
    for (const auto& o : objects) {
        const int tag = o->tag();
        const Rect zone = collisionFrames_[c];
        if (tag == kTagBonus || tag == kTagFeather || tag == kTagWoolBall || tag == kTagMouse) {
            grab();
            view()->bringSubviewToFront(o);
            if (zone.contains(hitPoint(*o, column))) catchObject(o, column);
        } else if (tag == kTagWater) {
            view()->bringSubviewToFront(o);
            if (zone.contains(hitPoint(*o, column))) {
                // playBomb gets the column counted from 1, unlike the sounds and checkNrOfObjects,
                // which count from 0.
                playBomb(column + 1);
                // Must run before the tag is overwritten, since the tag selects what is counted
                // and which sound plays.
                checkNrOfObjects(o, column);
                o->setTag(kTagCaught);
                o->layer()->removeAllAnimations();
                removeFromColumns(o);
                o->removeFromSuperview();
                return;
            }
            grab();
        } else if (tag == kTagGold || tag == kTagRainbow) {
            view()->bringSubviewToFront(o);
            if (zone.contains(hitPoint(*o, column))) {
                if (column == 0) playLeftSpecial();
                else if (column == 1) playMiddleSpecial();
                else playRightSpecial();
                catchObject(o, column);
            } else {
                grab();
            }
        } else {
            // Objects already caught but still flying to the box end up here, so a second tap
            // moves the paw without counting them again.
            grab();
        }
    }
}

// Counts the catch at once, then flies the object to the box; the level can end only when it
// lands, in endOfCatch. The tag changes after counting and before the flight, which keeps one
// object from being counted twice.
void CatInTheBoxViewController::catchObject(const std::shared_ptr<platform::ImageView>& object, int column) {
    checkNrOfObjects(object, column);
    object->setTag(kTagCaught);
    platform::AnimationEngine::main().update();
    // Read before the animations are removed; otherwise the object would jump to the end of its
    // fall before flying to the box.
    const Point shown = object->layer()->renderLayer().position();
    object->layer()->removeAllAnimations();
    object->setCenter(shown);
    const Point box = DeviceClasses::designToScreen(layout_.deviceClass(), layout_.factors(),
                                                    kBoxPoints[static_cast<size_t>(column)].pick(layout_.deviceClass()));
    view()->bringSubviewToFront(object);
    const Rect frame = object->frame();
    std::weak_ptr<CatInTheBoxViewController> weak =
        std::static_pointer_cast<CatInTheBoxViewController>(shared_from_this());
    platform::View::animate(
        kFlight[static_cast<size_t>(column)], 0, platform::AnimationOptionAllowUserInteraction,
        [object, box, frame] {
            object->setCenter(box);
            // Set after the centre, so it has the last word: the box point becomes the top-left
            // corner, and a width of 130 shrinks to 100.
            object->setFrame(Rect{box.x, box.y, frame.width() / 1.3, frame.height() / 1.3});
        },
        [weak, object, column](bool) {
            if (auto self = weak.lock()) self->endOfCatch(object, column);
        });
}

// Takes the landed object out of its column and, once no quota is left, moves on to the next
// level.
void CatInTheBoxViewController::endOfCatch(const std::shared_ptr<platform::ImageView>& object, int column) {
    auto& objects = columns_[static_cast<size_t>(column)];
    objects.erase(std::remove(objects.begin(), objects.end(), object), objects.end());
    object->removeFromSuperview();
    // Several objects may still be in flight when the last quota reaches 0. The first to land sets
    // waitForReset_, so the others can't raise level_ again.
    if (nrOfFeathers_ > 0 || nrOfMice_ > 0 || nrOfBalls_ > 0 || waitForReset_) return;
    waitForReset_ = true;
    ++level_;
    earnFish();
    playLevel();
}

void CatInTheBoxViewController::earnFish() {
    if (auto delegate = AppDelegate::shared(); delegate && delegate->gameInfo()) {
        auto& info = *delegate->gameInfo();
        info.setNrOfFishes(info.nrOfFishes() + 1);
        info.save();
    }
    // The two counters of the running game go up even when there is no saved record to update.
    ++numerOfGold_;
    ++numerOfGoldPerRound_;
}

void CatInTheBoxViewController::playOnPart(int part, const char* sound) {
    if (part == 0) playSound(sound);
    else if (part == 1) playSoundCenter(sound);
    else if (part == 2) playSoundRight(sound);
}

// Books a catch by the object's tag, so it has to be called while the tag still names the kind.
// Outside the bonus round the cards are checked after every catch, including fish and balloons,
// which change no quota.
void CatInTheBoxViewController::checkNrOfObjects(const std::shared_ptr<platform::ImageView>& object, int part) {
    if (bonusLevel_) {
        earnFish();
        return;
    }
    switch (object->tag()) {
        case kTagFeather:
            // The sound plays only while this kind is still wanted, but the count goes down either
            // way and may become negative.
            if (nrOfFeathers_ >= 1) playOnPart(part, kItemSound);
            --nrOfFeathers_;
            break;
        case kTagMouse:
            if (nrOfMice_ >= 1) playOnPart(part, kItemSound);
            --nrOfMice_;
            break;
        case kTagWoolBall:
            if (nrOfBalls_ != 0) playOnPart(part, kItemSound);
            --nrOfBalls_;
            break;
        case kTagGold:
            playOnPart(part, kGoldSound);
            earnFish();
            break;
        case kTagRainbow:
            startBonusLevel();
            playOnPart(part, kRainbowSound);
            break;
        case kTagWater: playOnPart(part, kBalloonSound); break;
        default: break;
    }
    updateCards();
}

// Cards are numbered from 1 and stored from 0. With marks set, the identifier records that the
// card has been turned, which updateCards reads to avoid flipping it again.
void CatInTheBoxViewController::tickCard(int card, double seconds, bool marks) {
    auto view = cards_[static_cast<size_t>(card - 1)];
    platform::View::transitionWithView(view, seconds, platform::AnimationOptionTransitionFlipFromBottom, [view, marks] {
        view->setImage(BundleResources::imageNamed(kTick));
        if (marks) view->setAccessibilityIdentifier(kTurned);
    });
}

void CatInTheBoxViewController::updateCards() {
    // The first three levels have one kind to catch and show just the middle card, so it ticks
    // once all three counts are used up.
    if (level_ <= 3) {
        if (nrOfMice_ <= 0 && nrOfBalls_ <= 0 && nrOfFeathers_ <= 0) tickCard(2, 2.0, false);
        return;
    }
    for (const CardRule& rule : cardRules(level_)) {
        // Skipping turned cards also lets later rules be reached: on level 18, once card 2 is
        // turned its ending rule no longer stops the update before the ball rule for card 1.
        if (cards_[static_cast<size_t>(rule.card - 1)]->accessibilityIdentifier() == kTurned) continue;
        if (!rule.when(nrOfFeathers_, nrOfBalls_, nrOfMice_)) continue;
        tickCard(rule.card, rule.seconds, true);
        if (rule.ends) return;
    }
}
