// One JavaScript context on a context group (a virtual machine) of its own.
//
// Rules:
// - Made by create(); values (ScriptValue) keep their context alive. Values and functions never cross
//   contexts: each context has its own machine and global object.
// - One thread at a time uses a context and its values (any thread; the engine takes its own lock).
// - evaluate() and calls from C++ give an empty value on failure and, when asked, the exception's string
//   ("SyntaxError: ...", "Error: ..."). Evaluation errors are never fatal: the context stays usable.
// - Contexts live in a ScriptGroup: one of their own, or one shared with other contexts (one heap, one time
//   limit). Values and functions still never cross contexts.
// - Time limit (the group's, see ScriptGroup): an entry stopped by it fails with the message
//   kTimeLimitExceeded; the context stays usable.
// - Native functions: a C++ callable becomes a script function. It runs synchronously on the calling
//   thread; setting ScriptCall::exception makes the call throw an Error with that message. The callable is
//   destroyed when the engine collects the function, at the latest when the context goes, possibly from a
//   garbage collection on the same thread; what it captures must not own the context (that would keep the
//   context alive forever).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <JavaScriptCore/JavaScript.h>

#include "platform/script/ScriptGroup.h"
#include "platform/script/ScriptValue.h"

namespace platform {

class ScriptContext;

struct ScriptCall {
    ScriptContext* context = nullptr;  // the running context
    ScriptValue thisObject;
    // What the caller passed: a script call passes script values; invokeNative may pass empty values
    // ("missing": no script value at all, distinct from `undefined`).
    std::vector<ScriptValue> arguments;
    // Argument i as passed; `undefined` past the end of a script call's arguments.
    ScriptValue argument(size_t i) const;
    // Set to throw an Error with this message; the returned value is then ignored.
    std::optional<std::string> exception;
};

// Returns the call's result; an empty value gives `undefined`.
using NativeFunction = std::function<ScriptValue(ScriptCall& call)>;

class ScriptContext : public std::enable_shared_from_this<ScriptContext> {
public:
    static constexpr const char* kTimeLimitExceeded = "Execution time limit exceeded.";

    // A context in the given group, or in a group of its own.
    static std::shared_ptr<ScriptContext> create(std::shared_ptr<ScriptGroup> group = nullptr);
    ~ScriptContext();
    ScriptContext(const ScriptContext&) = delete;
    ScriptContext& operator=(const ScriptContext&) = delete;

    // `sourceName` names the script in exceptions and stack traces (may be empty).
    ScriptValue evaluate(std::string_view script, std::string_view sourceName = {}, std::string* exception = nullptr);

    ScriptValue globalObject();
    ScriptValue makeUndefined();
    ScriptValue makeNull();
    ScriptValue makeBoolean(bool value);
    ScriptValue makeNumber(double value);
    ScriptValue makeString(std::string_view utf8);
    ScriptValue makeObject();
    ScriptValue makeArray(const std::vector<ScriptValue>& elements);
    ScriptValue makeFunction(const std::string& name, NativeFunction function);
    // A native function that carries state of its own (a continuation); scripts see a plain function, C++
    // tells the two kinds apart with isContinuation.
    ScriptValue makeContinuation(const std::string& name, NativeFunction function);
    bool isContinuation(const ScriptValue& value) const;
    bool isNativeFunction(const ScriptValue& value) const;  // either kind
    // Calls a native function's C++ callable directly with the arguments as given (empty ones included);
    // an empty value for anything else.
    ScriptValue invokeNative(const ScriptValue& function, std::vector<ScriptValue> arguments);
    // An Error object with the message (not thrown).
    ScriptValue makeError(const std::string& message);

    // An opaque object: scripts can hold and pass it but see nothing in it. The data is released when the
    // engine collects the object. opaque<T>() gives the data only for an opaque object made with the same T.
    template <class T>
    ScriptValue makeOpaque(std::shared_ptr<T> data) {
        return makeOpaqueWithTag(&opaqueTag<T>, std::static_pointer_cast<void>(std::move(data)));
    }
    template <class T>
    std::shared_ptr<T> opaque(const ScriptValue& value) const {
        return std::static_pointer_cast<T>(opaqueWithTag(&opaqueTag<T>, value));
    }

    // The group's time limit.
    void setExecutionTimeLimit(double seconds) { group_->setExecutionTimeLimit(seconds); }
    void clearExecutionTimeLimit() { group_->clearExecutionTimeLimit(); }
    std::optional<double> executionTimeLimit() const { return group_->executionTimeLimit(); }
    ScriptGroup& group() const { return *group_; }

    JSGlobalContextRef ref() const { return context_; }

    // A value of this context from a raw engine value (empty for null); for code that talks to the engine
    // directly.
    ScriptValue wrap(JSValueRef value);
    // The exception's message for reports: its string, or kTimeLimitExceeded when the time limit stopped
    // the current entry (call it inside the entry that failed).
    std::string exceptionMessage(JSValueRef exception);

    // Brackets one entry from C++ (see ScriptGroup::Entry).
    class Entry {
    public:
        explicit Entry(ScriptContext& context) : entry_(*context.group_) {}

    private:
        ScriptGroup::Entry entry_;
    };

    // The exception that stopped the running entry, for native functions to pass on (null when none).
    JSValueRef stopException() const { return stopException_; }
    // Records a failed entry's exception when it is the time limit's stop.
    void noteFailure(JSValueRef exception);
    void setStopException(JSValueRef exception);

private:
    template <class T>
    static inline const char opaqueTag = 0;

    explicit ScriptContext(std::shared_ptr<ScriptGroup> group);
    ScriptValue makeNative(const std::string& name, NativeFunction function, JSClassRef cls);
    ScriptValue makeOpaqueWithTag(const void* tag, std::shared_ptr<void> data);
    std::shared_ptr<void> opaqueWithTag(const void* tag, const ScriptValue& value) const;

    std::shared_ptr<ScriptGroup> group_;
    JSGlobalContextRef context_;
    JSValueRef functionPrototype_;  // native functions inherit call, apply and bind
    JSValueRef stopException_ = nullptr;
};

}  // namespace platform
