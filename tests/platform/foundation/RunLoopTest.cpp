/*
 * Drives the run loop under a hand-set media clock, so that the order and time of timers, delayed
 * calls, main-queue work and display passes can be compared exactly. A test schedules work, moves
 * time with runFor or with MediaClock::set and runOnce, and then reads what was recorded. Modes
 * decide which work may run; work held back by the mode stays pending until the mode changes. The
 * last tests use real threads or the monotonic clock to check waking, sleeping and the loop each
 * thread has.
 */
#include "platform/foundation/RunLoop.h"

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/MediaClock.h"
#include "platform/foundation/Timer.h"
#include "tests/platform/foundation/ManualLoopFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using platform::DispatchQueue;
using platform::MediaClock;
using platform::RunLoopMode;
using platform::Timer;

namespace {

using RunLoop = ManualLoopFixture;  // test names start with the class they test

// What ran, and at which media time.
struct Journal {
    std::vector<std::pair<std::string, double>> entries;
    std::function<void()> note(std::string what) {
        return [this, what] { entries.emplace_back(what, MediaClock::now()); };
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : entries) out.push_back(e.first);
        return out;
    }
};

TEST_F(RunLoop, RunsDueWorkInTimeOrderAndEqualTimesInSchedulingOrder) {
    Journal j;
    loop().performAfter(1.0, j.note("call 1.0 first"));
    auto shortTimer = Timer::schedule(0.5, false, j.note("timer 0.5"), RunLoopMode::Common);
    loop().performAfter(1.0, j.note("call 1.0 second"));
    auto timer = Timer::schedule(1.0, false, j.note("timer 1.0"));
    loop().performAfter(0.5, j.note("call 0.5"));
    DispatchQueue::main().after(1.0, j.note("main after 1.0"));

    // Timers, delayed calls and queued work share one order. At 0.5 the timer precedes the call
    // because it was scheduled first, and at 1.0 the four entries follow scheduling order whatever
    // their kind.
    loop().runFor(2.0);

    const std::vector<std::pair<std::string, double>> expected{
        {"timer 0.5", 0.5},       {"call 0.5", 0.5},  {"call 1.0 first", 1.0},
        {"call 1.0 second", 1.0}, {"timer 1.0", 1.0}, {"main after 1.0", 1.0}};
    EXPECT_EQ(j.entries, expected);
    EXPECT_DOUBLE_EQ(MediaClock::now(), 2.0);
}

TEST_F(RunLoop, ZeroSecondWorkNeverRunsInlineButOnTheNextPassAtTheSameTime) {
    struct Case {
        const char* kind;
        std::function<void(std::function<void()>)> schedule;
    };
    // Holds the timers from the schedule functions below, which have no other place to return
    // them.
    std::vector<std::shared_ptr<Timer>> timers;
    // A negative delay counts as zero: it must neither run at once nor be dropped.
    const std::vector<Case> cases{
        {"one-shot timer", [&](auto f) { timers.push_back(Timer::schedule(0.0, false, f)); }},
        {"common-mode timer",
         [&](auto f) { timers.push_back(Timer::schedule(0.0, false, f, RunLoopMode::Common)); }},
        {"delayed call", [&](auto f) { loop().performAfter(0.0, f); }},
        {"negative delay", [&](auto f) { loop().performAfter(-1.0, f); }},
        {"main queue", [&](auto f) { DispatchQueue::main().async(f); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        // The handler and the work added below refer to locals of this iteration, so each case has
        // to start from an empty loop.
        loop().reset();
        int ran = 0;
        int passes = 0;
        loop().addDisplayPassHandler([&] { ++passes; });
        const double at = MediaClock::now() + 1.0;
        loop().performAfter(1.0, [&] {
            c.schedule([&] { ++ran; });
            EXPECT_EQ(ran, 0) << "ran inline";
        });
        // Setting the clock by hand and calling runOnce shows single passes, which runFor would
        // merge by going on until nothing is due.
        MediaClock::set(at);
        loop().runOnce();  // the pass that schedules the work
        EXPECT_EQ(ran, 0);
        // Counted so that the work is known to run in the very next pass, not in an extra one.
        const int passesBefore = passes;
        loop().runOnce();
        EXPECT_EQ(ran, 1);
        EXPECT_EQ(passes, passesBefore + 1);
        EXPECT_DOUBLE_EQ(MediaClock::now(), at);

        // Work scheduled between passes must wait as well: runFor(0.0) picks it up without moving
        // the clock.
        c.schedule([&] { ++ran; });  // outside any pass
        EXPECT_EQ(ran, 1);
        loop().runFor(0.0);
        EXPECT_EQ(ran, 2);
        EXPECT_DOUBLE_EQ(MediaClock::now(), at);
    }
}

TEST_F(RunLoop, ChainsOfZeroSecondWorkFinishWithinRunForAtTheirTime) {
    Journal j;
    loop().performAfter(0.25, [&] {
        // note() only builds the recorder; the second pair of parentheses runs it at once, which
        // stamps the current media time.
        j.note("first")();
        loop().performAfter(0.0, [&] {
            j.note("second")();
            DispatchQueue::main().async(j.note("third"));
        });
    });
    // Each link adds work due at 0.25 while the loop is already there, so runFor has to repeat
    // passes at that time before it steps on to 0.5.
    loop().runFor(0.5);
    const std::vector<std::pair<std::string, double>> expected{
        {"first", 0.25}, {"second", 0.25}, {"third", 0.25}};
    EXPECT_EQ(j.entries, expected);
}

TEST_F(RunLoop, RunForZeroPerformsOnePassAndKeepsTheTime) {
    int passes = 0;
    loop().addDisplayPassHandler([&] { ++passes; });
    loop().runFor(0.0);
    // The pass takes place even though nothing is due.
    EXPECT_EQ(passes, 1);
    EXPECT_DOUBLE_EQ(MediaClock::now(), 0.0);
}

TEST_F(RunLoop, RunForStepsTheClockToEachDueTimeThenToTheEnd) {
    std::vector<double> passTimes;
    loop().addDisplayPassHandler([&] { passTimes.push_back(MediaClock::now()); });
    loop().performAfter(0.3, [] {});
    loop().performAfter(0.7, [] {});
    loop().performAfter(1.5, [] {});  // after the end: stays pending
    loop().runFor(1.0);
    // One pass at the start, one at each due time and one at the end. The times are compared
    // exactly, so the clock has to land on the due times themselves and not on a rounded sum of
    // steps.
    EXPECT_EQ(passTimes, (std::vector<double>{0.0, 0.3, 0.7, 1.0}));
    passTimes.clear();
    loop().runFor(0.5);
    EXPECT_EQ(passTimes, (std::vector<double>{1.0, 1.5}));  // due exactly at the end: one pass there
}

TEST_F(RunLoop, CancellingByTargetAndNameRemovesEveryPendingInstance) {
    // Only the addresses of these two matter, as identities for the calls; their values are not
    // used.
    int target = 0;
    int other = 0;
    Journal j;
    for (double t : {0.5, 1.0, 2.0}) loop().performAfter(t, &target, "dropMouse", j.note("dropMouse"));
    loop().performAfter(1.0, &target, "dropFeather", j.note("dropFeather"));
    loop().performAfter(1.0, &other, "dropMouse", j.note("other dropMouse"));

    // One call removes the instances at 0.5, 1.0 and 2.0, so the second finds nothing and answers
    // false. The same target under another name and the same name under another target both
    // survive.
    EXPECT_TRUE(loop().cancelDelayedCalls(&target, "dropMouse"));
    EXPECT_FALSE(loop().cancelDelayedCalls(&target, "dropMouse"));
    loop().runFor(3.0);
    EXPECT_EQ(j.names(), (std::vector<std::string>{"dropFeather", "other dropMouse"}));
}

TEST_F(RunLoop, CancellingAllOfATargetsCallsRemovesNoTimer) {
    int target = 0;
    Journal j;
    auto timer = Timer::schedule(0.5, true, j.note("timer"));
    loop().performAfter(0.2, &target, "a", j.note("a"));
    loop().performAfter(0.7, &target, "b", j.note("b"));
    loop().performAfter(0.7, j.note("untargeted"));

    EXPECT_TRUE(loop().cancelDelayedCalls(&target));
    EXPECT_FALSE(loop().cancelDelayedCalls(nullptr));  // untargeted work is not "a target's"
    loop().runFor(1.0);
    // The repeating timer fires at 0.5 and 1.0 with the untargeted call at 0.7 in between.
    EXPECT_EQ(j.names(), (std::vector<std::string>{"timer", "untargeted", "timer"}));
    EXPECT_TRUE(timer->isValid());
}

TEST_F(RunLoop, CancelledDelayedCallNeverRuns) {
    int target = 0;
    Journal j;
    auto byId = loop().performAfter(1.0, j.note("by id"));
    auto sameTime = loop().performAfter(2.0, j.note("cancelled at its own due time"));
    loop().performAfter(2.0, &target, "later", j.note("cancelled by name at its due time"));
    // Cancels from inside a callback at 1.5, so the loop must cope with its pending work changing
    // while it runs a pass. Both calls were due at 2.0.
    loop().performAfter(1.5, [&] {
        EXPECT_TRUE(loop().cancel(sameTime));
        EXPECT_TRUE(loop().cancelDelayedCalls(&target, "later"));
    });
    EXPECT_TRUE(loop().cancel(byId));
    EXPECT_FALSE(loop().cancel(byId));

    auto ran = loop().performAfter(0.1, j.note("ran"));
    loop().runFor(3.0);
    EXPECT_EQ(j.names(), (std::vector<std::string>{"ran"}));
    EXPECT_FALSE(loop().cancel(ran));  // already run: nothing pending
}

TEST_F(RunLoop, WorkDueTogetherCanCancelWorkLaterInTheSamePass) {
    Journal j;
    // Declared first and captured by reference, because the first callback needs an id that exists
    // only after the second call is scheduled.
    platform::RunLoop::CallId second = 0;
    loop().performAfter(1.0, [&] { loop().cancel(second); });
    second = loop().performAfter(1.0, j.note("second"));
    // Both calls are due in the same pass, so the loop has to check for cancellation just before
    // each call and not only when it gathers the due work.
    loop().runFor(1.0);
    EXPECT_TRUE(j.entries.empty());
}

TEST_F(RunLoop, CommonModeWorkRunsWhileTrackingAndDefaultModeWorkWaits) {
    Journal j;
    auto common = Timer::schedule(1.0, true, j.note("common timer"), RunLoopMode::Common);
    auto defaultTimer = Timer::schedule(0.5, false, j.note("default timer"));
    auto tracking = Timer::schedule(0.6, false, j.note("tracking timer"), RunLoopMode::Tracking);
    loop().performAfter(0.3, j.note("default call"));
    loop().performAfter(0.4, j.note("common call"), RunLoopMode::Common);

    // Set before the loop runs, so the default call at 0.3 and the default timer at 0.5 pass their
    // due times without running. Work on the main queue is not held back by tracking.
    loop().setCurrentMode(RunLoopMode::Tracking);
    DispatchQueue::main().async(j.note("main queue"));
    loop().runFor(2.0);
    const std::vector<std::pair<std::string, double>> whileTracking{
        {"main queue", 0.0}, {"common call", 0.4}, {"tracking timer", 0.6},
        {"common timer", 1.0}, {"common timer", 2.0}};
    EXPECT_EQ(j.entries, whileTracking);

    j.entries.clear();
    loop().setCurrentMode(RunLoopMode::Default);
    // Zero seconds are enough, as both are overdue. The call runs first because it was due at 0.3,
    // although the timer was scheduled before it.
    loop().runFor(0.0);
    // Late, once each, in due order, at the time the loop left tracking.
    const std::vector<std::pair<std::string, double>> afterTracking{{"default call", 2.0},
                                                                    {"default timer", 2.0}};
    EXPECT_EQ(j.entries, afterTracking);
}

TEST_F(RunLoop, RepeatingTimerFiresOnItsScheduleWithoutDrift) {
    // Widened from float, this is slightly more than 1/24, so the 24th firing falls just after one
    // second and 23 remain within it.
    const double interval = static_cast<double>(0.041666668f);  // the scenes' frame interval
    struct Case {
        const char* how;
        double step;         // media time per runFor call
        double callbackCost;  // media time each callback takes
    };
    for (const Case& c : {Case{"one run", 1.0, 0.0}, Case{"uneven steps", 0.013, 0.0},
                          Case{"frame steps", interval, 0.0}, Case{"slow callbacks", 1.0, 0.03}}) {
        SCOPED_TRACE(c.how);
        loop().reset();
        const double start = MediaClock::now();
        std::vector<double> fired;
        auto timer = Timer::schedule(interval, true, [&] {
            fired.push_back(MediaClock::now());
            // Makes the callback take media time. A timer that counted its next interval from the
            // end of a 0.03 s callback would fire the second time near 0.113 instead of 0.083.
            MediaClock::advance(c.callbackCost);
        }, RunLoopMode::Common);
        while (MediaClock::now() < start + 1.0) loop().runFor(std::min(c.step, start + 1.0 - MediaClock::now()));
        ASSERT_EQ(fired.size(), 23u);  // 24 * interval lies just past one second
        for (size_t k = 0; k < fired.size(); ++k) {
            // Each time is a multiple of the interval from the start. Adding the interval to the
            // previous firing would build up error that the uneven steps and slow callbacks bring
            // out.
            EXPECT_DOUBLE_EQ(fired[k], start + static_cast<double>(k + 1) * interval) << "firing " << k;
        }
        // The callback refers to this iteration's list, so the timer must not fire again once the
        // list is gone.
        timer->invalidate();
    }
}

TEST_F(RunLoop, LateRepeatingTimerFiresOnceAndKeepsItsSchedule) {
    std::vector<double> fired;
    auto timer = Timer::schedule(0.5, true, [&] { fired.push_back(MediaClock::now()); });
    loop().setCurrentMode(RunLoopMode::Tracking);
    loop().runFor(2.2);
    EXPECT_TRUE(fired.empty());
    loop().setCurrentMode(RunLoopMode::Default);
    loop().runFor(0.8);
    // The firings due at 0.5, 1.0, 1.5 and 2.0 were missed and come as a single one at 2.2. The
    // next is at 2.5, not 2.7, since the timer keeps its original grid.
    EXPECT_EQ(fired, (std::vector<double>{2.2, 2.5, 3.0}));
}

TEST_F(RunLoop, TimerLifetimeAndInvalidation) {
    // A one-shot timer is valid inside its callback and invalid afterwards; the loop keeps a scheduled
    // timer alive without any other owner; invalidate releases what the callback captured.
    auto captured = std::make_shared<int>(0);
    std::weak_ptr<int> watch = captured;
    // Weak, so that the callback can ask about its own timer without keeping it alive; an owning
    // pointer would form a cycle.
    std::weak_ptr<Timer> self;
    bool validInside = false;
    {
        // The callback gets its own copy of captured but reads self by reference, because self is
        // assigned only after the timer exists. create() alone does not schedule it; addTimer
        // does.
        auto oneShot = Timer::create(0.5, false, [&, captured] {
            ++*captured;
            validInside = self.lock() && self.lock()->isValid();
        });
        self = oneShot;
        loop().addTimer(oneShot, RunLoopMode::Default);
    }
    // Leaves the callback as the only owner, so watch now tells whether the timer still holds its
    // callback.
    captured.reset();
    EXPECT_FALSE(watch.expired());
    loop().runFor(1.0);
    EXPECT_TRUE(validInside);
    EXPECT_TRUE(watch.expired()) << "a fired one-shot timer still holds its callback";
    EXPECT_TRUE(self.expired());

    int repeats = 0;
    std::shared_ptr<Timer> repeating;
    repeating = Timer::schedule(0.1, true, [&] {
        // Invalidates the timer from within its own callback. The run is long enough for several
        // more firings, so a count of 3 shows that none followed.
        if (++repeats == 3) repeating->invalidate();
    });
    auto neverFires = Timer::schedule(0.2, false, [] { ADD_FAILURE() << "invalidated timer fired"; });
    neverFires->invalidate();
    EXPECT_FALSE(neverFires->isValid());
    loop().addTimer(neverFires, RunLoopMode::Default);  // adding an invalidated timer does nothing
    loop().runFor(1.0);
    EXPECT_EQ(repeats, 3);
    EXPECT_FALSE(repeating->isValid());
}

TEST_F(RunLoop, DisplayPassRunsOncePerPassAfterTimersInAddedOrder) {
    Journal j;
    auto timer = Timer::schedule(0.5, false, j.note("timer"));
    // Captured by reference, since the first handler is added before the id of the second is
    // known.
    platform::RunLoop::HandlerId second = 0;
    loop().addDisplayPassHandler([&] {
        j.note("display 1")();
        if (MediaClock::now() >= 0.5) loop().removeDisplayPassHandler(second);
    });
    second = loop().addDisplayPassHandler(j.note("display 2"));
    loop().runFor(1.0);
    // The passes are at 0.0, 0.5 and 1.0. At 0.5 the first handler removes the second, which must
    // then be skipped in that same pass. At 1.0 the removal is repeated with an id that is already
    // gone and has no effect.
    EXPECT_EQ(j.names(), (std::vector<std::string>{"display 1", "display 2", "timer", "display 1", "display 1"}));
}

TEST_F(RunLoop, RunUntilServicesWorkerHandOversAndGivesUpAfterItsTimeout) {
    bool done = false;
    // The worker only posts; done is set by the main loop itself, so the flag is written and read
    // on one thread and needs no lock.
    std::thread worker([&] { DispatchQueue::main().async([&] { done = true; }); });
    EXPECT_TRUE(loop().runUntil([&] { return done; }, 10.0));
    worker.join();
    // Waiting for another thread must not move the manual clock.
    EXPECT_DOUBLE_EQ(MediaClock::now(), 0.0);
    EXPECT_FALSE(loop().runUntil([] { return false; }, 0.01));
}

TEST_F(RunLoop, WorkPostedFromAnotherThreadWakesRun) {
    // Under the manual clock run() sleeps until woken; the worker's posted work wakes it and stops it.
    std::thread worker([] { DispatchQueue::main().async([] { platform::RunLoop::main().stop(); }); });
    std::mutex mutex;
    std::condition_variable returned;
    bool runReturned = false;
    bool safetyStopped = false;
    // Ends the run after ten seconds if the worker's post does not, so a loop that is not woken
    // fails the test instead of hanging it.
    std::thread safety([&] {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate covers the case where run() has returned and notified before this thread
        // starts to wait.
        if (!returned.wait_for(lock, std::chrono::seconds(10), [&] { return runReturned; })) {
            safetyStopped = true;
            platform::RunLoop::main().stop();
        }
    });
    loop().run();
    {
        std::lock_guard<std::mutex> lock(mutex);
        runReturned = true;
    }
    returned.notify_all();
    // Both threads are joined before safetyStopped is read, so that read needs no lock.
    worker.join();
    safety.join();
    EXPECT_FALSE(safetyStopped) << "posted work did not wake the loop";
}

TEST_F(RunLoop, RunSleepsUntilTheNextTimerOnTheMonotonicClock) {
    MediaClock::useMonotonic();
    // The monotonic clock does not start at zero, so the check measures from here.
    const double start = MediaClock::now();
    double firedAt = 0.0;
    auto stopper = Timer::schedule(0.02, false, [&] {
        firedAt = MediaClock::now();
        platform::RunLoop::main().stop();
    });
    auto safety = Timer::schedule(10.0, false, [] {
        ADD_FAILURE() << "the 0.02 s timer did not end the run";
        platform::RunLoop::main().stop();
    });
    loop().run();
    // Only a lower bound: a real sleep may end late, but the timer must not fire early.
    EXPECT_GE(firedAt - start, 0.02);
}

TEST_F(RunLoop, CurrentLoopIsPerThread) {
    EXPECT_EQ(&platform::RunLoop::current(), &platform::RunLoop::main());
    platform::RunLoop* workerLoop = nullptr;
    int fired = 0;
    std::thread worker([&] {
        workerLoop = &platform::RunLoop::current();
        // The last argument places the timer on the worker's own loop; on another loop it would
        // not end the run() below.
        auto timer = Timer::schedule(0.0, false, [&] {
            ++fired;
            platform::RunLoop::current().stop();
        }, RunLoopMode::Common, platform::RunLoop::current());
        platform::RunLoop::current().run();
    });
    worker.join();
    // The worker's loop is only compared by address here, not used, since its thread has already
    // ended.
    EXPECT_NE(workerLoop, &platform::RunLoop::main());
    EXPECT_EQ(fired, 1);
}

}  // namespace
