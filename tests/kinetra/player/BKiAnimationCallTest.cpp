/*
 * Drives BKiAnimationCall through the run loop and checks when it calls back, how far elapsed has
 * moved and when it ends. recordingClock() makes a paused clock whose callbacks append to a
 * Recorder; a test sets the clock up, starts it, runs the main loop for a given time and reads the
 * record. The first fixture steps a manual clock, so ticks fall on exact multiples of kFrame,
 * while the thread tests at the end run in real time and have to wait for a condition. A started
 * clock stays alive until cancel(), which is why the tests cancel it before they return.
 */
#include "kinetra/clock/BKiAnimationCall.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/foundation/MediaClock.h"
#include "platform/foundation/RunLoop.h"
#include "tests/kinetra/player/PlayerTestSupport.h"

namespace {

constexpr double kFrame = 1.0 / 60;

using BKiAnimationCallTest = kptest::ManualClockTest;

// What a clock reported: elapsed at each callback, and the media times of its ends.
struct Recorder {
    std::vector<double> elapsed;
    std::vector<double> ends;
};

// Both callbacks hold r by reference, so the Recorder must outlive every tick of the clock. The
// clock comes back paused, which leaves room to set speed, frequency or thread use before start().
std::shared_ptr<BKiAnimationCall> recordingClock(Recorder& r, double duration, double delay = 0) {
    auto clock = BKiAnimationCall::animationCallWithDuration(duration, delay,
                                                             [&r](BKiAnimationCall& c) { r.elapsed.push_back(c.elapsed()); });
    clock->setOnEnd([&r] { r.ends.push_back(platform::MediaClock::now()); });
    return clock;
}

TEST_F(BKiAnimationCallTest, IsCreatedPausedWithDefaults) {
    Recorder r;
    auto clock = recordingClock(r, 1.0);
    EXPECT_TRUE(clock->paused());
    EXPECT_EQ(clock->speed(), 1);
    EXPECT_EQ(clock->frameInterval(), 1);
    EXPECT_EQ(clock->frequency(), 0u);
    platform::RunLoop::main().runFor(0.5);
    EXPECT_TRUE(r.elapsed.empty());
}

TEST_F(BKiAnimationCallTest, FirstTickHasNoStepAndStillCalls) {
    Recorder r;
    auto clock = recordingClock(r, 1.0);
    clock->start();
    platform::RunLoop::main().runFor(kFrame);
    ASSERT_EQ(r.elapsed.size(), 1u);
    // The first tick has no earlier tick to measure from, so it only sets the reference time; the
    // callback still runs, with elapsed at 0.
    EXPECT_EQ(r.elapsed[0], 0);
    EXPECT_EQ(clock->dt(), 0);
    platform::RunLoop::main().runFor(kFrame);
    ASSERT_EQ(r.elapsed.size(), 2u);
    EXPECT_NEAR(r.elapsed[1], kFrame, 1e-9);
    clock->cancel();
}

TEST_F(BKiAnimationCallTest, DelayIsUsedUpBeforeTheFirstCall) {
    Recorder r;
    auto clock = recordingClock(r, 1.0, 0.04);
    clock->start();
    // Ticks at 1/60 (step 0), 2/60, 3/60, 4/60: the delay falls below 0 at 4/60, which still calls nothing.
    platform::RunLoop::main().runFor(4 * kFrame + 1e-9);
    EXPECT_TRUE(r.elapsed.empty());
    // The three steps of 1/60 leave about 0.0233, 0.0067 and then -0.01 of the 0.04 delay, so the
    // fifth tick is the first to call back.
    platform::RunLoop::main().runFor(kFrame);
    EXPECT_EQ(r.elapsed.size(), 1u);
    // The run has used the delay up; reset() must restore the full 0.04 for the next run.
    clock->reset();
    EXPECT_EQ(clock->delay(), 0.04);
    EXPECT_EQ(clock->elapsed(), 0);
    clock->cancel();
}

TEST_F(BKiAnimationCallTest, FrequencyModesAtTheEnds) {
    struct Case {
        unsigned frequency;
        double speed;
        int ends;             // onEnd calls within 1.5 s
        bool cancelled;       // paused by its end handling
        double finalElapsed;  // NaN: not checked
    };
    const Case cases[] = {
        {0, 2.0, 1, true, 1.0},          // 1 s at speed 2 ends after about 0.5 s
        {1, 1.0, 0, false, 1.0},         // held at the duration, ticking on
        {2, 1.0, 1, false, NAN},         // starts over
        {3, 1.0, 1, false, NAN},         // turns round at the top only
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frequency);
        platform::RunLoop::main().reset();
        Recorder r;
        auto clock = recordingClock(r, 1.0);
        clock->setFrequency(c.frequency);
        clock->setSpeed(c.speed);
        const double start = platform::MediaClock::now();
        clock->start();
        platform::RunLoop::main().runFor(1.5);
        EXPECT_EQ(static_cast<int>(r.ends.size()), c.ends);
        EXPECT_EQ(clock->paused(), c.cancelled);
        if (!std::isnan(c.finalElapsed)) {
            EXPECT_EQ(clock->elapsed(), c.finalElapsed);
        }
        if (c.frequency == 0) {
            // At speed 2 the 1 s duration takes 0.5 s of media time, and the first tick without a
            // step adds one frame.
            EXPECT_NEAR(r.ends[0] - start, 0.5 + kFrame, 2 * kFrame);
        }
        if (c.frequency == 1) {
            EXPECT_EQ(r.elapsed.back(), 1.0);
        }
        if (c.frequency == 3) {
            // The direction lives in the sign of the speed: after turning at about 1 s the clock
            // is running down at 1.5 s.
            EXPECT_LT(clock->speed(), 0);
        }
        clock->cancel();
    }
}

TEST_F(BKiAnimationCallTest, BouncesBetweenTheEnds) {
    Recorder r;
    auto clock = recordingClock(r, 0.5);
    clock->setFrequency(3);
    clock->start();
    platform::RunLoop::main().runFor(2.2);
    // Top ends at about 0.5 and 1.5 s; the bottom end in between turns it round without onEnd.
    EXPECT_EQ(r.ends.size(), 2u);
    // Each leg lasts 0.5 s, so by 2.2 s the clock has turned at about 0.5, 1.0, 1.5 and 2.0 and is
    // rising again.
    EXPECT_GT(clock->speed(), 0);
    clock->cancel();
}

TEST_F(BKiAnimationCallTest, ConstantTimeStepIgnoresRealTimeAndSpeed) {
    Recorder r;
    auto clock = recordingClock(r, 10.0);
    clock->setUseConstantTimeStep(true);
    clock->setSpeed(5);
    clock->setFrameInterval(30);
    clock->start();
    platform::RunLoop::main().runFor(1.0);
    // An interval of 30 frames at 60 ticks a second leaves two callbacks in one second.
    ASSERT_EQ(r.elapsed.size(), 2u);
    // The step is 1/60 in float precision. Widening the float quotient gives the exact value to
    // compare with; the double 1.0 / 60 differs from it.
    EXPECT_EQ(r.elapsed[1] - r.elapsed[0], static_cast<double>(1.0f / 60.0f));
    clock->cancel();
}

TEST_F(BKiAnimationCallTest, ResumingDoesNotCountThePausedTime) {
    Recorder r;
    auto clock = recordingClock(r, 10.0);
    clock->start();
    platform::RunLoop::main().runFor(0.5);
    clock->setPaused(true);
    const size_t calls = r.elapsed.size();
    platform::RunLoop::main().runFor(2.0);
    EXPECT_EQ(r.elapsed.size(), calls);
    clock->setPaused(false);
    platform::RunLoop::main().runFor(0.5);
    // Two runs of 0.5 s make 1.0; counting the 2 s pause would give about 3.0.
    EXPECT_NEAR(clock->elapsed(), 1.0, 2 * kFrame);
    clock->cancel();
}

TEST_F(BKiAnimationCallTest, CancelStopsAndAStartBeginsAfresh) {
    Recorder r;
    auto clock = recordingClock(r, 10.0);
    clock->start();
    platform::RunLoop::main().runFor(0.2);
    clock->cancel();
    EXPECT_TRUE(clock->paused());
    const size_t calls = r.elapsed.size();
    platform::RunLoop::main().runFor(0.5);
    EXPECT_EQ(r.elapsed.size(), calls);
    clock->start();
    platform::RunLoop::main().runFor(kFrame);
    ASSERT_EQ(r.elapsed.size(), calls + 1);
    // A fresh start takes a new reference time: no step for the time spent cancelled.
    EXPECT_EQ(clock->dt(), 0);
    clock->cancel();
}

TEST_F(BKiAnimationCallTest, TargetFormStopsWithCancel) {
    int calls = 0;
    int target = 0;
    auto clock = BKiAnimationCall::animationCallWithDuration(1.0, &target, [&calls](BKiAnimationCall&) { ++calls; });
    clock->setFrequency(1);
    clock->start();
    platform::RunLoop::main().runFor(0.1);
    EXPECT_GT(calls, 0);
    clock->cancel();
    // The clock forgets its target on cancel, so it keeps no pointer to an object that may go
    // away.
    EXPECT_EQ(clock->target(), nullptr);
}

TEST_F(BKiAnimationCallTest, RunWithoutLengthEndsAtOnce) {
    for (double speed : {1.0, -1.0}) {
        SCOPED_TRACE(speed);
        Recorder r;
        auto clock = recordingClock(r, 0.0);
        clock->setSpeed(speed);
        clock->start();
        platform::RunLoop::main().runFor(0.5);
        // With a duration of 0 the progress must still be a number, not the NaN that 0 / 0 would
        // give.
        EXPECT_FALSE(std::isnan(clock->progress()));
        EXPECT_TRUE(clock->paused());
        EXPECT_LE(r.elapsed.size(), 2u);
    }
}

TEST_F(BKiAnimationCallTest, ARunningLinkKeepsTheClockUntilCancel) {
    Recorder r;
    auto clock = recordingClock(r, 10.0);
    std::weak_ptr<BKiAnimationCall> weak = clock;
    clock->start();
    // This drops the test's only strong pointer, so from here on just the running clock keeps
    // itself alive.
    clock.reset();
    platform::RunLoop::main().runFor(0.1);
    EXPECT_FALSE(r.elapsed.empty());
    ASSERT_FALSE(weak.expired());
    // The pointer from lock() lives to the end of this statement, so the clock goes away only
    // after cancel() has returned.
    weak.lock()->cancel();
    EXPECT_TRUE(weak.expired());
}

TEST_F(BKiAnimationCallTest, ManualClockStepsSeparateThreadTicksOnTheMainLoop) {
    Recorder r;
    auto clock = recordingClock(r, 10.0);
    clock->setUseSeparateThread(true);
    clock->start();
    // The small extra time keeps the tenth tick inside the run despite rounding.
    platform::RunLoop::main().runFor(10 * kFrame + 1e-9);
    EXPECT_EQ(r.elapsed.size(), 10u);
    clock->cancel();
}

// Real time: the clock thread hands ticks to the main loop, and ends once cancelled, even while paused.
using BKiAnimationCallThreadTest = kptest::RealClockTest;
using kptest::waitFor;

TEST_F(BKiAnimationCallThreadTest, PausedClockThreadEndsWhenCancelled) {
    Recorder r;
    auto clock = recordingClock(r, 100.0);
    clock->setUseSeparateThread(true);
    clock->start();
    // The condition reads the record that the callbacks fill, which works without a lock because
    // ticks are delivered on the main loop.
    ASSERT_TRUE(waitFor([&] { return r.elapsed.size() >= 3; }));
    for (size_t i = 1; i < r.elapsed.size(); ++i) EXPECT_GE(r.elapsed[i], r.elapsed[i - 1]);
    clock->setPaused(true);
    clock->cancel();
    std::weak_ptr<BKiAnimationCall> weak = clock;
    clock.reset();
    // The thread holds the clock until it has torn its link down and ended.
    EXPECT_TRUE(waitFor([&] { return weak.expired(); }));
}

TEST_F(BKiAnimationCallThreadTest, StartAndCancelRacingTheThreadStartUp) {
    Recorder r;
    auto clock = recordingClock(r, 100.0);
    clock->setUseSeparateThread(true);
    // Cancel before the thread made its link, then start again at once: the new thread must run.
    clock->start();
    clock->cancel();
    clock->start();
    // Pausing and resuming may also land while the new thread is still starting; the clock must
    // tick afterwards all the same.
    clock->setPaused(true);
    clock->setPaused(false);
    ASSERT_TRUE(waitFor([&] { return r.elapsed.size() >= 2; }));
    clock->cancel();
    std::weak_ptr<BKiAnimationCall> weak = clock;
    clock.reset();
    // The callbacks refer to the local r, so the clock has to be gone before the test returns.
    EXPECT_TRUE(waitFor([&] { return weak.expired(); }));
}

}  // namespace
