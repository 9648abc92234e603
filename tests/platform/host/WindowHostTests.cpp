#include "platform/host/WindowHost.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/gl/GLContext.h"
#include "platform/gl/GLView.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Application.h"
#include "platform/ui/DeviceProfile.h"
#include "platform/ui/Event.h"
#include "platform/ui/Touch.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/platform/foundation/ScratchFolder.h"
#include "tests/platform/host/HostTestSupport.h"
#include "tests/platform/host/OtherXClient.h"
#include "tests/platform/host/SdlEventPush.h"
#include "tests/platform/host/WindowTestSupport.h"

using platform::Rect;
using platform::Size;
using platform::WindowHost;

TEST(WindowHost, WindowFitsTheDesktopKeepingTheAspect) {
    struct Case {
        Size points, available, expected;
    };
    const Case cases[] = {
        {{1024, 768}, {1920, 1080}, {1024, 768}},   // fits: the screen's own size, never enlarged
        {{1366, 1024}, {1280, 800}, {1067, 800}},   // height limits
        {{956, 440}, {800, 600}, {800, 368}},       // width limits
        {{1024, 768}, {0, 0}, {1024, 768}},         // unknown desktop: as is
        {{1024, 768}, {1, 1}, {1, 1}},              // never below one pixel
        {{0, 768}, {1920, 1080}, {1, 1}},           // no screen
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.points.width << "x" << c.points.height << " in " << c.available.width
                                        << "x" << c.available.height);
        EXPECT_EQ(WindowHost::fitWindowSize(c.points, c.available), c.expected);
    }
}

TEST(WindowHost, LetterboxCentresTheFrame) {
    struct Case {
        Size content, area;
        Rect expected;
    };
    const Case cases[] = {
        {{2048, 1536}, {1024, 768}, {0, 0, 1024, 768}},
        {{1024, 768}, {1600, 768}, {288, 0, 1024, 768}},     // bars left and right
        {{1334, 750}, {667, 500}, {0, 62.5, 667, 375}},      // bars above and below
        {{1024, 768}, {0, 100}, {0, 0, 0, 0}},               // minimised
    };
    for (const auto& c : cases) {
        Rect r = WindowHost::letterbox(c.content, c.area);
        EXPECT_DOUBLE_EQ(r.origin.x, c.expected.origin.x);
        EXPECT_DOUBLE_EQ(r.origin.y, c.expected.origin.y);
        EXPECT_DOUBLE_EQ(r.size.width, c.expected.size.width);
        EXPECT_DOUBLE_EQ(r.size.height, c.expected.size.height);
    }
}

// The window host in this process, on SDL's dummy video driver (what ctest sets), with input pushed into SDL's
// own event queue. It runs on the monotonic clock for about a tenth of a second.
namespace {

using namespace platform;

using hosttest::RecordingView;

using hosttest::pushCtrl;
using hosttest::pushMouse;
using hosttest::pushWindowEvent;

// Each stage runs at a later frame, after the host has read the events of the one before.
class ScriptedDelegate : public ApplicationDelegate {
public:
    std::vector<std::string> calls;
    std::shared_ptr<Window> window;
    std::shared_ptr<RecordingView> view = std::make_shared<RecordingView>();

    bool applicationDidFinishLaunchingWithOptions(Application&, const LaunchOptions&) override {
        calls.push_back("launch");
        window = Window::create();
        auto root = ViewController::create();
        view->setBackgroundColor(Color(0, 0, 1, 1));
        view->setMultipleTouchEnabled(true);
        root->setView(view);
        auto red = View::create(Rect(100, 100, 200, 100));
        red->setBackgroundColor(Color(1, 0, 0, 1));
        red->setUserInteractionEnabled(false);
        view->addSubview(red);
        window->setRootViewController(root);
        window->makeKeyAndVisible();

        // A click with a drag, then a Ctrl pinch, then the window's life, then closing it.
        pushMouse(SDL_MOUSEBUTTONDOWN, 150, 150);
        pushMouse(SDL_MOUSEMOTION, 180, 150);
        pushMouse(SDL_MOUSEBUTTONUP, 180, 150);
        stage(0.05, [] {
            pushCtrl(SDL_KEYDOWN);
            pushMouse(SDL_MOUSEBUTTONDOWN, 412, 384);
            pushMouse(SDL_MOUSEMOTION, 312, 384);
            pushMouse(SDL_MOUSEBUTTONUP, 312, 384);
        });
        stage(0.10, [] {
            pushCtrl(SDL_KEYUP);
            pushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
            pushWindowEvent(SDL_WINDOWEVENT_MINIMIZED);
            pushWindowEvent(SDL_WINDOWEVENT_RESTORED);
            SDL_Event low{};
            low.type = SDL_APP_LOWMEMORY;
            SDL_PushEvent(&low);
        });
        stage(0.15, [] { hosttest::pushQuit(); });
        return true;
    }
    void applicationWillResignActive(Application&) override { calls.push_back("resign"); }
    void applicationDidEnterBackground(Application&) override { calls.push_back("background"); }
    void applicationWillEnterForeground(Application&) override { calls.push_back("foreground"); }
    void applicationDidBecomeActive(Application&) override { calls.push_back("active"); }
    void applicationDidReceiveMemoryWarning(Application&) override { calls.push_back("memory"); }
    void applicationWillTerminate(Application&) override { calls.push_back("terminate"); }

private:
    static void stage(double at, std::function<void()> f) {
        RunLoop::main().performAfter(at, std::move(f), RunLoopMode::Common);
    }
};

}  // namespace

TEST(WindowHost, RunsTheAppWithInputLifecycleAndFrames) {
    ScratchFolder dir;
    ASSERT_TRUE(DeviceProfile::setCurrent("ipad-pro-12.9"));  // 1366 x 1024 points: shrunk to 1024 x 767
    auto delegate = std::make_shared<ScriptedDelegate>();
    WindowHost::Settings settings;
    settings.screenshotPath = dir / "window.png";
    settings.quitAfter = 10;  // only if the scripted close never arrives
    int status = WindowHost(settings).run(delegate);
    Application::shared().reset();
    RunLoop::main().reset();
    DeviceProfile::setCurrent("ipad");
    ASSERT_EQ(status, 0);

    const std::vector<std::string> lifecycle = {"launch",     "active", "resign",     "background", "foreground",
                                                "active",     "memory", "resign",     "background", "terminate"};
    EXPECT_EQ(delegate->calls, lifecycle);

    // The window is 1024 x 767 (aspect kept), so the frame sits in it with a thin bar on each side; pixels map
    // to points through that box, and the pinch's second finger mirrors the first through the centre.
    const Rect box = WindowHost::letterbox(Size(1366, 1024), Size(1024, 767));
    auto toPoints = [&](double x, double y) {
        return Point((x - box.origin.x) * 1366 / box.size.width, (y - box.origin.y) * 1024 / box.size.height);
    };
    auto near = [](Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y) < 1e-6; };
    const auto& r = delegate->view->records;
    ASSERT_EQ(r.size(), 6u);
    EXPECT_EQ(r[0].phase, TouchPhase::Began);
    EXPECT_TRUE(near(r[0].points.at(0), toPoints(150, 150)));
    EXPECT_EQ(r[1].phase, TouchPhase::Moved);
    EXPECT_TRUE(near(r[1].points.at(0), toPoints(180, 150)));
    EXPECT_EQ(r[2].phase, TouchPhase::Ended);
    for (int i : {3, 4, 5}) {
        ASSERT_EQ(r[i].points.size(), 2u);  // the pinch: both fingers in every event
        Point mirrored = Point(1366, 1024) - r[i].points[0];
        EXPECT_TRUE(near(r[i].points[1], mirrored));
    }
    EXPECT_EQ(r[3].phase, TouchPhase::Began);
    EXPECT_TRUE(near(r[3].points[0], toPoints(412, 384)));
    EXPECT_EQ(r[5].phase, TouchPhase::Ended);
    EXPECT_TRUE(near(r[5].points[0], toPoints(312, 384)));

    auto shot = Image::decodeFile(dir / "window.png");
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->width(), 1024);
    EXPECT_EQ(shot->height(), 767);
    EXPECT_EQ(shot->pixelARGB(150, 110), 0xFFFF0000u);  // the red view, scaled down
    EXPECT_EQ(shot->pixelARGB(20, 20), 0xFF0000FFu);
}

namespace {

// A GL view that clears itself green whenever it draws.
class GreenGLView : public GLView {
public:
    static std::shared_ptr<GreenGLView> make(const Rect& frame) {
        std::shared_ptr<GreenGLView> view(new GreenGLView());
        view->setFrame(frame);
        view->setContext(GLContext::create());
        return view;
    }

protected:
    void drawRect(const Rect&) override {
        glClearColor(0, 1, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
};

// Makes a GL context current between frames, checks that it is still current some frames later, then shows
// a GL view; every step after the host has drawn into the window.
class GLDelegate : public ApplicationDelegate {
public:
    bool madeCurrent = false, stillCurrent = false;
    std::shared_ptr<Window> window;
    std::shared_ptr<GLContext> context;

    bool applicationDidFinishLaunchingWithOptions(Application&, const LaunchOptions&) override {
        window = Window::create();
        auto root = ViewController::create();
        root->view()->setBackgroundColor(Color(0, 0, 1, 1));
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        auto& loop = RunLoop::main();
        loop.performAfter(0.1, [this] {
            context = GLContext::create();
            madeCurrent = context && context->makeCurrent();
        }, RunLoopMode::Common);
        loop.performAfter(0.3, [this, root] {
            stillCurrent = context && context->isCurrent();
            auto green = GreenGLView::make(Rect(100, 100, 200, 100));
            root->view()->addSubview(green);
            green->setNeedsDisplay();
        }, RunLoopMode::Common);
        loop.performAfter(0.5, [] { hosttest::pushQuit(); }, RunLoopMode::Common);
        return true;
    }
};

}  // namespace

// The renderer of the window may hold a GL context of its own on the main thread; the app's GL contexts work
// beside it, and a GL view's drawing reaches the window.
TEST(WindowHost, AppGLContextsWorkBesideTheRendererInARealWindowUnderXvfb) {
    if (!windowtest::inChild()) return windowtest::rerunInChild();
    ScratchFolder dir;
    ASSERT_TRUE(DeviceProfile::setCurrent("iphone-8"));  // 667 x 375 points
    auto delegate = std::make_shared<GLDelegate>();
    WindowHost::Settings settings;
    settings.screenshotPath = dir / "window.png";
    settings.quitAfter = 10;  // only if the scripted close never arrives
    ASSERT_EQ(WindowHost(settings).run(delegate), 0);
    EXPECT_TRUE(delegate->madeCurrent);
    EXPECT_TRUE(delegate->stillCurrent) << "the host's frames took the app's context away";
    auto shot = Image::decodeFile(dir / "window.png");
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->pixelARGB(200, 150), 0xFF00FF00u) << "the GL view";
    EXPECT_EQ(shot->pixelARGB(20, 20), 0xFF0000FFu);
}

namespace {

// Shows a blue screen; once the window has been up for a moment, another X client acts on it. Says on
// stderr when the app is terminated, for a process that ends before the test can look.
class LossDelegate : public ApplicationDelegate {
public:
    static constexpr const char* kTitle = "window-host-loss-test";
    std::function<bool()> actFromOutside;
    bool acted = false;
    bool terminated = false;
    std::shared_ptr<Window> window;

    bool applicationDidFinishLaunchingWithOptions(Application&, const LaunchOptions&) override {
        window = Window::create();
        auto root = ViewController::create();
        root->view()->setBackgroundColor(Color(0, 0, 1, 1));
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        RunLoop::main().performAfter(0.2, [this] { acted = actFromOutside(); }, RunLoopMode::Common);
        return true;
    }
    void applicationWillTerminate(Application&) override {
        terminated = true;
        std::fprintf(stderr, "the app was terminated\n");
    }
};

int runWithLoss(std::function<bool()> actFromOutside, LossDelegate** seen = nullptr) {
    DeviceProfile::setCurrent("iphone-8");
    auto delegate = std::make_shared<LossDelegate>();
    delegate->actFromOutside = std::move(actFromOutside);
    if (seen) *seen = delegate.get();
    WindowHost::Settings settings;
    settings.title = LossDelegate::kTitle;
    settings.quitAfter = 30;  // only if the loss goes unnoticed
    return WindowHost(settings).run(delegate);
}

}  // namespace

// Another client destroying the window (`xdotool windowclose`) quits the game as closing it does: the app is
// terminated (so what the child made is kept) and run() returns 0.
TEST(WindowHost, AWindowDestroyedFromOutsideQuitsAsClosingItDoesUnderXvfb) {
    if (!windowtest::inChild()) return windowtest::rerunInChild();
    LogCapture log;
    LossDelegate* delegate = nullptr;
    const int status = runWithLoss([] { return hosttest::destroyWindowTitled(LossDelegate::kTitle); }, &delegate);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(delegate->acted) << "the other client did not find the window";
    EXPECT_TRUE(delegate->terminated);
    EXPECT_TRUE(log.contains("the window was destroyed from outside")) << "the host quit for another reason";
    Application::shared().reset();
    RunLoop::main().reset();
}

// The display going away (here: the X server closing the game's connection) cannot be returned from inside
// Xlib, so the process ends there, but only after the app has been terminated, and with status 0.
TEST(WindowHost, ADisplayLostTerminatesTheAppBeforeTheProcessEndsUnderXvfb) {
    if (!windowtest::inChild()) return windowtest::rerunInChild();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(runWithLoss([] { return hosttest::killClientOfWindowTitled(LossDelegate::kTitle); }),
                testing::ExitedWithCode(0), "the app was terminated");
}
