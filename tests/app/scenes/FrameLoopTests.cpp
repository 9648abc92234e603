// The frame loop over re-encoded clips: the 0 s kick and the 1/24 s timer, no start off screen, safe ticks on
// missing frames, and the background reload handed over only to a scene still on screen.
#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "app/shell/FrameLoop.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/media/SampleBufferDisplayLayer.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/app/scenes/SceneTestSupport.h"

namespace {

// Exercises one FrameLoop that belongs to a bare view controller, with a callback that only counts
// ticks. The loop is attached to the controller's view in SetUp but may start only once
// putOnScreen has made that controller the root of a visible window. Tests then move time on with
// run() and compare the count. TearDown drops the loop before the window and the controller it was
// built on.
class FrameLoopTest : public SceneTestBase {
protected:
    void SetUp() override {
        SceneTestBase::SetUp();
        owner = platform::ViewController::create();
        loop = std::make_unique<FrameLoop>(owner, [this] { ++ticks; });
        loop->attach(owner->view(), true);
    }
    void TearDown() override {
        loop.reset();
        window.reset();
        owner.reset();
        SceneTestBase::TearDown();
    }
    void putOnScreen() {
        window = platform::Window::create();
        window->setRootViewController(owner);
        window->makeKeyAndVisible();
        run(0);
    }
    std::shared_ptr<platform::ViewController> owner;
    std::shared_ptr<platform::Window> window;
    std::unique_ptr<FrameLoop> loop;
    int ticks = 0;
};

}  // namespace

TEST_F(FrameLoopTest, NeverStartsForAScreenThatIsNotShown) {
    EXPECT_FALSE(loop->start());
    run(1);
    EXPECT_EQ(ticks, 0);
    EXPECT_FALSE(loop->isMediaLoaded());
}

TEST_F(FrameLoopTest, KickThenEveryTwentyFourthOnceOnly) {
    putOnScreen();
    auto label = platform::View::create();
    loop->setCenterLabel(label);
    // A frame other than 0, so that the check after start() proves the rewind.
    loop->setCurrentFrame(7);
    ASSERT_TRUE(loop->start());
    EXPECT_EQ(loop->currentFrame(), 0);
    EXPECT_TRUE(label->isHidden());
    EXPECT_EQ(ticks, 0) << "the kick never runs inline";
    run(0);
    EXPECT_EQ(ticks, 1);
    EXPECT_FALSE(loop->start()) << "a second start while running changes nothing";
    // Twenty-four periods on top of the kick make 25 ticks; the extra 1e-4 s keeps rounding from
    // leaving the last one just outside the run.
    run(FrameLoop::kVideoFrameDuration * 24 + 1e-4);
    EXPECT_EQ(ticks, 25);
    loop->stop();
    run(1);
    EXPECT_EQ(ticks, 25);
}

TEST_F(FrameLoopTest, TicksInTheTrackingMode) {
    putOnScreen();
    loop->start();
    platform::RunLoop::main().setCurrentMode(platform::RunLoopMode::Tracking);
    // Half a second holds 12 periods, 13 ticks with the kick, so the bound of 12 allows for one on
    // the edge.
    run(0.5);
    platform::RunLoop::main().setCurrentMode(platform::RunLoopMode::Default);
    EXPECT_GE(ticks, 12) << "a finger on the screen does not stop the frames";
}

TEST_F(FrameLoopTest, MissingFramesShowNothingInsteadOfFailing) {
    const std::vector<FramePair> none;
    EXPECT_FALSE(loop->show(none, 0));
    EXPECT_TRUE(loop->sampleBufferLayer()->isHidden());
    // One pair with nothing in it: index 0 is in range but has no picture, index 5 lies past the
    // end.
    const std::vector<FramePair> emptyPair(1);
    EXPECT_FALSE(loop->show(emptyPair, 0));
    EXPECT_FALSE(loop->show(emptyPair, 5));
}

TEST_F(FrameLoopTest, ReloadHandsOverOnlyToAScreenStillShown) {
    struct Case {
        bool dismissed;
        bool handedOver;
    };
    for (const Case c : {Case{false, true}, Case{true, false}}) {
        SCOPED_TRACE(c.dismissed ? "dismissed meanwhile" : "still shown");
        ticks = 0;
        putOnScreen();
        // Holds the worker back until the screen has been dismissed or kept, so the order never
        // depends on thread timing. The future is shared because the lambda captures it by copy.
        std::promise<void> release;
        std::shared_future<void> gate = release.get_future().share();
        bool handedOver = false;
        auto queue = platform::DispatchQueue::createSerial("frame-loop-test");
        loop->reload<platform::ViewController, int>(
            *queue,
            [gate] {
                gate.wait();
                return 42;
            },
            [&](platform::ViewController&, int value) { handedOver = value == 42; });
        // The fixture still holds the owner, so it is alive but off screen; being alive must not
        // be enough for the hand-over.
        if (c.dismissed) window->setRootViewController(platform::ViewController::create());
        release.set_value();
        // The serial queue reaches this marker only after the reload's hand-over to the main thread.
        bool done = false;
        queue->async([&done] { platform::DispatchQueue::main().async([&done] { done = true; }); });
        ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return done; }, 10));
        run(0);
        EXPECT_EQ(handedOver, c.handedOver);
        EXPECT_EQ(loop->isRunning(), c.handedOver) << "a late reload starts no timer";
        // Both cases use the same loop, and start() refuses while it runs, so the first case's
        // timer must end here.
        loop->stop();
        window.reset();
    }
}
