// Pictures of the intro and the hallway, rendered by the headless host and shown in a real window under Xvfb:
// they show the placeholder art (the movies' frames, the background, the buttons), not a blank frame.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "app/shell/BundleResources.h"
#include "platform/foundation/Timer.h"
#include "platform/host/WindowHost.h"
#include "tests/app/scenes/WalkThroughSupport.h"
#include "tests/platform/host/WindowTestSupport.h"
#include "tests/platform/host/HostTestSupport.h"
#include "tests/platform/host/SdlEventPush.h"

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
        windowtest::keep(path, name);
    }
};

using IntroViewControllerScreenshotTest = ScreenshotTest;
using HallwayViewControllerScreenshotTest = ScreenshotTest;

// The game in a window host of this process, walked by window input: "MEDIALOADED" at once, a click on the
// skip button, then the hallway's idle clip plays until half a second of it is in, and the window closes.
class WindowWalkDelegate : public SceneTestDelegate {
public:
    platform::Rect idleRect;  // where the hallway's idle clip lies, in window points
    bool reachedHallway = false;

    bool applicationDidFinishLaunchingWithOptions(platform::Application& app,
                                                  const platform::LaunchOptions& options) override {
        if (!SceneTestDelegate::applicationDidFinishLaunchingWithOptions(app, options)) return false;
        auto& loop = platform::RunLoop::main();
        loop.performAfter(0, [this] { finishMediaJob(); }, platform::RunLoopMode::Common);
        loop.performAfter(0.2, [this] { clickSkip(); }, platform::RunLoopMode::Common);
        poll_ = platform::Timer::schedule(0.05, true, [this] { closeOnceTheClipPlays(); },
                                          platform::RunLoopMode::Common);
        return true;
    }
    void applicationWillTerminate(platform::Application& app) override {
        if (poll_) poll_->invalidate();
        SceneTestDelegate::applicationWillTerminate(app);
    }

private:
    std::shared_ptr<IntroViewController> intro() const {
        return std::dynamic_pointer_cast<IntroViewController>(window()->rootViewController());
    }
    // The window is the screen's size in points (the virtual display is larger), so points are pixels.
    void clickSkip() {
        auto button = intro() ? intro()->skipBtn() : nullptr;
        if (!button) return;
        const platform::Rect b = button->bounds();
        const platform::Point p = button->convertPointToView({b.midX(), b.midY()}, nullptr);
        hosttest::pushClick(int(p.x), int(p.y));
    }
    void closeOnceTheClipPlays() {
        auto hallway = intro() ? std::dynamic_pointer_cast<HallwayViewController>(intro()->presentedViewController())
                               : nullptr;
        if (!hallway) return;
        const auto& player = hallway->channel().player();
        if (!player || player->currentTime() < 0.5) return;
        reachedHallway = true;
        idleRect = hallway->view()->convertRectToView(hallway->rectangle(HallwayViewController::Rectangle::Idle),
                                                       nullptr);
        poll_->invalidate();
        hosttest::pushQuit();
    }

    std::shared_ptr<platform::Timer> poll_;
};

// The game in a window host of this process until the intro movie, after the logo, has played half a second.
class IntroWindowDelegate : public SceneTestDelegate {
public:
    bool reachedIntroMovie = false;

    bool applicationDidFinishLaunchingWithOptions(platform::Application& app,
                                                  const platform::LaunchOptions& options) override {
        if (!SceneTestDelegate::applicationDidFinishLaunchingWithOptions(app, options)) return false;
        poll_ = platform::Timer::schedule(0.05, true, [this] { closeOnceTheMoviePlays(); },
                                          platform::RunLoopMode::Common);
        return true;
    }
    void applicationWillTerminate(platform::Application& app) override {
        if (poll_) poll_->invalidate();
        SceneTestDelegate::applicationWillTerminate(app);
    }

private:
    void closeOnceTheMoviePlays() {
        auto intro = std::dynamic_pointer_cast<IntroViewController>(window()->rootViewController());
        if (!intro || intro->nrOfMov() < 3) return;
        const auto& player = intro->channel().player();
        if (!player || player->currentTime() < 0.5) return;
        reachedIntroMovie = true;
        poll_->invalidate();
        hosttest::pushQuit();
    }

    std::shared_ptr<platform::Timer> poll_;
};

bool nearColour(uint32_t a, uint32_t b, int tolerance) {
    for (int shift : {0, 8, 16})
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance) return false;
    return true;
}

}  // namespace

TEST_F(IntroViewControllerScreenshotTest, ShowsItsArtInARealWindowUnderXvfb) {
    if (!windowtest::inChild()) return windowtest::rerunInChild();
    platform::DeviceProfile::setCurrent("iphone-8");  // 667 x 375 points
    auto delegate = std::make_shared<IntroWindowDelegate>();
    platform::WindowHost::Settings settings;
    settings.screenshotPath = folder / "intro-window.png";
    settings.quitAfter = 300;  // only if the intro movie never comes: a busy machine may take a while
    ASSERT_EQ(platform::WindowHost(settings).run(delegate), 0);
    ASSERT_TRUE(delegate->reachedIntroMovie) << "the logo did not lead to the intro movie";
    auto image = platform::Image::decodeFile(settings.screenshotPath);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), 667);
    const FrameStats stats = statsOf(*image);
    EXPECT_GE(stats.colours, 16u);
    EXPECT_GE(stats.nonBlack, 0.3);
    windowtest::keep(settings.screenshotPath, "intro-window");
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

TEST_F(HallwayViewControllerScreenshotTest, ShowsItsArtInARealWindowUnderXvfb) {
    if (!windowtest::inChild()) return windowtest::rerunInChild();

    platform::DeviceProfile::setCurrent("ipad");  // 1024 x 768 points: the window's own size on the display
    auto delegate = std::make_shared<WindowWalkDelegate>();
    platform::WindowHost::Settings settings;
    settings.screenshotPath = folder / "hallway-window.png";
    settings.quitAfter = 300;  // only if the hallway never comes: a busy machine may take a while
    ASSERT_EQ(platform::WindowHost(settings).run(delegate), 0);
    ASSERT_TRUE(delegate->reachedHallway) << "the skip button did not lead to the hallway's idle clip";

    auto shot = platform::Image::decodeFile(settings.screenshotPath);
    ASSERT_TRUE(shot);
    ASSERT_EQ(shot->width(), 1024);
    ASSERT_EQ(shot->height(), 768);
    const FrameStats stats = statsOf(*shot);
    EXPECT_GE(stats.colours, 16u);
    EXPECT_GE(stats.nonBlack, 0.5);

    // Outside the idle clip the window shows the hallway's background picture, scaled to fill; inside it the
    // clip covers that picture.
    auto background = BundleResources::imageNamed(HallwayViewController::kBackgroundIpad);
    ASSERT_TRUE(background);
    int outside = 0, outsideSame = 0, inside = 0, insideSame = 0;
    for (int y = 4; y < 768; y += 16)
        for (int x = 4; x < 1024; x += 16) {
            const bool same = nearColour(shot->pixelARGB(x, y),
                                    background->pixelARGB(x * background->width() / 1024,
                                                          y * background->height() / 768),
                                    40);
            if (delegate->idleRect.contains({double(x), double(y)})) {
                ++inside;
                insideSame += same;
            } else {
                ++outside;
                outsideSame += same;
            }
        }
    ASSERT_GT(inside, 0);
    EXPECT_GE(outsideSame, outside * 9 / 10) << outsideSame << " of " << outside << " match the background";
    EXPECT_LE(insideSame, inside / 2) << insideSame << " of " << inside << " still show the background";
    windowtest::keep(settings.screenshotPath, "hallway-window");
}
