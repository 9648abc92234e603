#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/layers/RenderWorkers.h"

using namespace platform;

TEST(RenderWorkers, CallsEachIndexOnceAndReturnsWhenAllReturned) {
    struct Case {
        int count, threads;
    };
    // One thread runs inline; more threads than calls; many calls over few threads; runs back to back
    // (workers that wake late must not touch a finished run).
    const Case cases[] = {{1, 1}, {5, 1}, {3, 8}, {64, 4}, {0, 4}, {7, 7}};
    for (int round = 0; round < 20; ++round) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.count << " calls on " << c.threads << " threads");
            std::vector<std::atomic<int>> calls(static_cast<size_t>(c.count));
            std::atomic<int> running{0};
            RenderWorkers::shared().run(c.count, c.threads, [&](int i) {
                ++running;
                ++calls[static_cast<size_t>(i)];
                --running;
            });
            EXPECT_EQ(running.load(), 0);
            for (int i = 0; i < c.count; ++i) ASSERT_EQ(calls[static_cast<size_t>(i)].load(), 1) << "index " << i;
        }
    }
}

TEST(RenderWorkers, CallersOnSeveralThreadsTakeTurns) {
    std::atomic<int> total{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < 4; ++t)
        callers.emplace_back([&] {
            for (int round = 0; round < 25; ++round) RenderWorkers::shared().run(6, 3, [&](int) { ++total; });
        });
    for (auto& caller : callers) caller.join();
    EXPECT_EQ(total.load(), 4 * 25 * 6);
}

TEST(RenderWorkers, AvailableCPUsFollowsTheThreadsAffinity) {
    cpu_set_t before;
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    EXPECT_EQ(RenderWorkers::availableCPUs(), CPU_COUNT(&before));
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    EXPECT_EQ(RenderWorkers::availableCPUs(), 1);
    sched_setaffinity(0, sizeof before, &before);
}

TEST(RenderWorkers, PreparedWorkersRunEachCallOnce) {
    struct Case {
        int prepared, count, threads;
    };
    // The run as prepared; more, fewer or no threads than prepared; a preparation that no run follows at once.
    const Case cases[] = {{8, 8, 8}, {4, 16, 8}, {8, 3, 3}, {8, 5, 1}, {6, 0, 6}, {1, 4, 4}};
    for (int round = 0; round < 20; ++round) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "prepared " << c.prepared << ", " << c.count << " calls on " << c.threads
                                            << " threads");
            RenderWorkers::shared().prepare(c.prepared);
            std::vector<std::atomic<int>> calls(static_cast<size_t>(c.count));
            RenderWorkers::shared().run(c.count, c.threads, [&](int i) { ++calls[static_cast<size_t>(i)]; });
            for (int i = 0; i < c.count; ++i) ASSERT_EQ(calls[static_cast<size_t>(i)].load(), 1) << "index " << i;
        }
    }
}

TEST(RenderWorkers, ARunWakesOnlyTheWorkersItWants) {
    struct Case {
        int count, threads, woken;
    };
    // Of seven idle workers: none for one call or one thread, one for two calls, three for four threads.
    const Case cases[] = {{1, 8, 0}, {5, 1, 0}, {2, 8, 1}, {16, 4, 3}, {8, 8, 7}};
    RenderWorkers& workers = RenderWorkers::shared();
    workers.prepare(8);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " calls on " << c.threads << " threads");
        // Each call waits for the others, so every wanted worker takes part (and wakes) before the run ends.
        std::atomic<int> arrived{0};
        int calls = std::min(c.count, c.woken + 1);
        uint64_t before = workers.wakeups();
        workers.run(c.count, c.threads, [&](int) {
            if (++arrived > calls) return;
            while (arrived.load() < calls) std::this_thread::yield();
        });
        EXPECT_EQ(workers.wakeups() - before, static_cast<uint64_t>(c.woken));
    }
}

TEST(RenderWorkers, EachThreadTakesTheSameCallRunAfterRun) {
    // A band drawn by the same thread each frame finds its rows and layers in that core's cache. Each call
    // waits for the others, so no thread takes two and every thread is on time.
    struct Case {
        int count, threads;
    };
    const Case cases[] = {{4, 4}, {8, 8}, {6, 3}};
    RenderWorkers& workers = RenderWorkers::shared();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " calls on " << c.threads << " threads");
        int together = std::min(c.count, c.threads);
        std::vector<std::thread::id> first(static_cast<size_t>(c.count));
        for (int round = 0; round < 30; ++round) {
            std::vector<std::thread::id> takers(static_cast<size_t>(c.count));
            std::atomic<int> arrived{0};
            workers.run(c.count, c.threads, [&](int i) {
                takers[static_cast<size_t>(i)] = std::this_thread::get_id();
                if (i >= together) return;
                ++arrived;
                while (arrived.load() < together) std::this_thread::yield();
            });
            if (round == 0) first = takers;
            for (int i = 0; i < together; ++i)
                ASSERT_EQ(takers[static_cast<size_t>(i)], first[static_cast<size_t>(i)]) << "call " << i << ", round " << round;
            ASSERT_EQ(takers[0], std::this_thread::get_id());
        }
    }
}
