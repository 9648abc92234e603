/*
 * Runs timers, delayed calls and display handlers on one owning thread, timed by the media clock.
 * Entries wait in a map ordered by due time and then sequence number; pass() takes out those that
 * are ready in the current mode, calls them, and then runs the display handlers. The run functions
 * repeat passes and sleep in between, except that runFor() under a manual clock moves the clock
 * forward instead. One process-wide lock guards the queues and the timers' scheduling fields, and
 * callbacks are called with it released, so they may schedule, cancel or stop.
 */
#include "platform/foundation/RunLoop.h"

#include "platform/foundation/Assert.h"
#include "platform/foundation/MediaClock.h"
#include "platform/foundation/Thread.h"
#include "platform/foundation/Timer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

namespace platform {

namespace {

// Means no deadline, or nothing due. The cut to kLongestWait keeps the actual wait finite.
constexpr double kForever = std::numeric_limits<double>::infinity();
// A longer wait is cut into pieces of this length (the deadline is re-checked after each).
constexpr double kLongestWait = 3600.0;
// Passes at one media time before runFor decides that work keeps rescheduling itself for ever.
constexpr int kMaxPassesAtOneTime = 100000;

bool eligible(RunLoopMode entryMode, RunLoopMode current) {
    return entryMode == RunLoopMode::Common || entryMode == current;
}

// Measures deadlines in real time, which goes on while a manual media clock stands still.
double realNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

std::mutex& RunLoop::schedulingLock() {
    static std::mutex* lock = new std::mutex;  // outlives every thread at exit
    return *lock;
}

RunLoop::RunLoop(std::thread::id owner) : owner_(owner) {}

// reset() asserts the owner, so a loop must be destroyed on its own thread.
RunLoop::~RunLoop() { reset(); }

RunLoop& RunLoop::main() {
    static RunLoop* loop = new RunLoop(mainThreadId());  // never destroyed: workers may post at exit
    return *loop;
}

RunLoop& RunLoop::current() {
    // Tested first so that the main thread gets the shared loop. Other threads build theirs on
    // first use and lose it when they end.
    if (isMainThread()) return main();
    thread_local std::unique_ptr<RunLoop> loop(new RunLoop(std::this_thread::get_id()));
    return *loop;
}

void RunLoop::assertOwner() const {
    PF_ASSERT_MSG(std::this_thread::get_id() == owner_, "a run loop runs only on its own thread");
}

RunLoopMode RunLoop::currentMode() const {
    std::lock_guard<std::mutex> lock(schedulingLock());
    return mode_;
}

// Takes effect at once, even in the middle of a pass, because takeReady() reads mode_ for each
// entry.
void RunLoop::setCurrentMode(RunLoopMode mode) {
    assertOwner();
    PF_ASSERT_MSG(mode != RunLoopMode::Common, "the common modes are not a mode to run in");
    std::lock_guard<std::mutex> lock(schedulingLock());
    mode_ = mode;
}

void RunLoop::addTimer(const std::shared_ptr<Timer>& timer, RunLoopMode mode) {
    PF_ASSERT(timer != nullptr);
    std::lock_guard<std::mutex> lock(schedulingLock());
    // A timer without a callback is ignored, before the assertion about adding it twice.
    if (!timer->callback_) return;
    PF_ASSERT_MSG(!timer->added_, "a timer is added to one run loop, once");
    timer->added_ = true;
    timer->loop_ = this;
    timer->due_ = timer->firstDue_;
    // Given once and kept through all repeats, so the timer keeps its place among entries due at
    // the same time.
    timer->seq_ = nextSeq_++;
    entries_.emplace(Key{timer->due_, timer->seq_}, Entry{mode, timer, {}, nullptr, {}});
    // Wakes a sleeping loop so that it works out its wait again; the new entry may be due sooner.
    wake_.notify_all();
}

// The caller holds the scheduling lock. A negative delay means now, and the id doubles as the
// sequence number that orders calls due together.
RunLoop::CallId RunLoop::insertCall(double delay, const void* target, std::string name,
                                    std::function<void()> call, RunLoopMode mode) {
    double due = MediaClock::now() + std::max(0.0, delay);
    CallId id = nextSeq_++;
    entries_.emplace(Key{due, id}, Entry{mode, nullptr, std::move(call), target, std::move(name)});
    wake_.notify_all();
    return id;
}

RunLoop::CallId RunLoop::performAfter(double delay, std::function<void()> call, RunLoopMode mode) {
    std::lock_guard<std::mutex> lock(schedulingLock());
    return insertCall(delay, nullptr, {}, std::move(call), mode);
}

RunLoop::CallId RunLoop::performAfter(double delay, const void* target, std::string name,
                                      std::function<void()> call, RunLoopMode mode) {
    std::lock_guard<std::mutex> lock(schedulingLock());
    return insertCall(delay, target, std::move(name), std::move(call), mode);
}

template <typename Match>
bool RunLoop::removeCalls(Match match) {
    std::vector<Entry> removed;  // destroyed after the lock is released: callbacks may own anything
    {
        std::lock_guard<std::mutex> lock(schedulingLock());
        for (auto it = entries_.begin(); it != entries_.end();) {
            // Timers are passed over, even if an id equals the sequence number of one.
            if (!it->second.timer && match(it->first, it->second)) {
                removed.push_back(std::move(it->second));
                it = entries_.erase(it);
            } else {
                ++it;
            }
        }
    }
    // False also for a call that a pass has already taken out, even if it is still running.
    return !removed.empty();
}

bool RunLoop::cancel(CallId id) {
    return removeCalls([id](const Key& key, const Entry&) { return key.seq == id; });
}

bool RunLoop::cancelDelayedCalls(const void* target, const std::string& name) {
    // Calls posted without a target store null, so a null target would match all of them.
    if (!target) return false;
    return removeCalls([&](const Key&, const Entry& e) { return e.target == target && e.name == name; });
}

bool RunLoop::cancelDelayedCalls(const void* target) {
    if (!target) return false;
    return removeCalls([&](const Key&, const Entry& e) { return e.target == target; });
}

RunLoop::HandlerId RunLoop::addDisplayPassHandler(std::function<void()> handler) {
    std::lock_guard<std::mutex> lock(schedulingLock());
    HandlerId id = nextHandlerId_++;
    // Shared ownership lets a running display pass keep a handler alive after its removal.
    displayHandlers_.emplace_back(id, std::make_shared<std::function<void()>>(std::move(handler)));
    return id;
}

void RunLoop::removeDisplayPassHandler(HandlerId id) {
    // Declared before the lock and so destroyed after its release: what the handler owns may call
    // back into the loop.
    std::shared_ptr<std::function<void()>> removed;
    std::lock_guard<std::mutex> lock(schedulingLock());
    auto it = std::find_if(displayHandlers_.begin(), displayHandlers_.end(),
                           [id](const auto& h) { return h.first == id; });
    if (it == displayHandlers_.end()) return;
    removed = std::move(it->second);
    displayHandlers_.erase(it);
}

// The caller holds the lock. Entries of another mode, or numbered from limit up, are stepped over
// and stay queued.
bool RunLoop::takeReady(double now, std::uint64_t limit, Entry& out) {
    for (auto it = entries_.begin(); it != entries_.end() && it->first.due <= now; ++it) {
        if (it->first.seq >= limit || !eligible(it->second.mode, mode_)) continue;
        out = std::move(it->second);
        entries_.erase(it);
        return true;
    }
    return false;
}

// Unlike takeReady() it has no limit, so work posted during the last pass counts as ready.
bool RunLoop::hasReady(double now) const {
    for (auto it = entries_.begin(); it != entries_.end() && it->first.due <= now; ++it) {
        if (eligible(it->second.mode, mode_)) return true;
    }
    return false;
}

double RunLoop::nextDue() const {
    for (const auto& [key, entry] : entries_) {
        if (eligible(entry.mode, mode_)) return key.due;
    }
    return kForever;
}

// The time and the sequence limit are fixed at the start. A call that posts itself again with no
// delay gets a number at or above the limit and waits for the next pass, so a pass ends.
void RunLoop::pass() {
    const double now = MediaClock::now();
    std::uint64_t limit;
    {
        std::lock_guard<std::mutex> lock(schedulingLock());
        limit = nextSeq_;
    }
    for (;;) {
        Entry entry;
        std::shared_ptr<std::function<void()>> timerCallback;
        bool oneShot = false;
        {
            std::lock_guard<std::mutex> lock(schedulingLock());
            if (!takeReady(now, limit, entry)) break;
            if (Timer* t = entry.timer.get()) {
                // This copy keeps the function alive if the callback drops its own timer.
                timerCallback = t->callback_;
                if (!timerCallback) continue;
                if (t->repeats_) {
                    // Next point of the schedule after now; the timer keeps its original order among ties.
                    std::uint64_t index = t->index_ + 1;
                    // Missed points are skipped, not made up. First due at 10, interval 1, now
                    // 13.5: floor(3.5) + 1 = 4, so the next is at 14. The loop below corrects
                    // rounding that would leave the point at or before now.
                    double late = std::floor((now - t->firstDue_) / t->interval_) + 1.0;
                    if (late > static_cast<double>(index)) index = static_cast<std::uint64_t>(late);
                    while (t->firstDue_ + static_cast<double>(index) * t->interval_ <= now) ++index;
                    t->index_ = index;
                    // Computed from the first due time, so rounding errors do not add up over many
                    // repeats.
                    t->due_ = t->firstDue_ + static_cast<double>(index) * t->interval_;
                    // Queued again before the callback runs. The old number is below limit, but
                    // the new due time lies after now, so it cannot fire twice in one pass.
                    entries_.emplace(Key{t->due_, t->seq_}, Entry{entry.mode, entry.timer, {}, nullptr, {}});
                } else {
                    t->loop_ = nullptr;
                    oneShot = true;
                }
            }
        }
        if (timerCallback) {
            (*timerCallback)();
            if (oneShot) entry.timer->invalidate();
        } else {
            entry.call();
        }
    }
    // Comes after the timed work, so handlers see its results, and runs even when nothing was due.
    runDisplayPass();
}

void RunLoop::runDisplayPass() {
    std::vector<std::pair<HandlerId, std::shared_ptr<std::function<void()>>>> handlers;
    {
        std::lock_guard<std::mutex> lock(schedulingLock());
        // Works on a copy, because handlers may add or remove others. One added now waits for the
        // next pass; one removed by an earlier handler is skipped by the check below.
        handlers = displayHandlers_;
    }
    for (const auto& [id, handler] : handlers) {
        bool registered;
        {
            std::lock_guard<std::mutex> lock(schedulingLock());
            registered = std::any_of(displayHandlers_.begin(), displayHandlers_.end(),
                                     [id = id](const auto& h) { return h.first == id; });
        }
        if (registered) (*handler)();
    }
}

// Clears the request as it reads it, so one stop() ends one run. A request made before a run ends
// it after its first pass.
bool RunLoop::consumeStop() {
    std::lock_guard<std::mutex> lock(schedulingLock());
    bool stop = stopRequested_;
    stopRequested_ = false;
    return stop;
}

// Returns on a stop request, ready work or the deadline. The loop tests again after each wake-up,
// since a wait may end without cause.
void RunLoop::waitForWork(double realDeadline) {
    std::unique_lock<std::mutex> lock(schedulingLock());
    while (!stopRequested_ && !hasReady(MediaClock::now())) {
        double wakeAt = realDeadline;
        // A manual clock does not advance by itself, so a due time says nothing about how long to
        // sleep.
        if (!MediaClock::isManual()) {
            double due = nextDue();
            // Turns media time into real time: an entry due 2.5 media seconds from now wakes the
            // loop 2.5 real seconds from now.
            if (due != kForever) wakeAt = std::min(wakeAt, realNow() + (due - MediaClock::now()));
        }
        double wait = std::min(wakeAt - realNow(), kLongestWait);
        if (wait <= 0.0) return;
        wake_.wait_for(lock, std::chrono::duration<double>(wait));
        if (realNow() >= realDeadline) return;
    }
}

void RunLoop::runOnce() {
    assertOwner();
    pass();
}

// Makes at least one pass, even for zero or negative seconds.
void RunLoop::runFor(double seconds) {
    assertOwner();
    if (!MediaClock::isManual()) {
        const double deadline = realNow() + std::max(0.0, seconds);
        for (;;) {
            pass();
            if (consumeStop() || realNow() >= deadline) return;
            waitForWork(deadline);
        }
    }
    // Manual clock: no sleeping, the clock jumps from one due time to the next. From 0 with calls
    // due at 2 and 5, runFor(3) makes passes at 0, 2 and 3, and leaves the second call queued.
    const double end = MediaClock::now() + std::max(0.0, seconds);
    int passesAtThisTime = 0;
    for (;;) {
        pass();
        if (consumeStop()) return;
        const double now = MediaClock::now();
        double next;
        {
            std::lock_guard<std::mutex> lock(schedulingLock());
            // Work posted for the current time runs before the clock moves on.
            if (hasReady(now)) {
                PF_ASSERT_MSG(++passesAtThisTime < kMaxPassesAtOneTime,
                              "run loop work keeps rescheduling itself at the same media time");
                continue;
            }
            next = nextDue();
        }
        const double target = std::min(next, end);
        if (target <= now) return;
        MediaClock::set(target);
        passesAtThisTime = 0;
    }
}

// The timeout is real time, even under a manual clock. A condition that already holds returns true
// without a pass.
bool RunLoop::runUntil(const std::function<bool()>& done, double timeoutSeconds) {
    assertOwner();
    const double deadline = realNow() + std::max(0.0, timeoutSeconds);
    for (;;) {
        if (done()) return true;
        if (realNow() >= deadline) return false;
        pass();
        // A stop ends the wait early, but the result still tells whether the condition holds.
        if (consumeStop()) return done();
        if (done()) return true;
        waitForWork(deadline);
    }
}

void RunLoop::run() {
    assertOwner();
    for (;;) {
        pass();
        if (consumeStop()) return;
        waitForWork(kForever);
    }
}

// Callable from any thread; the flag stays set until a run function consumes it.
void RunLoop::stop() {
    std::lock_guard<std::mutex> lock(schedulingLock());
    stopRequested_ = true;
    wake_.notify_all();
}

void RunLoop::reset() {
    assertOwner();
    // Declared before the lock so that they are destroyed after it is released.
    std::map<Key, Entry> entries;
    std::vector<std::pair<HandlerId, std::shared_ptr<std::function<void()>>>> handlers;
    std::vector<std::shared_ptr<std::function<void()>>> timerCallbacks;
    std::lock_guard<std::mutex> lock(schedulingLock());
    entries.swap(entries_);
    handlers.swap(displayHandlers_);
    for (auto& [key, entry] : entries) {
        if (entry.timer) {
            // Taking the callback makes addTimer() ignore the timer from now on, and moving it out
            // delays its destruction until the lock is free.
            timerCallbacks.push_back(std::move(entry.timer->callback_));
            entry.timer->loop_ = nullptr;
        }
    }
    // nextSeq_ is left as it is, so an id from before the reset cannot cancel a later call.
    mode_ = RunLoopMode::Default;
    stopRequested_ = false;
}

}  // namespace platform
