// The bedtime screen under the manual clock: the sleep timer's walk from the parental gate to a fresh
// hallway, both entries' clip sequences, the black fade and its late steps, the bunny's guard, the zone map
// on a notched iPhone, and a win movie's close that must leave a bedtime screen on top alone.
#include <gtest/gtest.h>

#include "app/shell/BedtimeViewController.h"
#include "app/shell/BundleResources.h"
#include "app/shell/GateViewController.h"
#include "app/shell/SettingsViewController.h"
#include "app/shell/SoundManager.h"
#include "app/shell/WinScreen.h"
#include "platform/foundation/Log.h"
#include "platform/media/AudioPlayer.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ImageView.h"
#include "tests/app/scenes/ClipFaults.h"
#include "tests/app/scenes/WalkThroughSupport.h"

using platform::Point;

namespace {

// Zone centres in the iPad maps (1024 × 768).
constexpr Point kHallwaySettings{945, 215};
constexpr Point kSettingsSleepTimer{170, 575};
constexpr Point kSettingsExit{60, 60};
// These points are iPad map pixels tapped as they are. On another screen size they have to be
// scaled first, as the notched iPhone's test does.
constexpr Point kBunny{262, 484};
constexpr Point kStars{745, 482};
constexpr Point kZzz{360, 257};

// A game scene that ends with the win movie and hands the kitten to bedtime when the timer fires.
class WinningScene : public platform::ViewController {
public:
    static std::shared_ptr<WinningScene> create() { return std::shared_ptr<WinningScene>(new WinningScene()); }
    // The owner is held weakly because the scene itself owns win and handOff, and a strong pointer
    // would keep all three alive. shared_from_this needs a shared pointer to exist already, which
    // create() sees to.
    void viewDidLoad() override {
        std::weak_ptr<platform::ViewController> owner = shared_from_this();
        layout = SceneLayout::load();
        winscreenView = platform::View::create(view()->bounds());
        winscreenView->setHidden(true);
        view()->addSubview(winscreenView);
        win = std::make_unique<WinScreen>(owner, WinScreen::Config{});
        handOff = std::make_unique<SleepHandOff>(
            owner, SleepHandOff::Config{SleepHandOff::topMostIs<WinningScene>(), {}, true});
        // From here on the scene reacts to kSleepingTime, so a test has to load its view before it
        // posts the notification.
        handOff->observeSleepingTime();
    }
    void presentWinScreen() { win->present(winscreenView, layout, sounds); }

    // Members are destroyed from the last to the first, so handOff and win go before the view, the
    // sounds and the layout declared above them.
    SceneLayout layout;
    SoundEffectPlayer sounds;
    std::shared_ptr<platform::View> winscreenView;
    std::unique_ptr<WinScreen> win;
    std::unique_ptr<SleepHandOff> handOff;
};

class BedtimeViewControllerTest : public WalkThroughTest {
protected:
    // The sound manager is shared by all tests in the process, so music is stopped both before and
    // after each one. Otherwise a track left over could be taken for the night music.
    void SetUp() override {
        WalkThroughTest::SetUp();
        SoundManager::sharedManager().stopMusic(false);
    }
    void TearDown() override {
        SoundManager::sharedManager().stopMusic(false);
        WalkThroughTest::TearDown();
    }
    // Bedtime presented over the hallway, in either entry, over a record holding 5 minutes.
    std::shared_ptr<BedtimeViewController> presentBedtime(bool sleepTimer, bool musicOn = true,
                                                          const char* device = "ipad") {
        enterHallway(device);
        SoundManager::sharedManager().stopMusic(false);  // a silent night track of an earlier run stays current
        // Five is the marker the tests read back: a finished fade saves 0, so 5 still there means
        // that no fade has cleared the record.
        delegate->gameInfo()->setTimeForSleep(5);
        delegate->gameInfo()->setMusicOn(musicOn);
        if (sleepTimer) {
            // The hallway's own hand-off, which also stops its clips.
            platform::NotificationCenter::defaultCenter().post(kSleepingTime);
            run(0);
            // The cast gives null when something else, or nothing, was presented, so callers of
            // this entry assert the result first.
            return std::dynamic_pointer_cast<BedtimeViewController>(hallway()->presentedViewController());
        }
        hallway()->channel().tearDown();  // as the bedroom, whose lamp opens this entry, plays nothing beneath
        auto bedtime = BedtimeViewController::create();
        // Presented without animation, so that the pass with no time that follows is enough and
        // the screen's clock starts at zero for the caller.
        hallway()->presentViewController(bedtime, false);
        run(0);
        return bedtime;
    }
    // Time passing as on a screen: the loop makes a pass every tenth of a second, so view animations end
    // when they are due rather than at the next timer.
    static void runShown(double seconds) {
        // 0.25 s, for example, runs as 0.1, 0.1 and 0.05. The small limit keeps a rounding
        // remainder from adding one more pass.
        for (double left = seconds; left > 1e-9; left -= 0.1) run(std::min(left, 0.1));
    }
    std::int64_t savedMinutes() const { return delegate->gameInfo()->timeForSleep(); }
    // Types the answer digit by digit, so 12 is a tap on 1 and then on 2. A failed assert leaves
    // only this helper, which is why the test checks afterwards that settings really opened.
    void answerGate(const std::shared_ptr<GateViewController>& gate) {
        for (char digit : std::to_string(gate->question().result())) {
            auto button = findButton(gate->view(), std::string(1, digit));
            ASSERT_TRUE(button);
            tapView(button);
        }
        // The gate judges the answer after a delay. The second pass, with no time, lets what that
        // starts take place.
        run(GateViewController::kCheckDelay);
        run(0);
    }
};

}  // namespace

// Goes the whole way a parent and child would: gate, settings, timer, bedtime, black screen, and a
// tap back to a hallway that must be a new one.
TEST_F(BedtimeViewControllerTest, SleepTimerWalkFromGateToAFreshHallway) {
    enterHallway();
    auto hall = hallway();
    host->tap(kHallwaySettings);
    auto gate = std::dynamic_pointer_cast<GateViewController>(hall->presentedViewController());
    ASSERT_TRUE(gate);
    answerGate(gate);
    auto settings = std::dynamic_pointer_cast<SettingsViewController>(hall->presentedViewController());
    ASSERT_TRUE(settings) << "a right answer opens settings";

    host->tap(kSettingsSleepTimer);
    EXPECT_EQ(savedMinutes(), 5);
    ASSERT_TRUE(delegate->sleepingTimer());
    // 5 minutes * 60 = 300 s. The clock has not moved since the tap, so the two runs below, 299.5
    // s and 0.5 s, end exactly when the timer is due.
    EXPECT_EQ(delegate->sleepingTimer()->interval(), 300.0);
    host->tap(kSettingsExit);
    run(0);
    EXPECT_FALSE(hall->presentedViewController());

    run(299.5);
    EXPECT_FALSE(hall->presentedViewController());
    run(0.5);
    run(0);
    auto bedtime = std::dynamic_pointer_cast<BedtimeViewController>(hall->presentedViewController());
    ASSERT_TRUE(bedtime) << "the timer hands the kitten to bedtime from the hallway";
    EXPECT_TRUE(bedtime->sleepTimerOn());
    // State 3 is the yawn, which only the sleep timer's entry begins with. That entry also shows
    // xBtn and hides exitBtn, the reverse of the lamp's.
    EXPECT_EQ(bedtime->kittenState(), 3);
    EXPECT_FALSE(bedtime->xBtn()->isHidden());
    EXPECT_TRUE(bedtime->exitBtn()->isHidden());

    // The three waits follow one another: until the fade, the fade itself, and the black screen
    // before it takes taps. Tapping any earlier would find no recogniser.
    runShown(BedtimeViewController::kFinishDelay + BedtimeViewController::kFadeDuration +
             BedtimeViewController::kBlackDelay);
    EXPECT_EQ(savedMinutes(), 0);
    EXPECT_EQ(bedtime->blackScreen()->alpha(), 1.0);
    tapView(bedtime->blackScreen());
    run(0);
    run(0);
    EXPECT_FALSE(bedtime->presentingViewController()) << "backToHallway dismissed everything";
    auto fresh = hallway();
    ASSERT_TRUE(fresh) << "the intro presents a fresh hallway";
    // hall still holds the old hallway, so its address cannot be used again and different pointers
    // do mean a different screen.
    EXPECT_NE(fresh, hall);
}

// Takes the kitten through the lamp entry's states in order: 0 going to bed, 1 asleep and looping,
// 2 getting up, after which the screen closes.
TEST_F(BedtimeViewControllerTest, LampEntrySleepsUntilTheExitButtonThenCloses) {
    auto bedtime = presentBedtime(false);
    EXPECT_FALSE(bedtime->exitBtn()->isHidden());
    EXPECT_TRUE(bedtime->xBtn()->isHidden());
    EXPECT_EQ(bedtime->kittenState(), 0);
    // Nothing plays during the first second, so a player found after run(1.0) must be the clip of
    // the kitten going to bed.
    EXPECT_FALSE(bedtime->channel().player());

    platform::LogCapture log;
    run(1.0);
    ASSERT_TRUE(bedtime->channel().player()) << "the kitten goes to bed at 1.0 s";
    EXPECT_EQ(bedtime->channel().controller()->view()->frame(),
              bedtime->rectangle(BedtimeViewController::Rectangle::Kitten));
    EXPECT_EQ(SoundManager::sharedManager().getUrlName(), BedtimeViewController::kNightMusic);
    EXPECT_TRUE(bedtime->sleepingCatImgView()->isHidden());
    // The sleeping cat's picture appears only a second after the clip has started, so it is
    // checked on both sides of that moment.
    run(1.0);
    EXPECT_FALSE(bedtime->sleepingCatImgView()->isHidden());
    EXPECT_TRUE(log.contains("not hidden"));

    run(remaining(bedtime->channel()));
    EXPECT_EQ(bedtime->kittenState(), 1);
    auto sleeping = bedtime->channel().player();
    // The loop is made of fresh players: at the end of each pass the state stays 1 but the player
    // is another one. Keeping the old pointer makes the comparison reliable.
    run(remaining(bedtime->channel()));
    EXPECT_EQ(bedtime->kittenState(), 1);
    EXPECT_NE(bedtime->channel().player(), sleeping) << "the sleep clip starts over";

    tapView(bedtime->exitBtn());
    EXPECT_EQ(bedtime->kittenState(), 2);
    auto leaving = bedtime->channel().player();
    tapView(bedtime->exitBtn());
    // The second press finds state 2 and must not start the getting-up clip again, which would put
    // off the close.
    EXPECT_EQ(bedtime->channel().player(), leaving) << "a second press is ignored";
    run(remaining(bedtime->channel()));
    // The close is animated, so the screen below is free only after the transition. The extra 0.01
    // s steps past its end.
    run(platform::ViewController::kAnimatedTransitionDuration + 0.01);
    EXPECT_FALSE(hallway()->presentedViewController()) << "back to the screen below";
    EXPECT_FALSE(bedtime->sounds().audioPlayer());
}

// The kitten going to bed and getting up whose clips cannot play: the night goes on, and the exit closes the
// screen when the getting-up clip has "ended".
TEST_F(BedtimeViewControllerTest, LampEntryClosesWhenItsClipsCannotPlay) {
    for (ClipFault fault : kClipFaults) {
        SCOPED_TRACE(nameOf(fault));
        auto bedtime = presentBedtime(false);
        {
            // The faults cover the two clips that move the state on, going to bed and getting up.
            // The braces end their lifetime before TearDown runs.
            ClipFaults faults(folder.path(), fault, {"bedtime_IN_COMP", "bedtime_OUT_COMP"});
            run(1.0);
            const auto goingToBed = bedtime->channel().player();
            ASSERT_TRUE(goingToBed);
            run(ClipPlayer::kFailedClipSeconds + 0.01);
            // A damaged clip gets its full length on top of the failure wait before the state is
            // checked. The other faults need only the wait.
            if (fault == ClipFault::Damaged) run(goingToBed->duration());
            EXPECT_EQ(bedtime->kittenState(), 1) << "asleep";
            tapView(bedtime->exitBtn());
            ASSERT_EQ(bedtime->kittenState(), 2);
            // Kept before time moves on, so that the status of this very clip can still be read
            // after its end has been handled.
            const auto gettingUp = bedtime->channel().player();
            run(ClipPlayer::kFailedClipSeconds + 0.01);
            if (fault == ClipFault::Damaged) run(gettingUp->duration());
            // Shows that the clip did fail, so that the close cannot be put down to a clip that
            // played normally.
            EXPECT_EQ(gettingUp->currentItem()->status(), platform::PlayerItem::Status::Failed);
            run(platform::ViewController::kAnimatedTransitionDuration + 0.01);
            EXPECT_FALSE(hallway()->presentedViewController()) << "back to the screen below";
        }
        TearDown();
        SetUp();
    }
}

// Two things can start the fade: the end of the night music or the fixed delay. With music off
// only the delay is left, and with it on both happen, one after the other.
TEST_F(BedtimeViewControllerTest, SleepTimerEntryFadesAtMusicEndOrAtSeventySeconds) {
    for (bool musicOn : {false, true}) {
        SCOPED_TRACE(musicOn ? "night music ends first" : "music off");
        auto bedtime = presentBedtime(true, musicOn);
        ASSERT_TRUE(bedtime);
        EXPECT_EQ(bedtime->kittenState(), 3);
        EXPECT_FALSE(bedtime->yawnImgView()->isHidden());
        // The yawn fills the whole view, unlike the later kitten clips, which lie in their own
        // rectangle.
        EXPECT_EQ(bedtime->channel().controller()->view()->frame(), bedtime->view()->frame());
        run(0.3);
        EXPECT_TRUE(bedtime->yawnImgView()->isHidden());
        run(remaining(bedtime->channel()));
        EXPECT_EQ(bedtime->kittenState(), 0) << "the yawn ended";
        run(1.0);
        ASSERT_TRUE(bedtime->channel().player());

        runShown(22);  // past the 10 s night music's end, its fade and the black screen's wait
        // At this point the music's run has already faded and saved 0, while the silent one still
        // holds the 5 minutes.
        EXPECT_EQ(savedMinutes(), musicOn ? 0 : 5);
        EXPECT_EQ(bedtime->blackScreen()->gestureRecognizers().size(), musicOn ? 1u : 0u);
        if (musicOn) {
            EXPECT_FALSE(bedtime->channel().player()) << "the fade takes the kitten's clip away";
        }

        // A further full delay takes both runs past the fixed time. The music's run then fades a
        // second time, which is where its second recogniser comes from.
        runShown(BedtimeViewController::kFinishDelay);
        EXPECT_EQ(savedMinutes(), 0);
        EXPECT_TRUE(bedtime->blackScreen()->isUserInteractionEnabled());
        EXPECT_EQ(bedtime->blackScreen()->gestureRecognizers().size(), musicOn ? 2u : 1u) << "each fade adds its tap";
        // Drops this pass's host before the next one enters the hallway again.
        host.reset();
    }
}

// Leaves at three moments of the same sequence and then arms a new timer. A step of the old screen
// that still ran would set the new 5 minutes to 0.
TEST_F(BedtimeViewControllerTest, LateStepsNeverClearMinutesSavedAfterLeaving) {
    // Left before the fade, during it, and while the black screen waits.
    for (double leaveAt : {10.0, 72.0, 77.0}) {
        SCOPED_TRACE(leaveAt);
        auto bedtime = presentBedtime(true, false);
        ASSERT_TRUE(bedtime);
        runShown(leaveAt);
        tapView(bedtime->xBtn());
        run(0);
        // Leaving by xBtn clears the minutes itself, so the 5 checked at the end can only be the
        // value saved below.
        EXPECT_EQ(savedMinutes(), 0);
        ASSERT_TRUE(hallway());
        EXPECT_NE(hallway()->presentedViewController(), bedtime);

        // The parent arms a new timer at once.
        delegate->gameInfo()->setTimeForSleep(5);
        delegate->gameInfo()->save();
        delegate->setTimer(300);
        // Waits the full sequence again from the moment of leaving, so that every step the old
        // screen had planned is past due. This must stay under the new timer's 300 s, or that
        // timer would fire during the wait.
        runShown(BedtimeViewController::kFinishDelay + BedtimeViewController::kFadeDuration +
                 BedtimeViewController::kBlackDelay);
        EXPECT_EQ(savedMinutes(), 5);
        ASSERT_TRUE(delegate->sleepingTimer());
        EXPECT_TRUE(delegate->sleepingTimer()->isValid());
        // The tap is added at the end of the black screen's wait, so an empty list shows that the
        // sequence stopped for good.
        EXPECT_EQ(bedtime->blackScreen()->gestureRecognizers().size(), 0u);
        host.reset();
    }
}

// The bunny's clip runs on channel2, the stars and the Zzz share channel1, and the kitten has its
// own channel. Telling the three apart is what makes the pointer checks below readable.
TEST_F(BedtimeViewControllerTest, BunnyActsOnceAndHoldsTheSideChannelsForOneSecond) {
    auto bedtime = presentBedtime(false);
    host->tap(kBunny);
    EXPECT_TRUE(bedtime->bunnyAsleep());
    EXPECT_TRUE(bedtime->bunnyIsPlaying());
    auto bunny = bedtime->channel2().player();
    ASSERT_TRUE(bunny);
    EXPECT_EQ(bedtime->channel2().controller()->view()->frame(),
              bedtime->rectangle(BedtimeViewController::Rectangle::Bunny));
    host->tap(kStars);
    // For one second after its tap the bunny blocks the side clips, and the tap on the stars is
    // dropped, not kept for later.
    EXPECT_FALSE(bedtime->channel1().player()) << "stars wait for the bunny";

    run(1.0);
    EXPECT_FALSE(bedtime->bunnyIsPlaying());
    EXPECT_TRUE(bedtime->easterBunnyImgView()->image());
    host->tap(kBunny);
    EXPECT_EQ(bedtime->channel2().player(), bunny) << "the bunny zone acts once";

    // Together with the second above this makes 3.001 s since the screen appeared. The kitten went
    // to bed at 1.0 s, so its clip has ended and the sleep clip is on.
    run(2.0 + 1e-3);  // the kitten is in bed and asleep
    ASSERT_EQ(bedtime->kittenState(), 1);
    auto sleeping = bedtime->channel().player();
    host->tap(kStars);
    ASSERT_TRUE(bedtime->channel1().player());
    auto twinkle = bedtime->sounds().audioPlayer();
    ASSERT_TRUE(twinkle);
    host->tap(kZzz);
    // The Zzz take over the channel the stars were using, so the picture changes at once although
    // the sound remains that of the stars.
    EXPECT_EQ(bedtime->channel1().controller()->view()->frame(),
              bedtime->rectangle(BedtimeViewController::Rectangle::Zzz));
    EXPECT_EQ(bedtime->sounds().audioPlayer(), twinkle) << "a sound still playing drops the new one";
    run(remaining(bedtime->channel1()));
    EXPECT_NE(bedtime->channel().player(), sleeping) << "a side clip's end restarts the sleep clip";
    EXPECT_EQ(bedtime->kittenState(), 1);
}

TEST_F(BedtimeViewControllerTest, NotchedIphoneReadsTheMapThroughAWidePlayfield) {
    auto bedtime = presentBedtime(false, true, "iphone-x");
    ASSERT_TRUE(bedtime->layout().curtainLeftForiPhoneX());
    platform::LogCapture log;
    // Both points go straight to the handler, and one log serves both checks, so the point that
    // must log nothing has to come first.
    bedtime->handleTouch({-5, 200});
    EXPECT_FALSE(log.contains("touchesMoved")) << "left of the playfield";
    bedtime->handleTouch({700, 200});
    EXPECT_TRUE(log.contains("touchesMoved")) << "beyond the 667-pixel map: its last column";
    // The bunny of the 1136 × 640 map, in the 667 × 375 map.
    host->tap({275.0 * 667 / 1136, 428.0 * 375 / 640});
    // The tap lands at about (161.5, 250.8): 275 * 667 / 1136 across and 428 * 375 / 640 down.
    EXPECT_TRUE(bedtime->bunnyAsleep());
}

// The win movie plans its own close, and bedtime arrives before that is due. The late close must
// then leave both bedtime and the scene beneath it where they are.
TEST_F(BedtimeViewControllerTest, WinMovieCloseLeavesABedtimeOnTopAlone) {
    enterHallway();
    auto scene = WinningScene::create();
    hallway()->presentViewController(scene, false);
    run(0);
    scene->presentWinScreen();
    run(1.0);
    platform::NotificationCenter::defaultCenter().post(kSleepingTime);
    run(0);
    auto bedtime = std::dynamic_pointer_cast<BedtimeViewController>(scene->presentedViewController());
    ASSERT_TRUE(bedtime);
    EXPECT_TRUE(bedtime->sleepTimerOn());
    // Counted after the 1.0 s already spent on the win screen, so the planned close is well past
    // due when the two checks are made.
    run(WinScreen::Config{}.closeDelay + 0.5);
    EXPECT_EQ(scene->presentedViewController(), bedtime) << "the win close does not dismiss bedtime";
    EXPECT_EQ(hallway()->presentedViewController(), scene);
}

TEST_F(BedtimeViewControllerTest, SixPlusSideClipsAreIn2208Units) {
    auto bedtime = presentBedtime(false, true, "iphone-8-plus");
    const double sZ = bedtime->layout().scaleForZoomed();
    const double X = bedtime->layout().factors().iphoneXWidth;
    // In 2208 by 1242 units the stars begin at 1472, where the Zzz end, and reach 1472 + 736 =
    // 2208 across and 414 + 828 = 1242 down. X moves all three rectangles to the right and sZ
    // turns units into points.
    EXPECT_EQ(bedtime->rectangle(BedtimeViewController::Rectangle::Stars),
              (platform::Rect{(1472 + X) * sZ, 414 * sZ, 736 * sZ, 828 * sZ}));
    EXPECT_EQ(bedtime->rectangle(BedtimeViewController::Rectangle::Zzz),
              (platform::Rect{X * sZ, 0, 1472 * sZ, 828 * sZ}));
    EXPECT_EQ(bedtime->easterBunnyImgView()->frame(), (platform::Rect{X * sZ, 0, 736 * sZ, 1242 * sZ}));
    EXPECT_TRUE(bedtime->easterBunnyImgView()->image()) << "the 6-Plus class starts with the bunny awake";
    EXPECT_EQ(bedtime->exitBtn()->frame().size, (platform::Size{48.25, 73}));
}
