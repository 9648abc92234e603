#include "platform/layers/RenderWorkers.h"

#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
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

// Sleeps while `word` holds `seen`, and wakes one sleeper on `word`. The futex directly: the standard
// library's atomic wait first yields the core four times, each a system call, on every sleep.
void sleepWhile(std::atomic<uint32_t>& word, uint32_t seen) {
    static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));
    while (word.load() == seen) syscall(SYS_futex, &word, FUTEX_WAIT_PRIVATE, seen, nullptr, nullptr, 0);
}

void wakeOne(std::atomic<uint32_t>& word) { syscall(SYS_futex, &word, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0); }

}  // namespace

// Workers sleep between runs, each on a word of its own: one that waited awake would take a core from the
// caller's serial work (and from other processes) for nothing, and a run wakes only the workers it wants.
// The caller wakes them all: a worker woken by another worker is often placed on the waker's core by the
// scheduler, and one of the two then waits there for the other's whole call.
// No lock lies on the way from a wake-up to the first call: workers woken together would sleep again on it,
// one behind the other, and a band would start a wake-up later (on a virtual machine, often milliseconds).
// A worker enters a run by counting itself in `active` and then finding its run open; the caller closes the
// run and then waits for `active` to fall to zero, so no worker reads a run's state once run() returned.
struct RenderWorkers::State {
    struct alignas(64) Slot {
        std::atomic<uint32_t> signal{0};  // the run the worker is woken for
    };

    std::mutex turn;      // one run() at a time
    std::mutex starting;  // starting threads
    int started = 0;
    Slot slots[kMaxWorkers];

    // The open run, written before `open` names it and left alone until every worker has left it.
    const std::function<void(int)>* work = nullptr;
    int count = 0;
    int homes = 0;   // calls [0, homes) belong to one thread each
    std::atomic<bool> taken[kMaxWorkers + 1] = {};
    alignas(64) std::atomic<int> next{0};  // of the calls beyond the threads'
    alignas(64) std::atomic<int> done{0};
    alignas(64) std::atomic<uint32_t> open{0};  // the run workers may enter, 0 for none
    alignas(64) std::atomic<int> active{0};     // workers inside a run
    alignas(64) std::atomic<uint32_t> finished{0};  // bumped for the caller when the last call or worker is done
    std::atomic<bool> callerSleeps{false};
    uint32_t runs = 0;
    std::atomic<uint64_t> wakeups{0};

    void tellCaller() {
        finished.fetch_add(1);
        if (callerSleeps.load()) wakeOne(finished);
    }

    // Sleeps until ready(); the other side changes what ready() reads and then calls tellCaller().
    template <typename Ready>
    void callerWaits(Ready ready) {
        for (;;) {
            uint32_t seen = finished.load();
            if (ready()) return;
            callerSleeps.store(true);
            if (ready()) break;
            sleepWhile(finished, seen);
        }
        callerSleeps.store(false);
    }

    void wakeWorkers(int workers, uint32_t run) {
        for (int worker = 0; worker < workers; ++worker) {
            slots[worker].signal.store(run);
            wakeOne(slots[worker].signal);
        }
    }

    void call(const std::function<void(int)>& calls, int i, int total) {
        calls(i);
        if (done.fetch_add(1) + 1 == total) tellCaller();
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
        Slot& slot = slots[index];
        uint32_t seen = 0;  // a run may have signalled before the thread got here
        for (;;) {
            sleepWhile(slot.signal, seen);
            seen = slot.signal.load();
            active.fetch_add(1);
            // Only the run that signalled: a worker that wakes after its run closed sleeps again.
            if (open.load() == seen) {
                wakeups.fetch_add(1, std::memory_order_relaxed);
                drain(*work, count, index + 1, homes);
            }
            if (active.fetch_sub(1) == 1) tellCaller();
        }
    }

    void startWorkers(int helpers) {
        std::lock_guard lock(starting);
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
    if (helpers > 0) state_->startWorkers(helpers);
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
    s.startWorkers(helpers);
    s.work = &work;
    s.count = count;
    s.homes = helpers + 1;
    for (int home = 0; home < s.homes; ++home) s.taken[home].store(false, std::memory_order_relaxed);
    s.next.store(s.homes, std::memory_order_relaxed);
    s.done.store(0, std::memory_order_relaxed);
    if (++s.runs == 0) ++s.runs;
    s.open.store(s.runs);
    s.wakeWorkers(helpers, s.runs);
    s.drain(work, count, 0, s.homes);
    spinUntil(Clock::now() + kCallerSpin, [&] { return s.done.load() >= count; });
    s.callerWaits([&] { return s.done.load() >= count; });
    s.open.store(0);
    // Every call returned; a worker still inside leaves without reading the run again, within microseconds
    // when it made the last call.
    spinUntil(Clock::now() + kCallerSpin, [&] { return s.active.load() == 0; });
    s.callerWaits([&] { return s.active.load() == 0; });
}

}  // namespace platform
