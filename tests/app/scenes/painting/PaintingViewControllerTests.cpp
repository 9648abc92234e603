/*
 * Drives the painting scene through taps and drags under a controlled clock and checks the brush
 * colour, sounds, canvas pixels and saved pictures. The fixture launches the game and presents the
 * scene over the intro; most tests then tap palette pots, which feed the mixed colour to the
 * canvas, and read the result back from a screenshot or from the picture kept in the game info.
 * Saving and sharing go through a gate question first. Leaving the scene hands the turned paper to
 * the game info and to "test.png", which the bedroom's easel relies on.
 */
#include "app/scenes/painting/PaintingViewController.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/scenes/bedroom/BedroomViewController.h"
#include "app/scenes/painting/UIColorMixing.h"
#include "app/shell/BedtimeViewController.h"
#include "app/shell/GateViewController.h"
#include "platform/foundation/Log.h"
#include "platform/media/AudioPlayer.h"
#include "platform/ui/ActivityViewController.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/PhotoAlbum.h"
#include "tests/app/scenes/ScreenPicture.h"
#include "tests/app/scenes/WalkThroughSupport.h"
#include "tests/platform/foundation/FileSizeLimit.h"

using platform::Color;
using platform::Point;

namespace {

// Palette points of the iPad (1024 × 768) zone map: inside each zone.
const Point kRed{930, 295}, kYellow{930, 405}, kBlue{930, 515}, kToggle{798, 484}, kRinse{797, 285};

// Keeps a strong reference to the scene, so tests can still inspect it after it has been
// dismissed.
class PaintingScene : public WalkThroughTest {
protected:
    // Launches on `device` and presents "paintingView" over the intro.
    void open(const char* device = "ipad") {
        launchGame(device);
        auto scene = platform::Storyboard::main()->instantiateViewControllerWithIdentifier(PaintingViewController::kIdentifier);
        painting = std::dynamic_pointer_cast<PaintingViewController>(scene);
        ASSERT_TRUE(painting) << "\"paintingView\" is registered";
        painting->setModalPresentationStyle(platform::ModalPresentationStyle::FullScreen);
        intro->presentViewController(painting, false);
        // Lets the presentation finish without moving the clock; the canvas is checked just after
        // it.
        run(0);
        ASSERT_TRUE(painting->paintingView()) << "a canvas on EGL surfaceless";
    }
    // The scene is released before the base class takes down the game it belongs to.
    void TearDown() override {
        painting.reset();
        WalkThroughTest::TearDown();
    }
    // Gives an empty string when there is no player, which the tests use to recognise silence
    // after the sound has been dropped.
    std::string lastSound() {
        const auto& player = painting->sounds().audioPlayer();
        return player ? std::filesystem::path(player->path()).filename().string() : "";
    }
    void expectBrush(const Color& c) {
        const auto& brush = painting->paintingView()->brushColor();
        EXPECT_NEAR(brush[0], c.red, 1e-3);
        EXPECT_NEAR(brush[1], c.green, 1e-3);
        EXPECT_NEAR(brush[2], c.blue, 1e-3);
        EXPECT_NEAR(brush[3], c.alpha, 1e-3);
    }
    // Returns null when the tap presented nothing or something other than a gate, so callers
    // should check it before answering.
    std::shared_ptr<GateViewController> openGate(const std::shared_ptr<platform::Button>& button) {
        tapView(button);
        run(0);
        return std::dynamic_pointer_cast<GateViewController>(painting->presentedViewController());
    }
    // Types the number digit by digit, so 42 taps "4" and then "2". No confirming button is
    // tapped: the gate reacts to the digits themselves.
    static void answer(const std::shared_ptr<GateViewController>& gate, int number) {
        for (char digit : std::to_string(number)) tap(findButton(gate->view(), std::string(1, digit)));
    }

    std::shared_ptr<PaintingViewController> painting;
};

}  // namespace

TEST_F(PaintingScene, PotsMixTogglesKeepAndRinsesClearTheColour) {
    open();
    // Before the first pot there is no mixed colour and the brush is fully transparent.
    expectBrush(Color::clear());
    EXPECT_FALSE(painting->mixedColor());
    ASSERT_TRUE(painting->musicPlayer());
    // A loop count of -1 repeats the music until it is stopped.
    EXPECT_EQ(painting->musicPlayer()->numberOfLoops(), -1);
    EXPECT_FLOAT_EQ(painting->musicPlayer()->volume(), 0.3f);

    host->tap(kRed);
    host->tap(kYellow);
    const Color orange{0.760, 0.340, 0.000, 1};
    expectBrush(orange);
    EXPECT_EQ(lastSound(), "pawPainting_chooseColor_sfx.mp3");
    ASSERT_TRUE(painting->brushImgView()->templateTint());
    EXPECT_TRUE(painting->brushImgView()->templateTint()->isEqual(orange, 1e-3));

    // The pot's sound would otherwise still be the last one, and a silent toggle could not be told
    // from one that plays it.
    painting->sounds().stopAndDrop();
    host->tap(kToggle);
    EXPECT_FALSE(painting->paintingView()->isPaw());
    EXPECT_EQ(lastSound(), "") << "the toggle is silent";
    expectBrush(orange);
    EXPECT_TRUE(painting->brushImgView()->templateTint()->isEqual(orange, 1e-3)) << "the brush keeps the colour";

    host->tap(kToggle);
    EXPECT_TRUE(painting->paintingView()->isPaw());
    EXPECT_TRUE(painting->brushImgView()->templateTint()->isEqual(orange, 1e-3)) << "the paw keeps the colour";
    host->tap(kRinse);
    EXPECT_FALSE(painting->mixedColor());
    expectBrush(Color::clear());
    EXPECT_EQ(lastSound(), "pawPainting_waterRinsePaw_sfx.mp3");
    EXPECT_FALSE(painting->brushImgView()->templateTint());
    // The scene is back in paw mode here, so one toggle selects the brush and the rinse must now
    // use the brush's own sound.
    host->tap(kToggle);
    host->tap(kRinse);
    EXPECT_EQ(lastSound(), "pawPainting_waterRinseBrush_sfx.mp3");

    // After a rinse the next pot is the colour as it is; the same pot twice mixes unclamped.
    host->tap(kBlue);
    // The rinse dropped the mixed colour, so blue is taken pure and not blended with the orange
    // from before.
    expectBrush({0, 0, 1, 1});
    host->tap(kRinse);
    host->tap(kRed);
    host->tap(kRed);
    // The red component goes above 1, showing that the mix is stored as computed and not cut to
    // the displayable range.
    expectBrush({1.520, 0, 0, 1});
}

TEST_F(PaintingScene, AStrokeShowsTheMixInASnapshotWithTheCanvas) {
    open();
    host->tap(kRed);
    host->tap(kYellow);
    host->tap(kToggle);  // the brush: a soft dot, opaque in its middle
    // The stroke runs along y = 300 from x = 200 to 400, so the point (300, 300) sampled below
    // lies in its middle.
    host->drag({200, 300}, {400, 300}, 20);
    EXPECT_EQ(lastSound(), "pawPainting_paintbrushOnPaper_sfx.mp3");
    auto shot = painting->getScreenShot();
    ASSERT_TRUE(shot);
    // The screenshot has two pixels per point, hence pixel (600, 600).
    const uint32_t p = shot->pixelARGB(300 * 2, 300 * 2);
    // The expected bytes are the orange from the mix: 0.760 × 255 is about 194 and 0.340 × 255
    // about 87. The tolerance of 3 leaves room for rounding and blending.
    EXPECT_NEAR(int((p >> 16) & 0xFF), 194, 3);
    EXPECT_NEAR(int((p >> 8) & 0xFF), 87, 3);
    EXPECT_NEAR(int(p & 0xFF), 0, 3);
    // The frame on screen shows it too.
    host->runFrames(1);
    auto frame = host->snapshot();
    ASSERT_TRUE(frame);
    // The screen is compared with the screenshot's own pixel, so both paths must draw the canvas
    // identically and not just similarly.
    EXPECT_EQ(frame->pixelARGB(600, 600), p);
    expectScreenShowsArt(*host, "painting_ipad", 12);
}

TEST_F(PaintingScene, TapsOutsideTheViewDoNothingAndIpadProScalesToTheMap) {
    open("ipad-pro-12.9");
    platform::LogCapture log;
    // The handler is called directly to feed it points outside the view. The range is half open: x
    // = 1366 on a 1366-point-wide view is already outside.
    painting->handleTap({-1, 393});
    painting->handleTap({1366, 393});
    EXPECT_FALSE(log.contains("touchesMoved")) << "not looked up";
    painting->handleTap({1365, 1024});
    EXPECT_FALSE(log.contains("touchesMoved")) << "(1024, 768) lies below the map: no zone";
    host->tap({1365, 1023});
    EXPECT_TRUE(log.contains("touchesMoved: RGB 0xFF808080")) << "map pixel (1023, 767)";
    EXPECT_FALSE(painting->mixedColor());
    // The red pot's map point (930, 295) on the Pro screen.
    host->tap({1241, 393});
    ASSERT_TRUE(painting->mixedColor());
    EXPECT_TRUE(painting->mixedColor()->isEqual({1, 0, 0, 1}));
}

TEST_F(PaintingScene, SavingBehindTheGateWritesTheTurnedSceneAndShowsTheAlert) {
    open();
    host->tap(kRed);
    auto gate = openGate(painting->saveToDiskBtn());
    ASSERT_TRUE(gate);
    // The same gate serves saving and mailing; these two flags decide which one follows a right
    // answer.
    EXPECT_TRUE(gate->goToSaveImage());
    EXPECT_FALSE(gate->goToEmail());
    answer(gate, gate->question().result());
    // The first run lets the gate close and the second handles what its closing sets off, before
    // the gate's absence is checked.
    run(0.5);
    run(0);
    EXPECT_FALSE(std::dynamic_pointer_cast<GateViewController>(painting->presentedViewController()));
    const auto pictures = platform::PhotoAlbum::pictures();
    ASSERT_EQ(pictures.size(), 1u);
    auto saved = platform::Image::decodeFile(pictures[0]);
    ASSERT_TRUE(saved);
    // The 1024 by 768 scene is turned by 90 degrees and written at one pixel per point, so width
    // and height trade places.
    EXPECT_EQ(saved->width(), 768);
    EXPECT_EQ(saved->height(), 1024);
    // The watermark covers the scene's top-right corner, which the turn puts at the bottom right.
    auto plain = PaintingViewController::imageRotatedByDegrees(*painting->getScreenShot(), 90);
    EXPECT_NE(saved->pixelARGB(700, 1000), plain->pixelARGB(700, 1000));
    EXPECT_EQ(saved->pixelARGB(100, 100), plain->pixelARGB(100, 100));

    auto alert = std::dynamic_pointer_cast<platform::AlertController>(painting->presentedViewController());
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "");
    EXPECT_EQ(alert->message(), "Image saved");
    // Without buttons the child can't close the alert, so it has to go away by itself, as the
    // waits below confirm.
    EXPECT_TRUE(alert->actions().empty());
    run(1.0);
    run(0.5);
    EXPECT_FALSE(painting->presentedViewController()) << "the alert is gone";
}

TEST_F(PaintingScene, AFailingAlbumAWrongAnswerAndSharing) {
    open();
    // A file where the album's folder should be: the write fails and nothing is shown.
    std::ofstream(platform::PhotoAlbum::folderPath()) << "x";
    // The right answer is given, so the missing alert is due to the failed write and not to the
    // gate.
    auto gate = openGate(painting->saveToDiskBtn());
    answer(gate, gate->question().result());
    run(0.6);
    EXPECT_FALSE(painting->presentedViewController());
    EXPECT_EQ(platform::SystemEventLog::count(platform::SystemEvent::Kind::Alert), 0u);

    gate = openGate(painting->sendEmailBtn());
    ASSERT_TRUE(gate);
    EXPECT_TRUE(gate->goToEmail());
    // Picks a number that differs from the answer whatever the question is: 99, or 98 when 99
    // would be right.
    answer(gate, gate->question().result() == 99 ? 98 : 99);
    run(0.6);
    EXPECT_FALSE(painting->presentedViewController()) << "a wrong answer only closes the gate";
    EXPECT_EQ(platform::SystemEventLog::count(platform::SystemEvent::Kind::ShareSheet), 0u);

    gate = openGate(painting->sendEmailBtn());
    answer(gate, gate->question().result());
    run(0.6);
    run(0.5);
    auto sheet = std::dynamic_pointer_cast<platform::ActivityViewController>(painting->presentedViewController());
    ASSERT_TRUE(sheet);
    ASSERT_EQ(sheet->activityItems().size(), 2u);
    EXPECT_EQ(sheet->activityItems()[0].text, PaintingViewController::shareText());
    // Searching backwards from position 0 matches at the very start or not at all, so this asks
    // whether the text begins with the tag.
    EXPECT_EQ(sheet->activityItems()[0].text.rfind("<html>", 0), 0u);
    ASSERT_TRUE(sheet->activityItems()[1].image);
    EXPECT_EQ(sheet->activityItems()[1].image->width(), 768);
    EXPECT_EQ(sheet->popoverSourceView(), painting->view());
    // The popover points at the middle of the 1024-point width and a quarter of the 768-point
    // height.
    EXPECT_EQ(sheet->popoverSourceRect().origin, Point(512, 192));
    // A count of one shows that the earlier wrong answer opened no sheet.
    EXPECT_EQ(platform::SystemEventLog::count(platform::SystemEvent::Kind::ShareSheet), 1u);
}

TEST_F(PaintingScene, ExitKeepsTheCanvasAreaAndBedtimeDoesNot) {
    open();
    const std::string testPng = platform::AppContainer::documentsPath() + "/test.png";
    host->tap(kRed);
    host->tap(kToggle);
    host->drag({200, 300}, {400, 300}, 20);  // on the paper at (134…334, 176)
    painting->exitBtnPressed();
    run(0.5);
    EXPECT_FALSE(intro->presentedViewController()) << "the scene is dismissed";
    EXPECT_FALSE(painting->paintingView());
    EXPECT_FALSE(painting->musicPlayer());
    auto kept = AppDelegate::shared()->gameInfo()->lastDraw();
    ASSERT_TRUE(kept);
    // The paper is 668 points wide and 527 high on screen, and the turn exchanges the two.
    EXPECT_EQ(kept->width(), 527);
    // The stroke at paper height 176 becomes column 350 in the kept picture, and row 250 lies
    // between its ends at 134 and 334. A single pot was tapped, so the colour is pure red.
    EXPECT_EQ(kept->height(), 668);
    // Turned clockwise: paper point (x, y) lands at (526 − y, x).
    EXPECT_EQ(kept->pixelARGB(526 - 176, 250), 0xFFFF0000u);
    // Row 100 lies before the stroke's start at 134. It is compared with another bare spot, so the
    // test needs no knowledge of the paper's colour; the mask leaves alpha out.
    EXPECT_EQ(kept->pixelARGB(526 - 176, 100) & 0x00FFFFFFu, kept->pixelARGB(100, 100) & 0x00FFFFFFu) << "no paint there";
    auto file = platform::Image::decodeFile(testPng);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->width(), 527);

    // A second visit ends at bedtime: "test.png" stays as it was.
    const auto before = std::filesystem::last_write_time(testPng);
    painting = std::dynamic_pointer_cast<PaintingViewController>(
        platform::Storyboard::main()->instantiateViewControllerWithIdentifier(PaintingViewController::kIdentifier));
    painting->setModalPresentationStyle(platform::ModalPresentationStyle::FullScreen);
    intro->presentViewController(painting, false);
    run(0);
    platform::NotificationCenter::defaultCenter().post("SLEEPINGTIME");
    run(0.1);
    EXPECT_TRUE(std::dynamic_pointer_cast<BedtimeViewController>(painting->presentedViewController()));
    EXPECT_FALSE(painting->paintingView());
    EXPECT_EQ(std::filesystem::last_write_time(testPng), before);
    // Compares the pointers, so replacing the kept picture with an equal one would fail too.
    EXPECT_EQ(AppDelegate::shared()->gameInfo()->lastDraw(), kept);
}

// The disk full when the exit keeps the painting: "test.png" cannot be written, yet the painting stands on
// the easel for the rest of the session, and the log says once that it lasts only until the game ends.
TEST_F(PaintingScene, APaintingTheDiskCannotTakeStaysOnTheEaselForTheSession) {
    // The scene is not opened through the fixture's helper, because a bedroom has to lie under it
    // for its easel to receive the painting.
    launchGame("ipad");
    auto showRoom = [this] {
        auto room = std::dynamic_pointer_cast<BedroomViewController>(
            platform::Storyboard::main()->instantiateViewControllerWithIdentifier(BedroomViewController::kIdentifier));
        room->setModalPresentationStyle(platform::ModalPresentationStyle::FullScreen);
        intro->presentViewController(room, false);
        run(0);
        return room;
    };
    auto bedroom = showRoom();
    ASSERT_TRUE(bedroom);
    painting = std::dynamic_pointer_cast<PaintingViewController>(
        platform::Storyboard::main()->instantiateViewControllerWithIdentifier(PaintingViewController::kIdentifier));
    painting->setModalPresentationStyle(platform::ModalPresentationStyle::FullScreen);
    bedroom->presentViewController(painting, false);
    run(0);
    host->tap(kRed);
    host->tap(kToggle);
    host->drag({200, 300}, {400, 300}, 20);

    const std::string testPng = platform::AppContainer::documentsPath() + "/test.png";
    platform::LogCapture log;
    {
        // The limit holds for this block, in which the exit and its save take place. It ends
        // before the later checks and the return to the room.
        FileSizeLimit full(4096);  // far below the picture
        // If the limit could not be set, the save would succeed and the test would say nothing
        // about a full disk.
        ASSERT_TRUE(full.active());
        painting->exitBtnPressed();
        run(0.5);
    }
    EXPECT_FALSE(std::filesystem::exists(testPng));
    auto kept = AppDelegate::shared()->gameInfo()->lastDraw();
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->pixelARGB(526 - 176, 250), 0xFFFF0000u);
    EXPECT_EQ(bedroom->lastDrawImgView()->image(), kept) << "on the easel";
    // Adds one for a line that holds both parts of the message, so the two parts spread over
    // different lines don't count, and a repeated warning gives 2.
    int lines = 0;
    for (const auto& line : log.lines())
        lines += line.find("GameInfo: the painting could not be saved to " + testPng) != std::string::npos &&
                 line.find("it is kept only until the game ends") != std::string::npos;
    EXPECT_EQ(lines, 1);

    // Out of the room and back: still there.
    intro->dismissViewControllerAnimated(false);
    run(0.5);
    bedroom = showRoom();
    EXPECT_EQ(bedroom->lastDrawImgView()->image(), kept);
}

TEST_F(PaintingScene, QuittingWithThePaintingOpenKeepsItAsTheExitDoes) {
    open();
    host->tap(kRed);
    host->tap(kToggle);
    host->drag({200, 300}, {400, 300}, 20);
    // The clock is not run afterwards, so keeping the picture and writing the file must be
    // complete when terminate returns.
    platform::Application::shared().terminate();  // what closing the window or SIGTERM does
    auto kept = AppDelegate::shared()->gameInfo()->lastDraw();
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->pixelARGB(526 - 176, 250), 0xFFFF0000u);
    auto file = platform::Image::decodeFile(platform::AppContainer::documentsPath() + "/test.png");
    ASSERT_TRUE(file) << "kept for the next run";
    EXPECT_EQ(file->pixelARGB(526 - 176, 250), 0xFFFF0000u);
}

TEST_F(PaintingScene, WithoutAGLContextTheSceneSaysSoOnceAndClosesBack) {
    launchGame();
    // Registers the identifier again with a factory that passes a null context, so the normal
    // route through the storyboard yields a scene that can't paint.
    platform::Storyboard::main()->registerScene(PaintingViewController::kIdentifier,
                                                [] { return PaintingViewController::create(nullptr); });
    painting = std::dynamic_pointer_cast<PaintingViewController>(
        platform::Storyboard::main()->instantiateViewControllerWithIdentifier(PaintingViewController::kIdentifier));
    painting->setModalPresentationStyle(platform::ModalPresentationStyle::FullScreen);
    platform::LogCapture log;
    // The scene gives up while its own animated presentation is under way, so the dismissal has to
    // work from there as well.
    intro->presentViewController(painting, true);  // as the bedroom opens it
    run(0.5);
    EXPECT_FALSE(intro->presentedViewController()) << "back to the screen under it";
    EXPECT_FALSE(painting->musicPlayer());
    EXPECT_FALSE(AppDelegate::shared()->gameInfo()->lastDraw()) << "nothing painted, nothing kept";
    int lines = 0;
    // The find result compares to true or false and adds 1 or 0; a scene that reported the failure
    // twice would be caught.
    for (const auto& line : log.lines()) lines += line.find("painting: no GL context, closing the scene") != std::string::npos;
    EXPECT_EQ(lines, 1) << ::testing::PrintToString(log.lines());
}

TEST_F(PaintingScene, IphoneXKeepsThePaletteOnThePlayfieldAndTheButtonsOffTheCurtains) {
    open("iphone-x");
    auto playfield = painting->layout().viewForIphonex();
    ASSERT_TRUE(playfield);
    EXPECT_EQ(playfield->frame().size, platform::Size(667, 375));
    // The buttons overlap the left curtain and lie in front of it.
    for (const auto& button : {painting->saveToDiskBtn(), painting->sendEmailBtn()}) {
        const auto b = button->frame();
        // The hit test at a button's centre must return the button itself; a curtain lying in
        // front would be returned instead and would swallow the tap.
        EXPECT_EQ(painting->view()->hitTest({b.midX(), b.midY()}), button);
    }
    // The red pot's map point (984, 195) on the 1136-wide map, in playfield points: beside the right curtain.
    const double s = 667.0 / 1136;
    const Point red = playfield->convertPointToView({984 * s, 195 * s}, nullptr);
    // Even 44 map units right of the tapped point, about 26 points, the curtain has not begun, so
    // that much of the pot stays reachable.
    EXPECT_LT(red.x + 44 * s, painting->layout().curtainRightForiPhoneX()->frame().minX());
    host->tap(red);
    ASSERT_TRUE(painting->mixedColor());
    EXPECT_TRUE(painting->mixedColor()->isEqual({1, 0, 0, 1}));
    expectScreenShowsArt(*host, "painting_iphone-x", 12);
}

TEST(PaintingViewController, TurnsPicturesClockwiseAndCutsAtScaleOne) {
    // 4 × 2 points at scale 2, blue with a red top-left point.
    std::vector<uint32_t> pixels(8 * 4, 0xFF0000FFu);
    // A row has 8 pixels, so indexes 0, 1 and 8, 9 are the 2 by 2 block that makes up the top-left
    // point at scale 2.
    for (int i : {0, 1, 8, 9}) pixels[i] = 0xFFFF0000u;
    auto image = platform::Image::fromPixels(8, 4, pixels, 2);
    // The result has one pixel per point, so 4 by 2 points become 2 by 4 pixels. Point (x, y) goes
    // to (1 − y, x), which takes the red (0, 0) to (1, 0).
    auto turned = PaintingViewController::imageRotatedByDegrees(*image, 90);
    ASSERT_TRUE(turned);
    EXPECT_EQ(turned->width(), 2);
    EXPECT_EQ(turned->height(), 4);
    EXPECT_EQ(turned->scale(), 1);
    EXPECT_EQ(turned->pixelARGB(1, 0), 0xFFFF0000u) << "the top-left corner goes to the top right";
    for (auto [x, y] : {std::pair{0, 0}, {0, 3}, {1, 3}}) EXPECT_EQ(turned->pixelARGB(x, y), 0xFF0000FFu);

    // The rectangle is in points, not source pixels: starting at x = 1 skips the red point and
    // leaves 3 by 2 pixels at scale 1.
    auto cut = PaintingViewController::getSubImageFrom(*image, platform::Rect(1, 0, 3, 2));
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->width(), 3);
    EXPECT_EQ(cut->height(), 2);
    EXPECT_EQ(cut->scale(), 1);
    EXPECT_EQ(cut->pixelARGB(0, 0), 0xFF0000FFu) << "the marker's column is cut off";
}
