// A script virtual machine shared by several contexts: one heap, one garbage collector and one execution
// time limit. Contexts of one group run one at a time on one thread.
//
// Rules:
// - Entries: C++ enters script through ScriptContext::run, or through an evaluation, call, property access
//   or conversion of a context's values made outside any run (each then a run of its own). Everything the
//   outermost entry does belongs to it: the engine calls, the natives that scripts call, and the entries
//   those make in turn. The engine is entered once per outermost entry.
// - Time limit: when set, each outermost entry has one deadline, the limit in the thread's time from its
//   start (threadTime: its processor time and the time it waits off the processor, on the collector's
//   threads above all; not the time a busy machine keeps it waiting for a processor), and every part of it
//   answers to it. The engine is entered once for the whole entry, with the entry's own limit; it measures
//   processor time alone and is re-armed with what is left when it asks, so script stops at the deadline,
//   or at the end of a collection that waits past it (a collection is never cut short). Every
//   operation that could run script asks mayRunScript() first and, once the deadline has passed or the
//   engine has stopped the entry, gives its empty answer at once: natives never call back into script
//   after a stop. A stop cannot be caught by the script; it unwinds every script frame up to the outermost
//   entry, also through native functions that evaluate scripts of their own.
// - stopped() tells, inside the outermost entry and until the next one starts, whether its deadline
//   stopped it.
// - Microtasks (promise reactions, continuations of async functions) never outlive the outermost entry
//   that queued them: they run at its end, as part of it (HeldWork), and a stop drops those left.
// - A stop leaves the machine usable: the next entry starts clean.
// - Nesting: an entry made more than kMostDepth deep inside the outermost one (script that calls a native
//   that calls script, and so on) fails at once, as a stack overflow would: the thread's stack stays far
//   from its end, where every step back up costs the engine milliseconds.
// - The machine and its heap go when the group and its last context have gone; the group's end then hands
//   the freed memory back to the system at once (releaseFreedMemory).
// - WebAssembly is switched off for every group.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include <JavaScriptCore/JavaScript.h>

namespace platform {

class ScriptGroup {
public:
    static std::shared_ptr<ScriptGroup> create();
    // The engine's start-up for the whole process, done now rather than by the first group (a process that
    // waits for its first script).
    static void startEngine();
    ~ScriptGroup();
    ScriptGroup(const ScriptGroup&) = delete;
    ScriptGroup& operator=(const ScriptGroup&) = delete;

    // Limit in seconds per outermost entry; a limit that is not positive and finite clears it.
    void setExecutionTimeLimit(double seconds);
    void clearExecutionTimeLimit();
    std::optional<double> executionTimeLimit() const { return timeLimit_; }

    bool stopped() const { return stopped_; }
    int depth() const { return depth_; }
    // Entries nested deeper than this fail (a chain of expressions that read each other takes two a link).
    static constexpr int kMostDepth = 512;

    // Whether script may run now: false once the running entry was stopped, or once its deadline has passed
    // (looked at every few calls; the engine stops the script itself at that deadline).
    bool mayRunScript();

    // Processor time of the calling thread, in seconds.
    static double threadSeconds();
    // The calling thread's time in seconds, from arbitrary origins: its processor time, and the time it spent
    // off the processor waiting for other threads (the collector's above all: a collection that the main
    // thread waits for takes it little processor time) or the system. Time spent waiting for a processor
    // on a busy machine is in neither. Where the system does not tell that time apart, all of the time off
    // the processor counts as waiting. The time limit measures total().
    struct ThreadTime {
        double processor = 0;
        double waiting = 0;
        double total() const { return processor + waiting; }
    };
    static ThreadTime threadTime();

    JSContextGroupRef ref() const { return group_; }

    // Hands the memory that the engine's allocator and the C library keep after frees back to the system now
    // (the engine would do it on a timer, up to seconds later). Costs about 0.05 s after freeing 700 MB.
    static void releaseFreedMemory();

    // Garbage collections finished so far: the heap's size changes much only across them.
    std::uint64_t collections() const { return collections_.load(std::memory_order_relaxed); }

    // Brackets one entry; the outermost one starts the deadline and forgets an earlier stop. Made by
    // ScriptContext::run.
    class Entry {
    public:
        explicit Entry(ScriptGroup& group);
        ~Entry();
        Entry(const Entry&) = delete;
        Entry& operator=(const Entry&) = delete;

    private:
        ScriptGroup& group_;
    };

    // Holds back the microtasks queued while it lives (the engine would run them whenever a call into it
    // returns to the outermost level) and runs them when it goes. Made inside the engine's entry (in a
    // native the entry calls), so that the jobs run as part of that entry and its deadline: each job entered
    // on its own would restart the engine's measure, and a chain of short jobs would never be stopped.
    class HeldWork {
    public:
        explicit HeldWork(ScriptGroup& group);
        ~HeldWork();
        HeldWork(const HeldWork&) = delete;
        HeldWork& operator=(const HeldWork&) = delete;

    private:
        ScriptGroup& group_;
        void* delay_;  // the engine's scope that delays the draining
    };

private:
    ScriptGroup();
    // The engine asks, once its limit of the thread's processor time has passed, whether to stop the script
    // (with an exception that a script could also throw); the answer records that it did. Each time the
    // engine is entered or its limit changes while a script runs, it arms a timer of that limit, and two
    // timers firing close together on a busy machine abort the process: the limit is the entry's own, so
    // that timers stay that far apart. It is set between entries, and inside one only by the answer to the
    // engine's question, which re-arms the timer that has just fired (with the time left, or briefly after a
    // stop so that the jobs still queued are stopped too).
    static bool shouldTerminate(JSContextRef context, void* self);
    static constexpr double kLeastCheck = 0.001;
    void limitEngine(std::optional<double> seconds);
    bool pastDeadline() const;
    // The engine may finish a collection on a thread of its own.
    static void didCollect(JSContextGroupRef group, void* self);

    JSContextGroupRef group_;
    std::optional<double> timeLimit_;
    int depth_ = 0;
    bool stopped_ = false;
    std::optional<double> engineLimit_;
    // The deadline of the running outermost entry in threadTime().total(), and the steady clock's time
    // before which it cannot have passed (the thread's time never runs ahead of it).
    double deadline_ = 0;
    std::chrono::steady_clock::time_point notBefore_;
    unsigned checks_ = 0;
    std::atomic<std::uint64_t> collections_{0};
};

}  // namespace platform
