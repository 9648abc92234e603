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
// How long the caller waits awake for the last calls of a run before it sleeps: bands end within
// microseconds of each other, and a sleep costs a wake-up on both sides.
constexpr std::chrono::microseconds kCallerSpin{30};

// Spins until done() or the deadline; true when done.
template <typename Done>
bool spinUntil(Clock::time_point deadline, Done done) {
    for (int spin = 1;; ++spin) {
        if (done()) return true;
        if (spin % 64 == 0 && Clock::now() > deadline) return false;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
}

}  // namespace

// Workers sleep between runs, each on a condition variable of its own: one that waited awake would take a
// core from the caller's serial work (and from other processes) for nothing, and a run wakes only the workers
// it wants. The caller wakes two of them and each woken worker two more, so that the caller starts on its own
// calls at once and the wake-ups, which cost several microseconds each, are shared out.
struct RenderWorkers::State {
    std::mutex turn;  // one run() at a time
    std::mutex mutex;
    std::condition_variable wake[kMaxWorkers];
    std::condition_variable finished;
    uint64_t generation = 0;  // runs
    int started = 0;
    int wanted = 0;  // workers that take part in the current generation
    int active = 0;  // workers inside the current generation
    const std::function<void(int)>* work = nullptr;
    int count = 0;
    int homes = 0;  // calls [0, homes) belong to one thread each
    std::atomic<bool> taken[kMaxWorkers + 1] = {};
    std::atomic<int> next{0};  // of the calls beyond the threads'
    std::atomic<int> done{0};
    bool callerSleeps = false;  // the caller waits on `finished`
    std::atomic<uint64_t> wakeups{0};

    // The workers whose wake-up falls to `parent` (the caller: −1).
    void wakeChildren(int parent, int wantedNow) {
        for (int child : {2 * parent + 2, 2 * parent + 3})
            if (child < wantedNow) wake[child].notify_one();
    }

    void call(const std::function<void(int)>& calls, int i, int total) {
        calls(i);
        if (done.fetch_add(1) + 1 == total) {
            std::lock_guard lock(mutex);
            if (callerSleeps) finished.notify_all();
        }
    }

    bool take(int home) { return !taken[home].load(std::memory_order_relaxed) && !taken[home].exchange(true); }

    // Takes calls until none is left; `self` is the thread's place in the run (the caller 0).
    void drain(const std::function<void(int)>& calls, int total, int self, int ownHomes) {
        if (self < ownHomes && take(self)) call(calls, self, total);
        for (int i = next.fetch_add(1); i < total; i = next.fetch_add(1)) call(calls, i, total);
        for (int home = 0; home < ownHomes; ++home)
            if (take(home)) call(calls, home, total);
    }

    void serve(int index) {
        uint64_t seen = 0;
        std::unique_lock lock(mutex);
        for (;;) {
            wake[index].wait(lock, [&] { return generation != seen && index < wanted; });
            wakeups.fetch_add(1, std::memory_order_relaxed);
            seen = generation;
            // A worker that wakes after its run returned finds no work.
            if (!work) continue;
            const std::function<void(int)>& job = *work;
            int total = count, wantedNow = wanted, ownHomes = homes;
            ++active;
            lock.unlock();
            wakeChildren(index, wantedNow);
            drain(job, total, index + 1, ownHomes);
            lock.lock();
            if (--active == 0 && callerSleeps) finished.notify_all();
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
    std::lock_guard lock(state_->mutex);
    state_->startWorkers(helpers);
}

uint64_t RenderWorkers::wakeups() const { return state_->wakeups.load(std::memory_order_relaxed); }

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
        s.homes = helpers + 1;
        for (int home = 0; home < s.homes; ++home) s.taken[home].store(false, std::memory_order_relaxed);
        s.next = s.homes;
        s.done = 0;
        s.wanted = helpers;
        s.callerSleeps = false;
        ++s.generation;
    }
    s.wakeChildren(-1, helpers);
    s.drain(work, count, 0, s.homes);
    spinUntil(Clock::now() + kCallerSpin, [&] { return s.done.load() >= count; });
    std::unique_lock lock(s.mutex);
    s.callerSleeps = true;
    // Every call returned, and no worker still reads this generation's state.
    s.finished.wait(lock, [&] { return s.done.load() >= count && s.active == 0; });
    s.work = nullptr;
}

}  // namespace platform
