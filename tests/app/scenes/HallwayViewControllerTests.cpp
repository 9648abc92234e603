// The hallway walked through under the manual clock: reactions and their ends, the tap guard, the stairs,
// the parental gate before settings, the sleep timer's hand-off, the music switch and the iPhone playfield.
#include <gtest/gtest.h>

#include "app/shell/GateViewController.h"
#include "app/shell/SleepTimerReceiver.h"
#include "platform/foundation/Log.h"
#include "platform/media/AudioPlayer.h"
#include "tests/app/scenes/ClipFaults.h"
#include "tests/app/scenes/WalkThroughSupport.h"

using platform::Point;

namespace {

// Centres of zones in the iPad map (1024 × 768, one point per pixel on the 1024-point iPad).
constexpr Point kPens{520, 370};
constexpr Point kUmbrellas{290, 425};
constexpr Point kStairs{85, 450};
constexpr Point kSettings{945, 215};
constexpr Point kCuckoo{780, 260};
// Tapped only in the iPhone test, where it is read in the playfield's 667 × 375 points. Scaled to
// the 1136 × 640 map it falls at about (170, 102).
constexpr Point kNothing{100, 60};

// A bedtime screen that can be presented and also receives the sleep timer's flag. The flag starts
// false, so finding it true proves that the hand-off set it.
class BedtimeStub : public platform::ViewController, public SleepTimerReceiver {
public:
    static std::shared_ptr<BedtimeStub> create() { return std::shared_ptr<BedtimeStub>(new BedtimeStub()); }
    void setSleepTimerOn(bool on) override { sleepTimerOn = on; }
    bool sleepTimerOn = false;
};

class HallwayViewControllerTest : public WalkThroughTest {
protected:
    // The source is fixed before a test body opens the hallway, so the first idle clip is already
    // drawn from it.
    void SetUp() override {
        WalkThroughTest::SetUp();
        platform::Random::shared().setSource([] { return 0u; });  // idle draw 1: "breath"
    }
    // Gives the path of the main channel's clip, or an empty string without a player. A search in
    // the empty string finds nothing, so a missing player fails the caller's check instead of
    // crashing it.
    std::string clipPlaying() {
        auto& channel = hallway()->channel();
        return channel.player() ? channel.player()->currentItem()->path() : "";
    }
    // Types the answer one digit at a time by looking up the button with that label: 11 presses
    // "1" twice. The wait then covers the gate's delay before it checks, and the run of zero
    // length lets work queued by the check go through.
    void answerGate(const std::shared_ptr<GateViewController>& gate, int answer) {
        const std::string digits = std::to_string(answer);
        for (char d : digits) {
            auto button = findButton(gate->view(), std::string(1, d));
            // A failed ASSERT in a helper leaves only the helper; the calling test goes on with
            // the gate unanswered.
            ASSERT_TRUE(button) << d;
            tapView(button);
        }
        run(GateViewController::kCheckDelay);
        run(0);
    }
};

}  // namespace

// Follows the main channel through one round: idle (state 0), the pens reaction (state 10) and
// idle again at the clip's end.
TEST_F(HallwayViewControllerTest, ReactionPlaysThenIdleReturnsAtClipEnd) {
    enterHallway();
    auto hall = hallway();
    EXPECT_EQ(hall->kittenState(), 0);
    ASSERT_TRUE(hall->channel().player());
    EXPECT_EQ(hall->channel().player()->currentItem()->status(), platform::PlayerItem::Status::ReadyToPlay)
        << "the idle clip's data asset plays";
    ASSERT_TRUE(hall->musicPlayer());
    EXPECT_TRUE(hall->musicPlayer()->isPlaying());

    // Created after the hallway has opened, so that only what follows the tap is meant to satisfy
    // the log checks.
    platform::LogCapture log;
    host->tap(kPens);
    EXPECT_TRUE(log.contains("pens"));
    EXPECT_EQ(hall->kittenState(), 10);
    auto reaction = hall->channel().player();
    ASSERT_TRUE(reaction);
    EXPECT_GT(reaction->duration(), 2.0);
    EXPECT_EQ(hall->channel().controller()->view()->frame(), hall->rectangle(HallwayViewController::Rectangle::Pens));
    ASSERT_TRUE(hall->sounds().audioPlayer());
    EXPECT_TRUE(hall->sounds().audioPlayer()->isPlaying());

    // One millisecond beyond the clip's length puts its end inside the run and not on its edge.
    run(reaction->duration() + 1e-3);
    EXPECT_TRUE(log.contains("finish hallway"));
    EXPECT_EQ(hall->kittenState(), 0);
    // The state alone would not show that the reaction's player was replaced, so the players are
    // compared by identity.
    EXPECT_NE(hall->channel().player(), reaction) << "a new idle clip";
}

TEST_F(HallwayViewControllerTest, TapsInFirstTwoSecondsOfReactionAreIgnored) {
    enterHallway();
    auto hall = hallway();
    host->tap(kPens);
    auto pens = hall->channel().player();
    run(1.0);
    host->tap(kUmbrellas);
    EXPECT_EQ(hall->channel().player(), pens) << "1 s in: ignored";

    // Together with the second already run this makes 3 s since the pens tap, past the two guarded
    // seconds.
    run(2.0);
    platform::LogCapture log;
    host->tap(kUmbrellas);
    EXPECT_TRUE(log.contains("umbrellas"));
    EXPECT_EQ(hall->kittenState(), 10);
    // Both reactions use state 10, so the new player and the view's new frame are what tell the
    // umbrellas from the pens.
    EXPECT_NE(hall->channel().player(), pens);
    EXPECT_EQ(hall->channel().controller()->view()->frame(),
              hall->rectangle(HallwayViewController::Rectangle::Umbrellas));
}

// The cuckoo tap starts two clips on two channels, one for the kitten and one for the cuckoo, and
// each channel has to finish on its own.
TEST_F(HallwayViewControllerTest, CuckooEndsKittenClipAndCuckooChannelSeparately) {
    enterHallway();
    auto hall = hallway();
    host->tap(kCuckoo);
    EXPECT_EQ(hall->kittenState(), 7);
    ASSERT_TRUE(hall->cuckooChannel().player());
    // Both channels hold a clip at the same time; with one shared path the second clip would
    // overwrite the file of the first.
    EXPECT_NE(hall->cuckooChannel().temporaryFilePath(), hall->channel().temporaryFilePath());
    platform::LogCapture log;
    // Only the kitten clip's remaining time is run, so the last check also requires the cuckoo's
    // clip to end no later than the kitten's.
    run(remaining(hall->channel()) + 1e-3);
    EXPECT_EQ(hall->kittenState(), 0);
    EXPECT_TRUE(log.contains("finish hallway2"));
    EXPECT_FALSE(hall->cuckooChannel().player()) << "the cuckoo's view goes at its own end";
}

// Runs the stairs twice: with a bedroom registered the scene is presented and the main channel
// emptied, without one the missing identifier is logged and the hallway plays an idle clip again.
TEST_F(HallwayViewControllerTest, StairsOpenTheBedroomOrStayUsableWithoutOne) {
    for (bool bedroomBuilt : {false, true}) {
        SCOPED_TRACE(bedroomBuilt ? "bedroom registered" : "no bedroom");
        enterHallway();
        // Done after enterHallway, so that screens registered during the launch cannot undo the
        // choice made here.
        if (bedroomBuilt) registerStub("bedroomView");
        else platform::Storyboard::main()->unregisterScene("bedroomView");
        auto hall = hallway();
        host->tap(kStairs);
        EXPECT_EQ(hall->kittenState(), 1);
        EXPECT_FALSE(hall->musicPlayer()->isPlaying()) << "the music loop stops on the stairs";
        auto stairs = hall->channel().player();
        run(1.0);
        host->tap(kPens);
        EXPECT_EQ(hall->channel().player(), stairs) << "taps on the stairs are ignored";

        platform::LogCapture log;
        run(remaining(hall->channel()) + 1e-3);
        // Gives a presentation queued by the clip's end its turn before the test looks for it.
        run(0);
        if (bedroomBuilt) {
            ASSERT_TRUE(hall->presentedViewController());
            EXPECT_EQ(hall->kittenState(), 0);
            EXPECT_FALSE(hall->channel().player());
        } else {
            EXPECT_FALSE(hall->presentedViewController());
            EXPECT_TRUE(log.contains("bedroomView"));
            EXPECT_EQ(hall->kittenState(), 0) << "back to idle";
            EXPECT_TRUE(hall->channel().player());
        }
        // The next round launches again, so the old host goes first.
        host.reset();
    }
}

// A stairs clip that cannot play (the disk full, its asset missing, no movie in it, its frames damaged) ends
// as a short clip would: the bedroom comes, and the hallway left behind takes taps again. The idle clips
// fail as well where the disk is full.
TEST_F(HallwayViewControllerTest, TheStairsLeadToTheBedroomWhenTheirClipCannotPlay) {
    for (ClipFault fault : kClipFaults) {
        SCOPED_TRACE(nameOf(fault));
        enterHallway();
        registerStub("bedroomView");
        auto hall = hallway();
        {
            // Created once the hallway is open, so the fault meets the stairs clip and not the way
            // in. The block ends its life before the host is reset.
            ClipFaults faults(folder.path(), fault, {"H_stairZoom"});
            host->tap(kStairs);
            ASSERT_EQ(hall->kittenState(), 1);
            // Kept here because the channel has let go of this player by the time its status is
            // read.
            auto stairs = hall->channel().player();
            run(ClipPlayer::kFailedClipSeconds + 0.01);
            // Damaged frames show only during playback, so this case needs the clip's length on
            // top of the wait that the other faults get.
            if (fault == ClipFault::Damaged) run(stairs->duration());
            EXPECT_EQ(stairs->currentItem()->status(), platform::PlayerItem::Status::Failed);
            ASSERT_TRUE(hall->presentedViewController()) << "the bedroom comes";
            EXPECT_EQ(hall->kittenState(), 0);
            // The bedroom has to go first, or the tap on the pens would land on it and not on the
            // hallway.
            hall->dismissViewControllerAnimated(false);
            run(0);
            host->tap(kPens);
            EXPECT_EQ(hall->kittenState(), 10) << "the hallway takes taps again";
        }
        host.reset();
    }
}

TEST_F(HallwayViewControllerTest, GateOpensSettingsOnRightAnswerOnly) {
    enterHallway();
    registerStub("settingsView");
    auto hall = hallway();

    host->tap(kSettings);
    auto gate = std::dynamic_pointer_cast<GateViewController>(hall->presentedViewController());
    ASSERT_TRUE(gate) << "settings stand behind the gate";
    EXPECT_TRUE(gate->goToSettings());
    // Picks an answer that is wrong for every question: 10 as a rule, and 11 when 10 is the right
    // result.
    answerGate(gate, gate->question().result() == 10 ? 11 : 10);
    EXPECT_FALSE(hall->presentedViewController()) << "a wrong answer closes the gate";

    host->tap(kSettings);
    // Fetched again, because the second tap opens a new gate with a question of its own.
    gate = std::dynamic_pointer_cast<GateViewController>(hall->presentedViewController());
    ASSERT_TRUE(gate);
    answerGate(gate, gate->question().result());
    auto settings = hall->presentedViewController();
    ASSERT_TRUE(settings);
    // A presented controller alone could still be the gate, so the cast rules that out.
    EXPECT_FALSE(std::dynamic_pointer_cast<GateViewController>(settings));
    EXPECT_EQ(hall->kittenState(), 0);
    EXPECT_FALSE(hall->channel().player()) << "the main channel is torn down under settings";
}

TEST_F(HallwayViewControllerTest, SleepTimerHandsKittenToBedtimeOnlyWhileOnTop) {
    enterHallway();
    // Takes the place of the plain stub, which could not show whether the sleep timer's flag was
    // handed over.
    registerStub<BedtimeStub>("bedtimeView");
    auto hall = hallway();

    host->tap(kSettings);  // the gate on top: the firing is lost
    platform::NotificationCenter::defaultCenter().post(kSleepingTime);
    run(0);
    EXPECT_TRUE(std::dynamic_pointer_cast<GateViewController>(hall->presentedViewController()));
    // The hallway closes the gate it presented, so the next post finds the hallway on top.
    hall->closeButtonTouchedUp();
    run(0);

    platform::NotificationCenter::defaultCenter().post(kSleepingTime);
    run(0);
    auto bedtime = std::dynamic_pointer_cast<BedtimeStub>(hall->presentedViewController());
    ASSERT_TRUE(bedtime);
    EXPECT_TRUE(bedtime->sleepTimerOn);
    EXPECT_EQ(hall->kittenState(), 12);
    EXPECT_FALSE(hall->channel().player());
    EXPECT_FALSE(hall->sleepHandOff().blackCover()) << "the hallway adds no cover";
    EXPECT_TRUE(hall->musicPlayer()->isPlaying()) << "the music loop plays on under bedtime";
}

TEST_F(HallwayViewControllerTest, MusicOffSilencesLoopEffectsAndMainClips) {
    // The steps into the hallway are taken by hand here, because the music has to be off before
    // the hallway appears and decides whether to start its loop.
    launchGame();
    delegate->gameInfo()->setMusicOn(false);
    delegate->finishMediaJob();
    tapView(intro->skipBtn());
    run(0);
    auto hall = hallway();
    ASSERT_TRUE(hall);
    EXPECT_FALSE(hall->musicPlayer());
    host->tap(kCuckoo);
    EXPECT_FALSE(hall->sounds().audioPlayer());
    // Music off mutes the main channel's clip but does not stop it: the player exists and its
    // volume is 0, while the cuckoo's stays at 1.
    EXPECT_EQ(hall->channel().player()->volume(), 0.0f);
    EXPECT_EQ(hall->cuckooChannel().player()->volume(), 1.0f) << "the cuckoo keeps its sound track";
}

TEST_F(HallwayViewControllerTest, IphoneTapsAreMeasuredInThePlayfield) {
    enterHallway("iphone-x");
    auto hall = hallway();
    auto playfield = hall->layout().viewForIphonex();
    ASSERT_TRUE(playfield);
    EXPECT_EQ(playfield->frame().size, (platform::Size{667, 375}));
    ASSERT_TRUE(hall->layout().curtainLeftForiPhoneX());

    // The pens zone of the 1136 × 640 map, scaled to the playfield.
    const Point pens{577.0 * 667 / 1136, 308.0 * 375 / 640};
    // The point, about (338.8, 180.5), is given in the playfield's own coordinates, so the view is
    // passed along with it.
    host->tap(pens, playfield.get());
    EXPECT_EQ(hall->kittenState(), 10);
    EXPECT_EQ(hall->channel().player()->currentItem()->status(), platform::PlayerItem::Status::ReadyToPlay);

    host->tap(kNothing, playfield.get());
    EXPECT_EQ(hall->kittenState(), 10);
}

TEST_F(HallwayViewControllerTest, IntroReplayEndsOnALaterTapWithoutMusic) {
    enterHallway();
    auto hall = hallway();
    host->tap({560, 80});
    EXPECT_EQ(hall->kittenState(), 13);
    EXPECT_FALSE(hall->musicPlayer()) << "the loop is dropped for the replay";
    EXPECT_NE(clipPlaying().find("intro_2048.mp4"), std::string::npos) << "from the bundle";
    EXPECT_EQ(hall->channel().controller()->view()->backgroundColor(), platform::Color::black());
    // Goes past the two guarded seconds, so that the next tap is accepted.
    run(2.5);
    host->tap(kPens);
    // Had the pens zone been read, the state would be 10 as after any pens tap.
    EXPECT_EQ(hall->kittenState(), 0) << "only back to idle, the zone is not read";
    EXPECT_FALSE(hall->sounds().audioPlayer());
    EXPECT_FALSE(hall->musicPlayer());
}

TEST_F(HallwayViewControllerTest, BecomingActiveReplaysIdleOnlyWhileOnTop) {
    enterHallway();
    auto hall = hallway();
    host->tap(kPens);
    // No time is run between the tap and this post, so the return to state 0 comes from the
    // notification and not from the clip's end.
    platform::NotificationCenter::defaultCenter().post(kApplicationDidBecomeActive);
    EXPECT_EQ(hall->kittenState(), 0);

    host->tap(kSettings);
    host->tap(kPens);  // lands on the gate
    // Remembered before the post: a replayed idle clip would bring another player, so the same one
    // afterwards shows that the hallway held still under the gate.
    auto idle = hall->channel().player();
    platform::NotificationCenter::defaultCenter().post(kApplicationDidBecomeActive);
    EXPECT_EQ(hall->channel().player(), idle) << "the gate is on top";
}
