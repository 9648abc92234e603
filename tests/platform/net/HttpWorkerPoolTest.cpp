// The server's worker threads: jobs in order; a stop drops what is still queued and waits only for the
// running jobs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <vector>

#include "NetTestSupport.h"
#include "platform/net/HttpWorkerPool.h"

namespace {

TEST(HttpWorkerPoolTest, StopDropsQueuedJobsAndWaitsForTheRunningOne) {
    platform::HttpWorkerPool pool(1);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> started{false};
    std::mutex mutex;
    std::vector<int> ran, dropped;
    const auto record = [&](int id) {
        return [&, id](bool run) {
            std::lock_guard<std::mutex> lock(mutex);
            (run ? ran : dropped).push_back(id);
        };
    };
    pool.enqueue([&, released](bool run) {
        started = true;
        if (run) released.wait();
        record(0)(run);
    });
    ASSERT_TRUE(nettest::eventually([&] { return started.load(); }));
    for (int id = 1; id <= 3; ++id) pool.enqueue(record(id));
    auto stopped = std::async(std::launch::async, [&] { pool.stop(); });
    // The queued jobs are dropped while the running one still runs, and the stop waits for it.
    ASSERT_TRUE(nettest::eventually([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return dropped.size() == 3;
    }));
    EXPECT_EQ(stopped.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    release.set_value();
    stopped.get();
    pool.enqueue(record(4));
    EXPECT_EQ(ran, std::vector<int>({0}));
    EXPECT_EQ(dropped, std::vector<int>({1, 2, 3, 4}));
}

}  // namespace
