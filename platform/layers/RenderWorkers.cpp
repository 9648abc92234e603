#include "platform/layers/RenderWorkers.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace platform {

namespace {

constexpr int kMaxWorkers = 63;
constexpr std::chrono::microseconds kSpinBeforeSleep{200};

}  // namespace

struct RenderWorkers::State {
    std::mutex turn;  // one run() at a time
    std::mutex mutex;
    std::condition_variable wake;        // the other workers
    std::condition_variable heraldWake;  // worker 0, which wakes the others
    std::condition_variable finished;
    uint64_t generation = 0;
    int started = 0;
    int wanted = 0;   // workers that take part in the current generation
    int active = 0;   // workers inside the current generation
    const std::function<void(int)>* work = nullptr;
    int count = 0;
    std::atomic<int> next{0};
    std::atomic<int> done{0};

    // Takes calls until none is left.
    void drain(const std::function<void(int)>& calls, int total) {
        for (int i = next.fetch_add(1); i < total; i = next.fetch_add(1)) {
            calls(i);
            if (done.fetch_add(1) + 1 == total) {
                std::lock_guard lock(mutex);
                finished.notify_all();
            }
        }
    }

    void serve(int index) {
        uint64_t seen = 0;
        std::unique_lock lock(mutex);
        for (;;) {
            (index == 0 ? heraldWake : wake).wait(lock, [&] { return generation != seen; });
            seen = generation;
            // A worker that wakes after its run returned finds no work.
            if (index >= wanted || !work) continue;
            const std::function<void(int)>& calls = *work;
            int total = count;
            bool others = index == 0 && wanted > 1;
            ++active;
            lock.unlock();
            // Waking threads costs the waker several microseconds each: this worker pays it, not the caller.
            if (others) wake.notify_all();
            drain(calls, total);
            lock.lock();
            if (--active == 0) finished.notify_all();
        }
    }
};

RenderWorkers& RenderWorkers::shared() {
    static RenderWorkers* workers = new RenderWorkers();
    return *workers;
}

RenderWorkers::RenderWorkers() : state_(new State()) {}

int RenderWorkers::availableCPUs() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return std::max(1, CPU_COUNT(&set));
}

void RenderWorkers::run(int count, int threads, const std::function<void(int)>& work) {
    if (count <= 0) return;
    int helpers = std::clamp(std::min(threads, count) - 1, 0, kMaxWorkers);
    if (helpers == 0) {
        for (int i = 0; i < count; ++i) work(i);
        return;
    }
    State& s = *state_;
    std::lock_guard turn(s.turn);
    {
        std::unique_lock lock(s.mutex);
        while (s.started < helpers) {
            std::thread([&s, index = s.started] { s.serve(index); }).detach();
            ++s.started;
        }
        s.work = &work;
        s.count = count;
        s.next = 0;
        s.done = 0;
        s.wanted = helpers;
        ++s.generation;
    }
    s.heraldWake.notify_one();
    s.drain(work, count);
    // The last calls end within microseconds of the caller's: waiting for them briefly costs less than a wake.
    auto until = std::chrono::steady_clock::now() + kSpinBeforeSleep;
    for (int spin = 0; s.done.load() < count; ++spin)
        if (spin % 64 == 0 && std::chrono::steady_clock::now() > until) break;
    std::unique_lock lock(s.mutex);
    // Every call returned, and no worker still reads this generation's state.
    s.finished.wait(lock, [&] { return s.done.load() >= count && s.active == 0; });
    s.work = nullptr;
}

}  // namespace platform
