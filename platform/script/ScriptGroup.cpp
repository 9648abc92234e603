#include "platform/script/ScriptGroup.h"

#include <cmath>

#include <malloc.h>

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
    if (group_.depth_++ == 0) group_.stopped_ = false;
}

ScriptGroup::Entry::~Entry() { --group_.depth_; }

void ScriptGroup::didCollect(JSContextGroupRef, void* self) {
    static_cast<ScriptGroup*>(self)->collections_.fetch_add(1, std::memory_order_relaxed);
}

bool ScriptGroup::shouldTerminate(JSContextRef, void* self) {
    static_cast<ScriptGroup*>(self)->stopped_ = true;
    return true;
}

void ScriptGroup::setExecutionTimeLimit(double seconds) {
    if (!(seconds > 0) || !std::isfinite(seconds)) {
        clearExecutionTimeLimit();
        return;
    }
    JSContextGroupSetExecutionTimeLimit(group_, seconds, &ScriptGroup::shouldTerminate, this);
    timeLimit_ = seconds;
}

void ScriptGroup::clearExecutionTimeLimit() {
    JSContextGroupClearExecutionTimeLimit(group_);
    timeLimit_.reset();
}

}  // namespace platform
