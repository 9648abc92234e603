// One JavaScript context on a context group (a virtual machine) of its own.
//
// Rules:
// - Made by create(); values (ScriptValue) keep their context alive. Values and functions never cross
//   contexts: each context has its own machine and global object.
// - One thread at a time uses a context and its values (any thread; the engine takes its own lock).
// - evaluate() and calls from C++ give an empty value on failure and, when asked, the exception's string
//   ("SyntaxError: ...", "Error: ..."). Evaluation errors are never fatal: the context stays usable. What
//   scripts throw reaches C++ as a value (ScriptGuard): a script without a source name runs as global code
//   through the engine's eval (its top-level let and const stay within it), a named one as a script of its
//   own, for the system's own scripts.
// - Contexts live in a ScriptGroup: one of their own, or one shared with other contexts (one heap, one time
//   limit). Values and functions still never cross contexts.
// - Entries (see ScriptGroup): run() makes one outermost entry of a piece of C++ work, so that all it does
//   answers to one deadline; an operation on values made outside any run is a run of its own. An
//   operation that the deadline stops, or that comes after a stop, fails with the message
//   kTimeLimitExceeded and runs no script; the context stays usable.
// - Conversions to C++ (toNumber, toString, text) take no string past the conversion bound, when one is
//   set: such a string is neither flattened nor copied, and converts as no text. An object converts
//   through its own script first (valueOf, toString, Symbol.toPrimitive), and the string it gives is held
//   to the same bound.
// - Native functions: a C++ callable becomes a script function. It runs synchronously on the calling
//   thread; setting ScriptCall::exception makes the call throw an Error with that message. The callable is
//   destroyed when the engine collects the function, at the latest when the context goes, possibly from a
//   garbage collection on the same thread; what it captures must not own the context (that would keep the
//   context alive forever).
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <JavaScriptCore/JavaScript.h>

#include "platform/script/ScriptGroup.h"
#include "platform/script/ScriptValue.h"

namespace platform {

class ScriptContext;
class ScriptGuard;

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
    // The failure of an entry nested too deep (ScriptGroup::kMostDepth).
    static constexpr const char* kTooDeep = "RangeError: Maximum call stack size exceeded.";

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

    // Runs `work` as one outermost entry (or as part of the running one): the group's deadline counts from
    // its start for everything it does with this context's values, and microtasks it queues run at its
    // end, within that deadline. A C++ exception thrown by `work` comes out of run() after the entry has ended.
    void run(const std::function<void()>& work);

    // Longest string, in UTF-16 units, that conversions take over from script; 0 (the default): any.
    void setConversionBound(std::size_t units) { conversionBound_ = units; }
    std::size_t conversionBound() const { return conversionBound_; }

    // The group's time limit.
    void setExecutionTimeLimit(double seconds) { group_->setExecutionTimeLimit(seconds); }
    void clearExecutionTimeLimit() { group_->clearExecutionTimeLimit(); }
    std::optional<double> executionTimeLimit() const { return group_->executionTimeLimit(); }
    ScriptGroup& group() const { return *group_; }
    // For another context on the same machine (one heap, one deadline).
    const std::shared_ptr<ScriptGroup>& sharedGroup() const { return group_; }

    JSGlobalContextRef ref() const { return context_; }

    // A value of this context from a raw engine value (empty for null); for code that talks to the engine
    // directly.
    ScriptValue wrap(JSValueRef value);
    // The exception's message for reports: its string, or kTimeLimitExceeded when the time limit stopped
    // the current entry (call it inside the entry that failed).
    std::string exceptionMessage(JSValueRef exception);

    // The exception that stopped the running entry, for native functions to pass on (null when none).
    JSValueRef stopException() const { return stopException_; }
    // Records a failed entry's exception when it is the time limit's stop.
    void noteFailure(JSValueRef exception);
    void setStopException(JSValueRef exception);

private:
    friend class ScriptValue;
    // Runs `call`, which enters the engine, inside the running entry or as a run of its own; false (and
    // nothing run) when script may not run.
    template <class F>
    bool enter(F&& call) {
        if (group_->depth() > 0) return enterNested(call);
        bool entered = false;
        run([&] { entered = enterNested(call); });
        return entered;
    }
    template <class F>
    bool enterNested(F& call) {
        if (group_->depth() > ScriptGroup::kMostDepth || !group_->mayRunScript()) return false;
        ScriptGroup::Entry nested(*group_);
        call();
        return true;
    }
    // The primitive value an object converts from (its ToPrimitive with the hint "number" or "string");
    // null when that throws or script may not run.
    JSValueRef primitive(JSValueRef object, bool preferString);
    // Whether a value is a string past the conversion bound (read without flattening it).
    bool pastBound(JSValueRef value);
    // Why an operation did not enter script: the time limit, or nesting too deep.
    std::string refusal() const;
    // A property name as an engine string; the names used most are kept.
    JSValueRef key(const std::string& name);
    // Empties a stop that the engine keeps for the next call after a stopped entry.
    void clearPendingStop();
    static JSValueRef runWork(JSContextRef ctx, JSObjectRef function, JSObjectRef thisObject, size_t argumentCount,
                              const JSValueRef arguments[], JSValueRef* exception);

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
    JSObjectRef runner_;           // the native through which run() enters the engine once
    std::unique_ptr<ScriptGuard> guard_;
    const std::function<void()>* work_ = nullptr;  // what the running run() does
    std::size_t conversionBound_ = 0;
    std::unordered_map<std::string, JSValueRef> keys_;  // protected
};

}  // namespace platform
