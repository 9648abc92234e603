/*
 * Checks the main, global and serial queues: order, blocking, delays and which thread runs the
 * work. The test thread is the main thread, so main-queue work runs when the test pumps the run
 * loop, while the other queues use threads of their own. Media time moves just as far as the loop
 * is told to run; waits on other threads are bounded in real time, so that a broken queue fails a
 * test instead of hanging it. Results shared between threads are atomic or are read after a wait
 * that orders them.
 */
#include "platform/foundation/DispatchQueue.h"

#include "platform/foundation/MediaClock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Thread.h"
#include "tests/platform/foundation/ManualLoopFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

using platform::MediaClock;
using platform::RunLoop;
using platform::RunLoopMode;

namespace {

using DispatchQueue = ManualLoopFixture;  // test names start with the class they test
constexpr double kPatience = 10.0;  // real seconds a bounded wait allows before the test fails

// Waits up to kPatience real seconds for a condition set by another thread.
class Flag {
public:
    // The flag is never cleared, so a waiter that arrives after this call returns at once.
    void set() {
        std::lock_guard<std::mutex> lock(mutex_);
        set_ = true;
        changed_.notify_all();
    }
    // False means the time ran out. The predicate covers both a wake-up without cause and a set()
    // that came before the wait.
    bool waitSet() {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::duration<double>(kPatience), [this] { return set_; });
    }

private:
    // Guards `set_`; the condition variable needs it so that no change slips in between check and
    // sleep.
    std::mutex mutex_;
    std::condition_variable changed_;
    bool set_ = false;
};

TEST_F(DispatchQueue, MainSyncFromAWorkerBlocksUntilRunForServicesIt) {
    std::atomic<bool> workRan{false};
    std::atomic<bool> workOnMain{false};
    std::atomic<bool> syncReturned{false};
    std::atomic<bool> returnedBeforeWork{false};
    Flag aboutToSync;
    std::thread worker([&] {
        // Raised just before the blocking call, so the main thread knows that the worker is
        // running.
        aboutToSync.set();
        platform::DispatchQueue::main().sync([&] {
            workOnMain = platform::isMainThread();
            workRan = true;
        });
        // Read right after sync() returns: true would mean that the call came back before its work
        // had run.
        returnedBeforeWork = !workRan;
        syncReturned = true;
    });
    ASSERT_TRUE(aboutToSync.waitSet());
    EXPECT_FALSE(workRan);
    // The worker cannot go on until the main loop runs: pump it, bounded in real time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(kPatience);
    while (!syncReturned && std::chrono::steady_clock::now() < deadline) {
        // Running for 0 seconds handles posted work without moving media time, which the last
        // check of this test relies on.
        RunLoop::main().runFor(0.0);
        std::this_thread::yield();
    }
    worker.join();
    EXPECT_TRUE(syncReturned);
    EXPECT_TRUE(workOnMain);
    EXPECT_FALSE(returnedBeforeWork);
    EXPECT_DOUBLE_EQ(MediaClock::now(), 0.0);
}

TEST_F(DispatchQueue, MainSyncFromTheMainThreadRunsInline) {
    bool ran = false;
    // Nobody pumps the loop here, so a sync() that queued its work and waited would never return.
    platform::DispatchQueue::main().sync([&] { ran = true; });
    EXPECT_TRUE(ran);
}

TEST_F(DispatchQueue, MainSyncWhoseWorkIsDroppedUnrunReturns) {
    // A loop reset between tests must not leave a worker blocked for ever.
    std::atomic<bool> ran{false};
    std::atomic<bool> returned{false};
    std::thread worker([&] {
        platform::DispatchQueue::main().sync([&] { ran = true; });
        returned = true;
    });
    // Keep resetting until the worker's work has been dropped (it is posted at some point).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(kPatience);
    // A single reset could come before the worker has posted, and the work would then wait for
    // ever. Resetting in a loop catches it whenever it arrives.
    while (!returned && std::chrono::steady_clock::now() < deadline) {
        RunLoop::main().reset();
        std::this_thread::yield();
    }
    if (!returned) RunLoop::main().runFor(0.0);  // unblock the worker before failing
    worker.join();
    // The worker came back because its work was thrown away, not because it ran.
    EXPECT_FALSE(ran);
}

TEST_F(DispatchQueue, MainAsyncRunsInSubmissionOrderInEveryMode) {
    std::vector<int> order;
    // Tracking is the mode in which work limited to the default mode would be held back.
    RunLoop::main().setCurrentMode(RunLoopMode::Tracking);
    for (int i = 0; i < 5; ++i) platform::DispatchQueue::main().async([&order, i] { order.push_back(i); });
    // async() from the main thread still waits for the loop and does not run inline.
    EXPECT_TRUE(order.empty());
    RunLoop::main().runFor(0.0);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST_F(DispatchQueue, AfterSubmitsOnceItsMediaTimeHasPassed) {
    bool mainRan = false;
    std::atomic<bool> globalRan{false};
    auto serial = platform::DispatchQueue::createSerial("after");
    std::atomic<bool> serialRan{false};
    platform::DispatchQueue::main().after(1.5, [&] { mainRan = true; });
    platform::DispatchQueue::global().after(1.5, [&] { globalRan = true; });
    serial->after(1.5, [&] { serialRan = true; });
    RunLoop::main().setCurrentMode(RunLoopMode::Tracking);  // the common modes: runs while tracking too
    RunLoop::main().runFor(1.4);
    EXPECT_FALSE(mainRan);
    // Without this wait the flags below might be false just because a worker had not got round to
    // its work yet.
    EXPECT_TRUE(platform::DispatchQueue::global().waitUntilIdle(kPatience));
    EXPECT_FALSE(globalRan);
    EXPECT_FALSE(serialRan);
    // Brings media time from 1.4 to the 1.5 that was asked for.
    RunLoop::main().runFor(0.1);
    EXPECT_TRUE(mainRan);
    EXPECT_TRUE(platform::DispatchQueue::global().waitUntilIdle(kPatience));
    EXPECT_TRUE(serial->waitUntilIdle(kPatience));
    EXPECT_TRUE(globalRan);
    EXPECT_TRUE(serialRan);
}

TEST_F(DispatchQueue, SerialQueueRunsWorkInOrderOneAtATimeOffTheMainThread) {
    auto queue = platform::DispatchQueue::createSerial("order");
    EXPECT_EQ(queue->label(), "order");
    std::vector<int> order;  // touched only by the queue's work
    std::atomic<int> inFlight{0};
    // The highest number of pieces seen running together; it stays at 1 if the queue never
    // overlaps two.
    std::atomic<int> mostInFlight{0};
    std::atomic<bool> onMain{false};
    constexpr int kCount = 200;
    for (int i = 0; i < kCount; ++i) {
        queue->async([&, i] {
            int now = ++inFlight;
            if (now > mostInFlight) mostInFlight = now;
            if (platform::isMainThread()) onMain = true;
            order.push_back(i);
            --inFlight;
        });
    }
    int last = -1;
    // Queued behind all 200 pieces, so it sees the last number they wrote.
    queue->sync([&] { last = order.empty() ? -1 : order.back(); });  // after everything before it
    EXPECT_EQ(last, kCount - 1);
    // Asserted before `order` is read here: the vector has no lock, and this wait is what makes
    // reading it from the main thread sound.
    ASSERT_TRUE(queue->waitUntilIdle(kPatience));
    ASSERT_EQ(order.size(), static_cast<size_t>(kCount));
    for (int i = 0; i < kCount; ++i) EXPECT_EQ(order[i], i);
    EXPECT_EQ(mostInFlight, 1);
    EXPECT_FALSE(onMain);
}

TEST_F(DispatchQueue, SerialQueueFinishesItsWorkAfterTheLastHandleIsDropped) {
    std::atomic<int> ran{0};
    Flag release;
    {
        auto queue = platform::DispatchQueue::createSerial("dropped");
        // Holds the queue until `release` is set, so both pieces are still unfinished when the
        // handle goes out of scope.
        queue->async([&] { release.waitSet(); ++ran; });
        queue->async([&] { ++ran; });
    }
    release.set();
    // No handle to the serial queue is left to wait on, so its remaining work has to be counted by
    // the global queue.
    EXPECT_TRUE(platform::DispatchQueue::global().waitUntilIdle(kPatience));
    EXPECT_EQ(ran, 2);
}

TEST_F(DispatchQueue, SerialQueueHopsBackToMainOnALaterPass) {
    // A private serial queue that only dispatches back to the main queue (the hide-and-seek pattern).
    auto queue = platform::DispatchQueue::createSerial("hop");
    // A plain bool will do: it is written by work on the main queue and read by the main thread.
    bool back = false;
    queue->async([&] { platform::DispatchQueue::main().async([&] { back = true; }); });
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return back; }, kPatience));
}

TEST_F(DispatchQueue, GlobalQueueRunsWorkConcurrently) {
    // Each piece waits for all the others to start: this completes only if they run at the same time,
    // also on a machine with fewer cores than pieces.
    constexpr int kPieces = 12;
    std::mutex mutex;
    std::condition_variable changed;
    int started = 0;
    std::atomic<int> metAll{0};
    for (int i = 0; i < kPieces; ++i) {
        platform::DispatchQueue::global().async([&] {
            std::unique_lock<std::mutex> lock(mutex);
            ++started;
            changed.notify_all();
            // Waiting lets go of the mutex, so the other pieces can get in and count themselves.
            // With fewer than 12 threads the count would stall, the waits would run out and
            // `metAll` would fall short.
            if (changed.wait_for(lock, std::chrono::duration<double>(kPatience),
                                 [&] { return started == kPieces; })) {
                ++metAll;
            }
        });
    }
    // Twice the patience, since a piece may itself wait that long before it gives up, and the
    // pieces refer to local variables of this test.
    ASSERT_TRUE(platform::DispatchQueue::global().waitUntilIdle(2 * kPatience));
    EXPECT_EQ(metAll, kPieces);
    bool inline_ = false;
    platform::DispatchQueue::global().sync([&] { inline_ = true; });
    EXPECT_TRUE(inline_);
}

TEST_F(DispatchQueue, DispatchOnceRunsItsInitialisationOnce) {
    std::once_flag flag;
    std::atomic<int> runs{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] { platform::dispatchOnce(flag, [&] { ++runs; }); });
    }
    for (auto& t : threads) t.join();
    // A ninth call after the eight racing ones: a finished flag must keep the work from running
    // again.
    platform::dispatchOnce(flag, [&] { ++runs; });
    EXPECT_EQ(runs, 1);
}

TEST_F(DispatchQueue, SyncOntoASerialQueueFromItsOwnWorkAsserts) {
    // This style starts the death test in a fresh process instead of just forking, which matters
    // as worker threads of earlier tests may exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The outer work occupies the queue, so the inner sync() would wait for a turn that cannot
    // come. The queue has to stop with this message instead of hanging.
    EXPECT_DEATH(
        {
            auto queue = platform::DispatchQueue::createSerial("self");
            queue->sync([&] { queue->sync([] {}); });
        },
        "sync onto a serial queue from its own work would never return");
}

}  // namespace
