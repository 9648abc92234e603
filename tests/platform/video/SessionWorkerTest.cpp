/*
 * Pins down the worker's threading contract: jobs run in posting order off the caller's thread,
 * stop() finishes accepted jobs and refuses later ones, and a job may wait on or destroy its own
 * worker.
 */
#include "platform/video/SessionWorker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

using namespace platform;

TEST(SessionWorker, RunsJobsInOrderOnItsOwnThread) {
    SessionWorker worker;
    std::vector<int> order;
    std::atomic<bool> offCaller{true};
    const auto caller = std::this_thread::get_id();
    for (int i = 0; i < 50; ++i)
        worker.post([&, i] {
            // The vector has no lock: jobs run one after another, and the caller reads it only
            // after waitUntilIdle().
            order.push_back(i);
            if (std::this_thread::get_id() == caller) offCaller = false;
        });
    worker.waitUntilIdle();
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
    EXPECT_TRUE(offCaller.load());
}

TEST(SessionWorker, StopRunsWhatWasPostedAndRefusesMore) {
    std::atomic<int> runs{0};
    SessionWorker worker;
    for (int i = 0; i < 10; ++i) worker.post([&] { ++runs; });
    worker.stop();
    EXPECT_EQ(runs.load(), 10);
    EXPECT_FALSE(worker.post([&] { ++runs; }));
    worker.waitUntilIdle();
    EXPECT_EQ(runs.load(), 10);
}

TEST(SessionWorker, AJobMayWaitOrStopWithoutDeadlock) {
    auto worker = std::make_unique<SessionWorker>();
    std::atomic<bool> done{false};
    std::mutex posted;
    SessionWorker* raw = worker.get();
    {
        std::lock_guard<std::mutex> gate(posted);  // the job starts once post() has returned
        raw->post([&] {
            {
                std::lock_guard<std::mutex> wait(posted);
                // Called from inside a running job, so it must not wait for that job to end.
                raw->waitUntilIdle();
                worker.reset();  // destroys the worker from its own thread
            }
            // Set after the lock is released, because the test may then return and destroy the
            // mutex and flag.
            done = true;
        });
    }
    while (!done.load()) std::this_thread::yield();
    EXPECT_FALSE(worker);
}
