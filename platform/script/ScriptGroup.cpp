#include "platform/script/ScriptGroup.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <chrono>

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <jsc/jsc.h>

#include "platform/foundation/Log.h"

// Exported by the engine library but absent from its installed headers (the build checks that it links).
extern "C" {
typedef bool (*JSShouldTerminateCallback)(JSContextRef context, void* userData);
JS_EXPORT void JSContextGroupSetExecutionTimeLimit(JSContextGroupRef group, double limit,
                                                   JSShouldTerminateCallback callback, void* userData);
JS_EXPORT void JSContextGroupClearExecutionTimeLimit(JSContextGroupRef group);
typedef void (*JSHeapFinalizer)(JSContextGroupRef group, void* userData);
JS_EXPORT void JSContextGroupAddHeapFinalizer(JSContextGroupRef group, JSHeapFinalizer finalizer, void* userData);
JS_EXPORT void JSContextGroupRemoveHeapFinalizer(JSContextGroupRef group, JSHeapFinalizer finalizer, void* userData);
}
// The engine's allocator keeps freed pages and hands them back to the system on a timer, seconds later;
// this hands them back now (exported by the engine library too, the build checks that it links).
namespace WTF {
void releaseFastMallocFreeMemory();
}
// The machine behind a context group, and its scope that delays running queued microtasks (exported by the
// engine library; the build checks that it links and holds the jobs back). The scope holds one reference to
// the machine; the room it is given here leaves space should it grow.
namespace JSC {
class VM {
public:
    class DrainMicrotaskDelayScope {
    public:
        explicit DrainMicrotaskDelayScope(VM& vm);
        ~DrainMicrotaskDelayScope();

    private:
        void* room_[8];
    };
};
}  // namespace JSC

namespace platform {

namespace {

// By default the engine interrupts optimised code with a signal, and an endless loop in a function that has
// been stopped before is then at times never interrupted again: the limit would not stop it. Code that
// polls for the stop at every loop always sees it. Engine options count only when set before its first
// use, and every use of the engine starts with a group.
// Scripts have no use for WebAssembly, whose memories the engine reserves and fills outside any bound of
// ours: it is switched off.
JSContextGroupRef createGroup() {
    static const bool options = [] {
        if (!jsc_options_set_boolean("usePollingTraps", TRUE))
            log("Script engine: no polling traps; the time limit may miss endless loops in optimised code.");
        if (!jsc_options_set_boolean("useWasm", FALSE)) log("Script engine: WebAssembly could not be switched off.");
        return true;
    }();
    (void)options;
    return JSContextGroupCreate();
}

}  // namespace

std::shared_ptr<ScriptGroup> ScriptGroup::create() { return std::shared_ptr<ScriptGroup>(new ScriptGroup()); }

void ScriptGroup::startEngine() { JSContextGroupRelease(createGroup()); }

ScriptGroup::ScriptGroup() : group_(createGroup()) {
    JSContextGroupAddHeapFinalizer(group_, &ScriptGroup::didCollect, this);
}

ScriptGroup::~ScriptGroup() {
    JSContextGroupRemoveHeapFinalizer(group_, &ScriptGroup::didCollect, this);
    JSContextGroupRelease(group_);
    // The machine and its heap go with the last reference.
    releaseFreedMemory();
}

void ScriptGroup::releaseFreedMemory() {
    WTF::releaseFastMallocFreeMemory();
    // The C library too keeps the pages it got back unless asked to return them.
    malloc_trim(0);
}

ScriptGroup::Entry::Entry(ScriptGroup& group) : group_(group) {
    if (group_.depth_++ > 0) return;
    group_.stopped_ = false;
    group_.limitEngine(group_.timeLimit_);
    if (group_.timeLimit_) {
        group_.deadline_ = threadTime().total() + *group_.timeLimit_;
        group_.notBefore_ = std::chrono::steady_clock::now() +
                            std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                std::chrono::duration<double>(*group_.timeLimit_));
    }
}

ScriptGroup::Entry::~Entry() { --group_.depth_; }

void ScriptGroup::limitEngine(std::optional<double> seconds) {
    if (seconds == engineLimit_) return;
    engineLimit_ = seconds;
    if (seconds)
        JSContextGroupSetExecutionTimeLimit(group_, *seconds, &ScriptGroup::shouldTerminate, this);
    else
        JSContextGroupClearExecutionTimeLimit(group_);
}

double ScriptGroup::threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

namespace {

double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The time the calling thread has waited for a processor, from the system's scheduler statistics. Reading it
// costs a system call, so it is read again only when the thread has been off the processor since the last
// read: the time off the processor (steady time less processor time) has grown by more than kStale.
class RunQueueDelay {
public:
    RunQueueDelay() : file_(::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC)) {}
    ~RunQueueDelay() {
        if (file_ >= 0) ::close(file_);
    }
    RunQueueDelay(const RunQueueDelay&) = delete;
    RunQueueDelay& operator=(const RunQueueDelay&) = delete;

    double at(double offProcessor) {
        if (file_ < 0 || offProcessor - readAt_ < kStale) return delay_;
        char text[128];
        const ssize_t n = ::pread(file_, text, sizeof text - 1, 0);
        if (n <= 0) return delay_;
        text[n] = 0;
        unsigned long long running = 0, waiting = 0;
        if (std::sscanf(text, "%llu %llu", &running, &waiting) == 2) delay_ = static_cast<double>(waiting) * 1e-9;
        readAt_ = offProcessor;
        return delay_;
    }

private:
    static constexpr double kStale = 0.0005;
    int file_;
    double readAt_ = -1;
    double delay_ = 0;
};

}  // namespace

ScriptGroup::ThreadTime ScriptGroup::threadTime() {
    thread_local RunQueueDelay delay;
    ThreadTime time;
    time.processor = threadSeconds();
    const double off = steadySeconds() - time.processor;
    time.waiting = off - delay.at(off);
    return time;
}

bool ScriptGroup::mayRunScript() {
    if (stopped_) return false;
    // The clocks, read now and then, keep natives from calling back between the engine's checks.
    if (depth_ == 0 || !timeLimit_ || ++checks_ % 16 != 0) return true;
    if (!pastDeadline()) return true;
    stopped_ = true;
    return false;
}

bool ScriptGroup::pastDeadline() const {
    return std::chrono::steady_clock::now() >= notBefore_ && threadTime().total() >= deadline_;
}

ScriptGroup::HeldWork::HeldWork(ScriptGroup& group)
    : group_(group),
      delay_(new JSC::VM::DrainMicrotaskDelayScope(
          *reinterpret_cast<JSC::VM*>(const_cast<OpaqueJSContextGroup*>(group.ref())))) {}

ScriptGroup::HeldWork::~HeldWork() { delete static_cast<JSC::VM::DrainMicrotaskDelayScope*>(delay_); }

void ScriptGroup::didCollect(JSContextGroupRef, void* self) {
    static_cast<ScriptGroup*>(self)->collections_.fetch_add(1, std::memory_order_relaxed);
}

bool ScriptGroup::shouldTerminate(JSContextRef, void* self) {
    auto* group = static_cast<ScriptGroup*>(self);
    if (group->depth_ == 0 || !group->timeLimit_) return false;
    if (group->stopped_ || group->pastDeadline()) {
        group->stopped_ = true;
        // The engine arms nothing more in this entry, yet script can still run in it: the microtasks queued
        // before the stop, run at its end. They are stopped at the next check, and the queue goes with them.
        group->engineLimit_ = kLeastCheck;
        JSContextGroupSetExecutionTimeLimit(group->group_, kLeastCheck, &ScriptGroup::shouldTerminate, group);
        return true;
    }
    // Early (the engine counts from its own entry, which the entry's start precedes a little): the engine
    // asks again only when told so, here with the time left.
    const double left = std::max(group->deadline_ - threadTime().total(), kLeastCheck);
    group->engineLimit_ = left;
    JSContextGroupSetExecutionTimeLimit(group->group_, left, &ScriptGroup::shouldTerminate, group);
    return false;
}

void ScriptGroup::setExecutionTimeLimit(double seconds) {
    if (!(seconds > 0) || !std::isfinite(seconds)) {
        clearExecutionTimeLimit();
        return;
    }
    timeLimit_ = seconds;
}

void ScriptGroup::clearExecutionTimeLimit() { timeLimit_.reset(); }

}  // namespace platform
