// Hide and seek under the manual clock with a seeded random source: the change of place and the countdown's
// timeline, finds, cards, biscuits and the win, the place order over many seeds, the tutorial's guard, the
// pause and resumption of the countdown, bedtime and bad input.
#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "app/scenes/hideandseek/HideAndSeekPlaces.h"
#include "app/scenes/hideandseek/HideAndSeekViewController.h"
#include "app/scenes/hideandseek/MLPSpotlight.h"
#include "bundle/MovieWriter.h"
#include "platform/foundation/AppContainer.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MediaClock.h"
#include "platform/media/AudioPlayer.h"
#include "platform/media/Player.h"
#include "platform/media/PlayerViewController.h"
#include "platform/ui/ImageView.h"
#include "tests/app/scenes/ClipFaults.h"
#include "tests/app/scenes/PresentedSceneSupport.h"
#include "tests/app/scenes/ScreenPicture.h"

using platform::Point;

namespace {

constexpr Point kNothing{700, 740};  // a point of no place in the iPad map

// A small deterministic generator standing in for the platform's (xorshift32).
void seed(uint32_t value) {
    // The state is shared, so copies of the callback continue one sequence instead of each
    // starting over. The added 1 makes seed(0) start from 1; a state of zero would yield zeros for
    // ever, since shifting and xoring zero gives zero.
    auto state = std::make_shared<uint32_t>(value * 2654435761u + 1u);
    platform::Random::shared().setSource([state] {
        uint32_t x = *state;
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return *state = x;
    });
}

// Presents the scene and steps it to known points of a round: open, then endTutorial, then
// untilHiding. The helpers depend on that order, as endTutorial needs the tutorial's player and
// untilHiding waits for a change of place already under way.
class HideAndSeekTest : public PresentedSceneTest {
protected:
    void SetUp() override {
        PresentedSceneTest::SetUp();
        // Every test starts from the same sequence, so the places drawn in it repeat from run to
        // run. A test that wants other places seeds again.
        seed(7);
    }
    void open(const char* device = "ipad") {
        scene = presentFromRoot<HideAndSeekViewController>(HideAndSeekViewController::kIdentifier, device);
        ASSERT_TRUE(scene);
    }
    std::shared_ptr<platform::View> root() const { return scene->view(); }
    // Runs until the tutorial movie has ended (the eyes start closing).
    void endTutorial() {
        ASSERT_TRUE(scene->introPlayer());
        // Only the rest of the movie is run. The screen test has already spent 0.5 s in it, and
        // running the full length would go past the moment when the eyes start to close.
        run(scene->introPlayer()->duration() - scene->introPlayer()->currentTime());
        ASSERT_TRUE(scene->eyeImgView()->isAnimating()) << "the eyes close at the tutorial's end";
    }
    // Steps the clock until `done`, at most `limit` seconds; returns the time it took.
    double runUntil(const std::function<bool()>& done, double limit) {
        // The condition is asked before each step, so one that already holds costs no time. The
        // clock moves in steps of 0.05 s, so the result can be late by about a step. Running into
        // the limit fails the test but does not stop it.
        const double start = platform::MediaClock::now();
        while (!done() && platform::MediaClock::now() - start < limit) run(0.05);
        EXPECT_TRUE(done());
        return platform::MediaClock::now() - start;
    }
    // From a change of place to the countdown's first tick after the eyes have opened.
    bool eyesOpen() const {
        // The eye view is also still during the black phase, so a clear background is required as
        // well. Without a background colour the eyes do not count as open.
        const auto bg = scene->eyeImgView()->backgroundColor();
        return !scene->eyeImgView()->isAnimating() && bg && bg->alpha == 0;
    }
    void untilHiding() {
        // The countdown is armed 2.9 s after the eyes start to close and ticks first within
        // another second, so about 3.9 s are needed at most. The eyes are open by 3.4 s, while the
        // count still stands at 20, so both conditions do meet.
        runUntil([this] { return scene->hideTime() == 20 && eyesOpen(); }, 6.0);
    }
    Point stillCentre() const { return scene->hiddenImgView()->center(); }
    // The generated bundle seen through links, with the data asset `clip` replaced by a movie of `seconds`.
    std::string bundleWithLongerClip(const std::string& clip, double seconds) {
        namespace fs = std::filesystem;
        const fs::path dir = fs::path(folder.path()) / "longer-clip-bundle";
        // DataAssets has to be a real folder. If it were a link like the other entries, the new
        // clip would be written into the generated bundle itself.
        fs::create_directories(dir / "DataAssets");
        for (const auto& entry : fs::directory_iterator(PURRWICK_BUNDLE_DIR))
            if (entry.path().filename() != "DataAssets") fs::create_symlink(entry.path(), dir / entry.path().filename());
        // The replaced clip gets no link, because writing through one would overwrite the shared
        // original.
        for (const auto& entry : fs::directory_iterator(fs::path(PURRWICK_BUNDLE_DIR) / "DataAssets"))
            if (entry.path().filename() != clip)
                fs::create_symlink(entry.path(), dir / "DataAssets" / entry.path().filename());
        // The length is set by the number of frames: 6.0 s at 8 frames a second makes 48.
        constexpr int kFps = 8;
        std::string error;
        EXPECT_TRUE(bundle::MovieWriter::write((dir / "DataAssets" / clip).string(), 64, 48,
                                               static_cast<int>(seconds * kFps), kFps,
                                               [](cairo_t* cr, int) {
                                                   cairo_set_source_rgb(cr, 0.9, 0.8, 0.3);
                                                   cairo_paint(cr);
                                               },
                                               &error))
            << error;
        // Only the path is returned; the caller points the app at it and back again afterwards.
        return dir.string();
    }

    // Holds the scene beyond its dismissal, so that tests can still check that its music has
    // stopped.
    std::shared_ptr<HideAndSeekViewController> scene;
};

}  // namespace

// Walks through one whole round and checks both sides of each moment, just before and at it. The
// hide time reads -1 once a new place is chosen, 20 at the first tick, and -2 when the kitten
// moves on.
TEST_F(HideAndSeekTest, ChangeOfPlaceAndCountdownTimeline) {
    open();
    EXPECT_TRUE(scene->presHelp());
    ASSERT_TRUE(scene->musicPlayer());
    EXPECT_TRUE(scene->musicPlayer()->isPlaying());
    endTutorial();
    EXPECT_FALSE(delegate->presentHelp()) << "the tutorial's end clears the delegate's flag";

    // Stops a hundredth short of the black screen, to show that the place does not change early.
    run(HideAndSeekViewController::kBlackDelay - 0.01);
    EXPECT_EQ(scene->hiddenState(), 0);
    run(0.01);
    EXPECT_FALSE(scene->presHelp()) << "the black screen ends the tutorial";
    EXPECT_FALSE(scene->helpImgView()->superview());
    EXPECT_NE(scene->hiddenState(), 0) << "a new place";
    EXPECT_EQ(scene->hideTime(), -1);
    EXPECT_EQ(soundPlaying(scene->sounds()), HideAndSeekViewController::kFootsteps);
    EXPECT_EQ(scene->hiddenImgView()->frame(), HideAndSeekPlaces::stillRect(scene->hiddenState(), scene->layout()));
    // Draws the current state first, so that the snapshot shows the black phase and not an older
    // frame.
    host->renderFrame();
    auto black = host->snapshot();
    ASSERT_TRUE(black);
    size_t lit = 0;
    // Looks at every fourth pixel in both directions, which on a 1024 × 768 picture makes 256 ×
    // 192 samples. The mask drops the alpha byte, so opaque black counts as unlit.
    for (int y = 0; y < black->height(); y += 4)
        for (int x = 0; x < black->width(); x += 4) lit += (black->pixelARGB(x, y) & 0x00FFFFFFu) != 0;
    EXPECT_EQ(lit, 0u) << "an all-black screen";

    run(HideAndSeekViewController::kOpenDelay - 0.01);
    EXPECT_FALSE(scene->eyeImgView()->isAnimating());
    run(0.01);
    const double armed = platform::MediaClock::now();
    EXPECT_EQ(scene->hideTime(), -1) << "armed at 2.9 s";
    EXPECT_TRUE(scene->eyeImgView()->isAnimating()) << "the eyes open";

    // The first tick after the arming starts the countdown.
    while (scene->hideTime() != 20) run(0.01);
    // All later moments are measured from this first tick. The count is 20 here and loses one a
    // second: 9 at T + 11, 4 at T + 16 and 0 at T + 20. The tick after zero, at T + 21, moves the
    // kitten.
    const double T = platform::MediaClock::now();
    EXPECT_LE(T - armed, 1.0);
    // The tick can come before or after the eyes have finished opening, so the animation is
    // expected only in the first case.
    if (T - armed < HideAndSeekViewController::kOpenEyesDuration - 0.01) {
        EXPECT_TRUE(scene->eyeImgView()->isAnimating());
    }
    // Runs to just past the end of the opening. With the eyes taking 0.5 s and a tick 0.3 s after
    // the arming, 0.21 s remain; a later tick would make the difference negative, hence the floor
    // at zero.
    run(std::max(0.0, armed + HideAndSeekViewController::kOpenEyesDuration + 0.01 - T));
    EXPECT_TRUE(eyesOpen()) << "open at 3.4 s";
    auto spots = MLPSpotlight::spotlightsInView(root());
    ASSERT_EQ(spots.size(), 1u);
    EXPECT_EQ(spots[0]->spotlightCenter(), stillCentre());
    EXPECT_EQ(spots[0]->animationDuration(), 30.0);

    const auto place = HideAndSeekPlaces::place(scene->hiddenState());
    const std::string peek = scene->formatMedia(place.peekClip);
    // Each run is computed from T and the current clock, so the steps before it do not add up to a
    // drift.
    run(T + 10.95 - platform::MediaClock::now());
    EXPECT_FALSE(scene->channel().player()) << "no peek before T + 11";
    run(0.05);
    EXPECT_EQ(scene->currentClip(), peek) << "peek at T + 11";
    EXPECT_EQ(scene->channel().controller()->view()->frame(),
              HideAndSeekPlaces::clipRect(scene->hiddenState(), scene->layout()));
    run(1.5);
    EXPECT_FALSE(scene->channel().player()) << "the peek's end removes its view";
    run(T + 16 - platform::MediaClock::now());
    EXPECT_TRUE(scene->channel().player()) << "peek at T + 16";
    run(T + 21 - 0.01 - platform::MediaClock::now());
    EXPECT_FALSE(scene->eyeImgView()->isAnimating());
    run(0.01);
    EXPECT_TRUE(scene->eyeImgView()->isAnimating()) << "the kitten moves at T + 21";
    EXPECT_EQ(scene->hideTime(), -2);
}

TEST_F(HideAndSeekTest, FifteenFindsEarnFiveBiscuitsAndWin) {
    open();
    // Starts the saved total at zero, so that it can be compared directly with the biscuits earned
    // below.
    delegate->gameInfo()->setNrOfFishes(0);
    endTutorial();
    // What the card shows after the first, second and third find of a set. Find 5, for example,
    // uses index (5 - 1) % 3 = 1, card C, and find 6 uses index 2, the biscuit.
    const std::string cards[] = {HideAndSeekPlaces::card('B', scene->layout()),
                                 HideAndSeekPlaces::card('C', scene->layout()), "icon_biscuit_1"};
    for (int find = 1; find <= 15; ++find) {
        SCOPED_TRACE(find);
        untilHiding();
        if (find % 3 == 1) {
            EXPECT_EQ(scene->cardName(), HideAndSeekPlaces::card('A', scene->layout())) << "card A again";
        }
        // Read before the tap, as the expected sound, clip and frame all depend on it; place 5 has
        // a sound of its own.
        const int place = scene->hiddenState();
        host->tap(stillCentre());
        ASSERT_TRUE(scene->kittenFound());
        EXPECT_EQ(soundPlaying(scene->sounds()), place == 5 ? HideAndSeekViewController::kDrawerFound
                                                            : HideAndSeekViewController::kGiggle);
        EXPECT_EQ(scene->currentClip(), scene->formatMedia(HideAndSeekPlaces::place(place).foundClip));
        EXPECT_EQ(scene->channel().controller()->view()->frame(), HideAndSeekPlaces::clipRect(place, scene->layout()));
        EXPECT_EQ(scene->cardName(), cards[(find - 1) % 3]);
        // Three finds make one biscuit, so integer division gives the total: 0 after find 2, 1
        // after find 3 and 5 after find 15.
        EXPECT_EQ(delegate->gameInfo()->nrOfFishes(), find / 3);
        host->tap(stillCentre());
        // After find 4 the count is 1; had the second tap counted too, it would be 2.
        EXPECT_EQ(scene->numberOfFishes(), find % 3) << "a second tap on a found kitten does nothing";
        // The last find's clip is left playing here, because its end brings the win screen checked
        // after the loop.
        if (find < 15) {
            run(scene->channel().player()->duration());
            EXPECT_TRUE(scene->eyeImgView()->isAnimating()) << "the found clip's end moves the kitten";
        }
    }
    EXPECT_EQ(scene->totalNrOfFishes(), 5);
    run(scene->channel().player()->duration());
    EXPECT_FALSE(scene->winscreenView()->isHidden());
    ASSERT_TRUE(scene->winScreen().bonusPlayer());
    EXPECT_NE(scene->winScreen().bonusPlayer()->currentItem()->path().find("win_screen_5biscuits_2048.mp4"),
              std::string::npos);
    EXPECT_FALSE(scene->hiddenTimer()) << "the countdown stops before the win";
    // Two waits: the 2.0 s for which the win stays up, then the animated dismissal.
    run(2.0);
    run(platform::ViewController::kAnimatedTransitionDuration);
    EXPECT_FALSE(intro->presentedViewController()) << "the scene closes 2.0 s after the win";
    EXPECT_FALSE(scene->musicPlayer()) << "the music stops with the scene";
    // Drops the game info held in memory, so the next line reads what was stored and not the
    // object the scene changed.
    GameInfo::resetCurrentGameInfo();
    EXPECT_EQ(GameInfo::currentGameInfo()->nrOfFishes(), 5) << "saved";
}

// The countdown runs out just after the fifteenth find, whose clip (longer than the move's 2.9 s to the
// eyes-open step) still plays when the kitten moves: the win comes all the same.
TEST_F(HideAndSeekTest, TheWinFollowsTheFifteenthFindWhenTheCountdownMovesTheKittenDuringItsClip) {
    open();
    endTutorial();
    for (int find = 1; find <= 15; ++find) {
        SCOPED_TRACE(find);
        untilHiding();
        if (find == 15) {
            const std::string clip = scene->formatMedia(HideAndSeekPlaces::place(scene->hiddenState()).foundClip);
            // Swapped only now, since the clip's name depends on the place drawn for the fifteenth
            // find, and before the tap that loads it.
            platform::AppContainer::setBundlePath(bundleWithLongerClip(clip, 6.0));
            // The count needs 20 s from 20 to 0, so 21 s is enough. The tap then comes within a
            // second of the moving tick, and the eyes-open step follows 2.9 s after that, at about
            // 3.9 s into a clip of 6 s.
            runUntil([this] { return scene->hideTime() == 0; }, 21.0);  // the next tick moves the kitten
        }
        host->tap(stillCentre());
        ASSERT_TRUE(scene->kittenFound());
        if (find < 15) run(scene->channel().player()->duration());
    }
    ASSERT_TRUE(scene->channel().player());
    EXPECT_GT(scene->channel().player()->duration(), 5.0);
    runUntil([this] { return !scene->winscreenView()->isHidden(); }, 6.0);
    EXPECT_EQ(scene->totalNrOfFishes(), 5);
    EXPECT_FALSE(scene->hiddenTimer()) << "the countdown stops before the win";
    // The bundle path belongs to the whole app, so it is set back to the generated bundle.
    platform::AppContainer::setBundlePath(PURRWICK_BUNDLE_DIR);
}

// Draws places without playing: each of the 200 seeds per device makes a scene and moves it 30
// times. No place may follow itself, the first move may not go to place 0, and together the seeds
// must reach exactly the device's places.
TEST_F(HideAndSeekTest, PlaceOrderOverManySeeds) {
    // The order needs no media: an empty bundle keeps 400 scene loads quick.
    platform::AppContainer::setBundlePath(folder / "empty-bundle");
    for (const char* device : {"ipad", "iphone-8"}) {
        SCOPED_TRACE(device);
        platform::DeviceProfile::setCurrent(device);
        std::set<int> seen;
        for (uint32_t s = 0; s < 200; ++s) {
            seed(s);
            auto game = HideAndSeekViewController::create();
            // Asking for the view loads it, which the scene needs before its places are drawn.
            game->view();
            int last = game->hiddenState();
            for (int step = 0; step < 30; ++step) {
                game->nextHiddenPlace();
                const int place = game->hiddenState();
                if (step == 0) {
                    EXPECT_NE(place, 0) << "seed " << s;
                }
                EXPECT_NE(place, last) << "seed " << s << " step " << step;
                last = place;
                seen.insert(place);
            }
            // Drops whatever the finished game left on the main loop, so that nothing from it runs
            // on into the next one.
            platform::RunLoop::main().reset();
        }
        // The iPhone does without places 10, 12 and 13. Comparing whole sets catches a place that
        // is never drawn as well as one that should not appear.
        const std::set<int> all = std::string(device) == "ipad"
                                      ? std::set<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}
                                      : std::set<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 14};
        EXPECT_EQ(seen, all);
    }
}

TEST_F(HideAndSeekTest, TutorialIgnoresTapsAndExit) {
    open();
    platform::LogCapture log;
    scene->handleTap({100, 680});  // the ambulance
    scene->exitButtonPressed();
    run(0);
    EXPECT_FALSE(log.contains("touchesMoved"));
    EXPECT_EQ(intro->presentedViewController(), scene);
    // The value is still below the -1 that the black screen sets, so the tutorial has not given
    // way to a round.
    EXPECT_LT(scene->hideTime(), -1) << "the countdown stays idle";

    endTutorial();
    run(HideAndSeekViewController::kBlackDelay);
    scene->exitButtonPressed();
    run(0);
    EXPECT_FALSE(intro->presentedViewController()) << "after the black screen the exit closes at once";
    EXPECT_FALSE(scene->musicPlayer());
}

// A tutorial that cannot play ends as a short clip would: the kitten goes to its first place and the exit
// works, instead of the scene waiting for ever with its exit refused.
TEST_F(HideAndSeekTest, ATutorialThatCannotPlayEndsAndTheGameBegins) {
    for (ClipFault fault : kClipFaults) {
        SCOPED_TRACE(nameOf(fault));
        {
            // Set up before the scene is presented, because the tutorial is loaded as the scene
            // opens.
            ClipFaults faults(folder.path(), fault, {"hideseek_tut_COMP"});
            scene = presentFromRoot<HideAndSeekViewController>(HideAndSeekViewController::kIdentifier, "ipad",
                                                               faults.bundle());
            ASSERT_TRUE(scene);
            const auto tutorial = scene->introPlayer();
            // Damaged frames fail it some way in.
            for (int step = 0; step < 400 && !ClipPlayer::cannotPlay(tutorial); ++step) run(0.05);
            EXPECT_TRUE(ClipPlayer::cannotPlay(tutorial));
            run(ClipPlayer::kFailedClipSeconds + 0.01);
            EXPECT_TRUE(scene->eyeImgView()->isAnimating()) << "the eyes close: the first change of place";
            EXPECT_FALSE(delegate->presentHelp());
        }
        run(HideAndSeekViewController::kBlackDelay);
        scene->exitButtonPressed();
        run(0);
        EXPECT_FALSE(intro->presentedViewController()) << "the exit closes the scene";
        // Each fault gets a fresh app: the scene is released, then the fixture is taken down and
        // set up by hand. After the last round this leaves a set-up fixture for the framework's
        // own TearDown.
        scene.reset();
        TearDown();
        SetUp();
    }
}

TEST_F(HideAndSeekTest, WrongPlacesAndUnknownWordsChangeNothing) {
    open();
    endTutorial();
    untilHiding();
    const int place = scene->hiddenState();
    // Any place but the kitten's will do: 0, or 3 when the kitten is hiding at 0.
    const int wrong = place == 0 ? 3 : 0;
    // A new sound would bring another player, so finding the same one at the end shows that the
    // taps were silent.
    const auto footsteps = scene->sounds().audioPlayer();
    platform::LogCapture log;
    host->tap(HideAndSeekPlaces::stillRect(wrong, scene->layout()).center());
    EXPECT_TRUE(log.contains(HideAndSeekPlaces::place(wrong).logged));
    host->tap(kNothing);
    EXPECT_FALSE(scene->kittenFound());
    EXPECT_EQ(scene->numberOfFishes(), 0);
    EXPECT_EQ(scene->sounds().audioPlayer(), footsteps) << "no sound";
    EXPECT_FALSE(scene->channel().player());
    // 99 lies outside the places 0 to 14 and has to be refused, not looked up.
    EXPECT_FALSE(scene->checkThePlace(99));
}

TEST_F(HideAndSeekTest, FoundClipThatNeverEndsLeavesTheMoveToTheCountdown) {
    open();
    endTutorial();
    untilHiding();
    host->tap(stillCentre());
    ASSERT_TRUE(scene->kittenFound());
    // With the channel empty, no clip end can start the move, and only the countdown is left to do
    // it.
    scene->channel().tearDown();  // its end never comes
    const int place = scene->hiddenState();
    run(10.5);
    EXPECT_FALSE(scene->channel().player()) << "no peek while found";
    // About 10.5 s of the countdown remain after the run above, so 12 s is enough for its last
    // tick.
    runUntil([this] { return scene->hideTime() == -2; }, 12.0);
    run(HideAndSeekViewController::kBlackDelay + HideAndSeekViewController::kOpenDelay);
    EXPECT_FALSE(scene->kittenFound()) << "cleared as the eyes open";
    EXPECT_NE(scene->hiddenState(), place);
}

TEST_F(HideAndSeekTest, ResignAndReturnWithSevenSecondsLeft) {
    open();
    endTutorial();
    untilHiding();
    runUntil([this] { return scene->hideTime() == 7; }, 14.0);
    platform::NotificationCenter::defaultCenter().post(kApplicationWillResignActive);
    run(0);
    EXPECT_TRUE(MLPSpotlight::spotlightsInView(root()).empty());
    EXPECT_FALSE(scene->hiddenTimer());
    // Far more than the 7 s left: a timer still running would have moved the kitten by now.
    run(30);
    EXPECT_EQ(scene->hideTime(), 7) << "no ticks while inactive";

    platform::NotificationCenter::defaultCenter().post(kApplicationDidBecomeActive);
    auto spots = MLPSpotlight::spotlightsInView(root());
    ASSERT_EQ(spots.size(), 1u);
    // The new spotlight gets the time left, not the 30 s of a fresh round.
    EXPECT_EQ(spots[0]->animationDuration(), 7.0);
    ASSERT_TRUE(scene->hiddenTimer());
    // Three ticks take the count from 7 to 4, the same reading at which the second peek plays in
    // an unbroken round, at T + 16.
    run(3.0);
    EXPECT_EQ(scene->hideTime(), 4);
    EXPECT_TRUE(scene->channel().player()) << "the peek at 5 still follows";
}

TEST_F(HideAndSeekTest, SleepingTimeStopsTimerAndMusic) {
    open();
    endTutorial();
    untilHiding();
    platform::NotificationCenter::defaultCenter().post(kSleepingTime);
    run(0);
    auto bedtime = std::dynamic_pointer_cast<BedtimeRecorder>(scene->presentedViewController());
    ASSERT_TRUE(bedtime);
    EXPECT_TRUE(bedtime->sleepTimerOn);
    // The sleep state takes the place's number, so hiddenState no longer names a hiding place from
    // here on.
    EXPECT_EQ(scene->hiddenState(), HideAndSeekViewController::kSleepState);
    EXPECT_FALSE(scene->hiddenTimer());
    EXPECT_FALSE(scene->musicPlayer());
    EXPECT_FALSE(scene->eyeImgView()->superview());
    // Unlike the hallway, this scene puts a black cover up when it hands over to bedtime.
    ASSERT_TRUE(scene->sleepHandOff().blackCover());
    EXPECT_FALSE(scene->sleepHandOff().blackCover()->isHidden());
}

TEST_F(HideAndSeekTest, IphonesMeasureTapsInThePlayfield) {
    open("iphone-x");
    EXPECT_EQ(scene->formatMedia("x"), "x_1136_05_1_2");
    auto playfield = scene->layout().viewForIphonex();
    ASSERT_TRUE(playfield);
    endTutorial();
    untilHiding();
    // The still's centre is in the root view's coordinates, while handleTap on an iPhone expects
    // the playfield's, so the point is converted before it is passed in directly.
    const Point centre = root()->convertPointToView(stillCentre(), playfield.get());
    scene->handleTap(centre);
    EXPECT_TRUE(scene->kittenFound());
}

TEST_F(HideAndSeekTest, ScreensShowTheRoomCardSpotlightAndExit) {
    for (const char* device : {"ipad", "iphone-x"}) {
        SCOPED_TRACE(device);
        open(device);
        run(0.5);
        expectScreenShowsArt(*host, std::string("hideandseek-tutorial-") + device, 8);
        endTutorial();
        untilHiding();
        run(12.0);  // the spotlight has darkened, the first peek plays
        expectScreenShowsArt(*host, std::string("hideandseek-hiding-") + device, 8);
        const auto& subviews = scene->view()->subviews();
        // Later subviews are drawn over earlier ones, so the position in the list gives the
        // stacking. Both searches run over the same list, which makes their results comparable.
        const auto exit = std::find(subviews.begin(), subviews.end(), scene->exitBtn());
        const auto eyes = std::find(subviews.begin(), subviews.end(), scene->eyeImgView());
        EXPECT_LT(exit, eyes) << "the exit lies under the eye view, which lets taps through";
        // The next device needs a launch of its own, so the host is dropped and the bundle path
        // set again before the loop goes round.
        host.reset();
        clean();
        platform::AppContainer::setBundlePath(PURRWICK_BUNDLE_DIR);
    }
}
