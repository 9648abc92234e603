// The intro's sequence under the manual clock: logo, intro movie, bow-tie hint and movie, the skip button
// and the way back after bedtime.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/foundation/Log.h"
#include "platform/ui/ImageView.h"
#include "app/shell/ClipPlayer.h"
#include "tests/app/scenes/WalkThroughSupport.h"

namespace {

// Gives the file name after the last slash, so a test can compare with a bare name such as
// "intro_2048.mp4". A path without a slash comes back whole, because npos + 1 wraps to 0. Without
// a player or a current item the result is empty, which matches no movie name.
std::string playing(IntroViewController& intro) {
    const auto& player = intro.channel().player();
    if (!player || !player->currentItem()) return "";
    const std::string& path = player->currentItem()->path();
    return path.substr(path.rfind('/') + 1);
}

// The tests follow the sequence by nrOfMov(): 2 while the logo plays, 3 during the intro movie, 4
// at the hint and 5 during the bow-tie movie. The number can move on while the old movie stays, so
// several tests check playing() beside it.
class IntroViewControllerTest : public WalkThroughTest {
protected:
    // Plays the current movie to its end.
    void finishMovie() { run(remaining(intro->channel()) + 1e-3); }
    // Logo, intro movie, a tap on the hint, the bow-tie movie: the hallway without the skip button.
    void reachHallwayThroughBowTie() {
        // The order matters: the tap starts the bow-tie movie once both earlier movies have ended
        // and the hint is up. finishMovie() runs a millisecond past the remaining time, so that
        // the end falls inside the run.
        finishMovie();
        finishMovie();
        host->tap({500, 400});
        finishMovie();
        run(0);
    }
};

}  // namespace

TEST_F(IntroViewControllerTest, PlaysLogoThenIntroMovieWithTitleThenHint) {
    launchGame();
    EXPECT_EQ(intro->nrOfMov(), 2);
    EXPECT_EQ(playing(*intro), IntroViewController::kLogoMovie);
    EXPECT_EQ(intro->channel().controller()->view()->backgroundColor(), platform::Color::black());

    finishMovie();
    EXPECT_EQ(intro->nrOfMov(), 3);
    EXPECT_EQ(playing(*intro), "intro_2048.mp4");
    // Fatal on failure, because the next line dereferences the view.
    ASSERT_TRUE(intro->logoImgView());
    EXPECT_TRUE(intro->logoImgView()->image()) << "the title image named by \"intro_title\"";

    finishMovie();
    EXPECT_EQ(intro->nrOfMov(), 4);
    ASSERT_TRUE(intro->animationView());
    EXPECT_EQ(intro->animationView()->animationImages().size(), 35u);
    EXPECT_TRUE(intro->animationView()->isAnimating());
    EXPECT_FALSE(intro->presentedViewController()) << "the hint waits for a tap";
}

TEST_F(IntroViewControllerTest, SkipButtonWaitsForMediaLoaded) {
    launchGame();
    tapView(intro->skipBtn());
    run(0);
    EXPECT_FALSE(intro->presentedViewController()) << "\"Loading\" does nothing";
    EXPECT_FALSE(intro->canSkip());

    // Kept from before the job finishes, so that the later comparison shows the button changing
    // with the job.
    const auto loading = intro->skipBtn()->imageForState(platform::ControlStateNormal);
    delegate->finishMediaJob();
    EXPECT_TRUE(intro->canSkip());
    EXPECT_NE(intro->skipBtn()->imageForState(platform::ControlStateNormal), loading) << "now \"Skip\"";

    tapView(intro->skipBtn());
    run(0);
    EXPECT_TRUE(hallway());
    EXPECT_FALSE(intro->channel().player()) << "the intro tears its movie down under the hallway";
    EXPECT_FALSE(intro->skipBtn());
}

TEST_F(IntroViewControllerTest, TapDuringLogoStartsIntroAndSkipsOnceLoaded) {
    launchGame();
    host->tap({500, 400});
    // No run() comes between the tap and this check, so the number has to move on within the tap
    // itself.
    EXPECT_EQ(intro->nrOfMov(), 3);
    EXPECT_EQ(playing(*intro), "intro_2048.mp4");
    EXPECT_FALSE(intro->presentedViewController());

    delegate->finishMediaJob();
    host->tap({500, 400});
    run(0);
    EXPECT_TRUE(hallway()) << "after \"MEDIALOADED\" a tap during the intro movie leaves for the hallway";
}

TEST_F(IntroViewControllerTest, BowTieLeadsToHallwayWithoutMediaLoaded) {
    launchGame();
    finishMovie();  // logo
    finishMovie();  // intro movie: the hint
    host->tap({500, 400});
    EXPECT_EQ(intro->nrOfMov(), 5);
    EXPECT_EQ(playing(*intro), "intro_BowTie_2048.mp4");
    host->tap({500, 400});
    EXPECT_EQ(intro->nrOfMov(), 5) << "taps during the bow-tie do nothing";
    finishMovie();
    run(0);
    EXPECT_TRUE(hallway());
}

TEST_F(IntroViewControllerTest, ReturnBeforeMediaLoadedRestartsSequenceInsteadOfDeadEnd) {
    launchGame();
    reachHallwayThroughBowTie();
    ASSERT_TRUE(hallway());

    // The media job has not finished here, so the intro cannot go straight on to a hallway as it
    // does when the job is done.
    delegate->backToHallway();
    run(0);
    EXPECT_FALSE(intro->presentedViewController());
    EXPECT_EQ(intro->nrOfMov(), 2) << "the sequence starts over";
    EXPECT_EQ(playing(*intro), IntroViewController::kLogoMovie);
    ASSERT_TRUE(intro->skipBtn()) << "a skip button again";

    delegate->finishMediaJob();
    EXPECT_TRUE(intro->canSkip()) << "the intro listens for \"MEDIALOADED\" again";
    tapView(intro->skipBtn());
    run(0);
    EXPECT_TRUE(hallway());
}

TEST_F(IntroViewControllerTest, ReturnAfterJobFinishedPresentsFreshHallwayAtOnce) {
    launchGame();
    reachHallwayThroughBowTie();
    // Taken before the return, since hallway() is asked again afterwards and the two answers are
    // compared.
    auto first = hallway();
    ASSERT_TRUE(first);
    delegate->finishMediaJob();  // while the hallway is on top: the intro does not hear it

    delegate->backToHallway();
    run(0);
    ASSERT_TRUE(hallway()) << "the finished job lets the intro go straight on";
    EXPECT_NE(hallway(), first) << "a fresh hallway";
}

TEST_F(IntroViewControllerTest, LogoEndAfterLowMemoryAlertStops) {
    launchGame();
    delegate->showLowMemoryAlert();
    run(0);
    // Opened after the alert, so the message found below comes from the logo's end and not from
    // the alert.
    platform::LogCapture log;
    finishMovie();
    EXPECT_TRUE(log.contains("do not display into since isLoadingErrorDisplayed is true"));
    // The number has gone from 2 to 3 although no new movie started, so the check of playing() is
    // the one that proves the stop.
    EXPECT_EQ(intro->nrOfMov(), 3);
    EXPECT_EQ(playing(*intro), IntroViewController::kLogoMovie) << "the logo's last frame stays";
}

TEST_F(IntroViewControllerTest, AMissingLogoMovieEndsAsIfPlayedSoTheSequenceGoesOn) {
    // The generated bundle without the logo movie.
    namespace fs = std::filesystem;
    const fs::path bundle = fs::path(folder.path()) / "bundle-without-logo";
    fs::create_directories(bundle);
    // Links every entry of the real bundle except the logo, so the missing movie is the one
    // difference from a normal launch.
    for (const auto& entry : fs::directory_iterator(PURRWICK_BUNDLE_DIR))
        if (entry.path().filename() != IntroViewController::kLogoMovie)
            fs::create_symlink(entry.path(), bundle / entry.path().filename());
    // Has to exist before the launch, because the logo is the first movie and its failure may be
    // logged while launching.
    platform::LogCapture log;
    launchGame("ipad", bundle.string());
    // A clip that cannot play counts as ended after this fixed time, so the test waits for it
    // instead of calling finishMovie().
    run(ClipPlayer::kFailedClipSeconds);
    EXPECT_TRUE(log.contains(std::string("ClipPlayer: ") + IntroViewController::kLogoMovie + " cannot play (") &&
                log.contains("; it counts as ended"));
    EXPECT_EQ(intro->nrOfMov(), 3);
    EXPECT_EQ(playing(*intro), "intro_2048.mp4");
    finishMovie();
    EXPECT_EQ(intro->nrOfMov(), 4) << "and on to the hint";
}
