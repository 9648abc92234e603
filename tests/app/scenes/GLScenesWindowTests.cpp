// The scenes that draw with GL, in the window host on a virtual X display, driven by window input: pounce shows
// its kitten and the eye overlay its GL view draws, a drag on the painting canvas leaves paint in the window;
// and where no GL context can be made at all, pounce and painting close back and the game goes on.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "app/scenes/GameScenes.h"
#include "app/scenes/bedroom/BedroomViewController.h"
#include "app/scenes/painting/PaintingView.h"
#include "app/scenes/painting/PaintingViewController.h"
#include "app/scenes/pounce/ViewController.h"
#include "app/video/CompositionView.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Timer.h"
#include "platform/graphics/Image.h"
#include "platform/host/WindowHost.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Storyboard.h"
#include "tests/app/scenes/WalkThroughSupport.h"
#include "tests/platform/host/WindowTestSupport.h"
#include "tests/platform/host/SdlEventPush.h"

using platform::Point;
using platform::Rect;

namespace {

// The app with a script: `step` runs every 50 ms of the window's loop until it answers true, then the window
// closes. The window is the screen's size in points (the virtual display is larger), so points are pixels.
// The game scenes are registered as the program's entry does.
template <typename Base>
class ScriptedDelegate : public Base {
public:
    std::function<bool()> step;

    ScriptedDelegate() { GameScenes::registerIn(*platform::Storyboard::main()); }

    bool applicationDidFinishLaunchingWithOptions(platform::Application& app,
                                                  const platform::LaunchOptions& options) override {
        if (!Base::applicationDidFinishLaunchingWithOptions(app, options)) return false;
        poll_ = platform::Timer::schedule(0.05, true, [this] {
            if (!step || !step()) return;
            poll_->invalidate();
            hosttest::pushQuit();
        }, platform::RunLoopMode::Common);
        return true;
    }
    void applicationWillTerminate(platform::Application& app) override {
        if (poll_) poll_->invalidate();
        Base::applicationWillTerminate(app);
    }

private:
    std::shared_ptr<platform::Timer> poll_;
};

template <typename Scene>
std::shared_ptr<Scene> presentFromRoot(const AppDelegate& delegate, const char* identifier) {
    auto scene = std::dynamic_pointer_cast<Scene>(
        platform::Storyboard::main()->instantiateViewControllerWithIdentifier(identifier));
    if (!scene) return nullptr;
    scene->setModalPresentationStyle(platform::ModalPresentationStyle::FullScreen);
    delegate.window()->rootViewController()->presentViewController(scene, false);
    return scene;
}

Point centreInWindow(const platform::View& view) {
    const Rect b = view.bounds();
    return view.convertPointToView({b.midX(), b.midY()}, nullptr);
}

void drag(Point from, Point to, int steps) {
    hosttest::pushMouse(SDL_MOUSEBUTTONDOWN, int(from.x), int(from.y));
    for (int i = 1; i <= steps; ++i) {
        const Point p = from + (to - from) * (double(i) / steps);
        hosttest::pushMouse(SDL_MOUSEMOTION, int(p.x), int(p.y));
    }
    hosttest::pushMouse(SDL_MOUSEBUTTONUP, int(to.x), int(to.y));
}

// Pixels of an image that are not fully transparent.
size_t paintedPixels(const platform::Image& image) {
    size_t n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) n += (image.pixelARGB(x, y) >> 24) != 0;
    return n;
}

bool reddish(uint32_t argb) {
    const int r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
    return r > 120 && r > g + 60 && r > b + 60;
}

class GLScenesWindowTest : public WalkThroughTest {
protected:
    int runWindow(const std::shared_ptr<AppDelegate>& delegate, const std::string& screenshot) {
        platform::WindowHost::Settings settings;
        settings.screenshotPath = screenshot;
        // Only if the script never ends. Pounce waits for the whole launch job, about 80 s of one core per
        // device on an idle machine and well over twice that under the sanitizer on a busy one.
        settings.quitAfter = 900;
        return platform::WindowHost(settings).run(delegate);
    }
    // Ready for the next device's launch.
    void endRun() {
        clean();
        platform::AppContainer::setBundlePath(PURRWICK_BUNDLE_DIR);
    }
};

const char* const kDevices[] = {"ipad", "iphone-x"};

}  // namespace

// The kitten's clips come from the launch-time job; a drag from the toy mouse into an outer look zone makes
// the kitten look, and its eyes are the overlay the scene's GL view draws.
TEST_F(GLScenesWindowTest, PounceShowsItsKittenAndItsGLOverlayInARealWindowUnderXvfb) {
    if (!windowtest::inChild()) return windowtest::rerunInChild();
    for (const char* device : kDevices) {
        SCOPED_TRACE(device);
        platform::DeviceProfile::setCurrent(device);
        auto delegate = std::make_shared<ScriptedDelegate<AppDelegate>>();
        std::shared_ptr<ViewController> scene;
        int phase = 0;
        delegate->step = [&] {
            switch (phase) {
            case 0:
                if (!delegate->pounceMediaLoaded()) return false;
                scene = presentFromRoot<ViewController>(*delegate, ViewController::kIdentifier);
                phase = scene ? 1 : 4;
                return phase == 4;
            case 1: {
                // Idle, the toy mouse out: take it (a first move measures the playfield). The help goes first.
                if (!scene->isMediaLoaded() || scene->state() != 1 || !scene->mouseImgView() ||
                    scene->mouseImgView()->isHidden())
                    return false;
                if (scene->presHelp()) {
                    hosttest::pushClick(5, 5);
                    return false;
                }
                const Point mouse = centreInWindow(*scene->mouseImgView());
                hosttest::pushMouse(SDL_MOUSEBUTTONDOWN, int(mouse.x), int(mouse.y));
                hosttest::pushMouse(SDL_MOUSEMOTION, int(mouse.x) + 1, int(mouse.y));
                phase = 2;
                return false;
            }
            case 2: {
                if (!scene->viewForIphonex()) return false;
                // A point of the outer look zone above the kitten, on the hit map of the device's class.
                const bool ipad = scene->layout().isIpad();
                const Point onMap = ipad ? Point{530, 360} : Point{585, 290};
                const platform::Size map = ipad ? platform::Size{1024, 768} : platform::Size{1136, 640};
                const Rect field = *scene->viewForIphonex();
                const Point target{field.origin.x + onMap.x * field.size.width / map.width,
                                   field.origin.y + onMap.y * field.size.height / map.height};
                hosttest::pushMouse(SDL_MOUSEMOTION, int(target.x), int(target.y));
                phase = 3;
                return false;
            }
            default: {
                const auto& overlay = scene->layer1();
                const auto eyes = overlay ? overlay->layer()->contents() : nullptr;
                return scene->state() == 2 && overlay && !overlay->isHidden() && eyes && paintedPixels(*eyes) > 0;
            }
            }
        };
        const std::string shot = folder / (std::string("pounce-") + device + ".png");
        const int status = runWindow(delegate, shot);
        endRun();
        ASSERT_EQ(status, 0);
        ASSERT_TRUE(scene) << "the launch-time job never finished";
        ASSERT_EQ(phase, 3) << "the kitten did not look: state " << scene->state();
        EXPECT_GT(scene->currentFrame(), 0);

        // The window shows the kitten's frames, and the eyes where the GL view lies.
        auto image = platform::Image::decodeFile(shot);
        ASSERT_TRUE(image);
        const Rect eyes = scene->layer1()->convertRectToView(scene->layer1()->bounds(), nullptr);
        size_t lit = 0, eyeLit = 0, eyeSamples = 0;
        for (int y = 0; y < image->height(); y += 4)
            for (int x = 0; x < image->width(); x += 4) {
                const bool on = (image->pixelARGB(x, y) & 0xFFFFFF) != 0;
                lit += on;
                if (eyes.contains({double(x), double(y)})) {
                    ++eyeSamples;
                    eyeLit += on;
                }
            }
        EXPECT_GT(lit, size_t(image->width() / 4) * (image->height() / 4) / 4);
        ASSERT_GT(eyeSamples, 0u);
        EXPECT_GT(eyeLit, eyeSamples / 4);
        windowtest::keep(shot, std::string("pounce-window-") + device);
    }
}

// A red pot, then a drag across the canvas: the canvas's GL picture holds the stroke and the window shows it
// in red on the paper.
TEST_F(GLScenesWindowTest, PaintingCanvasTakesPaintFromADragInARealWindowUnderXvfb) {
    if (!windowtest::inChild()) return windowtest::rerunInChild();
    for (const char* device : kDevices) {
        SCOPED_TRACE(device);
        platform::DeviceProfile::setCurrent(device);
        auto delegate = std::make_shared<ScriptedDelegate<SceneTestDelegate>>();
        std::shared_ptr<PaintingViewController> scene;
        Point from, to;
        int phase = 0, waited = 0;
        delegate->step = [&] {
            switch (phase) {
            case 0:
                scene = presentFromRoot<PaintingViewController>(*delegate, PaintingViewController::kIdentifier);
                phase = scene ? 1 : 4;
                return phase == 4;
            case 1: {
                if (!scene->presentingViewController() || !scene->paintingView()) return ++waited > 100;
                // The red pot's point on the palette's map: the iPad's screen, or the iPhone's playfield.
                Point red{930, 295};
                if (auto playfield = scene->layout().viewForIphonex()) {
                    const double s = playfield->frame().size.width / 1136;
                    red = playfield->convertPointToView({984 * s, 195 * s}, nullptr);
                }
                hosttest::pushClick(int(red.x), int(red.y));
                phase = 2;
                return false;
            }
            case 2: {
                if (!scene->mixedColor()) return false;
                const auto& canvas = scene->paintingView();
                const Rect c = canvas->convertRectToView(canvas->bounds(), nullptr);
                from = {c.minX() + c.size.width * 0.3, c.midY()};
                to = {c.minX() + c.size.width * 0.7, c.midY()};
                drag(from, to, 30);
                phase = 3;
                waited = 0;
                return false;
            }
            default:
                return ++waited > 6;  // a few frames for the stroke to reach the window
            }
        };
        const std::string shot = folder / (std::string("painting-") + device + ".png");
        const int status = runWindow(delegate, shot);
        endRun();
        ASSERT_EQ(status, 0);
        ASSERT_TRUE(scene);
        ASSERT_TRUE(scene->paintingView()) << "no canvas: its GL context could not be made";
        ASSERT_EQ(phase, 3);

        // The canvas's own picture: the stroke.
        const auto picture = scene->paintingView()->layer()->contents();
        ASSERT_TRUE(picture) << "the canvas never showed its GL picture";
        EXPECT_GT(paintedPixels(*picture), 500u);

        // The window: red along the stroke, the paper (not black, not red) above and below it.
        auto image = platform::Image::decodeFile(shot);
        ASSERT_TRUE(image);
        int red = 0, samples = 0, paper = 0;
        for (double x = from.x + 10; x < to.x - 10; x += 2) {
            ++samples;
            for (int dy = -6; dy <= 6; ++dy)
                if (reddish(image->pixelARGB(int(x), int(from.y) + dy))) {
                    ++red;
                    break;
                }
            for (int dy : {-60, 60}) {
                const uint32_t p = image->pixelARGB(int(x), int(from.y) + dy);
                paper += (p & 0xFFFFFF) != 0 && !reddish(p);
            }
        }
        EXPECT_GT(red, samples / 2) << red << " of " << samples << " points of the stroke are red";
        EXPECT_GT(paper, samples * 2 * 9 / 10) << paper << " of " << samples * 2 << " points beside it show paper";
        windowtest::keep(shot, std::string("painting-window-") + device);
    }
}

// A machine whose GL has no driver: the pounce scene cannot make its context, says so once and closes back to
// the screen under it (the hallway here); the game goes on: the stairs lead to the bedroom, whose easel opens
// the painting scene, which cannot make its paper either, says so once and closes back to the bedroom.
TEST_F(GLScenesWindowTest, GLScenesWithoutAGLContextCloseBackAndTheGameGoesOnInARealWindowUnderXvfb) {
    if (!windowtest::inChild()) return windowtest::rerunInChild("__EGL_VENDOR_LIBRARY_FILENAMES=/nonexistent");
    platform::DeviceProfile::setCurrent("ipad");
    platform::LogCapture log;
    auto delegate = std::make_shared<ScriptedDelegate<SceneTestDelegate>>();
    std::shared_ptr<PaintingViewController> painting;
    platform::Storyboard::main()->registerScene(PaintingViewController::kIdentifier, [&painting] {
        painting = PaintingViewController::create();
        return painting;
    });
    std::shared_ptr<HallwayViewController> hallway;
    std::shared_ptr<BedroomViewController> bedroom;
    std::shared_ptr<ViewController> scene;
    bool closedBack = false;
    int phase = 0, waited = 0;
    delegate->step = [&] {
        auto intro = std::dynamic_pointer_cast<IntroViewController>(delegate->window()->rootViewController());
        if (!intro) return true;
        switch (phase) {
        case 0: {
            if (!intro->skipBtn()) return false;
            delegate->finishMediaJob();
            const Point skip = centreInWindow(*intro->skipBtn());
            hosttest::pushClick(int(skip.x), int(skip.y));
            phase = 1;
            return false;
        }
        case 1:
            hallway = std::dynamic_pointer_cast<HallwayViewController>(intro->presentedViewController());
            if (!hallway) return false;
            scene = std::dynamic_pointer_cast<ViewController>(
                platform::Storyboard::main()->instantiateViewControllerWithIdentifier(ViewController::kIdentifier));
            if (!scene) return true;
            scene->setModalPresentationStyle(platform::ModalPresentationStyle::FullScreen);
            hallway->presentViewController(scene, false);
            phase = 2;
            return false;
        case 2:
            if (!scene->isViewLoaded() || hallway->presentedViewController()) return false;
            closedBack = true;
            phase = 3;
            waited = 0;
            [[fallthrough]];
        case 3:
            bedroom = std::dynamic_pointer_cast<BedroomViewController>(hallway->presentedViewController());
            if (bedroom) {
                phase = 4;
                waited = 0;
                return false;
            }
            if (waited++ % 20 == 0) hosttest::pushClick(85, 450);  // the stairs, again until the hallway takes it
            return false;
        case 4:
            if (painting) {
                phase = 5;
                return false;
            }
            if (waited++ % 40 == 0) hosttest::pushClick(75, 442);  // the easel's zone, until its clip leads on
            return false;
        default:
            return painting->isViewLoaded() && !bedroom->presentedViewController() && bedroom->kittenState() == 0;
        }
    };
    ASSERT_EQ(runWindow(delegate, folder / "no-gl.png"), 0);
    ASSERT_TRUE(scene) << "the hallway never came";
    EXPECT_FALSE(scene->layer1());
    EXPECT_TRUE(closedBack);
    ASSERT_TRUE(bedroom) << "the stairs did not lead on";
    ASSERT_TRUE(painting) << "the easel did not open the painting scene";
    EXPECT_EQ(phase, 5);
    EXPECT_FALSE(painting->paintingView());
    EXPECT_FALSE(bedroom->presentedViewController()) << "the painting scene stayed open";
    EXPECT_EQ(bedroom->kittenState(), 0) << "the room goes on as after a game";
    for (const char* said : {"pounce: no GL context, closing the scene", "painting: no GL context, closing the scene"}) {
        int lines = 0;
        for (const auto& line : log.lines()) lines += line.find(said) != std::string::npos;
        EXPECT_EQ(lines, 1) << said << ::testing::PrintToString(log.lines());
    }
}
