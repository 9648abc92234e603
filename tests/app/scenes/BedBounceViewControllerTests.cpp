// The bed-bounce visit: intro and idle, the jump, tricks queued by gestures and started at a bounce's first
// frame, the rabbit's clips and the rewards they pay, the win; the weather and its ambience; leaving the app
// and coming back; empty clips and cancelled strokes.
#include <gtest/gtest.h>

#include "app/shell/BedtimeViewController.h"
#include "app/video/AsyncAlphaAssetFrameDecode.h"
#include "platform/foundation/AppContainer.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/layers/Layer.h"
#include "platform/media/SampleBufferDisplayLayer.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/View.h"
#include "tests/app/scenes/BedBounceSupport.h"
#include "tests/app/scenes/ScreenPicture.h"

namespace {

// Counts the layers in the superview's layer, the view's own included. A running card turn or
// dissolve adds one more, so a test takes the count first and compares: before + 1 while it runs,
// before again once it is over. The view must already have a superview, since the pointer is
// followed unchecked.
size_t layersBeside(const std::shared_ptr<platform::View>& view) {
    return view->superview()->layer()->sublayers().size();
}

}  // namespace

// Plays one whole visit in order, and later steps rest on earlier ones: fish, rabbitState and the
// set of tricks already made carry through to the win, so a step added in the middle shifts the
// numbers after it.
TEST_F(BedBounceTest, VisitFromIntroToTheWin) {
    openScene();
    EXPECT_TRUE(scene->rabbitPlaying()) << "the sign-up clip plays as soon as the clips are ready";
    // The hand-over takes one tick of its own. Tick 22 shows the intro's frame 22, tick 23 changes
    // the state and sets the frame back to 0, and tick 24 is the first to show the idle clip's
    // frame 0.
    runToTick(22);
    EXPECT_EQ(scene->state(), 0);
    EXPECT_EQ(scene->kittenLoop().lastShownIndex(), 22);
    runToTick(23);
    EXPECT_EQ(scene->state(), 1) << "the intro ends in idle at its last frame";
    EXPECT_EQ(scene->currentFrame(), 0);
    EXPECT_EQ(scene->rabbitImgView()->image() != nullptr, true) << "every clip end shows the rabbit's sign";
    runToTick(24);
    EXPECT_EQ(scene->kittenLoop().lastShownIndex(), 0);

    // The sign-up clip plays again once 5 s have passed since it last started and it has ended.
    runToTick(static_cast<int>(5.0 / kTick));
    EXPECT_FALSE(scene->rabbitPlaying());
    // Two ticks of margin, because the cast cuts 5.0 / kTick down to a whole tick and the replay
    // needs the full 5 s to have passed.
    runToTick(static_cast<int>(5.0 / kTick) + 2);
    EXPECT_TRUE(scene->rabbitPlaying());
    EXPECT_EQ(scene->rabbitState(), 0);

    // The same tap outside idle queues nothing, so the wait for idle at tick 23 is what makes this
    // one a jump.
    tap();
    EXPECT_EQ(scene->state(), 7) << "a tap in idle jumps";
    ASSERT_TRUE(runToClipStart(4)) << "the little jump ends in the bounce";
    EXPECT_EQ(lastSound(), "subGame_bedBounce_mattressSqueak_sfx.mp3") << "a bounce with nothing queued squeaks";

    // A left swipe during the bounce starts air sleep at the next bounce's first frame, with its sound.
    const size_t before = layersBeside(scene->imageView(1));
    // The layer count above has to be taken before this swipe, as the card starts turning at the
    // very instant the trick starts.
    stroke(-150, 0);
    EXPECT_EQ(scene->arrayOfFutureStates(), std::vector<int>{2});
    EXPECT_EQ(scene->state(), 4) << "nothing starts mid-clip";
    ASSERT_TRUE(runToClipStart(2));
    EXPECT_EQ(lastSound(), "subGame_bedBounce_airSleep_sfx.mp3");
    EXPECT_TRUE(scene->arrayOfFutureStates().empty());
    // rabbitState follows the number of different tricks made so far: 1 here, 2 after the up
    // swipe, still 2 after a repeat, and 5 at the win.
    EXPECT_EQ(scene->rabbitState(), 1);
    // The cheer's first tick, at the same instant, pays one fish and turns the air-sleep card for 2.0 s.
    EXPECT_EQ(fish(), 1);
    EXPECT_EQ(GameInfo::currentGameInfo()->nrOfFishes(), 1) << "saved at once";
    ASSERT_TRUE(scene->imageView(1)->image());
    EXPECT_FALSE(scene->imageView(2)->image());
    EXPECT_EQ(layersBeside(scene->imageView(1)), before + 1) << "the card is turning";
    // Both the card's turn and the cheer are measured from this tick. At 24 ticks a second the 2.0
    // s turn ends 48 ticks later, while the 60-frame cheer runs on for 12 ticks more.
    const int trickTick = tickNow();

    // A trick made while the cheer (60 frames) still plays waits for a bounce that starts after it; two
    // gestures in one bounce: the last one counts.
    ASSERT_TRUE(runToClipStart(4));
    ASSERT_TRUE(scene->rabbitPlaying());
    stroke(150, 0);
    // The right swipe alone would leave 3 in the queue. The up swipe replaces it instead of
    // joining it, so the queue holds a single 6.
    stroke(0, -150);
    EXPECT_EQ(scene->arrayOfFutureStates(), std::vector<int>{6});
    runToTick(trickTick + 47);
    EXPECT_EQ(layersBeside(scene->imageView(1)), before + 1) << "still turning at 1.96 s";
    ASSERT_TRUE(runToClipStart(4)) << "the next bounce starts while the cheer still plays";
    // This bounce falls between the two ends: 48 ticks after the trick the card is done, but the
    // cheer needs 60. The queued 6 therefore stays where it is and starts at a later bounce.
    EXPECT_EQ(tickNow(), trickTick + 48);
    EXPECT_EQ(layersBeside(scene->imageView(1)), before) << "the turn takes 2.0 s";
    EXPECT_EQ(scene->arrayOfFutureStates(), std::vector<int>{6}) << "the trick waits";
    EXPECT_FALSE(scene->sounds().audioPlayer()->isPlaying()) << "no squeak while a trick waits";
    ASSERT_TRUE(runToClipStart(6));
    // State 6 has not been made before, so it counts as new and brings the second fish that is
    // checked further down.
    EXPECT_FALSE(scene->bounceRepeated());
    EXPECT_EQ(scene->rabbitState(), 2);

    // The same trick again: its sound and clip, the cheer, no fish.
    ASSERT_TRUE(runToClipStart(4));
    while (scene->rabbitPlaying()) runToTick(tickNow() + 1);
    // The loop above lets the cheer finish first. A swipe made while the rabbit still plays would
    // be held back past the next bounce, and the wait for clip 2 would measure something else.
    stroke(-150, 0);
    ASSERT_TRUE(runToClipStart(2));
    // Lets the work due at this same instant run without moving the clock, so that the cheer has
    // had its chance to pay before the fish are counted.
    run(0);
    EXPECT_TRUE(scene->bounceRepeated());
    EXPECT_EQ(scene->rabbitState(), 2);
    // The two fish are from states 2 and 6. The repeated 2 plays its cheer but adds none.
    EXPECT_EQ(fish(), 2);

    // Down (bomb), right (walk), a double tap (somersault): the fifth different trick wins at its end.
    struct Trick {
        // The state number the gesture must put in the queue, and also the clip that must then
        // start.
        int state;
        std::function<void()> gesture;
    };
    // States 2 and 6 are already done, so these three bring the count to five different tricks and
    // the fish from 2 to 5. Somersault comes last, which makes its clip the one the win has to
    // wait for.
    const Trick rest[] = {{5, [&] { stroke(0, 150); }},
                          {3, [&] { stroke(150, 0); }},
                          {9, [&] {
                               tap();
                               tap();
                           }}};
    for (const auto& trick : rest) {
        SCOPED_TRACE(trick.state);
        ASSERT_TRUE(runToClipStart(4));
        while (scene->rabbitPlaying()) runToTick(tickNow() + 1);
        trick.gesture();
        // In the double tap's case the first tap adds nothing outside idle, so only the pair may
        // appear, as one 9.
        ASSERT_EQ(scene->arrayOfFutureStates(), std::vector<int>{trick.state});
        ASSERT_TRUE(runToClipStart(trick.state));
        run(0);
    }
    EXPECT_EQ(scene->rabbitState(), 5);
    EXPECT_EQ(fish(), 5);
    for (int k = 1; k <= 5; ++k) EXPECT_TRUE(scene->imageView(k)->image()) << "card " << k;
    EXPECT_TRUE(scene->winscreenView()->isHidden()) << "the win waits for the trick's clip to end";
    // Steps a single tick at a time so that it stops on the tick the win appears, from which the
    // 2.0 s to the close are counted. The limit of 24 ticks turns a win that never comes into a
    // failed check and not an endless loop.
    for (int k = 0; k < 24 && scene->winscreenView()->isHidden(); ++k) runToTick(tickNow() + 1);
    EXPECT_FALSE(scene->winscreenView()->isHidden());
    EXPECT_FALSE(scene->isVisible());
    EXPECT_FALSE(scene->kittenRunning());
    EXPECT_FALSE(scene->weatherTimer());
    EXPECT_EQ(lastSound(), "winScreen_sfx.mp3");
    // 1.9 s and then 1.0 s more put the checks at 1.9 s and 2.9 s after the win, on either side of
    // the close at 2.0 s.
    run(1.9);
    EXPECT_EQ(plainRoot->presentedViewController(), scene);
    run(1.0);
    EXPECT_FALSE(plainRoot->presentedViewController()) << "the scene closes 2.0 s after the win";
    EXPECT_EQ(fish(), 5);
}

// Makes each gesture twice, in a fresh scene each time: once in the intro, where it may queue a
// trick, and once in idle, where it may only jump. The direction of a swipe matters in the first
// run alone.
TEST_F(BedBounceTest, GesturesJumpFromIdleAndQueueTricksElsewhere) {
    struct Case {
        // Names the case in a failure's trace, since all cases share the same checks.
        const char* what;
        std::function<void()> gesture;
        bool jumpsInIdle;
        int queuedInIntro;  // 0: nothing
    };
    const Case cases[] = {
        {"single tap", [this] { tap(); }, true, 0},
        {"double tap", [this] { tap(); tap(); }, true, 9},
        {"a short drag reads as a circle", [this] { stroke(30, 30); }, true, 9},
        {"swipe left", [this] { stroke(-150, 0); }, true, 2},
        {"swipe right", [this] { stroke(150, 0); }, true, 3},
        {"swipe up", [this] { stroke(0, -150); }, true, 6},
        {"swipe down", [this] { stroke(0, 150); }, true, 5},
        {"a failed circle: ends too far from its start", [this] { stroke(200, 200); }, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        openScene();
        // Tick 2 is well inside the intro, which runs to tick 23, so the gesture is over before
        // idle begins.
        runToTick(2);
        c.gesture();
        EXPECT_EQ(scene->state(), 0) << "the intro is not idle";
        const std::vector<int> queued = c.queuedInIntro ? std::vector<int>{c.queuedInIntro} : std::vector<int>{};
        EXPECT_EQ(scene->arrayOfFutureStates(), queued);
        // Tick 24 is the idle clip's first frame. A queued 2, for example, starts there without a
        // jump first, whereas an empty queue leaves the scene in state 1.
        runToTick(24);
        EXPECT_EQ(scene->state(), c.queuedInIntro ? c.queuedInIntro : 1)
            << "a trick queued in the intro starts at the idle loop's first frame";
        // Called by hand to give the idle half, and then the next case, a new fixture. The pairs
        // must stay complete: the last SetUp is matched by the TearDown the framework runs after
        // the test.
        TearDown();
        SetUp();

        openScene();
        runToTick(30);
        ASSERT_EQ(scene->state(), 1);
        c.gesture();
        // Seven of the eight gestures give the same jump here. Only the failed circle leaves the
        // kitten in idle.
        EXPECT_EQ(scene->state(), c.jumpsInIdle ? 7 : 1);
        TearDown();
        SetUp();
    }
}

// Leaves the app in the middle of a paid trick with another one queued, so that the clip, the
// queue, the countdown and the fish can each be checked on return.
TEST_F(BedBounceTest, ReturnToTheAppRestartsTheClipAndPaysNothingTwice) {
    openScene();
    runToTick(24);
    tap();
    ASSERT_TRUE(runToClipStart(4));
    stroke(0, 150);
    ASSERT_TRUE(runToClipStart(5));
    run(0);
    ASSERT_EQ(fish(), 1);
    // Five ticks into the clip, a restart at frame 0 can be told apart from a clip that merely
    // went on.
    runToTick(tickNow() + 5);
    stroke(150, 0);
    // Read before leaving. The 60 s spent away must not come off it, which the same value after
    // the return proves.
    const int64_t countdown = scene->weatherTime();
    auto& center = platform::NotificationCenter::defaultCenter();
    center.post(kApplicationWillResignActive);
    EXPECT_FALSE(scene->kittenLoop().sampleBufferLayer()) << "the layers are dropped";
    EXPECT_FALSE(scene->kittenRunning());
    EXPECT_FALSE(scene->rabbitPlaying());
    EXPECT_FALSE(scene->weatherTimer());
    run(60);
    center.post(kApplicationDidBecomeActive);
    const auto layer = scene->kittenLoop().sampleBufferLayer();
    ASSERT_TRUE(layer);
    // Posted again on purpose: the layer compared below must be the same object, so a second
    // activation may not build a new one.
    center.post(kApplicationDidBecomeActive);
    EXPECT_EQ(scene->kittenLoop().sampleBufferLayer(), layer) << "the second notification rebuilds nothing";
    EXPECT_EQ(layer->frame(), scene->kittenLayerFrame());
    run(0);
    EXPECT_EQ(scene->state(), 5);
    EXPECT_EQ(scene->kittenLoop().lastShownIndex(), 0) << "the clip restarts at its first frame";
    EXPECT_EQ(scene->arrayOfFutureStates(), std::vector<int>{3});
    EXPECT_EQ(scene->weatherTime(), countdown);
    EXPECT_TRUE(scene->rabbitPlaying()) << "the cheer plays again";
    EXPECT_EQ(fish(), 1) << "but pays nothing";
    // Long enough for one step of the weather's one-second countdown but not two. From -1 that
    // step goes to 120, from any other value one down.
    run(1.05);
    EXPECT_EQ(scene->weatherTime(), countdown == -1 ? 120 : countdown - 1) << "the countdown goes on";
}

// Follows one round of the weather on two devices. The changes come at 122 s, 243 s and 364 s,
// which is 121 s apart after the first, and each has a dissolve of the picture and a cross-fade of
// the sounds.
TEST_F(BedBounceTest, WeatherChangesWithItsAmbienceAndStopsWithTheScene) {
    struct Case {
        const char* device;
        const char* cloudy;
        const char* rainy;
    };
    for (const Case c : {Case{"ipad", "Bed_Background_Cloudy", "Bed_Background_Rainy"},
                         Case{"iphone-x", "Bed_Background_Cloudy_1136", "Bed_Background_Rainy_1136"}}) {
        SCOPED_TRACE(c.device);
        openScene(c.device, true);
        // The first picture is the sunny one under the device's name for it; its ambience alone plays.
        ASSERT_TRUE(scene->audioPlayerSunny() && scene->audioPlayerRainny() && scene->audioPlayerCloudy());
        EXPECT_TRUE(scene->audioPlayerSunny()->isPlaying());
        EXPECT_FALSE(scene->audioPlayerRainny()->isPlaying()) << scene->weatherPicture();
        EXPECT_FALSE(scene->audioPlayerCloudy()->isPlaying());
        const auto weather = scene->weatherBackgroundImgView();
        const size_t before = layersBeside(weather);
        const std::string first = scene->weatherPicture();
        // 121.9 s and 0.2 s more put the checks at 121.9 and 122.1, on either side of the change
        // at 122.
        run(121.9);
        EXPECT_EQ(scene->weatherPicture(), first);
        run(0.2);
        EXPECT_EQ(scene->weatherPicture(), c.cloudy) << "cloudy 122 s after the clips are ready";
        ASSERT_TRUE(weather->image());
        EXPECT_EQ(layersBeside(weather), before + 1) << "dissolving";
        // Copies of the pointers, so the checks keep following these same players to the end of
        // the pass, past the dismissal of the scene.
        const auto cloudy = scene->audioPlayerCloudy();
        const auto sunny = scene->audioPlayerSunny();
        ASSERT_TRUE(cloudy && sunny);
        run(0.11);
        EXPECT_EQ(sunny->volume(), 0) << "a fade-out takes about 0.1 s";
        EXPECT_FALSE(sunny->isPlaying());
        EXPECT_LT(cloudy->volume(), 1.0f);
        run(0.95);
        EXPECT_FLOAT_EQ(cloudy->volume(), 1.0f) << "a fade-in takes about 1 s";
        EXPECT_TRUE(cloudy->isPlaying());
        // The steps since the change add up to 0.1 + 0.11 + 0.95 + 6.7 = 7.86 s, just short of the
        // dissolve's 8.0 s. The next 0.2 s bring them to 8.06.
        run(6.7);
        EXPECT_EQ(layersBeside(weather), before + 1);
        run(0.2);
        EXPECT_EQ(layersBeside(weather), before) << "the dissolve takes 8.0 s";
        runToTime(243.01);
        EXPECT_EQ(scene->weatherPicture(), c.rainy) << "rainy at 243 s";
        runToTime(364.01);
        // The third change clears the picture: the name becomes empty and the image goes, while
        // the first picture did have a name.
        EXPECT_EQ(scene->weatherPicture(), "") << "clear at 364 s";
        EXPECT_FALSE(weather->image());

        // Leaving while a fade-in is under way: the player stays stopped.
        run(0.3);
        ASSERT_TRUE(sunny->isPlaying());
        plainRoot->dismissViewControllerAnimated(false);
        // Twice the length of a fade-in, so every step still pending at the dismissal would have
        // come due by now.
        run(2);
        EXPECT_FALSE(sunny->isPlaying()) << "no pending fade step restarts a stopped player";
        EXPECT_FALSE(scene->weatherTimer());
        TearDown();
        SetUp();
    }
}

// Fires the sleep timer 0.3 s into the cloudy fade-in, which takes about 1 s, so that fade steps
// are still waiting when the scene hands over.
TEST_F(BedBounceTest, SleepTimerSilencesTheAmbienceForGoodAndHandsOverToBedtime) {
    openScene("ipad", true);
    runToTime(122.3);
    const auto cloudy = scene->audioPlayerCloudy();
    ASSERT_TRUE(cloudy && cloudy->isPlaying());
    const float volume = cloudy->volume();
    ASSERT_LT(volume, 1.0f) << "a fade-in is under way";
    platform::NotificationCenter::defaultCenter().post(kSleepingTime);
    run(0);
    EXPECT_TRUE(std::dynamic_pointer_cast<BedtimeViewController>(scene->presentedViewController()));
    // Outlasts what was left of the fade-in. One step that survived would have raised the volume,
    // so it is compared for an exact match with the value read before.
    run(1.5);
    for (const auto& player : {scene->audioPlayerSunny(), scene->audioPlayerRainny(), cloudy})
        EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(cloudy->volume(), volume) << "the pending fade steps went with the hand-off";
}

TEST_F(BedBounceTest, EmptyClipsAndCancelledStrokesNeverLockTheGame) {
    openScene("ipad", true);
    runToTick(1);
    EXPECT_EQ(scene->state(), 1) << "an empty intro ends on its tick";
    EXPECT_FALSE(scene->rabbitPlaying()) << "an empty rabbit clip ends at once";
    tap();
    // With no frames to show, the jump and the bounce follow each other within these two ticks.
    runToTick(tickNow() + 2);
    EXPECT_EQ(scene->state(), 4);
    // A stroke cancelled half way round a circle does nothing.
    host->sendTouches(platform::TouchPhase::Began, {{300, 300}}, scene->view().get());
    host->sendTouches(platform::TouchPhase::Moved, {{340, 320}}, scene->view().get());
    // Cancelled takes the place of an ending touch. Had the stroke been read as a circle, the
    // queue would now hold 9, as it does after a short drag.
    host->sendTouches(platform::TouchPhase::Cancelled, {{360, 360}}, scene->view().get());
    EXPECT_TRUE(scene->arrayOfFutureStates().empty());
    // Without the sign movie and the sounds the trick still starts and pays.
    platform::AppContainer::setBundlePath(folder / "no-bundle");
    // Must be listening before the swipe, because the decoder's message is logged while the trick
    // starts.
    platform::LogCapture log;
    stroke(-150, 0);
    runToTick(tickNow() + 2);
    // The path is set by a static call and not on the scene, so it is put back as soon as the
    // trick has started, ahead of the checks.
    platform::AppContainer::setBundlePath(PURRWICK_BUNDLE_DIR);
    EXPECT_TRUE(scene->arrayOfFutureStates().empty()) << "the trick started: nothing waits on empty clips";
    EXPECT_EQ(fish(), 1);
    EXPECT_FALSE(scene->frameDecoder1()->isOpen()) << "a missing sign movie leaves the decoder closed";
    EXPECT_TRUE(log.contains("makeAsyncDecoder: cannot open B_subGame_bedBounce_RABBIT_signWOOH_2048.m4v"));
}

TEST_F(BedBounceTest, ExitButtonKeepsItsTouchesAndClosesTheScene) {
    openScene();
    runToTick(30);
    // Idle is required here: it is the state in which a tap that reached the scene would show, as
    // state 7.
    ASSERT_EQ(scene->state(), 1);
    tapView(scene->exitButton());
    EXPECT_EQ(scene->state(), 1) << "the tap is the button's, not the kitten's";
    run(1.0);
    EXPECT_FALSE(plainRoot->presentedViewController());
    EXPECT_FALSE(scene->kittenRunning()) << "the tear-down stops the loop";
    EXPECT_TRUE(scene->clips().idleLoop.empty()) << "and drops the clips";
}

TEST_F(BedBounceTest, RestartActionLeavesOnlyTheUpSwipe) {
    openScene();
    runToTick(24);
    tap();
    ASSERT_TRUE(runToClipStart(4));
    // Called directly, since a real tap during the bounce does nothing. It puts the scene back to
    // the intro's first frame and leaves one recogniser on the view.
    scene->handleSingleTapGesture();
    EXPECT_EQ(scene->state(), 0);
    EXPECT_EQ(scene->currentFrame(), 0);
    ASSERT_EQ(scene->view()->gestureRecognizers().size(), 1u);
    ASSERT_TRUE(runToClipStart(1));
    runToTick(tickNow() + 1);
    tap();
    EXPECT_EQ(scene->state(), 1) << "no tap recogniser is left";
    // 200 points straight up in 6 moves, made on the scene's view, where the one remaining
    // recogniser sits.
    host->drag({500, 500}, {500, 300}, 6, scene->view().get());
    EXPECT_EQ(scene->state(), 7) << "the up swipe jumps";
}

// Finds the kitten's pixels by comparing the screen with the layer shown and hidden: a point that
// differs belongs to the layer. Points just inside the rectangle must differ and points 3 outside
// must not.
TEST_F(BedBounceTest, KittenFillsItsLayerRectangle) {
    openScene("ipad-pro-12.9");
    runToTick(3);
    const platform::Rect rect{495, 0, 425, 1024};
    EXPECT_EQ(scene->kittenLayerFrame(), rect);
    auto layer = scene->kittenLoop().sampleBufferLayer();
    ASSERT_TRUE(layer);
    EXPECT_EQ(layer->frame(), rect);
    auto shown = host->snapshot();
    layer->setHidden(true);
    auto hidden = host->snapshot();
    layer->setHidden(false);
    ASSERT_TRUE(shown && hidden);
    const double scale = shown->width() / scene->view()->bounds().size.width;
    // Takes a place in points and turns it into snapshot pixels with the scale above.
    auto changed = [&](double x, double y) {
        const int px = static_cast<int>(x * scale), py = static_cast<int>(y * scale);
        return shown->pixelARGB(px, py) != hidden->pixelARGB(px, py);
    };
    int inside = 0, total = 0;
    // Rows from y = 4 to 1004 in steps of 50 make 21, and with three columns 63 points. Of these
    // 63 * 9 / 10 = 56 must differ, which leaves room for a few where the kitten has the colour of
    // what lies behind it.
    for (double y = 4; y < 1020; y += 50)
        for (double x : {rect.minX() + 2, rect.midX(), rect.maxX() - 2}) {
            ++total;
            inside += changed(x, y);
        }
    EXPECT_GE(inside, total * 9 / 10) << "the frame covers its rectangle";
    for (double y = 4; y < 1020; y += 50) {
        EXPECT_FALSE(changed(rect.minX() - 3, y)) << y;
        EXPECT_FALSE(changed(rect.maxX() + 3, y)) << y;
    }
    expectScreenShowsArt(*host, "bedbounce-ipad-pro", 8);
}

TEST_F(BedBounceTest, ScreensShowTheGame) {
    for (const char* device : {"ipad", "iphone-x"}) {
        SCOPED_TRACE(device);
        openScene(device);
        runToTick(30);
        // The kitten and the rabbit each lie in their rectangle: filled on iPads, fitted on iPhones.
        const bool fills = scene->layout().isIpad();
        // Null where the device has no right curtain, in which case the visible part runs to the
        // screen's own right edge.
        const auto& right = scene->layout().curtainRightForiPhoneX();
        const platform::Rect screen = scene->view()->bounds();
        const double left = scene->layout().leftCurtainEdge();
        const platform::Rect visible{left, 0, (right ? right->frame().minX() : screen.maxX()) - left, screen.height()};
        for (const auto& [layer, frame] : {std::pair{scene->kittenLoop().sampleBufferLayer(), scene->kittenLayerFrame()},
                                           std::pair{scene->rabbitLoop().sampleBufferLayer(), scene->rabbitLayerFrame()}}) {
            ASSERT_TRUE(layer && layer->contents());
            // The size of the picture in its own pixels, from which the expected place of the
            // fitted or filled picture inside the frame is worked out.
            const platform::Size picture{double(layer->contents()->width()), double(layer->contents()->height())};
            EXPECT_EQ(layer->frame(), frame);
            // The placeholder clips have their frame's proportions, where fitted and filled look alike.
            EXPECT_EQ(layer->videoGravity(),
                      fills ? platform::VideoGravity::ResizeAspectFill : platform::VideoGravity::ResizeAspect);
            expectLayerShowsExactlyIn(*host, layer, scene->view(), clipContentRect(frame, picture, fills),
                                      layer == scene->kittenLoop().sampleBufferLayer() ? "kitten" : "rabbit", frame,
                                      visible);
        }
        expectScreenShowsArt(*host, std::string("bedbounce-") + device, 8);
        TearDown();
        SetUp();
    }
}
