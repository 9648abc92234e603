// A script virtual machine shared by several contexts: one heap, one garbage collector and one execution
// time limit. Contexts of one group run one at a time on one thread.
//
// Rules:
// - Time limit: when set, each entry into the engine from C++ (an evaluate or a call through any context of
//   the group) that runs longer than the limit is stopped. Native functions that the script calls, and the
//   entries they make themselves, count towards the time of the outermost entry. A stop cannot be caught by
//   the script; it unwinds every script frame up to the outermost entry, also through native functions
//   that evaluate scripts of their own.
// - stopped() tells, inside the outermost entry and until the next one starts, whether the limit stopped it.
// - The machine and its heap go when the group and its last context have gone; the group's end then hands
//   the freed memory back to the system at once (releaseFreedMemory).
// - WebAssembly is switched off for every group.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include <JavaScriptCore/JavaScript.h>

namespace platform {

class ScriptGroup {
public:
    static std::shared_ptr<ScriptGroup> create();
    ~ScriptGroup();
    ScriptGroup(const ScriptGroup&) = delete;
    ScriptGroup& operator=(const ScriptGroup&) = delete;

    // Limit in seconds per outermost entry; a limit that is not positive and finite clears it.
    void setExecutionTimeLimit(double seconds);
    void clearExecutionTimeLimit();
    std::optional<double> executionTimeLimit() const { return timeLimit_; }

    bool stopped() const { return stopped_; }
    int depth() const { return depth_; }

    JSContextGroupRef ref() const { return group_; }

    // Hands the memory that the engine's allocator and the C library keep after frees back to the system now
    // (the engine would do it on a timer, up to seconds later). Costs about 0.05 s after freeing 700 MB.
    static void releaseFreedMemory();

    // Garbage collections finished so far: the heap's size changes much only across them.
    std::uint64_t collections() const { return collections_.load(std::memory_order_relaxed); }

    // Brackets one entry from C++; the outermost one forgets an earlier stop.
    class Entry {
    public:
        explicit Entry(ScriptGroup& group);
        ~Entry();
        Entry(const Entry&) = delete;
        Entry& operator=(const Entry&) = delete;

    private:
        ScriptGroup& group_;
    };

private:
    ScriptGroup();
    // The engine stops a script at the limit with an exception that a script could also throw; the
    // engine's question whether to stop records that it did.
    static bool shouldTerminate(JSContextRef context, void* self);
    // The engine may finish a collection on a thread of its own.
    static void didCollect(JSContextGroupRef group, void* self);

    JSContextGroupRef group_;
    std::optional<double> timeLimit_;
    int depth_ = 0;
    bool stopped_ = false;
    std::atomic<std::uint64_t> collections_{0};
};

}  // namespace platform
