// The catch game's reliance on the run loop's orderings, and the faults it mends: a level start after
// leaving, the sand clock's resumes, the full-column retry, the bonus end near the countdown's end and a
// splash that cannot play.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/shell/AppDelegate.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/media/Player.h"
#include "platform/ui/Window.h"
#include "tests/app/scenes/CatInTheBoxSupport.h"
#include "tests/app/scenes/ClipFaults.h"

using platform::Point;

namespace {

constexpr Point kLeftZone{200, 600};
const char* name(DropMessage m) { return CatBoxLevelTable::selectorName(m); }

}  // namespace

class CatBoxRules : public CatBoxTest {
protected:
    // Runs the level screen of `level` from now to its start; returns the start time after t0.
    double playTo(int level) {
        box->setLevel(level);
        box->playLevel();
        const double start = now() - t0 + 7.15;
        runTo(start + 0.0001);
        return start;
    }
    std::vector<std::string> arrivalsAt(double t) const {
        std::vector<std::string> out;
        for (const auto& [m, at] : drops)
            if (std::fabs(at - t) < 1e-4) out.push_back(name(m));
        return out;
    }
};

TEST_F(CatBoxRules, EqualDueTimesRunInPostingOrderAndZeroDelaysNeverInline) {
    openBox();
    runTo(7.1501);  // level 1's start
    const double start = playTo(5);
    runTo(start + 2.001);
    EXPECT_EQ(arrivalsAt(start + 2), (std::vector<std::string>{"dropMouse", "dropFeather", "dropWoolBall"}));

    drops.clear();
    box->startBonusLevel();
    EXPECT_TRUE(drops.empty()) << "0 s messages wait for the next pass";
    EXPECT_EQ(objects(), 0);
    const double at = now() - t0;
    run(0);
    EXPECT_EQ(now() - t0, at);
    EXPECT_EQ(arrivalsAt(at), (std::vector<std::string>{"dropbonus", "dropbonus", "dropbonus"}));
}

TEST_F(CatBoxRules, CancellingEndsEveryChainOfAKindAndLeavesTheCountdownTimer) {
    openBox();
    runTo(7.1501);
    double start = playTo(7);  // three wool-ball chains
    runTo(start + 4.5);
    EXPECT_EQ(arrivalsAt(start + 2), (std::vector<std::string>(3, "dropWoolBall")));
    box->startBonusLevel();
    const double bonus = now() - t0;
    runTo(bonus + 8.0001);
    EXPECT_FALSE(box->bonusLevel());
    int woolDuringRound = 0;
    for (const auto& [m, at] : drops) woolDuringRound += at > bonus && at < bonus + 7.9999 && m == DropMessage::WoolBall;
    EXPECT_EQ(woolDuringRound, 0) << "every wool-ball chain was cancelled";
    const auto atEnd = arrivalsAt(bonus + 8.0);
    EXPECT_EQ(std::count(atEnd.begin(), atEnd.end(), "dropWoolBall"), 1) << "one chain after the round";

    start = playTo(10);
    ASSERT_TRUE(box->dropTimer());
    const auto count = box->dropTimerCount();
    box->playLevel();  // cancels every delayed message of the scene
    run(2.0);
    EXPECT_TRUE(box->dropTimer() && box->dropTimer()->isValid()) << "no timer is a delayed message";
    EXPECT_EQ(box->dropTimerCount(), count - 2);
}

TEST_F(CatBoxRules, ClearingObjectsForTheBonusRoundIsNoMissAtLevelTwenty) {
    openBox();
    runTo(7.1501);
    const double start = playTo(20);
    runTo(start + 5.5);  // wool ball (5 s) falling
    ASSERT_GT(objects(), 0);
    box->startBonusLevel();  // removes the falls; their completions come after this pass
    run(0.5);
    EXPECT_TRUE(box->bonusLevel());
    EXPECT_FALSE(box->waitForReset()) << "no false miss restarted the level";
    EXPECT_FALSE(box->levelReset());
}

TEST_F(CatBoxRules, ATapIsHandledAfterTheTouchPassAtTheSameTime) {
    openBox();
    runTo(7.1501);
    platform::LogCapture log;
    const double at = now();
    host->window()->sendTouches(platform::TouchPhase::Began, {kLeftZone});
    EXPECT_FALSE(log.contains("touched"));
    EXPECT_NE(box->grabChannel(0)->player()->rate(), 1.0);
    platform::RunLoop::main().runFor(0);
    EXPECT_TRUE(log.contains("touched"));
    EXPECT_TRUE(log.contains("touchesMoved: RGB 0xFF00FF00"));
    EXPECT_EQ(box->grabChannel(0)->player()->rate(), 1.0) << "the left grab clip";
    EXPECT_EQ(now(), at);
}

TEST_F(CatBoxRules, TheCountdownTicksWhileAFingerTracksAndDropsWait) {
    openBox();
    runTo(7.1501);
    const double start = playTo(9);
    platform::RunLoop::main().setCurrentMode(platform::RunLoopMode::Tracking);
    runTo(start + 3.0001);
    EXPECT_EQ(box->dropTimerCount(), 27);
    EXPECT_EQ(objects(), 0) << "the drops due at 2 s wait for the default mode";
    platform::RunLoop::main().setCurrentMode(platform::RunLoopMode::Default);
    run(0);
    EXPECT_GT(objects(), 0);
}

TEST_F(CatBoxRules, LeavingDuringTheLevelScreenLeavesNothingBehind) {
    // The sleep hand-over 3 s after a level-9 reset: the scene stays under bedtime, its level start does
    // nothing.
    openBox();
    runTo(7.1501);
    box->setLevel(9);
    box->playLevel();
    const double reset = now() - t0 + 2.3;
    runTo(reset + 1.0);
    ASSERT_TRUE(box->levelReset());
    platform::NotificationCenter::defaultCenter().post(kSleepingTime);
    run(0);
    ASSERT_TRUE(box->presentedViewController()) << "bedtime is on top";
    runTo(reset + 4.85 + 10);
    EXPECT_EQ(box->dropTimer(), nullptr);
    EXPECT_EQ(box->dropTimerCount(), 0);
    EXPECT_EQ(objects(), 0);
    EXPECT_TRUE(drops.empty());
}

TEST_F(CatBoxRules, ExitDuringTheLevelScreenEndsTheScene) {
    openBox();
    runTo(2.3 + 1.0);
    std::weak_ptr<CatInTheBoxViewController> weak = box;
    box->exitBtnPressed();
    box.reset();
    runTo(30);
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(hallway()->presentedViewController(), nullptr);
    EXPECT_TRUE(drops.empty());
}

TEST_F(CatBoxRules, TheSandClockResumesOnlyWhereItStandsPaused) {
    openBox();
    runTo(2.0);
    // Inactive during level 1 freezes the clock; level 9's start runs it anyway.
    platform::NotificationCenter::defaultCenter().post(kApplicationWillResignActive);
    runTo(7.1501);
    const double start = playTo(9);  // 30 s: an image each 3 s
    runTo(start + 3.5);
    EXPECT_EQ(sandFrame(*box->sandImageView()), 1);
    // A return from the background says "active" twice; the running clock must not start over.
    platform::NotificationCenter::defaultCenter().post(kApplicationWillResignActive);
    runTo(start + 5.0);
    platform::NotificationCenter::defaultCenter().post(kApplicationDidBecomeActive);
    platform::NotificationCenter::defaultCenter().post(kApplicationDidBecomeActive);
    run(0);
    EXPECT_EQ(sandFrame(*box->sandImageView()), 1);
    run(2.0);  // 5.0 s of clock time: still its second image
    EXPECT_EQ(sandFrame(*box->sandImageView()), 1);
    run(1.5);
    EXPECT_EQ(sandFrame(*box->sandImageView()), 2);
}

TEST_F(CatBoxRules, ADropIntoAFullScreenWaitsOneFrameAtATime) {
    openBox();
    runTo(7.1501);
    platform::RunLoop::main().cancelDelayedCalls(box.get());  // level 1's own drops
    box->setLevel(6);
    draws.assign({0, 0, 1, 0, 2, 0});  // slow feathers (5 s) into columns 0, 1, 2
    for (int i = 0; i < 3; ++i) box->dropObject(CatInTheBoxViewController::kFeather);
    ASSERT_EQ(objects(), 3);
    drops.clear();
    box->dropObject(CatInTheBoxViewController::kGoldenFish);  // column draw 0: occupied
    const double at = now();
    run(0);
    EXPECT_TRUE(drops.empty()) << "not on the next pass";
    run(CatInTheBoxViewController::kRetryDelay + 1e-9);
    ASSERT_EQ(drops.size(), 1u);
    EXPECT_NEAR(now() - at, CatInTheBoxViewController::kRetryDelay, 1e-6);
    run(5.0);  // the three feathers fall out; the fish drops once, in the first free column
    int fish = 0;
    for (int c = 0; c < 3; ++c)
        for (const auto& o : box->column(c)) fish += o->tag() == CatInTheBoxViewController::kTagGold;
    EXPECT_EQ(fish, 1);
    EXPECT_EQ(box->nrOfGold(), -1) << "dropped once";
    EXPECT_GT(drops.size(), 200u) << "one retry per frame";
}

TEST_F(CatBoxRules, TheBonusRoundsEndNearTheCountdownsEndDropsWhatIsDueAtOnce) {
    openBox();
    runTo(7.1501);
    const double start = playTo(7);  // no countdown, water balloons and the rainbow fish still due
    runTo(start + 1.0);
    box->startBonusLevel();
    drops.clear();
    draws.assign({9, 9, 9});
    runTo(start + 1.0 + 8.0001);
    EXPECT_FALSE(box->bonusLevel());
    const auto at = arrivalsAt(start + 1.0 + 8.0);
    EXPECT_NE(std::find(at.begin(), at.end(), "dropWaterbomb"), at.end());
    EXPECT_NE(std::find(at.begin(), at.end(), "dropRainbowFish"), at.end());
}

TEST_F(CatBoxRules, ASplashThatCannotPlayGivesTheTouchesBack) {
    openBox();
    runTo(7.1501);
    box->playBomb(4);  // no such column: no clip
    run(ClipPlayer::kFailedClipSeconds);
    EXPECT_TRUE(box->view()->isUserInteractionEnabled());
    box->playBomb(2);
    EXPECT_FALSE(box->view()->isUserInteractionEnabled()) << "no touches while the splash plays";
    run(box->splashChannel()->player()->duration());
    EXPECT_TRUE(box->view()->isUserInteractionEnabled());

    for (ClipFault fault : kClipFaults) {
        SCOPED_TRACE(nameOf(fault));
        ClipFaults faults(folder.path(), fault, {"subGame_box_centerBomb"});
        box->playBomb(2);
        const auto splash = box->splashChannel()->player();
        ASSERT_TRUE(splash);
        EXPECT_FALSE(box->view()->isUserInteractionEnabled());
        run(ClipPlayer::kFailedClipSeconds + 0.01);
        if (fault == ClipFault::Damaged) run(splash->duration());
        EXPECT_EQ(splash->currentItem()->status(), platform::PlayerItem::Status::Failed);
        EXPECT_TRUE(box->view()->isUserInteractionEnabled()) << "the touches come back";
    }
}
