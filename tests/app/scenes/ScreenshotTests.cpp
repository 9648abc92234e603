// Pictures of the intro and the hallway rendered by the headless host: they show the placeholder art (the
// movies' frames, the background, the buttons), not a blank frame.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>

#include "tests/app/scenes/WalkThroughSupport.h"

namespace {

struct FrameStats {
    size_t colours = 0;
    double nonBlack = 0;  // share of pixels that are not black
};

FrameStats statsOf(const platform::Image& image) {
    FrameStats stats;
    std::set<uint32_t> colours;
    size_t lit = 0;
    const size_t total = size_t(image.width()) * image.height();
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2) {
            const uint32_t p = image.pixelARGB(x, y) & 0x00FFFFFFu;
            colours.insert(p);
            if (p != 0) ++lit;
        }
    stats.colours = colours.size();
    stats.nonBlack = double(lit) * 4 / double(total);
    return stats;
}

class ScreenshotTest : public WalkThroughTest {
protected:
    void shoot(const std::string& name, size_t minColours, double minLit) {
        host->runFrames(2);
        const std::string path = folder / (name + ".png");
        ASSERT_TRUE(host->snapshot(path));
        auto image = platform::Image::decodeFile(path);
        ASSERT_TRUE(image);
        const FrameStats stats = statsOf(*image);
        EXPECT_GE(stats.colours, minColours) << name;
        EXPECT_GE(stats.nonBlack, minLit) << name;
        if (const char* keep = std::getenv("PURRWICK_KEEP_SCREENSHOTS"))
            std::filesystem::copy_file(path, std::string(keep) + "/" + name + ".png",
                                       std::filesystem::copy_options::overwrite_existing);
    }
};

using IntroViewControllerScreenshotTest = ScreenshotTest;
using HallwayViewControllerScreenshotTest = ScreenshotTest;

}  // namespace

TEST_F(IntroViewControllerScreenshotTest, ShowsItsArtInARealWindowUnderXvfb) {
    if (std::system("command -v xvfb-run > /dev/null 2>&1") != 0) GTEST_SKIP() << "xvfb-run is not installed";
    const std::string shot = folder / "intro-window.png";
    // Three seconds in: the logo has played and the intro movie runs. Off the session bus of whoever tests.
    const std::string command = "SDL_VIDEODRIVER=x11 DBUS_SESSION_BUS_ADDRESS=disabled: xvfb-run -a -s '-screen 0 1280x1024x24' '" +
                                std::string(PURRWICK_EXE) + "' --device iphone-8 --data-dir '" + (folder / "data") +
                                "' --screenshot '" + shot + "' --quit-after 3 > '" + (folder / "out.txt") + "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    auto image = platform::Image::decodeFile(shot);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), 667);
    const FrameStats stats = statsOf(*image);
    EXPECT_GE(stats.colours, 16u);
    EXPECT_GE(stats.nonBlack, 0.3);
    if (const char* keep = std::getenv("PURRWICK_KEEP_SCREENSHOTS"))
        std::filesystem::copy_file(shot, std::string(keep) + "/intro-window.png",
                                   std::filesystem::copy_options::overwrite_existing);
}

TEST_F(HallwayViewControllerScreenshotTest, IntroThenHallwayShowTheirArtHeadless) {
    for (const char* device : {"ipad", "iphone-x"}) {
        SCOPED_TRACE(device);
        launchGame(device);
        host->tap({300, 200});  // the intro movie with its title
        run(2.8);               // the title is in
        shoot(std::string("intro-") + device, 16, 0.3);
        delegate->finishMediaJob();
        tapView(intro->skipBtn());
        run(0.5);
        ASSERT_TRUE(hallway());
        shoot(std::string("hallway-") + device, 16, 0.5);
        host.reset();
    }
}
