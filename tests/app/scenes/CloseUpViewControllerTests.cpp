// The close-up scene under the manual clock: the input gate, the tap, stroke and pinch reactions, the sleep
// cycle and its timer, the blow detection from injected meter levels, the pounce shortcut and the exits.
#include <gtest/gtest.h>

#include <functional>

#include "app/scenes/closeup/CloseUpViewController.h"
#include "platform/foundation/Log.h"
#include "platform/media/AudioPlayer.h"
#include "platform/media/AudioRecorder.h"
#include "platform/media/AudioSession.h"
#include "platform/media/SystemSound.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "tests/app/scenes/ClipFaults.h"
#include "tests/app/scenes/PresentedSceneSupport.h"
#include "tests/app/scenes/ScreenPicture.h"

using platform::Point;
using State = platform::GestureRecognizerState;

namespace {

// Zone centres of the iPad maps (1024 × 768, one point per pixel on the 1024-point iPad).
constexpr Point kHead{510, 70};
constexpr Point kFace{510, 215};
constexpr Point kPaws{250, 400};
constexpr Point kTummy{510, 385};
constexpr Point kChest{510, 545};
constexpr Point kBackLeg{750, 530};
constexpr Point kTail{935, 415};
constexpr Point kMouse{112, 693};
constexpr Point kNothing{100, 100};
// The stroke map's.
constexpr Point kStrokeTop{500, 50};
// Nearly the same spot as kTummy, but strokes are read from their own map: a stroke here gives
// state 2, while a tap on kTummy gives state 15.
constexpr Point kStrokeBack{500, 380};
constexpr Point kStrokeTail{935, 415};
constexpr Point kStrokeNothing{100, 700};

// Tests step the clock by this length to reach a clip's end, where the scene picks its next state.
// If the bundle's clips change length, this value has to follow.
constexpr double kClip = 2.0;  // every close-up clip of the placeholder bundle

// Drives one close-up scene per test by calling its handlers and timer callbacks directly, or by
// running the loop. States are compared as numbers: 0 idle, 10 lying down, 11 the sleep loop, 12
// waking, 16 the blow clip and 17 handed to bedtime; the other numbers are reactions.
class CloseUpTest : public PresentedSceneTest {
protected:
    void SetUp() override {
        PresentedSceneTest::SetUp();
        drawAlways(0);  // idle draw 1: the silent, listening IdleBreath
    }
    // Injected levels are static state of the recorder class, so they would carry over into the
    // next test if they stayed.
    void TearDown() override {
        platform::AudioRecorder::clearInjectedLevels();
        PresentedSceneTest::TearDown();
    }
    // The random source is shared by the whole process and returns this same word for each draw.
    // With two choices, 0 takes the first and 1 the second, as in the two tail cases of the tap
    // table.
    static void drawAlways(unsigned value) {
        platform::Random::shared().setSource([value] { return value; });
    }
    // Silence is injected before the scene is presented, because appearing creates the recorder
    // and starts its meter timer. The blow tests then raise the level themselves.
    void open(const char* device = "ipad") {
        platform::AudioRecorder::injectLevels(-160, -160);
        scene = presentFromRoot<CloseUpViewController>(CloseUpViewController::kIdentifier, device);
        ASSERT_TRUE(scene);
    }
    std::string key() const { return scene->layout().resolutionKey(); }
    std::string clip(const std::string& base) const { return base + "_" + key() + "_2_4_1"; }
    std::string sound() const { return soundPlaying(scene->sounds()); }
    // A borrowed pointer, good only while the channel keeps this player. Tests that look at a
    // player after the scene may have replaced it hold the shared pointer from the channel
    // instead.
    platform::Player* player() const { return scene->channel().player().get(); }
    // Lets the idle clip run past the input gate's first second and back to the idle state.
    void idle() {
        // Starting an idle clip sets state 0 at once, and the gate lets state 0 through early in
        // the clip, so an input can follow directly without running the loop.
        scene->playIdleVideo();
        ASSERT_EQ(scene->kittenState(), 0);
    }
    // Skips the 20 s wait by calling the timer's handler. The two runs add up to 2.3 s: the still
    // comes at 0.3 s, the 2 s lie-down clip ends, and the sleep loop is 0.3 s in when the checks
    // run.
    void sleepNow() {
        scene->sleepingTimerFired();
        run(CloseUpViewController::kStillDelay);
        run(kClip);
        ASSERT_EQ(scene->kittenState(), 11);
        ASSERT_TRUE(scene->isSleeping());
    }

    std::shared_ptr<CloseUpViewController> scene;
};

}  // namespace

// The gate is open when there is no player, when the player is paused, when idle, or when asleep
// in state 11. States 3, 10 and 12 keep it shut even at 1.5 s, and the reactions tried here open
// it from 1.0 s on, that instant included.
TEST_F(CloseUpTest, InputGateByStateSleepRateAndClipTime) {
    open();
    enum Player { None, Paused, Playing };
    struct Case {
        const char* name;
        int state;
        bool sleeping;
        Player player;
        double t;
        bool passes;
    };
    const Case cases[] = {
        {"asleep in the loop", 11, true, Playing, 0.2, true},
        {"no player", 13, false, None, 0, true},
        {"rate 0", 13, false, Paused, 0.2, true},
        {"idle", 0, false, Playing, 0.2, true},
        {"jump", 3, false, Playing, 1.5, false},
        {"lying down", 10, false, Playing, 1.5, false},
        {"waking", 12, false, Playing, 1.5, false},
        {"loop clip but awake", 11, false, Playing, 0.5, false},
        {"reaction at 0.99 s", 13, false, Playing, 0.99, false},
        {"reaction at 1.0 s", 13, false, Playing, 1.0, true},
        {"blow clip after its first second", 16, false, Playing, 1.2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a live player to start from, since the "no player" case tears the
        // channel down. This call also sets the state, so the forced state has to come after it.
        scene->playIdleVideo();
        ASSERT_TRUE(player());
        if (c.player == None) scene->channel().tearDown();
        // Seeking moves the clip time without running the loop, so no clip can end and change the
        // state before the gate is asked.
        if (c.player != None) player()->seek(c.t);
        if (c.player == Paused) player()->pause();
        scene->setKittenState(c.state);
        scene->setIsSleeping(c.sleeping);
        EXPECT_EQ(scene->inputGate(), c.passes);
        // Puts the scene back to awake and idle, so that a forced state or sleep flag does not
        // reach the next case.
        scene->setKittenState(0);
        scene->setIsSleeping(false);
    }
}

TEST_F(CloseUpTest, TapZonesStartTheirReactions) {
    open();
    struct Case {
        const char* zone;
        Point at;
        unsigned draw;
        int state;
        const char* clip;
        const char* sound;  // "" : the effect player is dropped
    };
    const Case cases[] = {
        {"blue", kHead, 0, 1, "CU_IdlePatMe_COMP", "CU_tummyTickle_sfx.mp3"},
        {"green, draw 0", kTail, 0, 5, "CU_TouchingTail_COMP", "CU_TouchingTail_sfx.mp3"},
        {"green, draw 1", kTail, 1, 6, "CU_ChasingTail_COMP", "CU_ChasingTail_sfx.mp3"},
        {"cyan", kPaws, 0, 8, "CU_StretchWide_COMP", "CU_StretchWide_sfx.mp3"},
        {"grey", kTummy, 0, 15, "CU_tummyTickle_COMP", "CU_tummyTickle_sfx.mp3"},
        {"red", kFace, 0, 13, "CU_FaceSwat_COMP", "CU_FaceSwat_sfx.mp3"},
        {"yellow", kBackLeg, 0, 14, "CU_backLeg_COMP", ""},
        {"white", kChest, 0, 9, "CU_StretchUp_COMP", "CU_StretchUp_sfx.mp3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zone);
        idle();
        // The draw changes only after idle() has made its own choice, so the value decides between
        // the tap's reactions and not between idle clips.
        drawAlways(c.draw);
        // A sound is already playing before the tap. Without it, the empty name expected for the
        // yellow zone would not show that the reaction drops the effect player.
        scene->sounds().playSound("CU_IdleMeow_sfx.mp3");
        const auto timer = scene->displaySleepingFrameTimer();
        platform::LogCapture log;
        scene->handleTap(State::Ended, c.at);
        EXPECT_TRUE(log.contains("touchesMoved: RGB 0x"));
        EXPECT_EQ(scene->kittenState(), c.state);
        EXPECT_EQ(scene->currentClip(), clip(c.clip));
        EXPECT_EQ(sound(), c.sound);
        EXPECT_FALSE(scene->checkBlowMic());
        EXPECT_NE(scene->displaySleepingFrameTimer(), timer) << "a reaction restarts the lie-down timer";
        drawAlways(0);
    }
    // clip() builds its names from the scene's own resolution key, so the checks above would
    // follow a wrong key. This literal pins the full name for the iPad.
    EXPECT_EQ(clip("CU_FaceSwat_COMP"), "CU_FaceSwat_COMP_2048_2_4_1");

    idle();
    // Holding the shared pointer keeps the idle player alive, so an equal pointer afterwards
    // proves that the same clip is still in the channel and was not restarted.
    const auto idleClip = scene->channel().player();
    scene->handleTap(State::Ended, kNothing);
    scene->handleTap(State::Began, kFace);
    EXPECT_EQ(scene->kittenState(), 0) << "no zone, or a report before the tap ended";
    EXPECT_EQ(scene->channel().player(), idleClip);
}

TEST_F(CloseUpTest, MouseZoneOpensPounceOnlyWhenItsClipsAreReady) {
    open();
    scene->handleTap(State::Ended, kMouse);
    EXPECT_FALSE(scene->presentedViewController()) << "pounce clips not ready";

    delegate->setPounceMediaLoaded(true);
    // The still appears after 0.3 s, and 1.0 s more stays inside the 2 s lie-down clip, so the
    // still is showing when the mouse is tapped.
    scene->sleepingTimerFired();  // lying down: the shortcut leaves the state alone
    run(CloseUpViewController::kStillDelay);
    run(1.0);
    ASSERT_FALSE(scene->sleepingCatImgView()->isHidden());
    // State 0 is set by hand with the still left visible. The checks after the tap can then tell
    // that the shortcut does not change the state but does hide the still.
    scene->setKittenState(0);
    scene->handleTap(State::Ended, kMouse);
    // The presentation is completed by the loop, so one pass has to run before the presented
    // controller and the stopped timers can be checked.
    run(0);
    ASSERT_TRUE(scene->presentedViewController());
    EXPECT_EQ(scene->kittenState(), 0);
    EXPECT_TRUE(scene->sleepingCatImgView()->isHidden()) << "hidden when pounce is up";
    EXPECT_FALSE(scene->levelTimer()) << "the meter stops under pounce";
    EXPECT_FALSE(scene->displaySleepingFrameTimer());

    platform::LogCapture log;
    scene->dismissViewControllerAnimated(false);
    run(0);
    EXPECT_EQ(scene->kittenState(), 0) << "back from pounce the kitten idles";
    EXPECT_TRUE(player());
    EXPECT_TRUE(scene->levelTimer()) << "a new recorder at the appearance";
    EXPECT_FALSE(scene->displaySleepingFrameTimer()) << "the appearance starts no lie-down timer";
}

// Red and green are known zones without a reaction and leave no log line, while black counts as
// unmatched and is logged. Strokes never write the "touchesMoved" line here, which a tap does.
TEST_F(CloseUpTest, StrokeMapChannels) {
    open();
    struct Case {
        const char* zone;
        Point at;
        int state;
        bool logged;
    };
    const Case cases[] = {
        {"red: silent", kStrokeTop, 0, false},
        {"blue: stroke", kStrokeBack, 2, false},
        {"green: silent", kStrokeTail, 0, false},
        {"black: logged", kStrokeNothing, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zone);
        idle();
        platform::LogCapture log;
        scene->handleStroke(State::Ended, c.at);
        EXPECT_EQ(scene->kittenState(), c.state);
        EXPECT_EQ(log.contains("UNMATCHED region : RGB 0xFF000000"), c.logged);
        EXPECT_FALSE(log.contains("touchesMoved"));
        if (c.state == 2) {
            EXPECT_EQ(scene->currentClip(), clip("CU_Stroke_COMP"));
            EXPECT_EQ(sound(), "CU_Stroke_sfx.mp3");
        }
    }
}

// The slope is the size of dy/dx, its sign ignored: up to tan 15° gives the wide stretch 8, from
// tan 75° the tall stretch 9, and between them nothing happens. The two limit values are the
// tangents rounded to single precision and belong to their ranges, so 0.26795, a hair above the
// first, gives no reaction. Two fingers on one point have no slope and are ignored.
TEST_F(CloseUpTest, PinchSlopeChoosesTheStretch) {
    open();
    struct Case {
        const char* name;
        State state;
        size_t touches;
        Point p1;  // p0 is the origin
        int expected;
    };
    const Case cases[] = {
        {"slope 0", State::Changed, 2, {200, 0}, 8},
        {"slope tan 15°", State::Began, 2, {1, 0.2679491937160492}, 8},
        {"slope 0.26795", State::Changed, 2, {1, 0.26795}, 0},
        {"slope 1", State::Changed, 2, {-100, 100}, 0},
        {"slope tan 75°", State::Changed, 2, {1, 3.732050895690918}, 9},
        {"dx = 0", State::Changed, 2, {0, 200}, 9},
        {"one point", State::Changed, 2, {0, 0}, 0},
        {"ended", State::Ended, 2, {200, 0}, 0},
        {"one finger", State::Changed, 1, {200, 0}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        idle();
        scene->handlePinch(c.state, c.touches, {0, 0}, c.p1);
        EXPECT_EQ(scene->kittenState(), c.expected);
    }
}

TEST_F(CloseUpTest, SleepCycleTimerAndWakes) {
    open();
    platform::SystemSound::clearRequests();
    // Stopping 0.01 s short and then running the rest puts the timer's moment between two checks,
    // so both a timer that is early and one that is late fail. The still's 0.3 s below is tested
    // the same way.
    run(CloseUpViewController::kSleepDelay - 0.01);
    EXPECT_NE(scene->kittenState(), 10);
    run(0.01);
    EXPECT_EQ(scene->kittenState(), 10) << "20 s without a reaction";
    EXPECT_TRUE(scene->isSleeping());
    EXPECT_EQ(scene->currentClip(), clip("CU_LayDownA_COMP"));
    EXPECT_EQ(sound(), "") << "lying down is silent";
    EXPECT_TRUE(scene->sleepingCatImgView()->isHidden());
    run(CloseUpViewController::kStillDelay - 0.01);
    EXPECT_TRUE(scene->sleepingCatImgView()->isHidden());
    run(0.01);
    EXPECT_FALSE(scene->sleepingCatImgView()->isHidden()) << "the still at +0.3 s";

    // The clip has already played 0.3 s, so a further 2 s passes its end and the loop clip takes
    // over.
    run(kClip);
    EXPECT_EQ(scene->kittenState(), 11);
    EXPECT_EQ(scene->currentClip(), clip("CU_LayDownB_COMP"));
    EXPECT_EQ(sound(), "CU_LayDownB_sfx.mp3");
    // Keeps the first loop player alive, so the different pointer below means that each round of
    // the loop gets a new player while the state stays 11.
    auto loop = scene->channel().player();
    run(kClip);
    EXPECT_EQ(scene->kittenState(), 11) << "the sleep loop";
    EXPECT_NE(scene->channel().player(), loop);

    // Timer firings by state.
    for (int state : {10, 11, 16}) {
        // The state is forced, then the handler is called. A kitten that is lying down, asleep or
        // in the blow clip is left as it is, while a waking one, tested next, is sent back to
        // lying down.
        scene->setKittenState(state);
        scene->sleepingTimerFired();
        EXPECT_EQ(scene->kittenState(), state);
    }
    scene->setKittenState(12);
    scene->sleepingTimerFired();
    EXPECT_EQ(scene->kittenState(), 10) << "the waking kitten lies down again";
    run(CloseUpViewController::kStillDelay);
    run(kClip);
    ASSERT_EQ(scene->kittenState(), 11);

    // A tap wakes and restarts the timer; LayDownC's end idles.
    auto timer = scene->displaySleepingFrameTimer();
    scene->handleTap(State::Ended, kFace);
    EXPECT_EQ(scene->kittenState(), 12);
    EXPECT_EQ(scene->currentClip(), clip("CU_LayDownC_COMP"));
    EXPECT_EQ(sound(), "CU_LayDownC_sfx.mp3");
    // A tap that wakes the kitten gives it a fresh lie-down timer, whereas the two swipes tested
    // below leave the running one in place.
    EXPECT_NE(scene->displaySleepingFrameTimer(), timer);
    run(CloseUpViewController::kStillDelay);
    EXPECT_TRUE(scene->sleepingCatImgView()->isHidden());
    run(kClip);
    EXPECT_EQ(scene->kittenState(), 0);
    EXPECT_FALSE(scene->isSleeping());

    // A swipe up wakes without restarting it.
    sleepNow();
    timer = scene->displaySleepingFrameTimer();
    scene->handleSwipeUp(State::Ended);
    EXPECT_EQ(scene->kittenState(), 12);
    EXPECT_EQ(scene->displaySleepingFrameTimer(), timer);

    // Swipe down while awake: lies down with a vibration and no sound.
    run(CloseUpViewController::kStillDelay);
    run(kClip);
    ASSERT_EQ(scene->kittenState(), 0);
    // Drops earlier requests, so the single one counted below belongs to the swipe.
    platform::SystemSound::clearRequests();
    timer = scene->displaySleepingFrameTimer();
    scene->handleSwipeDown(State::Ended);
    EXPECT_EQ(scene->kittenState(), 10);
    EXPECT_TRUE(scene->isSleeping());
    EXPECT_EQ(sound(), "");
    EXPECT_EQ(platform::SystemSound::requests().size(), 1u) << "vibratePhone";
    EXPECT_EQ(scene->displaySleepingFrameTimer(), timer);
}

// Lying down whose clip cannot play ends as a short clip would: after the still has come at 0.3 s, so the
// kitten goes on into the sleep loop and a tap wakes it, as after a clip that played.
TEST_F(CloseUpTest, ALieDownThatCannotPlayStillLeadsIntoTheSleepLoop) {
    // Each fault gets a freshly launched scene, because the one before ends awake with its bundle
    // or file cap already changed back.
    for (ClipFault fault : kClipFaults) {
        SCOPED_TRACE(nameOf(fault));
        open();
        {
            // The block limits the fault to the lie-down. When it closes, the bundle or the file
            // cap is restored, so the wake-up clip started by the tap below is made under normal
            // conditions.
            ClipFaults faults(folder.path(), fault, {"CU_LayDownA_COMP"});
            scene->sleepingTimerFired();
            ASSERT_EQ(scene->kittenState(), 10);
            // Held because the sleep loop replaces it in the channel, and its item's status and
            // its duration are still needed afterwards.
            const auto lyingDown = scene->channel().player();
            // A failed clip ends after one second, later than the still at 0.3 s. A damaged movie
            // loads and fails only at a frame that cannot be decoded, so it gets its full duration
            // as well.
            run(ClipPlayer::kFailedClipSeconds + 0.01);
            if (fault == ClipFault::Damaged) run(lyingDown->duration());
            EXPECT_EQ(lyingDown->currentItem()->status(), platform::PlayerItem::Status::Failed);
            EXPECT_FALSE(scene->sleepingCatImgView()->isHidden());
            EXPECT_EQ(scene->kittenState(), 11) << "the sleep loop";
            EXPECT_EQ(scene->currentClip(), clip("CU_LayDownB_COMP"));
        }
        scene->handleTap(State::Ended, kFace);
        EXPECT_EQ(scene->kittenState(), 12) << "a tap wakes it";
        // The scene is let go before the fixture is torn down and set up by hand, so that it does
        // not outlive the host it was shown in.
        scene.reset();
        TearDown();
        SetUp();
    }
}

TEST_F(CloseUpTest, InputsWhileAsleepWakeInsteadOfReacting) {
    open();
    struct Case {
        const char* input;
        std::function<void(CloseUpViewController&)> send;
        bool restartsTimer;
    };
    const Case cases[] = {
        {"tap", [](CloseUpViewController& s) { s.handleTap(State::Ended, kChest); }, true},
        {"stroke", [](CloseUpViewController& s) { s.handleStroke(State::Ended, kStrokeBack); }, false},
        {"swipe up", [](CloseUpViewController& s) { s.handleSwipeUp(State::Ended); }, false},
        {"swipe down", [](CloseUpViewController& s) { s.handleSwipeDown(State::Ended); }, true},
        {"pinch", [](CloseUpViewController& s) { s.handlePinch(State::Changed, 2, {0, 0}, {100, 0}); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        sleepNow();
        const auto timer = scene->displaySleepingFrameTimer();
        c.send(*scene);
        EXPECT_EQ(scene->kittenState(), 12);
        EXPECT_EQ(scene->displaySleepingFrameTimer() != timer, c.restartsTimer);
        // At 1.5 s the clip is past the first second that shuts out input during ordinary
        // reactions, so a repeat refused here is refused because of state 12. The last 0.5 s then
        // brings the clip to its end and the kitten to idle.
        run(kClip - 0.5);
        c.send(*scene);
        EXPECT_EQ(scene->kittenState(), 12) << "nothing interrupts the wake-up clip";
        run(0.5);
        ASSERT_EQ(scene->kittenState(), 0);
    }
    // During the blow clip every input but the mouse does nothing.
    scene->setKittenState(16);
    for (const auto& c : cases) c.send(*scene);
    EXPECT_EQ(scene->kittenState(), 16);
}

// The meter first has to pull the filtered level over the threshold, then 21 ticks above it must
// add up. On the iPad the first such tick is 24, and 24 to 44 makes 21; on the iPhone it is 18,
// and 18 to 38 makes 21.
TEST_F(CloseUpTest, BlowNeedsTwentyOneTicksAboveTheThreshold) {
    struct Case {
        const char* device;
        int firingTick;
    };
    for (const Case& c : {Case{"ipad", 44}, Case{"iphone-x", 38}}) {
        SCOPED_TRACE(c.device);
        open(c.device);
        ASSERT_TRUE(scene->checkBlowMic()) << "IdleBreath listens";
        platform::AudioRecorder::injectLevels(0, 0);  // full scale
        // Ticks are made by hand, so no media time passes. The loop stops one short of the firing
        // tick, 43 calls on the iPad, and the call after the checks is the one that fires.
        for (int tick = 1; tick < c.firingTick; ++tick) scene->levelTimerCallback();
        // The exact float matters: 20 additions of 0.03 round to just under 0.6, which is why a
        // 21st is needed.
        EXPECT_EQ(scene->blowMinDuration(), 0.599999905f) << "20 additions";
        EXPECT_EQ(scene->kittenState(), 0);
        scene->levelTimerCallback();
        EXPECT_EQ(scene->kittenState(), 16);
        EXPECT_EQ(scene->currentClip(), clip("CU_micBlow_COMP"));
        EXPECT_EQ(sound(), "CU_micBlow_sfx.mp3");
        EXPECT_EQ(scene->blowMinDuration(), 0.0f);
        EXPECT_FALSE(scene->checkBlowMic());

        const float held = scene->lowPassResults();
        scene->levelTimerCallback();
        EXPECT_EQ(scene->lowPassResults(), held) << "not listening: the filter holds";

        // The blow's end: state 0, one idle clip, a fresh lie-down timer.
        const auto timer = scene->displaySleepingFrameTimer();
        platform::LogCapture log;
        run(kClip);
        EXPECT_EQ(scene->kittenState(), 0);
        EXPECT_NE(scene->displaySleepingFrameTimer(), timer);
        // Counts the log lines of clip ends: exactly one shows that the blow clip's end was
        // handled once and that just one idle clip follows.
        int finishes = 0;
        for (const auto& line : log.lines()) finishes += line.find("finish") != std::string::npos;
        EXPECT_EQ(finishes, 1);
        // The next device needs its own launch, so the host goes, the saved state is cleaned and
        // the process-wide bundle path is set again first.
        host.reset();
        clean();
        platform::AppContainer::setBundlePath(PURRWICK_BUNDLE_DIR);
    }
}

TEST_F(CloseUpTest, BlowCountResetsOnADipAndHoldsWhileNotListening) {
    open();
    platform::AudioRecorder::injectLevels(0, 0);
    // On the iPad the level passes the threshold at tick 24, so 30 ticks give 7 additions: more
    // than zero, but well short of the 21 that start the blow clip.
    for (int tick = 0; tick < 30; ++tick) scene->levelTimerCallback();
    ASSERT_GT(scene->blowMinDuration(), 0.0f);
    platform::AudioRecorder::injectLevels(-160, -160);
    while (scene->lowPassResults() > 0.7f) scene->levelTimerCallback();
    EXPECT_EQ(scene->blowMinDuration(), 0.0f) << "a tick at or below the threshold";

    platform::AudioRecorder::injectLevels(0, 0);
    // The filter has only just fallen to the threshold, so a few loud ticks lift it over again and
    // leave a small count for the tap to freeze.
    for (int tick = 0; tick < 5; ++tick) scene->levelTimerCallback();
    const float duration = scene->blowMinDuration();
    const float filter = scene->lowPassResults();
    ASSERT_GT(duration, 0.0f);
    scene->handleTap(State::Ended, kFace);  // a reaction: not listening
    for (int tick = 0; tick < 30; ++tick) scene->levelTimerCallback();
    // A dip below the threshold clears the count, but a reaction only stops the listening: the
    // count and the filter both stay at their values, however loud the 30 ticks are.
    EXPECT_EQ(scene->blowMinDuration(), duration);
    EXPECT_EQ(scene->lowPassResults(), filter);
    EXPECT_EQ(scene->kittenState(), 13);
}

TEST_F(CloseUpTest, LogsTheFilteredLevelOnlyWhenItChanges) {
    open();
    platform::LogCapture log;
    auto levelLines = [&log] {
        std::vector<std::string> found;
        for (const auto& line : log.lines())
            if (line.find("lowpassResult is ") != std::string::npos) found.push_back(line);
        return found;
    };
    for (int tick = 0; tick < 30; ++tick) scene->levelTimerCallback();
    ASSERT_EQ(levelLines().size(), 1u) << "a silent room is one line, not one a tick";
    EXPECT_NE(levelLines()[0].find("lowpassResult is 0.000000"), std::string::npos);
    platform::AudioRecorder::injectLevels(0, 0);
    for (int tick = 0; tick < 3; ++tick) scene->levelTimerCallback();
    // One line from the silent ticks plus one for each of the three rising levels.
    EXPECT_EQ(levelLines().size(), 4u) << "every new level";
}

TEST_F(CloseUpTest, MeterTimerTicksEveryThirtyMillisecondsFromTheAppearance) {
    open();
    EXPECT_EQ(platform::AudioSession::shared().category(), platform::AudioSession::Category::PlayAndRecord);
    EXPECT_EQ(platform::AudioSession::shared().outputOverride(), platform::AudioSession::PortOverride::Speaker);
    platform::AudioRecorder::injectLevels(0, 0);
    platform::LogCapture log;
    // At 0.03 s a tick this is about 50 ticks. The blow fires on tick 44, near 1.32 s, and the
    // ticks after it log nothing because the scene no longer listens, so 44 lines remain.
    run(1.5);
    EXPECT_EQ(scene->kittenState(), 16);
    int ticks = 0, additions = 0;
    for (const auto& line : log.lines()) {
        ticks += line.find("lowpassResult is") != std::string::npos;
        additions += line.find("blowMinDuration = ") != std::string::npos;
    }
    EXPECT_EQ(ticks, 44) << "fires on tick 44";
    EXPECT_EQ(additions, 21);

    // A second appearance replaces the recorder and its timer instead of adding one.
    const auto timer = scene->levelTimer();
    // The appearance is called directly on a scene already showing. The old timer is held so that
    // it can be asked whether it was stopped.
    scene->viewWillAppear(false);
    EXPECT_NE(scene->levelTimer(), timer);
    EXPECT_FALSE(timer->isValid());
}

TEST_F(CloseUpTest, WithoutMicrophoneOtherInputsWork) {
    platform::AudioRecorder::clearInjectedLevels();
    // With the injected levels cleared, the recorder has to open a real device, and an unknown
    // driver name makes that fail. The scene is presented directly because open() would inject
    // levels again.
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    platform::LogCapture log;
    scene = presentFromRoot<CloseUpViewController>(CloseUpViewController::kIdentifier);
    // The variable belongs to the whole process, so it is set back before the first assertion that
    // could leave the test.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_TRUE(scene);
    EXPECT_TRUE(log.contains("AudioRecorder: "));
    EXPECT_FALSE(scene->levelTimer());
    scene->handleTap(State::Ended, kFace);
    EXPECT_EQ(scene->kittenState(), 13);
}

TEST_F(CloseUpTest, ClipEndsOfOtherItemsAndSecondExitAreIgnored) {
    open();
    scene->handleTap(State::Ended, kFace);
    // A null object is not the current clip's item. The scene must compare items, or the end of
    // any other player would cut its reaction short.
    platform::NotificationCenter::defaultCenter().post(platform::PlayerItem::didPlayToEndNotification, nullptr);
    EXPECT_EQ(scene->kittenState(), 13) << "another item's end";

    scene->exitButtonPressed();
    run(0);
    EXPECT_FALSE(intro->presentedViewController());
    EXPECT_TRUE(scene->exitBtnPressed());
    platform::LogCapture log;
    scene->exitButtonPressed();
    EXPECT_FALSE(log.contains("exit")) << "a second exit does nothing";
}

TEST_F(CloseUpTest, SleepingTimeHandsKittenToBedtime) {
    open();
    platform::NotificationCenter::defaultCenter().post(kSleepingTime);
    run(0);
    auto bedtime = std::dynamic_pointer_cast<BedtimeRecorder>(scene->presentedViewController());
    ASSERT_TRUE(bedtime);
    EXPECT_TRUE(bedtime->sleepTimerOn);
    EXPECT_EQ(scene->kittenState(), 17);
    // The hand-over sets the same flag as the exit button, which is why the press at the end of
    // this test does nothing and logs nothing.
    EXPECT_TRUE(scene->exitBtnPressed());
    EXPECT_FALSE(player());
    ASSERT_TRUE(scene->sleepHandOff().blackCover());
    EXPECT_FALSE(scene->sleepHandOff().blackCover()->isHidden());
    platform::LogCapture log;
    scene->exitButtonPressed();
    EXPECT_FALSE(log.contains("exit"));
}

// The other tests call the handlers directly; here the touches go through the window, so the
// recognisers' directions and their connection to the handlers are tested. idle() between gestures
// is needed because the gate would shut out the next one during a fresh reaction.
TEST_F(CloseUpTest, RecognisersAreWiredToRawTouches) {
    open();
    host->tap(kFace);
    EXPECT_EQ(scene->kittenState(), 13) << "tap";
    idle();
    host->drag({500, 600}, {500, 300});
    EXPECT_EQ(scene->kittenState(), 3) << "swipe up";
    idle();
    host->drag({300, 380}, {700, 380});
    EXPECT_EQ(scene->kittenState(), 2) << "swipe right over the back";
    idle();
    host->pinch({500, 380}, 100, 300);
    EXPECT_EQ(scene->kittenState(), 8) << "a horizontal pinch";
    idle();
    host->drag({500, 200}, {500, 500});
    EXPECT_EQ(scene->kittenState(), 10) << "swipe down";
}

TEST_F(CloseUpTest, IphoneTapsAreReadInThePlayfield) {
    open("iphone-x");
    auto playfield = scene->layout().viewForIphonex();
    ASSERT_TRUE(playfield);
    EXPECT_EQ(playfield->frame().size, (platform::Size{667, 375}));
    // Taps are read in the playfield's coordinates and not the root view's. The map point (566,
    // 179) becomes about (332.3, 104.9) in the playfield, which is why the tap below is sent
    // relative to that view.
    EXPECT_EQ(scene->tapView(), playfield);
    // The face zone of the 1136 × 640 iPhone map, scaled to the 667 × 375 playfield.
    host->tap({566 * 667.0 / 1136, 179 * 375.0 / 640}, playfield.get());
    EXPECT_EQ(scene->kittenState(), 13);
    const platform::Rect exit = scene->exitBtn()->frame();
    EXPECT_EQ(exit.size, (platform::Size{48.25, 73}));
    // The exit button is placed from the root view's right edge, 30 points in, and not from the
    // narrower playfield.
    EXPECT_EQ(exit.maxX(), scene->view()->bounds().size.width - 30);
}

TEST_F(CloseUpTest, ScreensShowTheKittenMouseAndExit) {
    for (const char* device : {"ipad", "iphone-x"}) {
        SCOPED_TRACE(device);
        open(device);
        run(0.5);
        expectScreenShowsArt(*host, std::string("closeup-") + device, 8);
        // The controls sit above every clip and curtain.
        const auto& subviews = scene->view()->subviews();
        // Guards the index below: with fewer than two subviews, the unsigned size minus 2 would
        // wrap around.
        ASSERT_GE(subviews.size(), 2u);
        // Later subviews are drawn over earlier ones, so the last two places keep the mouse and
        // the exit button visible above clips and the still.
        EXPECT_EQ(subviews.back(), scene->mouseImgView());
        EXPECT_EQ(subviews[subviews.size() - 2], scene->exitBtn());
        scene->sleepingTimerFired();
        // 0.1 s past the still's moment, and well inside the 2 s clip, so the picture is taken
        // with the still showing.
        run(CloseUpViewController::kStillDelay + 0.1);
        expectScreenShowsArt(*host, std::string("closeup-lying-") + device, 8);
        host.reset();
        clean();
        platform::AppContainer::setBundlePath(PURRWICK_BUNDLE_DIR);
    }
}
