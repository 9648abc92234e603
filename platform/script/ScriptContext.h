// One JavaScript context on a context group (a virtual machine) of its own.
//
// Rules:
// - Made by create(); values (ScriptValue) keep their context alive. Values and functions never cross
//   contexts: each context has its own machine and global object.
// - One thread at a time uses a context and its values (any thread; the engine takes its own lock).
// - evaluate() and calls from C++ give an empty value on failure and, when asked, the exception's string
//   ("SyntaxError: ...", "Error: ..."). Evaluation errors are never fatal: the context stays usable.
// - Time limit: when set, each entry into the engine from C++ (an evaluate or a call) that runs longer than
//   the limit is stopped and fails with the message kTimeLimitExceeded; the context stays usable. Native
//   functions called by the script count towards the time of the entry that called them.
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

#include "platform/script/ScriptValue.h"

namespace platform {

struct ScriptCall {
    ScriptValue thisObject;
    std::vector<ScriptValue> arguments;
    // Set to throw an Error with this message; the returned value is then ignored.
    std::optional<std::string> exception;
};

// Returns the call's result; an empty value gives `undefined`.
using NativeFunction = std::function<ScriptValue(ScriptCall& call)>;

class ScriptContext : public std::enable_shared_from_this<ScriptContext> {
public:
    static constexpr const char* kTimeLimitExceeded = "Execution time limit exceeded.";

    static std::shared_ptr<ScriptContext> create();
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

    // Limit in seconds per entry (see above); a limit that is not positive and finite clears it.
    void setExecutionTimeLimit(double seconds);
    void clearExecutionTimeLimit();
    std::optional<double> executionTimeLimit() const { return timeLimit_; }

    JSGlobalContextRef ref() const { return context_; }

    // A value of this context from a raw engine value (empty for null); for code that talks to the engine
    // directly.
    ScriptValue wrap(JSValueRef value);
    // The exception's message for reports: its string, or kTimeLimitExceeded when the time limit stopped
    // the current entry (call it inside the entry that failed).
    std::string exceptionMessage(JSValueRef exception);

    // Brackets one entry from C++; the outermost one forgets an earlier stop.
    class Entry {
    public:
        explicit Entry(ScriptContext& context);
        ~Entry();
        Entry(const Entry&) = delete;
        Entry& operator=(const Entry&) = delete;

    private:
        ScriptContext& context_;
    };

private:
    ScriptContext();
    // The engine stops a script at the limit with an exception that a script could also throw; the
    // engine's question whether to stop records that it did.
    static bool shouldTerminate(JSContextRef context, void* self);

    JSContextGroupRef group_;
    JSGlobalContextRef context_;
    JSValueRef functionPrototype_;  // native functions inherit call, apply and bind
    std::optional<double> timeLimit_;
    int depth_ = 0;
    bool stopped_ = false;
};

}  // namespace platform
