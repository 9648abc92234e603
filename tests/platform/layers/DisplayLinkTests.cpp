/*
 * Checks when a display link calls back, by counting callbacks while a run loop runs for a set
 * span at 60 refreshes a second. The fixture puts the media clock under manual control at zero, so
 * tests on the main loop can expect exact counts and timestamps. Each test creates a link, adds it
 * to a loop, runs that loop and compares the tally; callbacks come only from within the run.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "platform/foundation/MediaClock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/layers/DisplayLink.h"

using namespace platform;

namespace {

class DisplayLinkTest : public ::testing::Test {
protected:
    // The clock and the main loop outlive a single test, so both are put back at each end;
    // otherwise time or links left by one test would alter the next one's counts.
    void SetUp() override {
        MediaClock::useManual(0.0);
        RunLoop::main().reset();
    }
    void TearDown() override {
        RunLoop::main().reset();
        MediaClock::useMonotonic();
    }
};

}  // namespace

TEST_F(DisplayLinkTest, FiresOncePerRefreshOfTheManualClock) {
    std::vector<double> stamps;
    auto link = DisplayLink::create([&](DisplayLink& l) { stamps.push_back(l.timestamp()); });
    link->addToRunLoop(RunLoop::main());
    RunLoop::main().runFor(1.0);
    ASSERT_EQ(stamps.size(), 60u);
    // The first callback comes one refresh after the start, not at zero: stamps[0] is 1/60 and
    // stamps[59] is 1.0.
    for (size_t i = 0; i < stamps.size(); ++i) EXPECT_NEAR(stamps[i], (i + 1) / 60.0, 1e-9);
    EXPECT_NEAR(link->duration(), 1 / 60.0, 1e-12);
    EXPECT_NEAR(link->targetTimestamp(), link->timestamp() + 1 / 60.0, 1e-12);
    RunLoop::main().runFor(0.5 / 60);  // half a refresh: nothing
    EXPECT_EQ(stamps.size(), 60u);
    link->invalidate();
}

TEST_F(DisplayLinkTest, FrameIntervalAndPauseSkipRefreshes) {
    int ticks = 0;
    auto link = DisplayLink::create([&](DisplayLink&) { ++ticks; });
    link->setFrameInterval(2);
    link->addToRunLoop(RunLoop::main());
    RunLoop::main().runFor(1.0);
    EXPECT_EQ(ticks, 30);
    link->setPaused(true);
    RunLoop::main().runFor(1.0);
    EXPECT_EQ(ticks, 30);
    link->setPaused(false);
    link->setFrameInterval(0);  // raised to 1
    EXPECT_EQ(link->frameInterval(), 1);
    // Half a second at interval 1 is 30 refreshes, which brings the 30 ticks from before the pause
    // to 60.
    RunLoop::main().runFor(0.5);
    EXPECT_EQ(ticks, 60);
    link->invalidate();
}

TEST_F(DisplayLinkTest, RunsInTheTrackingModeToo) {
    int ticks = 0;
    auto link = DisplayLink::create([&](DisplayLink&) { ++ticks; });
    link->addToRunLoop(RunLoop::main());
    RunLoop::main().setCurrentMode(RunLoopMode::Tracking);
    RunLoop::main().runFor(0.1);
    EXPECT_EQ(ticks, 6);
    link->invalidate();
}

TEST_F(DisplayLinkTest, StopsWhenInvalidatedFromAnyThread) {
    int ticks = 0;
    std::weak_ptr<DisplayLink> weak;
    {
        // The callback reaches the link through its parameter; capturing the shared pointer would
        // make the link own itself and the expiry check below fail.
        auto link = DisplayLink::create([&](DisplayLink& l) {
            ++ticks;
            if (ticks == 3) l.invalidate();  // from its own callback
        });
        weak = link;
        link->addToRunLoop(RunLoop::main());
    }
    RunLoop::main().runFor(1.0);
    EXPECT_EQ(ticks, 3);
    EXPECT_TRUE(weak.expired());  // the loop let go of it

    auto link = DisplayLink::create([&](DisplayLink&) { ++ticks; });
    link->addToRunLoop(RunLoop::main());
    // Three refreshes, added to the 3 ticks the first link left in the shared counter.
    RunLoop::main().runFor(0.05);
    EXPECT_EQ(ticks, 6);
    std::thread([&] { link->invalidate(); }).join();
    EXPECT_FALSE(link->isValid());
    RunLoop::main().runFor(1.0);
    EXPECT_EQ(ticks, 6);
    link->addToRunLoop(RunLoop::main());  // an invalidated link cannot be added again
    RunLoop::main().runFor(1.0);
    EXPECT_EQ(ticks, 6);
}

TEST_F(DisplayLinkTest, RunsOnAWorkerThreadsOwnLoop) {
    int ticks = 0;
    std::thread::id ranOn;
    std::thread worker([&] {
        auto link = DisplayLink::create([&](DisplayLink&) {
            ++ticks;
            ranOn = std::this_thread::get_id();
        });
        link->addToRunLoop(RunLoop::current());
        RunLoop::current().runFor(0.25);
        link->invalidate();
    });
    // Read before the join, since a joined thread no longer reports its id.
    std::thread::id workerId = worker.get_id();
    worker.join();
    EXPECT_EQ(ticks, 15);
    EXPECT_EQ(ranOn, workerId);
    RunLoop::main().runFor(0.25);  // nothing of it on the main loop
    EXPECT_EQ(ticks, 15);
}
