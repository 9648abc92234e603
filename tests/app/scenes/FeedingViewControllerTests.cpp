// The feeding scene under the manual clock: the zone channels in their order, the eye index and the bowl
// tables, a whole bowl of twelve fish with licks, saves and refills, eating that freezes the zones, the clip
// ends, the zone lookup on a curtained iPhone, bedtime and missing eye clips.
#include <gtest/gtest.h>

#include "app/scenes/feeding/FeedingViewController.h"
#include "app/shell/BedtimeViewController.h"
#include "app/shell/GameInfo.h"
#include "platform/foundation/Log.h"
#include "platform/media/AudioPlayer.h"
#include "platform/media/Player.h"
#include "platform/media/SampleBufferDisplayLayer.h"
#include "platform/ui/ImageView.h"
#include "tests/app/scenes/ClipFaults.h"
#include "tests/app/scenes/GameSceneSupport.h"

using gametest::tagOf;
using gametest::taggedClip;
using platform::Point;

namespace {

// These tests drive a feeding scene through touches sent to the window and a clock advanced by
// hand, then read back its state, look angle, eye frame, fish views and clip player. start() must
// come first, as it stores the fish count and eye clips that the scene is presented with. A drag
// is then carry(), perhaps move(), and up(). The states seen here are 0 at rest or eating, 1 and 2
// over the outer and inner eye zones, 3 at the mouth and 4 once bedtime has taken over.
constexpr double kTick = FrameLoop::kVideoFrameDuration;

class FeedingTest : public gametest::GameSceneTest {
protected:
    void start(int64_t fishes, const char* device = "ipad", bool eyes = true,
               const std::string& bundle = PURRWICK_BUNDLE_DIR) {
        launchWithPlainRoot(device, bundle);
        delegate->gameInfo()->setNrOfFishes(fishes);
        if (eyes) {
            // Each frame carries a tag such as "outer#29", which lets a test tell exactly which
            // frame is on display.
            delegate->setEyeRollOuterLoopFramesFeeding(taggedClip("outer", 60));
            delegate->setEyeRollInnerLoopFramesFeeding(taggedClip("inner", 60));
        }
        scene = presentScene<FeedingViewController>(FeedingViewController::kIdentifier);
        ASSERT_TRUE(scene);
        if (eyes) {
            // The eye frames arrive some time after the scene is presented, so the run loop turns
            // until the inner ones are there or the patience runs out.
            ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return !scene->eyeRollInnerLoopFrames().empty(); }, kWorkerPatience));
        }
        run(0);
        // Half a frame of offset keeps later whole ticks away from the frame boundaries, where
        // rounding could decide whether a frame counts.
        run(kTick / 2);
    }
    static void ticks(int n) {
        for (int i = 0; i < n; ++i) run(kTick);
    }
    // Gives the lowest index that is not hidden, or -1 when the bowl has no fish on show.
    int firstFishShown() const {
        for (int i = 0; i < FeedingViewController::kFishCount; ++i)
            if (!scene->fish(i)->isHidden()) return i;
        return -1;
    }
    int fishShown() const {
        int n = 0;
        for (int i = 0; i < FeedingViewController::kFishCount; ++i) n += !scene->fish(i)->isHidden();
        return n;
    }
    void down(Point p) { host->window()->sendTouches(platform::TouchPhase::Began, {p}); }
    void move(Point p) { host->window()->sendTouches(platform::TouchPhase::Moved, {p}); }
    void up(Point p) { host->window()->sendTouches(platform::TouchPhase::Ended, {p}); }
    // Picks up the first fish shown and carries it to `to` (still held).
    void carry(Point to) {
        const int i = firstFishShown();
        // Guards the index used below. On failure only carry() returns, and the calling test goes
        // on with no finger down.
        ASSERT_GE(i, 0);
        down(scene->fish(i)->center());
        move(to);
    }
    // An empty string stands for no audio player, so a search for a sound name then fails instead
    // of crashing.
    std::string soundPlaying() const {
        const auto& p = scene->sounds().audioPlayer();
        return p ? p->path() : "";
    }
    int64_t saved() const { return delegate->gameInfo()->nrOfFishes(); }

    std::shared_ptr<FeedingViewController> scene;
};

}  // namespace

TEST(FeedingTables, EyeIndexAndBowl) {
    // Straight ahead is index 30. A half turn moves it by 29, to 59 or 1, and a quarter turn by
    // 14, to 44 or 16, so these results stay inside a clip of sixty frames.
    for (auto [angle, index] : {std::pair{0, 30}, {90, 44}, {-90, 16}, {180, 59}, {-180, 1}})
        EXPECT_EQ(FeedingViewController::eyeIndex(angle), index) << angle;
    // The counts lie on both sides of each step: 5 and 6, 10 and 11, 20 and 21, 30 and 31. A count
    // of -1 gives the same bowl as 31.
    for (auto [count, bowl] : {std::pair<int64_t, const char*>{0, "0"}, {1, "1"}, {5, "1"}, {6, "6"}, {10, "6"},
                               {11, "11"}, {20, "11"}, {21, "21"}, {30, "21"}, {31, "31"}, {-1, "31"}}) {
        EXPECT_EQ(FeedingViewController::bowlImageName(count, true), std::string("icon_feeding_bowl_") + bowl) << count;
        EXPECT_EQ(FeedingViewController::bowlImageName(count, false),
                  std::string("icon_feeding_bowl_") + bowl + "_iPhone");
    }
}

TEST_F(FeedingTest, ZoneChannelsAreTestedRedThenBlueThenGreen) {
    // The zone map is replaced in a bundle made under the test's own folder, and start() is given
    // that bundle so the scene reads the painted zones.
    const std::string bundle = gametest::linkBundle(folder.path());
    struct Row {
        uint32_t word;
        int state;  // -1: unchanged
    };
    // Mixed colours prove the order. 0xFF00FFFF has full blue and green and gives 2, so blue wins
    // over green; 0xFFFFFF00 has full red and green and gives 3, so red wins over green.
    // 0xFF404040 has no full channel and leaves the state as it was.
    const Row rows[] = {{0xFF00FF00, 1}, {0xFFFF0000, 3}, {0xFF00FFFF, 2}, {0xFFFFFFFF, 3},
                        {0xFF0000FF, 2}, {0xFFFFFF00, 3}, {0xFF404040, -1}, {0xFFFF00FF, 3}};
    std::vector<gametest::FixtureZone> zones;
    // Zone i starts at x = 20 + 120 * i and is 100 wide and high, so the probe point below, at x =
    // 70 + 120 * i and y = 150, is its centre.
    for (size_t i = 0; i < std::size(rows); ++i) zones.push_back({int(20 + 120 * i), 100, 100, 100, rows[i].word});
    gametest::replaceInBundle(bundle, "FeedingZones.png");
    ASSERT_TRUE(gametest::writeZoneMap(bundle + "/FeedingZones.png", 1024, 768, 0xFF404040, zones));
    start(3, "ipad", true, bundle);
    platform::LogCapture log;
    // This point lies below all the painted zones, on the grey background, so picking up the fish
    // leaves state 0 and logs the unmatched colour.
    carry({900, 700});
    EXPECT_EQ(scene->state(), 0);
    EXPECT_TRUE(log.contains("UNMATCHED region : RGB 0xFF404040"));
    int expected = 0;
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Point p{70.0 + 120 * i, 150};
        move(p);
        // A row with -1 keeps the expectation of the row before it: the grey zone follows yellow,
        // so 3 must still stand.
        if (rows[i].state >= 0) expected = rows[i].state;
        EXPECT_EQ(scene->state(), expected) << std::hex << rows[i].word;
        // The angle is checked for the grey zone as well, so it has to follow the finger even
        // where the state does not change.
        EXPECT_EQ(scene->lookAtAngle(),
                  int(std::trunc(FeedingViewController::getAngle(p, scene->kittenHeadImgView()->center()))));
    }
}

TEST_F(FeedingTest, EyesFollowTheFishOverTheEyeZones) {
    start(3);
    const Point pivot = scene->kittenHeadImgView()->center();
    carry({pivot.x + 200, 100});  // the outer zone's top band, right of the pivot
    ASSERT_EQ(scene->state(), 1);
    ticks(1);
    const int index = FeedingViewController::eyeIndex(scene->lookAtAngle());
    // The clip runs backwards against the eye index, so index i shows frame 59 - i.
    EXPECT_EQ(tagOf(scene->lastEyeFrame()), "outer#" + std::to_string(59 - index)) << "the reversed clip";
    EXPECT_FALSE(scene->frameLoop().sampleBufferLayer()->isHidden());
    move({pivot.x, 300});  // the inner zone
    ASSERT_EQ(scene->state(), 2);
    ticks(1);
    // Straight above or below the pivot the angle is 0 and the index 30, which gives "inner#29".
    EXPECT_EQ(tagOf(scene->lastEyeFrame()), "inner#" + std::to_string(59 - 30));
    up({pivot.x, 300});
    // Letting go is not judged at once: the state is read after one tick, and the eye layer must
    // be hidden by the second.
    ticks(1);
    EXPECT_EQ(scene->state(), 0) << "one tick after a let-go outside the mouth";
    ticks(1);
    EXPECT_TRUE(scene->frameLoop().sampleBufferLayer()->isHidden());
}

TEST_F(FeedingTest, TwelveFishLickOnTheFifthAndTenthAndRefillFromTheSavedCount) {
    start(12);
    EXPECT_EQ(fishShown(), 5);
    // Twelve fish are saved but the bowl shows at most five at a time here, so the meal runs in
    // batches of 5, 5 and 2.
    EXPECT_EQ(scene->nrOfFishesToPresent(), 5);
    EXPECT_EQ(scene->bowlImageShown(), "icon_feeding_bowl_11");
    const Point mouth = scene->kittenFoodCenterCoord();
    for (int bite = 1; bite <= 12; ++bite) {
        SCOPED_TRACE(bite);
        carry(mouth);
        ASSERT_EQ(scene->state(), 3);
        up(mouth);
        // Long enough for the fish to arrive and the count to be saved, yet short enough that the
        // kitten is still eating.
        run(0.45);
        EXPECT_EQ(saved(), 12 - bite) << "saved at each arrival";
        EXPECT_TRUE(scene->isEating());
        // Bites 5 and 10 empty a batch while fish remain. Bite 12 also empties the bowl, but it
        // must sound like an ordinary chew.
        const bool lick = bite == 5 || bite == 10;
        EXPECT_NE(soundPlaying().find(lick ? "lickLips" : "chew"), std::string::npos) << soundPlaying();
        if (bite == 5 || bite == 10 || bite == 12) {
            // The refill comes from the saved count: 12 - 5 = 7 fills all five places, 12 - 10 = 2
            // fills two, and 12 - 12 = 0 fills none.
            const int expect = bite == 5 ? 5 : bite == 10 ? 2 : 0;
            EXPECT_EQ(fishShown(), expect) << "refill";
            for (int i = 0; i < expect; ++i)
                EXPECT_EQ(scene->fish(i)->center(), scene->initialFrameFish(i).center()) << "back in the bowl";
            if (bite == 5) {
                // The alpha already reads as its end value although the fade has barely begun, so
                // it cannot be used to tell when the fade is over.
                EXPECT_DOUBLE_EQ(scene->fish(0)->alpha(), 1.0) << "fading in over 4.0 s";
            }
        }
        // Steps of 0.1 s stop as soon as the meal ends, with a limit of 5 s so that a clip that
        // never ends fails the test instead of hanging it.
        for (int step = 0; step < 50 && scene->isEating(); ++step) run(0.1);
        ASSERT_FALSE(scene->isEating()) << "the chew clip ends";
        run(1.0);
        // The new batch gets its 4.0 s fade before one of its fish is picked up.
        if (bite == 5) run(4.0);
    }
    EXPECT_EQ(scene->bowlImageShown(), "icon_feeding_bowl_0");
}

TEST_F(FeedingTest, WhileEatingADragChangesNothingAndTheIdleClipIsNotRestarted) {
    start(3);
    const Point mouth = scene->kittenFoodCenterCoord();
    carry(mouth);
    up(mouth);
    run(0.45);
    ASSERT_TRUE(scene->isEating());
    const int angle = scene->lookAtAngle();
    // The player object is kept for comparison, as a restarted clip would show up as a different
    // player.
    const auto player = scene->channel().player();
    const int i = firstFishShown();
    const Point home = scene->fish(i)->center();
    down(home);
    move({100, 100});
    EXPECT_EQ(scene->fish(i)->center(), Point(100, 100)) << "the fish follows the finger";
    move(mouth);
    // The finger is over the mouth, which gives state 3 when the kitten is not eating. Here the
    // zones are frozen, so state and angle stay as they were.
    EXPECT_EQ(scene->state(), 0);
    EXPECT_EQ(scene->lookAtAngle(), angle);
    up(mouth);
    // A fish let go at the mouth during a meal goes back to its place in the bowl.
    EXPECT_EQ(scene->fish(i)->center(), home);
    EXPECT_EQ(scene->channel().player(), player) << "the chew clip plays on";
}

TEST_F(FeedingTest, ClipEndsStartTheIdleOnceInStateZeroAndRewindInTheEyeStates) {
    start(3);
    auto first = scene->channel().player();
    ASSERT_TRUE(first);
    // Runs just past the end of the clip. In state 0 this must bring a new player.
    run(first->duration() + 0.05);
    auto second = scene->channel().player();
    EXPECT_NE(second, first) << "idle again, once";
    const Point pivot = scene->kittenHeadImgView()->center();
    carry({pivot.x + 200, 100});
    ASSERT_EQ(scene->state(), 1);
    // Part of the second clip has already played, so only the remainder is run, plus 0.05 s to
    // cross its end.
    run(second->duration() - second->currentTime() + 0.05);
    EXPECT_EQ(scene->channel().player(), second) << "rewound, not replaced";
    // About 0.05 s has passed since the rewind, so a small time together with a positive rate
    // shows the clip playing again from its start.
    EXPECT_LT(second->currentTime(), 0.2);
    EXPECT_GT(second->rate(), 0);
}

// A chew clip that cannot play ends the meal as a clip that played does: the kitten takes the next fish.
TEST_F(FeedingTest, AChewThatCannotPlayStillEndsTheMeal) {
    for (ClipFault fault : kClipFaults) {
        SCOPED_TRACE(nameOf(fault));
        start(3);
        {
            // The faults object lives for the whole meal and is gone before TearDown. It is made
            // after start(), so the scene is presented without the fault.
            ClipFaults faults(folder.path(), fault, {FeedingViewController::kChewClip});
            const Point mouth = scene->kittenFoodCenterCoord();
            carry(mouth);
            up(mouth);
            run(0.45);
            ASSERT_TRUE(scene->isEating());
            // Held from the moment of eating, because the channel may have moved on to another
            // player by the time the status is read.
            const auto chew = scene->channel().player();
            for (int step = 0; step < 100 && scene->isEating(); ++step) run(0.1);
            EXPECT_EQ(chew->currentItem()->status(), platform::PlayerItem::Status::Failed);
            EXPECT_FALSE(scene->isEating()) << "the meal ends";
            carry(mouth);
            EXPECT_EQ(scene->state(), 3) << "the next fish reaches the mouth";
            up(mouth);
        }
        scene.reset();
        // Each fault needs a fresh launch. gtest runs SetUp before the test body and TearDown
        // after it, so this pair in between keeps the calls balanced, also after the last fault.
        TearDown();
        SetUp();
    }
}

TEST_F(FeedingTest, OnACurtainedIphoneTheMouthIsReadInThePlayfield) {
    start(3, "iphone-x");
    // Makes sure the layout really has side curtains; with a width of 0 the test would pass
    // without trying the shifted playfield.
    ASSERT_GT(scene->layout().factors().iphoneXWidth, 0);
    carry(scene->kittenFoodCenterCoord());
    EXPECT_EQ(scene->state(), 3);
}

TEST_F(FeedingTest, SleepingTimeHandsOverToBedtimeAndStopsTheMusic) {
    start(3);
    ASSERT_TRUE(scene->musicPlayer());
    EXPECT_FLOAT_EQ(scene->musicPlayer()->volume(), 0.7f);
    platform::NotificationCenter::defaultCenter().post(kSleepingTime);
    run(0);
    EXPECT_EQ(scene->state(), 4);
    EXPECT_TRUE(std::dynamic_pointer_cast<BedtimeViewController>(scene->presentedViewController()));
    EXPECT_FALSE(scene->musicPlayer());
    // Later ticks must not bring the scene back to state 0, as they do after a fish is let go.
    ticks(3);
    EXPECT_EQ(scene->state(), 4);
}

TEST_F(FeedingTest, WithoutEyeClipsTheRestWorks) {
    start(3, "ipad", false);
    run(0.2);
    EXPECT_TRUE(scene->eyeRollOuterLoopFrames().empty());
    const Point pivot = scene->kittenHeadImgView()->center();
    carry({pivot.x + 200, 100});
    ticks(2);
    EXPECT_EQ(scene->state(), 1);
    // The zone still sets the state, but there is no frame to show for it. The meal that follows
    // must nevertheless bring the saved count from 3 to 2.
    EXPECT_FALSE(scene->lastEyeFrame());
    move(scene->kittenFoodCenterCoord());
    up(scene->kittenFoodCenterCoord());
    run(0.45);
    EXPECT_EQ(saved(), 2);
}
