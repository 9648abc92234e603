/*
 * Runs an application without a display and checks what its views and its snapshots show. The
 * fixture's launch hands a TestDelegate to the host, which has it build the window. Taps, drags
 * and pinches then enter at window points, and the RecordingView notes each touch in its own
 * coordinates, which are 100 less in x and y. Time advances by whole frames, so the touch times
 * can be checked exactly.
 */
#include "platform/host/HeadlessHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "platform/foundation/Log.h"
#include "platform/foundation/MediaClock.h"
#include "platform/foundation/RunLoop.h"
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

using namespace platform;

namespace {

using hosttest::RecordingView;

// Makes a window whose screen holds one red recording view at (100, 100, 200, 100) on a blue background.
class TestDelegate : public ApplicationDelegate {
public:
    // When false, launching still succeeds but leaves the application without a window, the case
    // the last test needs.
    bool makeWindow = true;
    std::shared_ptr<Window> window;
    std::shared_ptr<RecordingView> view = std::make_shared<RecordingView>();

    bool applicationDidFinishLaunchingWithOptions(Application&, const LaunchOptions&) override {
        if (!makeWindow) return true;
        window = Window::create();
        auto root = ViewController::create();
        root->view()->setBackgroundColor(Color(0, 0, 1, 1));
        view->setFrame(Rect(100, 100, 200, 100));
        view->setBackgroundColor(Color(1, 0, 0, 1));
        root->view()->addSubview(view);
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        return true;
    }
};

class HeadlessHostTest : public testing::Test {
protected:
    // The profile is shared by the whole process and decides the screen size, so it is set before
    // a test makes its host. The pixel checks in the snapshot test depend on it.
    void SetUp() override { ASSERT_TRUE(DeviceProfile::setCurrent("ipad")); }
    void TearDown() override { DeviceProfile::setCurrent("ipad"); }

    // The returned delegate gives the test its window and view. EXPECT is used because the ASSERT
    // macros return without a value and so cannot stand in a function that returns one.
    std::shared_ptr<TestDelegate> launch(HeadlessHost& host) {
        auto delegate = std::make_shared<TestDelegate>();
        EXPECT_TRUE(host.launch(delegate));
        return delegate;
    }
};

}  // namespace

TEST_F(HeadlessHostTest, TapReachesTheViewUnderThePoint) {
    HeadlessHost host;
    auto d = launch(host);
    ASSERT_EQ(host.window(), d->window);

    host.tap(Point(150, 160));
    ASSERT_EQ(d->view->records.size(), 2u);
    EXPECT_EQ(d->view->records[0].phase, TouchPhase::Began);
    EXPECT_EQ(d->view->records[1].phase, TouchPhase::Ended);
    // The view's origin is (100, 100), so the window point (150, 160) arrives as (50, 60).
    EXPECT_EQ(d->view->records[1].points.at(0), Point(50, 60));
    EXPECT_EQ(d->window->activeTouchCount(), 0u);

    host.tap(Point(10, 10));  // outside the view
    EXPECT_EQ(d->view->records.size(), 2u);

    host.tap(Point(5, 7), d->view.get());  // a point in the view's own space
    ASSERT_EQ(d->view->records.size(), 4u);
    EXPECT_EQ(d->view->records[3].points.at(0), Point(5, 7));
}

TEST_F(HeadlessHostTest, WorkQueuedByAHandlerHasRunWhenTheTapReturns) {
    HeadlessHost host;
    auto d = launch(host);
    struct QueueingView : RecordingView {
        int ran = 0;
        void touchesEnded(const TouchSet&, const Event&) override {
            RunLoop::main().performAfter(0, [this] { ++ran; });
        }
    };
    auto v = std::make_shared<QueueingView>();
    // Clear of the red view, which ends at (300, 200), so the tap can land only on this one.
    v->setFrame(Rect(400, 400, 50, 50));
    d->window->rootViewController()->view()->addSubview(v);
    host.tap(Point(420, 420));
    // The handler only queues the increment, so tap has to run the main loop after the touch ends;
    // otherwise this would still be 0.
    EXPECT_EQ(v->ran, 1);
}

TEST_F(HeadlessHostTest, DragMovesOneStepPerFrame) {
    // The clock starts at 10 seconds, the base of the last check in this test.
    HeadlessHost host(10);
    auto d = launch(host);
    host.drag(Point(110, 150), Point(190, 130), 4);

    const auto& r = d->view->records;
    ASSERT_EQ(r.size(), 6u);  // began, 4 moves, ended
    EXPECT_EQ(r.front().phase, TouchPhase::Began);
    EXPECT_EQ(r.front().points.at(0), Point(10, 50));
    for (int i = 1; i <= 4; ++i) {
        EXPECT_EQ(r[i].phase, TouchPhase::Moved);
        EXPECT_NEAR(r[i].time - r.front().time, i * HeadlessHost::kFrameInterval, 1e-9);
    }
    // Each of the 4 steps moves by (20, -5). After the second, the finger is at x = 110 + 40 = 150
    // in the window, which is 50 in the view.
    EXPECT_NEAR(r[2].points.at(0).x, 50, 1e-9);
    EXPECT_EQ(r.back().phase, TouchPhase::Ended);
    EXPECT_EQ(r.back().points.at(0), Point(90, 30));
    // Four frames for four moves: neither the start nor the end of the touch takes a frame of its
    // own.
    EXPECT_NEAR(MediaClock::now(), 10 + 4 * HeadlessHost::kFrameInterval, 1e-9);
}

TEST_F(HeadlessHostTest, PinchMovesTwoFingersApartAroundTheCentre) {
    HeadlessHost host;
    auto d = launch(host);
    // Both fingers land on this one view, so it has to accept more than one touch for a record to
    // hold two points.
    d->view->setMultipleTouchEnabled(true);
    host.pinch(Point(200, 150), 40, 120, 5);

    const auto& r = d->view->records;
    ASSERT_GE(r.size(), 3u);
    ASSERT_EQ(r.front().points.size(), 2u);
    // The two distances given to pinch are measured from finger to finger, not from the centre.
    auto spread = [](const std::vector<Point>& p) { return std::hypot(p[1].x - p[0].x, p[1].y - p[0].y); };
    EXPECT_NEAR(spread(r.front().points), 40, 1e-9);
    EXPECT_EQ(r.back().phase, TouchPhase::Ended);
    ASSERT_EQ(r.back().points.size(), 2u);
    EXPECT_NEAR(spread(r.back().points), 120, 1e-9);
    EXPECT_NEAR((r.back().points[0].x + r.back().points[1].x) / 2, 100, 1e-9);  // centre, in view space
    EXPECT_EQ(d->window->activeTouchCount(), 0u);
}

TEST_F(HeadlessHostTest, SnapshotWritesTheWindowFrameAsPNG) {
    ScratchFolder dir;
    HeadlessHost host;
    launch(host);
    host.runFrames(2);
    Error error;
    ASSERT_TRUE(host.snapshot(dir / "frame.png", &error)) << error.message;

    auto image = Image::decodeFile(dir / "frame.png");
    ASSERT_TRUE(image);
    // The ipad profile: 1024 x 768 points at scale 2.
    EXPECT_EQ(image->width(), 2048);
    EXPECT_EQ(image->height(), 1536);
    // At scale 2, pixel (400, 300) is the point (200, 150), and pixel (100, 100) is (50, 50),
    // above and to the left of the red view.
    EXPECT_EQ(image->pixelARGB(400, 300), 0xFFFF0000u);  // inside the red view
    EXPECT_EQ(image->pixelARGB(100, 100), 0xFF0000FFu);  // the blue screen

    // snapshot does not create missing folders; it returns false and fills in the error.
    EXPECT_FALSE(host.snapshot(dir / "missing-folder/frame.png", &error));
    EXPECT_EQ(error.domain, "HeadlessHost");
}

TEST_F(HeadlessHostTest, WithoutAWindowTouchesAreDroppedAndSnapshotFails) {
    LogCapture log;
    {
        // The inner scope ends the host's life before the last check, because its destruction is
        // what brings the application back to NotRunning.
        HeadlessHost host;
        auto delegate = std::make_shared<TestDelegate>();
        delegate->makeWindow = false;
        ASSERT_TRUE(host.launch(delegate));
        EXPECT_EQ(host.window(), nullptr);
        host.tap(Point(1, 1));
        // Zero steps with no window must pass without a crash as well.
        host.drag(Point(1, 1), Point(5, 5), 0);
        EXPECT_TRUE(log.contains("HeadlessHost: no window; touches dropped"));
        EXPECT_FALSE(host.renderFrame());
        EXPECT_EQ(host.snapshot(), nullptr);
        Error error;
        // This folder is missing too, so the message shows that the lack of a window is what gets
        // reported.
        EXPECT_FALSE(host.snapshot("/nonexistent/x.png", &error));
        EXPECT_EQ(error.message, "no window to snapshot");
    }
    EXPECT_EQ(Application::shared().state(), ApplicationState::NotRunning);  // the host cleaned up
}
