#include "platform/script/ScriptGroup.h"

#include <cmath>

// Exported by the engine library but absent from its installed headers (the build checks that it links).
extern "C" {
typedef bool (*JSShouldTerminateCallback)(JSContextRef context, void* userData);
JS_EXPORT void JSContextGroupSetExecutionTimeLimit(JSContextGroupRef group, double limit,
                                                   JSShouldTerminateCallback callback, void* userData);
JS_EXPORT void JSContextGroupClearExecutionTimeLimit(JSContextGroupRef group);
}

namespace platform {

std::shared_ptr<ScriptGroup> ScriptGroup::create() { return std::shared_ptr<ScriptGroup>(new ScriptGroup()); }

ScriptGroup::ScriptGroup() : group_(JSContextGroupCreate()) {}

ScriptGroup::~ScriptGroup() { JSContextGroupRelease(group_); }

ScriptGroup::Entry::Entry(ScriptGroup& group) : group_(group) {
    if (group_.depth_++ == 0) group_.stopped_ = false;
}

ScriptGroup::Entry::~Entry() { --group_.depth_; }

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
