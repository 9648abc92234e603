// The run loop of a thread; RunLoop::main() is the main thread's, where all app logic runs.
//
// A loop holds timers (see Timer.h), delayed calls and main-queue work (DispatchQueue::main() adds its work
// here), each with a media due time (MediaClock) and a mode. It runs in passes. One pass, at the media time
// `now` read when the pass starts:
//   1. Runs every entry that was scheduled before the pass began, is due (due <= now) and is eligible in the
//      loop's current mode, in order of due time; entries due at the same time run in the order they were
//      scheduled (a repeating timer keeps the place of its first scheduling).
//   2. Runs the display pass handlers once each, in the order they were added.
// Anything scheduled during a pass waits for a later pass, so work is never run inline: a 0 s timer, a 0 s
// delayed call or main-queue work added by a callback (a touch handler, say) runs on the next pass, at the
// same media time. Main-queue work is an entry due at the time it was submitted, so it takes its place among
// timers and delayed calls by the same two rules.
//
// Modes. The loop's current mode is Default or Tracking (the host enters Tracking while a finger drags a
// scroll view). Entries scheduled in Common run in both; Default entries only in Default, Tracking entries
// only in Tracking. An entry that falls due while its mode is not current waits and runs once on the first
// pass after the loop is back in its mode (a repeating timer then resumes its schedule, see Timer.h). A
// callback that changes the mode changes what the rest of the pass may run. Main-queue work is always Common.
//
// Delayed calls may carry a target (an identity, never dereferenced) and a name. Cancelling by target and
// name removes every pending call with both; cancelling by target removes all of that target's calls and no
// timer. A cancelled call never runs. Callbacks hold what they capture: capture a shared_ptr to keep the
// target alive until the call has run or been cancelled.
//
// Threads. Scheduling, cancelling and stop() are safe from any thread and wake a waiting loop. Running
// (runOnce, runFor, runUntil, run), setCurrentMode and reset only on the loop's own thread. Callbacks run on
// that thread with no lock held, so they may schedule, cancel and invalidate freely.
#pragma once

#include "platform/foundation/RunLoopMode.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace platform {

class Timer;

class RunLoop {
public:
    using CallId = std::uint64_t;      // 0 is never a valid id
    using HandlerId = std::uint64_t;

    // The main thread's loop.
    static RunLoop& main();
    // The calling thread's loop (made on first use; main() on the main thread). A thread that runs a display
    // link or other timers of its own runs this loop with run() and ends it with stop().
    static RunLoop& current();

    ~RunLoop();
    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

    RunLoopMode currentMode() const;
    // Default or Tracking (Common is not a mode the loop can be in). Entries that become eligible run on the
    // next pass.
    void setCurrentMode(RunLoopMode mode);

    // Adds a timer made by Timer::create; its first firing is at its creation time plus its interval.
    // The loop keeps the timer alive until it is invalidated (a one-shot timer invalidates itself after
    // firing). A timer belongs to one loop and is added once; adding an invalidated timer does nothing.
    void addTimer(const std::shared_ptr<Timer>& timer, RunLoopMode mode);

    // Runs `call` after `delay` seconds of media time (a delay <= 0 means the next pass).
    CallId performAfter(double delay, std::function<void()> call, RunLoopMode mode = RunLoopMode::Default);
    CallId performAfter(double delay, const void* target, std::string name, std::function<void()> call,
                        RunLoopMode mode = RunLoopMode::Default);
    // Each returns whether anything was removed (a call that already ran is not pending).
    bool cancel(CallId id);
    bool cancelDelayedCalls(const void* target, const std::string& name);
    bool cancelDelayedCalls(const void* target);

    // Display pass handlers run once at the end of every pass, in all modes. Removing one (even from inside
    // a pass) stops it from running afterwards.
    HandlerId addDisplayPassHandler(std::function<void()> handler);
    void removeDisplayPassHandler(HandlerId id);

    // One pass at the current media time; never waits.
    void runOnce();
    // Manual clock: runs passes until `seconds` of media time have gone by. The clock is stepped to each due
    // time in turn (entries eligible in the current mode), and at each time passes repeat until nothing more
    // is due there, so chains of 0 s work finish at that time; then one pass at the end time if no entry
    // fell due exactly there. runFor(0) runs the passes due now (at least one) and leaves time unchanged.
    // Main-queue work posted by other threads before or during the run is serviced.
    // Monotonic clock: runs the loop for that long in real time, like run().
    void runFor(double seconds);
    // Runs passes at the current media time (the manual clock is not moved) until done() is true, waiting
    // for work posted by other threads in between. Gives up after `timeoutSeconds` of real time and returns
    // false: the bounded wait that tests use when a worker thread hands work to the main queue.
    bool runUntil(const std::function<bool()>& done, double timeoutSeconds);
    // Production: runs passes, sleeping until the next due time or until woken by new work, until stop().
    // Under the manual clock time does not pass while it sleeps; only new work or stop() wakes it.
    void run();
    // Makes run(), runFor() or runUntil() return after the current pass. Safe from any thread.
    void stop();

    // Tests, between cases: invalidates every timer, drops every delayed call, queued work and display
    // handler, and returns to the Default mode.
    void reset();

private:
    friend class Timer;
    struct Entry {
        RunLoopMode mode = RunLoopMode::Default;
        std::shared_ptr<Timer> timer;  // set for timers
        std::function<void()> call;    // delayed calls and queued work
        const void* target = nullptr;
        std::string name;
    };
    struct Key {
        double due;
        std::uint64_t seq;
        bool operator<(const Key& o) const { return due < o.due || (due == o.due && seq < o.seq); }
    };

    // One lock guards the scheduling state of every loop and timer.
    static std::mutex& schedulingLock();

    explicit RunLoop(std::thread::id owner);
    // The functions below that touch entries_ expect schedulingLock() held.
    CallId insertCall(double delay, const void* target, std::string name, std::function<void()> call,
                      RunLoopMode mode);
    bool takeReady(double now, std::uint64_t limit, Entry& out);
    bool hasReady(double now) const;
    double nextDue() const;
    template <typename Match>
    bool removeCalls(Match match);
    void pass();
    void runDisplayPass();
    bool consumeStop();
    void waitForWork(double realDeadline);
    void assertOwner() const;

    const std::thread::id owner_;
    std::map<Key, Entry> entries_;
    std::vector<std::pair<HandlerId, std::shared_ptr<std::function<void()>>>> displayHandlers_;
    std::uint64_t nextSeq_ = 1;
    std::uint64_t nextHandlerId_ = 1;
    RunLoopMode mode_ = RunLoopMode::Default;
    bool stopRequested_ = false;
    std::condition_variable wake_;
};

}  // namespace platform
