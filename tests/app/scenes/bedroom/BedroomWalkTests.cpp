// Walks through the room under the manual clock: from the hallway's stairs, into each game and back, to
// bedtime and out on the skateboard; the sleep timer's hand-off.
#include <gtest/gtest.h>

#include "app/shell/BedtimeViewController.h"
#include "app/shell/SleepHandOff.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ImageView.h"
#include "tests/app/scenes/ClipFaults.h"
#include "tests/app/scenes/bedroom/BedroomSupport.h"

namespace {

// The identifier is both the storyboard name and, where no scene is registered, the text expected
// in the log. Cases with atClipEnd need the zone's clip to finish before anything is presented.
struct GameCase {
    const char* zone;
    const char* identifier;
    bool atClipEnd;  // opened by the end of the zone's clip
};

const GameCase kGames[] = {
    {"bowl", "feedingView", false},        {"bed", "bedBounceView", false},   {"hide-and-seek", "hideandseekView", false},
    {"easel", "paintingView", false},      {"animal-mix", "animalMixView", true}, {"kitten", "closeUpView", true},
    {"box", "catBoxView", true},
};

class BedroomWalk : public BedroomScene {
protected:
    // The extra millisecond carries the clock past the clip's end, so its completion runs; the
    // further half second covers the transition which that completion starts.
    void finishClip() {
        run(remaining(bedroom->channel()) + 1e-3);
        run(0.5);
    }
};

}  // namespace

TEST_F(BedroomWalk, StairsLeadToTheRoomAndEachRegisteredGameComesBackToIt) {
    enterHallway(kIpadPro);
    delegate->setBedbounceMediaLoaded(true);
    auto hall = hallway();
    // The stairs lie at (85, 450) in a 1024 by 768 layout, which becomes about (113.4, 600) on the
    // 1366 by 1024 screen.
    host->tap({85 * 1366.0 / 1024, 450 * 1024.0 / 768});
    ASSERT_EQ(hall->kittenState(), 1);
    run(remaining(hall->channel()) + 1e-3);
    run(0);
    bedroom = std::dynamic_pointer_cast<BedroomViewController>(hall->presentedViewController());
    ASSERT_TRUE(bedroom) << "the stairs lead to the bedroom";
    EXPECT_EQ(bedroom->kittenState(), 0);
    ASSERT_TRUE(bedroom->idleChannel().controller());
    EXPECT_EQ(bedroom->idleChannel().controller()->view()->frame(), (platform::Rect{400, 724, 450, 300}));

    std::string walked;
    for (const GameCase& g : kGames) {
        // A stub is registered just for identifiers without a scene, so games that exist are
        // opened for real.
        SCOPED_TRACE(g.identifier);
        // Games not built yet stand in as plain screens.
        if (!platform::Storyboard::main()->hasScene(g.identifier)) registerStub(g.identifier);
        tapZone(g.zone);
        if (g.atClipEnd) finishClip();
        run(0.5);
        auto game = bedroom->presentedViewController();
        ASSERT_TRUE(game) << "opened";
        walked += std::string(" ") + g.identifier;
        bedroom->dismissViewControllerAnimated(false);
        run(0);
        // Coming back from the close-up is the one return that plays a clip first. The still
        // picture covers the room for the first moments of the reverse clip and is hidden by 0.44
        // s; state 0 comes when that clip ends.
        if (std::string(g.identifier) == "closeUpView") {
            EXPECT_EQ(bedroom->kittenState(), 4);
            EXPECT_EQ(clip(), "CU_WIDE_switchCam_COMP_2732_5_10_1");
            EXPECT_FALSE(bedroom->closeupImgView()->isHidden());
            run(0.44);
            EXPECT_TRUE(bedroom->closeupImgView()->isHidden());
            finishClip();
        }
        EXPECT_EQ(bedroom->kittenState(), 0);
    }
    std::printf("games walked:%s\n", walked.c_str());

    tapZone("lamp");
    run(0.5);
    auto bedtime = std::dynamic_pointer_cast<BedtimeViewController>(bedroom->presentedViewController());
    ASSERT_TRUE(bedtime);
    EXPECT_FALSE(bedtime->sleepTimerOn());
    // Bedtime lies on the bedroom, which lies on the hallway. One call takes down the whole stack,
    // leaving the hallway with nothing presented.
    delegate->backToHallway();
    run(0.5);
    EXPECT_FALSE(hall->presentedViewController()) << "a fresh hallway";
}

TEST_F(BedroomWalk, TheSkateboardLeavesForTheHallwayWithNoTimerLeft) {
    enterHallway(kIpadPro);
    auto hall = hallway();
    host->tap({85 * 1366.0 / 1024, 450 * 1024.0 / 768});
    run(remaining(hall->channel()) + 1e-3);
    run(0);
    bedroom = std::dynamic_pointer_cast<BedroomViewController>(hall->presentedViewController());
    ASSERT_TRUE(bedroom);
    tapZone("skateboard");
    EXPECT_EQ(bedroom->kittenState(), 22);
    finishClip();
    EXPECT_FALSE(hall->presentedViewController());
    EXPECT_FALSE(bedroom->weatherTimer()) << "no bedroom tick left";
    EXPECT_FALSE(bedroom->idleChannel().player());
    // The fixture's own reference has to go before the weak pointer can say anything. If it still
    // locks after another second, a timer, a callback or the hallway is keeping the room alive.
    std::weak_ptr<BedroomViewController> gone = bedroom;
    bedroom.reset();
    run(1);
    EXPECT_TRUE(gone.expired()) << "the room is released";
}

// With the scene unregistered, the room must log the identifier and go on as after a closed game:
// state 0, no action clip, close-up picture hidden and the idle clip playing. Each case needs a
// new room, because registration and state are changed for it.
TEST_F(BedroomWalk, GamesNotYetBuiltLeaveTheRoomAsIfTheyClosedAtOnce) {
    for (const GameCase& g : kGames) {
        SCOPED_TRACE(g.identifier);
        open();
        delegate->setBedbounceMediaLoaded(true);
        platform::Storyboard::main()->unregisterScene(g.identifier);
        platform::LogCapture log;
        tapZone(g.zone);
        if (g.atClipEnd) finishClip();
        run(0.5);
        EXPECT_TRUE(log.contains(g.identifier));
        EXPECT_FALSE(bedroom->presentedViewController());
        EXPECT_EQ(bedroom->kittenState(), 0);
        EXPECT_FALSE(bedroom->channel().player());
        EXPECT_TRUE(bedroom->closeupImgView()->isHidden());
        EXPECT_TRUE(bedroom->idleChannel().player()) << "the idle kitten";
        host.reset();
        bedroom.reset();
    }
}

// The games the room opens at the end of a toy's clip open all the same when the clip cannot play.
TEST_F(BedroomWalk, GamesOpenedAtAClipsEndOpenWhenTheClipCannotPlay) {
    const std::vector<std::string> clips{"toyAnims_animalMix_CROP", "WIDE_CU_switchCam_COMP", "toyAnims_box_COMP"};
    // Pairs each kind of fault with the games that wait for a clip; those opened directly by the
    // tap have no clip to fail and are skipped.
    for (ClipFault fault : kClipFaults) {
        for (const GameCase& g : kGames) {
            if (!g.atClipEnd) continue;
            SCOPED_TRACE(std::string(nameOf(fault)) + ", " + g.identifier);
            open();
            stubGames();
            {
                // Set up after the room is open and before the tap, so the fault meets the toy's
                // clip while the tap loads it.
                ClipFaults faults(folder.path(), fault, clips);
                tapZone(g.zone);
                auto clip = bedroom->channel().player();
                ASSERT_TRUE(clip);
                // A clip that fails still holds the room for kFailedClipSeconds before its end is
                // reported. The damaged kind is given its full duration on top, since its failure
                // may come while it plays.
                run(ClipPlayer::kFailedClipSeconds + 0.5);
                if (fault == ClipFault::Damaged) run(clip->duration());
                EXPECT_EQ(clip->currentItem()->status(), platform::PlayerItem::Status::Failed);
                EXPECT_EQ(presentedGame(), g.identifier);
            }
            host.reset();
            bedroom.reset();
        }
    }
}

// The first half posts the notification with the bedroom on top: bedtime opens with its sleep
// timer on, unlike after a tap on the lamp, and both clip channels are emptied. The second half
// repeats it under a game.
TEST_F(BedroomWalk, SleepTimeHandsTheKittenToBedtimeOnlyWhileTheRoomIsOnTop) {
    open();
    platform::NotificationCenter::defaultCenter().post(kSleepingTime);
    run(0.5);
    EXPECT_EQ(bedroom->kittenState(), 6);
    auto bedtime = std::dynamic_pointer_cast<BedtimeViewController>(bedroom->presentedViewController());
    ASSERT_TRUE(bedtime);
    EXPECT_TRUE(bedtime->sleepTimerOn());
    ASSERT_TRUE(bedroom->sleepHandOff().blackCover());
    EXPECT_FALSE(bedroom->sleepHandOff().blackCover()->isHidden());
    EXPECT_FALSE(bedroom->channel().player());
    EXPECT_FALSE(bedroom->idleChannel().player());

    host.reset();
    bedroom.reset();
    open();
    stubGames();
    tapZone("easel");
    run(0.5);
    ASSERT_EQ(presentedGame(), "paintingView");
    // The state is remembered and not assumed, because what matters is that the notification
    // leaves it unchanged. The missing black cover shows that no hand-off was begun in this new
    // room.
    const int state = bedroom->kittenState();
    platform::NotificationCenter::defaultCenter().post(kSleepingTime);
    run(0.5);
    EXPECT_EQ(bedroom->kittenState(), state) << "a game on top: nothing here";
    EXPECT_FALSE(bedroom->sleepHandOff().blackCover());
}
