// The pounce scene under the manual clock with tagged clips: the crouch, the help, the look zones and their
// countdown, the six catches and their input block, the exit that cannot be lost, degenerate catch lists,
// the bedtime hand-off mid-catch, the doubled activation, bites, levels and the win.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "app/scenes/pounce/ViewController.h"
#include "app/shell/BedtimeViewController.h"
#include "app/shell/GameInfo.h"
#include "app/video/CompositionView.h"
#include "platform/foundation/Log.h"
#include "platform/media/AudioPlayer.h"
#include "platform/media/Player.h"
#include "platform/media/PlayerItem.h"
#include "platform/media/SystemSound.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "tests/app/scenes/GameSceneSupport.h"

using gametest::FixtureZone;
using gametest::tagOf;
using gametest::taggedClip;
using platform::Point;
using platform::Rect;

namespace {

constexpr double kTick = FrameLoop::kVideoFrameDuration;

// The fixture map's catch squares (iPad design, 80 × 80 from x = 20 + 100·i, y = 480).
struct TrapRow {
    uint32_t word;
    int state;
    const char* sound;
};
// The index ties things together: row i gets the i-th square in trapBundle and is reached at
// trapPoint(i). Some tests name a square by its number (0 for state 5, 5 for state 11), so
// reordering the rows breaks them. State 10 isn't here because the exit's stand clip uses it.
const TrapRow kTraps[] = {
    {ViewController::kZoneBite, 5, ViewController::kBiteSound},
    {ViewController::kZonePawGrab, 6, ViewController::kPawSound},
    {ViewController::kZonePawStep, 7, ViewController::kPawSound},
    {ViewController::kZoneSwipeLeft, 8, ViewController::kPawSound},
    {ViewController::kZoneSwipeRight, 9, ViewController::kPawSound},
    {ViewController::kZonePounce, 11, ViewController::kPounceSound},
};
// The centre of square i: 20 + 40 = 60 and 480 + 40 = 520 for the first, x = 560 for the last.
Point trapPoint(size_t i) { return {60.0 + 100.0 * i, 520}; }

// Clip lengths in entries, for tests that need a clip to outlast something or to be very short.
// With swipeLeft false that clip is not set at all, which is the case of no entries.
struct Lengths {
    int catchClip = 4;
    int stand = 4;
    bool swipeLeft = true;
};

class PounceTest : public gametest::GameSceneTest {
protected:
    // The scene takes its clips from the delegate, so this has to run before the scene is
    // presented. Each entry is tagged with name and index, as in idle#3. The eye clips hold 242
    // entries because each eye position takes a pair: positions 0 to 120 use entries 0 to 241.
    void fillClips(const Lengths& n) {
        delegate->setIntroToIdleLoopFrames(taggedClip("crouch", 5));
        delegate->setIdleLoopFrames(taggedClip("idle", 6));
        delegate->setBodyBackgroundFrames(taggedClip("wiggle", 8));
        delegate->setEyeRollOuterLoopFrames(taggedClip("outer", 242));
        delegate->setEyeRollInnerLoopFrames(taggedClip("inner", 242));
        delegate->setPounceBiteGrabFrames(taggedClip("bite", n.catchClip));
        delegate->setPouncePawGrabFrames(taggedClip("pawGrab", n.catchClip));
        delegate->setPouncePawStepFrames(taggedClip("pawStep", n.catchClip));
        if (n.swipeLeft) delegate->setPounceSwipeLeftFrames(taggedClip("swipeLeft", n.catchClip));
        delegate->setPounceSwipeRightFrames(taggedClip("swipeRight", n.catchClip));
        delegate->setPounceStandFrames(taggedClip("stand", n.stand));
        delegate->setPounceToIdleFrames(taggedClip("pounce", n.catchClip));
    }
    // Presents the scene with its clips handed over and the kick shown; later ticks fall half a frame
    // after each step's start.
    void start(const char* device = "ipad", bool help = false, Lengths n = {}, const std::string& bundle = PURRWICK_BUNDLE_DIR) {
        launchWithPlainRoot(device, bundle);
        platform::Random::shared().setSource([] { return 0u; });  // cheese places 0, 1, 2, …
        delegate->setPresentHelp(help);
        fillClips(n);
        scene = presentScene<ViewController>(ViewController::kIdentifier);
        ASSERT_TRUE(scene);
        ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return scene->isMediaLoaded(); }, kWorkerPatience));
        run(0);
        // Half a frame of offset keeps rounding in the summed times from moving a step to the
        // wrong side of a tick.
        run(kTick / 2);
    }
    // Through the crouch to the first idle tick (the mouse is made there).
    void toIdle() {
        // The start shows crouch#0, three ticks show entries 1 to 3, and the fourth tick is the
        // first idle one.
        ticks(4);
        ASSERT_EQ(scene->state(), 1);
        ASSERT_TRUE(scene->mouseImgView());
    }
    static void ticks(int n) {
        for (int i = 0; i < n; ++i) run(kTick);
    }
    Point mouseCenter() const { return scene->mouseImgView()->frame().center(); }
    void down(Point p) { host->window()->sendTouches(platform::TouchPhase::Began, {p}); }
    void move(Point p) { host->window()->sendTouches(platform::TouchPhase::Moved, {p}); }
    void up(Point p) { host->window()->sendTouches(platform::TouchPhase::Ended, {p}); }
    // An iPad bundle whose easy map is the catch fixture (and an iPhone one with a swipe-left square).
    std::string trapBundle() {
        const std::string bundle = gametest::linkBundle(folder.path());
        std::vector<FixtureZone> zones;
        for (size_t i = 0; i < std::size(kTraps); ++i) zones.push_back({int(20 + 100 * i), 480, 80, 80, kTraps[i].word});
        gametest::replaceInBundle(bundle, "Pounce_Zones_Easy.png");
        EXPECT_TRUE(gametest::writeZoneMap(bundle + "/Pounce_Zones_Easy.png", 1024, 768, 0xFF808080, zones));
        gametest::replaceInBundle(bundle, "Pounce_Zones_Easy_iPhone.png");
        EXPECT_TRUE(gametest::writeZoneMap(bundle + "/Pounce_Zones_Easy_iPhone.png", 1136, 640, 0xFF808080,
                                           {{100, 100, 200, 200, ViewController::kZoneSwipeLeft}}));
        return bundle;
    }
    bool blocked() const { return platform::Application::shared().isIgnoringInteractionEvents(); }

    std::shared_ptr<ViewController> scene;
};

}  // namespace

TEST_F(PounceTest, CrouchShowsAtOnceThenPlaysOnceIntoTheIdleLoop) {
    start();
    EXPECT_EQ(tagOf(scene->lastBodyFrame()), "crouch#0") << "the first frame comes before 1/24 s has passed";
    EXPECT_TRUE(scene->centerLabel()->isHidden());
    std::vector<std::string> shown;
    for (int i = 0; i < 5; ++i) {
        ticks(1);
        shown.push_back(tagOf(scene->lastBodyFrame()));
    }
    // Five entries: 0 to 3 show, the last never does, and the idle loop follows from its first entry.
    EXPECT_EQ(shown, (std::vector<std::string>{"crouch#1", "crouch#2", "crouch#3", "idle#0", "idle#1"}));
    EXPECT_EQ(scene->state(), 1);
    EXPECT_FALSE(scene->presHelp());
    // From idle#1 through 2, 3, 4, 5 and 0 back to 1: the idle loop counts all its six entries,
    // while the crouch leaves out its last.
    ticks(6);
    EXPECT_EQ(tagOf(scene->lastBodyFrame()), "idle#1") << "the idle loop wraps";
}

TEST_F(PounceTest, FirstIdleTickFlashesTheTrapsAndShowsTheHelpOnce) {
    start("ipad", true);
    platform::LogCapture log;
    toIdle();
    EXPECT_TRUE(scene->presHelp());
    ASSERT_TRUE(scene->helpImgView());
    const std::string still = tagOf(scene->lastBodyFrame());
    run(1.5);
    EXPECT_EQ(tagOf(scene->lastBodyFrame()), still) << "the picture stands while the help shows";
    auto lines = log.lines();
    // Each step of the flash logs its number, and 1.5 s covers the first three. Step 4 would take
    // the traps away again, so its absence goes with the alpha of 1.
    for (const char* step : {"1", "2", "3"}) EXPECT_EQ(std::count(lines.begin(), lines.end(), step), 1) << step;
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "4"), 0) << "the traps stay shown with the help";
    EXPECT_DOUBLE_EQ(scene->deadZonesImgView()->alpha(), 1.0);
    EXPECT_FALSE(delegate->presentHelp()) << "once per run";

    // A touch, even on the mouse, only dismisses the help.
    const Rect mouse = scene->mouseImgView()->frame();
    down(mouse.center());
    move({100, 100});
    up({100, 100});
    EXPECT_FALSE(scene->presHelp());
    EXPECT_TRUE(scene->helpImgView()->isHidden());
    EXPECT_EQ(scene->mouseImgView()->frame(), mouse);
    EXPECT_EQ(scene->lookAtCountdown(), 10) << "the lift still counts";
    ticks(1);
    EXPECT_NE(tagOf(scene->lastBodyFrame()), still) << "the tick after the dismissal resumes";
}

TEST_F(PounceTest, LookZonesFollowTheDragAndTheTenthTickAfterTheLiftIsIdle) {
    start();
    toIdle();
    const Rect before = scene->mouseImgView()->frame();
    down({100, 100});  // off the mouse
    move({700, 360});
    up({700, 360});
    EXPECT_EQ(scene->state(), 1);
    EXPECT_EQ(scene->mouseImgView()->frame(), before) << "a drag begun off the mouse moves nothing";

    struct Step {
        Point to;
        int state;
    };
    down(mouseCenter());
    EXPECT_EQ(scene->state(), 1) << "free ground";
    // State 2 looks with the outer eyes, state 3 with the inner ones. The path goes out, in and
    // out again, so the change is seen in both directions, and the mouse's centre stays on the
    // finger.
    for (const Step s : {Step{{700, 360}, 2}, Step{{530, 600}, 3}, Step{{720, 600}, 2}, Step{{280, 500}, 2}}) {
        move(s.to);
        EXPECT_EQ(scene->state(), s.state) << s.to.x << "," << s.to.y;
        EXPECT_EQ(mouseCenter(), s.to);
    }
    up({280, 500});
    // The lift sets a countdown of 10: nine ticks leave the look as it was and the tenth brings
    // back idle.
    for (int i = 1; i <= 9; ++i) {
        ticks(1);
        ASSERT_EQ(scene->state(), 2) << "tick " << i;
    }
    ticks(1);
    EXPECT_EQ(scene->state(), 1);
}

TEST_F(PounceTest, OuterLookShowsEachBodyEntryTwiceWithTheAngledEyes) {
    start();
    toIdle();
    down(mouseCenter());
    move({700, 360});
    ASSERT_EQ(scene->state(), 2);
    // Position b uses the entries 2b and 2b + 1, one for each half of the overlay pair: an angle
    // of 90 gives b = 30, so outer#60 and outer#61.
    const int b = ViewController::outerEyePosition(scene->lookAtAngle());
    std::vector<std::string> body;
    for (int i = 0; i < 4; ++i) {
        ticks(1);
        body.push_back(tagOf(scene->lastBodyFrame()));
        EXPECT_EQ(tagOf(scene->lastOverlayPair()[0]), "outer#" + std::to_string(2 * b));
        EXPECT_EQ(tagOf(scene->lastOverlayPair()[1]), "outer#" + std::to_string(2 * b + 1));
    }
    // The four ticks may begin on either half of a doubled entry. The frames are then a a b b or a
    // b b c, and in both cases the first differs from the last.
    EXPECT_TRUE(body[0] == body[1] ? body[2] == body[3] : body[1] == body[2]) << body[0] << body[1] << body[2];
    EXPECT_NE(body[0], body[3]);

    move({530, 600});
    ASSERT_EQ(scene->state(), 3);
    ticks(2);
    const int inner = ViewController::innerEyePosition(scene->lookAtAngle());
    EXPECT_EQ(tagOf(scene->lastOverlayPair()[0]), "inner#" + std::to_string(2 * inner));
    EXPECT_FALSE(scene->layer1()->isHidden());
    up({530, 600});
    ticks(11);
    EXPECT_EQ(scene->state(), 1);
    EXPECT_TRUE(scene->layer1()->isHidden()) << "idle shows no eyes";
}

TEST(PounceGeometry, LookAnglesAndEyePositions) {
    struct Case {
        Point touch;
        int angle;
        int outer;
        int inner;
    };
    const Point k{500, 500};
    // Angles are 0 straight up, grow to the right and fall to the left, with y pointing down. The
    // outer position is 60 - angle / 3: 90 gives 30, -180 gives 120. The inner one has uneven
    // sides, 56 steps for the right half turn and 64 for the left: 90 gives 28, -90 gives 88.
    for (const Case c : {Case{{500, 100}, 0, 60, 56}, Case{{900, 500}, 90, 30, 28}, Case{{100, 500}, -90, 90, 88},
                         Case{{500, 900}, -180, 120, 120}, Case{{501, 1500}, 180, 0, 0}}) {
        // Truncation is toward zero, so -180.09 becomes -180. For (501, 1500) an exact pi would
        // give 179.94 and thus 179; 3.14 makes it 180.03, so the case expects 180.
        const int angle = static_cast<int>(std::trunc(ViewController::getAngle(c.touch, k)));
        EXPECT_EQ(angle, c.angle) << c.touch.x << "," << c.touch.y;
        EXPECT_EQ(ViewController::outerEyePosition(c.angle), c.outer);
        EXPECT_EQ(ViewController::innerEyePosition(c.angle), c.inner);
    }
    EXPECT_NEAR(ViewController::getAngle({500, 900}, k), -180.09f, 0.01f) << "3.14 in place of pi";
}

TEST(PounceGeometry, TheEyeOverlayScalesWidthsAndHeightsByTheirOwnFactors) {
    struct Case {
        DeviceClass deviceClass;
        LayoutFactors f;
        double scale;
        platform::Rect frame;
    };
    // Width and height factors differ (0.5 and 0.25), so using one for the other shows up. Both
    // are exact in binary, which lets the frames be compared without a tolerance.
    LayoutFactors ipad;
    ipad.scaleForIphone = 0.5f;
    ipad.scaleForIphoneHeight = 0.25f;
    ipad.ipad11Y = 10;
    LayoutFactors sixPlus;
    sixPlus.scaleForIphone1920 = 0.5f;
    sixPlus.scaleForIphoneHeight1920 = 0.25f;
    sixPlus.iphoneXWidth1920 = 2;
    LayoutFactors iphone;
    iphone.scaleForIphone = 0.5f;
    iphone.scaleForIphoneHeight = 0.25f;
    iphone.iphoneXWidth = 3;
    // The overlay is square before scaling, and its size depends on the class: 249 gives 124.5 ×
    // 62.25 for Ipad, 466 gives 233 × 116.5 for SixPlus and 276 gives 138 × 69 for Iphone.
    const Case cases[] = {
        {DeviceClass::IpadPro, {}, 2, {538.5, 568, 332, 332}},
        {DeviceClass::Ipad, ipad, 2, {201.75, 104, 124.5, 62.25}},
        {DeviceClass::SixPlus, sixPlus, 3, {380, 109.5, 233, 116.5}},
        {DeviceClass::Iphone, iphone, 2, {225, 63.75, 138, 69}},
    };
    for (const Case& c : cases) EXPECT_EQ(ViewController::eyeOverlayFrame(c.deviceClass, c.f, c.scale), c.frame);
}

TEST_F(PounceTest, EachTrapCatchesBlocksInputUntilItsClipEnds) {
    start("ipad", false, {}, trapBundle());
    toIdle();
    for (size_t i = 0; i < std::size(kTraps); ++i) {
        const TrapRow& row = kTraps[i];
        SCOPED_TRACE(row.state);
        platform::SystemSound::clearRequests();
        const Rect cheese = scene->cheeseImgView()->frame();
        down(mouseCenter());
        move(trapPoint(i));
        EXPECT_EQ(scene->state(), row.state);
        EXPECT_FALSE(scene->mouseTouched());
        EXPECT_TRUE(scene->cheeseImgView()->isHidden());
        EXPECT_NE(scene->cheeseImgView()->frame(), cheese) << "the cheese moves on";
        ASSERT_TRUE(scene->sounds().audioPlayer());
        EXPECT_NE(scene->sounds().audioPlayer()->path().find(row.sound), std::string::npos);
        EXPECT_FALSE(platform::SystemSound::requests().empty()) << "the phone vibrates";
        EXPECT_TRUE(blocked());
        up(trapPoint(i));
        tap(scene->exitBtn());  // dropped
        // A catch clip of n entries ends when entry n - 2 is reached: with 4 entries, two ticks
        // take 0 and 1, and the third takes 2, goes back to idle and lifts the block.
        ticks(2);
        EXPECT_EQ(scene->state(), row.state) << "entries 0 and 1 of 4";
        EXPECT_TRUE(scene->mouseImgView()->isHidden());
        ticks(1);
        EXPECT_EQ(scene->state(), 1) << "the clip ends on entry n - 2";
        EXPECT_FALSE(blocked());
        // The catch hid the mouse and the next round has to grab it, so one idle tick is spent
        // here to bring it back.
        ticks(1);
        ASSERT_FALSE(scene->mouseImgView()->isHidden()) << "the idle tick puts the mouse back";
    }
}

TEST_F(PounceTest, CatchesWithoutEntriesOrWithOneEndAtOnce) {
    struct Case {
        const char* device;
        Lengths lengths;
        Point trapDesign;  // in the fixture map of the device
        int state;
    };
    // With no entries or one, entry n - 2 doesn't exist (-2 or -1), so waiting for it would hold
    // the input block forever. The iPhone case leaves the swipe-left clip unset; the iPad case
    // gives the bite clip a single entry.
    for (const Case c : {Case{"iphone-x", {4, 4, false}, {200, 200}, 8}, Case{"ipad", {1, 4, true}, trapPoint(0), 5}}) {
        SCOPED_TRACE(c.device);
        start(c.device, false, c.lengths, trapBundle());
        toIdle();
        Point p = c.trapDesign;
        if (std::string(c.device) != "ipad") {
            down(mouseCenter());
            const Rect field = *scene->viewForIphonex();
            // The map's point is scaled from the 1136 × 640 design and moved by the playfield's
            // left edge. With a width of 667, x = 200 lands 200 × 667 / 1136 = 117.4 points into
            // the playfield.
            p = {field.origin.x + c.trapDesign.x * field.size.width / 1136, c.trapDesign.y * field.size.height / 640};
            move(p);
        } else {
            down(mouseCenter());
            move(p);
        }
        EXPECT_EQ(scene->state(), c.state);
        EXPECT_TRUE(blocked());
        up(p);
        ticks(1);
        EXPECT_EQ(scene->state(), 1);
        EXPECT_FALSE(blocked()) << "input comes back";
        host.reset();
    }
}

TEST_F(PounceTest, TouchesOnAnIphoneCountUpToThePlayfieldsWidth) {
    start("iphone-x");
    toIdle();
    down(mouseCenter());
    const Rect field = *scene->viewForIphonex();
    EXPECT_EQ(field.size.width, 667);
    // The limit counts from the playfield's left edge, not the window's: 667 points in is still
    // handled, 668 is not. The y stays the mouse's own, so x alone decides.
    const Point edge{field.origin.x + field.size.width, mouseCenter().y};
    move(edge);
    EXPECT_EQ(mouseCenter(), edge) << "x equal to the width is handled";
    move({edge.x + 1, edge.y});
    EXPECT_EQ(mouseCenter(), edge) << "one point further is ignored";
    up(edge);
}

TEST_F(PounceTest, TheExitPlaysTheStandClipWhateverTheCountdownAndTheFingersDo) {
    // The stand clip is longer than the countdown of 10; with the usual 4 entries it would be over
    // before the countdown could interfere.
    start("ipad", false, {4, 14, true});
    toIdle();
    down(mouseCenter());
    move({700, 360});
    up({700, 360});
    ASSERT_EQ(scene->lookAtCountdown(), 10);
    down(mouseCenter());
    // Called directly, because the first finger is still down on the mouse. The move to (530, 600)
    // that follows would otherwise bring state 3, but the exit's state 10 holds.
    scene->exitBtnPressed();  // a second finger on the button
    move({530, 600});
    up({530, 600});
    EXPECT_EQ(scene->state(), 10);
    // Twelve ticks take entries 0 to 11, past the end of the countdown. The thirteenth takes entry
    // 12, which is n - 2, and closes the scene.
    ticks(12);
    EXPECT_EQ(scene->state(), 10) << "the countdown does not end the stand clip";
    EXPECT_EQ(root->presentedViewController(), scene);
    ticks(1);
    run(0);
    EXPECT_FALSE(root->presentedViewController()) << "dismissed after entry 12 of 14";
    EXPECT_FALSE(scene->isMediaLoaded());
}

TEST_F(PounceTest, BedtimeInTheMiddleOfACatchReleasesTheBlock) {
    start("ipad", false, {20, 4, true}, trapBundle());
    toIdle();
    down(mouseCenter());
    move(trapPoint(5));
    ASSERT_EQ(scene->state(), 11);
    ASSERT_TRUE(blocked());
    platform::NotificationCenter::defaultCenter().post(kSleepingTime);
    run(0);
    EXPECT_TRUE(std::dynamic_pointer_cast<BedtimeViewController>(scene->presentedViewController()));
    // The end of the clip normally lifts the block, but the stopped frame loop doesn't get there,
    // so the hand-off has to lift it. Left on, it would hold back touches in the bedtime scene
    // too, as it counts for the whole application.
    EXPECT_FALSE(blocked());
    EXPECT_FALSE(scene->frameLoop().isRunning());
}

TEST_F(PounceTest, TheDoubledActivationRestartsTheLoopOnceAtEntryZero) {
    start();
    toIdle();
    ticks(3);
    ASSERT_GT(scene->currentFrame(), 1);
    platform::Application::shared().resignActive();
    EXPECT_FALSE(scene->frameLoop().isRunning());
    ticks(2);
    auto& center = platform::NotificationCenter::defaultCenter();
    center.post(kApplicationDidBecomeActive);
    EXPECT_EQ(scene->currentFrame(), 0);
    // Shows entry 0 and moves on to 1. The second notification must leave that 1 alone; another
    // restart would set it back to 0.
    run(0);
    EXPECT_EQ(tagOf(scene->lastBodyFrame()), "idle#0");
    center.post(kApplicationDidBecomeActive);
    EXPECT_EQ(scene->currentFrame(), 1) << "the second start finds the timer";
}

TEST_F(PounceTest, BitesLevelsRewardsAndTheWin) {
    start();
    toIdle();
    auto info = delegate->gameInfo();
    info->setNrOfFishes(0);
    // The cheese's place is read anew at each delivery, so the test needn't know where the game
    // puts it. The second move, one point on, comes with the mouse already there.
    auto deliver = [&] {
        const Point cheese = scene->cheeseImgView()->frame().center();
        down(mouseCenter());
        move(cheese);
        move({cheese.x + 1, cheese.y});
        up({cheese.x + 1, cheese.y});
    };
    // A level takes four deliveries: three bites, then the one that finishes it. The rewards are
    // 1, 2 and 3 fish, which makes the 6 checked at the end.
    for (int level = 0; level < 3; ++level) {
        SCOPED_TRACE(level);
        for (int round = 0; round < 3; ++round) {
            const auto whole = scene->cheeseImgView()->image();
            deliver();
            EXPECT_EQ(scene->round(), round + 1);
            EXPECT_TRUE(scene->mouseImgView()->isHidden());
            run(2.0);
            EXPECT_NE(scene->cheeseImgView()->image(), whole) << "a bitten picture";
            EXPECT_FALSE(scene->mouseImgView()->isHidden());
        }
        const int64_t fishBefore = info->nrOfFishes();
        deliver();
        if (level < 2) {
            EXPECT_EQ(scene->level(), level + 1);
            EXPECT_EQ(info->nrOfFishes(), fishBefore + level + 1) << "saved before the card has turned";
            // Dropping the current object makes the next call read the save file, so the reward is
            // checked on disk and not just in memory.
            GameInfo::resetCurrentGameInfo();
            EXPECT_EQ(GameInfo::currentGameInfo()->nrOfFishes(), fishBefore + level + 1) << "in the saved file";
            EXPECT_FALSE(scene->hasHitMap()) << "the next level's map is built at its first touch";
            // 0.5 + 1.4 = 1.9 s: at 1.8 the cheese is still missing, at 2.1 it is back.
            run(1.8);
            EXPECT_FALSE(scene->cheeseImgView()->image()) << "the cheese is gone for 0.5 + 1.4 s";
            run(0.3);
            EXPECT_TRUE(scene->cheeseImgView()->image());
            EXPECT_EQ(scene->round(), 0);
            run(2.0);
        }
    }
    EXPECT_EQ(scene->level(), 3);
    EXPECT_EQ(info->nrOfFishes(), 6);
    EXPECT_TRUE(scene->isIgnoreState());
    run(2.1);
    ASSERT_TRUE(scene->winScreen().bonusPlayer()) << "the win movie after the card";
    EXPECT_NE(scene->winScreen().bonusPlayer()->currentItem()->path().find("win_screen_6biscuits_2048"), std::string::npos);
    EXPECT_FALSE(scene->winscreenView()->isHidden());
    run(2.5);
    EXPECT_FALSE(root->presentedViewController()) << "closed 2.0 s after the movie starts";
}

TEST_F(PounceTest, CheesePlacesComeInShuffledCyclesOfTheClass) {
    struct Case {
        const char* device;
        int places;
    };
    for (const Case c : {Case{"ipad", 6}, Case{"iphone-se", 5}}) {
        SCOPED_TRACE(c.device);
        start(c.device);
        // The constant source set in start gives the places in plain order; the seed brings a real
        // but repeatable shuffle.
        platform::Random::shared().seed(7);
        while (!scene->cheeseLocationsArray().empty()) scene->nextCheeseLocation();  // the cycle the load began
        std::vector<int> all(c.places);
        for (int i = 0; i < c.places; ++i) all[i] = i;
        for (int cycle = 0; cycle < 3; ++cycle) {
            // A cycle is drawn until the array is empty, then sorted: a match with 0, 1, 2, …
            // means that no place came twice or was left out.
            std::vector<int> seen{scene->nextCheeseLocation()};  // refills the empty cycle
            while (!scene->cheeseLocationsArray().empty()) seen.push_back(scene->nextCheeseLocation());
            std::sort(seen.begin(), seen.end());
            EXPECT_EQ(seen, all);
        }
        EXPECT_EQ(scene->cheeseFrame(1)->origin == scene->cheeseFrame(0)->origin, c.places == 5)
            << "on iPhones places 0 and 1 are one spot";
        host.reset();
    }
}

TEST_F(PounceTest, MissingCardsAndSoundsLeaveTheGameGoing) {
    std::string bundle = gametest::linkBundle(folder.path());
    for (const char* name : {"winCard_Fishies_1fish_2048.png", "winCard_Pounce_Cheese_LVL2_2048.png",
                             "subGame_pounce_eat_cheese_sfx.mp3", "subGame_pounce_Pounce_sfx.mp3"})
        gametest::replaceInBundle(bundle, name);
    start("ipad", false, {}, bundle);
    toIdle();
    // Three bites and the delivery that ends the level, so the missing sounds and the missing
    // cards both come into play.
    for (int delivery = 0; delivery < 4; ++delivery) {
        const Point cheese = scene->cheeseImgView()->frame().center();
        down(mouseCenter());
        move(cheese);
        move({cheese.x + 1, cheese.y});
        up({cheese.x + 1, cheese.y});
        run(2.0);
    }
    EXPECT_EQ(scene->level(), 1) << "the level ends without its card and sounds";
    run(3.0);
    EXPECT_FALSE(scene->bonusImgView()->image());
    EXPECT_FALSE(scene->mouseImgView()->isHidden()) << "the next level is playable";
}
