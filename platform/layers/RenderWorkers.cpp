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

using Clock = std::chrono::steady_clock;

constexpr int kMaxWorkers = 63;
// How long the caller waits for the last calls before sleeping, and how long prepared workers wait for
// their run before sleeping again.
constexpr std::chrono::microseconds kCallerSpin{200};
constexpr std::chrono::microseconds kPreparedSpin{1000};

// Spins until done() or the deadline; true when done. With `yielding`, other threads ready to run on this
// CPU go first now and then.
template <typename Done>
bool spinUntil(Clock::time_point deadline, bool yielding, Done done) {
    for (int spin = 1;; ++spin) {
        if (done()) return true;
        if (spin % 64 == 0) {
            if (Clock::now() > deadline) return false;
            if (yielding) std::this_thread::yield();
        }
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
}

}  // namespace

struct RenderWorkers::State {
    std::mutex turn;  // one run() at a time
    std::mutex mutex;
    std::condition_variable wake;        // the other workers
    std::condition_variable heraldWake;  // worker 0, which wakes the others
    std::condition_variable finished;
    uint64_t generation = 0;  // runs
    uint64_t calls = 0;       // wake-ups: runs and preparations
    std::atomic<uint64_t> published{0};  // the generation, for workers that spin
    int started = 0;
    int wanted = 0;    // workers that take part in the current generation
    int prepared = 0;  // workers that wait for the next run without sleeping
    Clock::time_point preparedUntil;
    int active = 0;  // workers inside the current generation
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
        uint64_t seen = 0, seenCall = 0;
        std::unique_lock lock(mutex);
        for (;;) {
            (index == 0 ? heraldWake : wake).wait(lock, [&] { return calls != seenCall; });
            seenCall = calls;
            if (generation == seen) {
                // Woken ahead of a run: wait for it awake, for a while.
                if (index >= prepared) continue;
                bool others = index == 0 && prepared > 1;
                Clock::time_point until = preparedUntil;
                lock.unlock();
                if (others) wake.notify_all();
                spinUntil(until, true, [&] { return published.load(std::memory_order_acquire) != seen; });
                lock.lock();
                seenCall = calls;
                if (generation == seen) continue;
            }
            seen = generation;
            // A worker that wakes after its run returned finds no work.
            if (index >= wanted || !work) continue;
            const std::function<void(int)>& job = *work;
            int total = count;
            bool others = index == 0 && wanted > 1;
            ++active;
            lock.unlock();
            // Waking threads costs the waker several microseconds each: this worker pays it, not the caller.
            if (others) wake.notify_all();
            drain(job, total);
            lock.lock();
            if (--active == 0) finished.notify_all();
        }
    }

    // With the mutex held.
    void startWorkers(int helpers) {
        while (started < helpers) {
            std::thread([this, index = started] { serve(index); }).detach();
            ++started;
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

void RenderWorkers::prepare(int threads) {
    int helpers = std::clamp(threads - 1, 0, kMaxWorkers);
    if (helpers == 0) return;
    State& s = *state_;
    {
        std::lock_guard lock(s.mutex);
        s.startWorkers(helpers);
        s.prepared = helpers;
        s.preparedUntil = Clock::now() + kPreparedSpin;
        ++s.calls;
    }
    s.heraldWake.notify_one();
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
        std::lock_guard lock(s.mutex);
        s.startWorkers(helpers);
        s.work = &work;
        s.count = count;
        s.next = 0;
        s.done = 0;
        s.wanted = helpers;
        ++s.generation;
        ++s.calls;
        s.published.store(s.generation, std::memory_order_release);
    }
    s.heraldWake.notify_one();
    s.drain(work, count);
    // The last calls end within microseconds of the caller's: waiting for them briefly costs less than a wake.
    spinUntil(Clock::now() + kCallerSpin, false, [&] { return s.done.load() >= count; });
    std::unique_lock lock(s.mutex);
    // Every call returned, and no worker still reads this generation's state.
    s.finished.wait(lock, [&] { return s.done.load() >= count && s.active == 0; });
    s.work = nullptr;
}

}  // namespace platform
