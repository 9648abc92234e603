#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/foundation/ProcessMemory.h"
#include "platform/script/ScriptContext.h"

namespace {

using Value = platform::ScriptValue;
using platform::ScriptCall;

// Ends the test program with a message when the guarded code has not returned within a minute: code the
// time limit fails to stop would otherwise hang the run for good.
class HangGuard {
public:
    explicit HangGuard(const char* what)
        : thread_([finished = done_.get_future(), what] {
              if (finished.wait_for(std::chrono::seconds(60)) == std::future_status::ready) return;
              std::fprintf(stderr, "Did not return within a minute: %s\n", what);
              std::_Exit(1);
          }) {}
    ~HangGuard() {
        done_.set_value();
        thread_.join();
    }

private:
    std::promise<void> done_;
    std::thread thread_;
};

class ScriptContext : public ::testing::Test {
protected:
    std::shared_ptr<platform::ScriptContext> context_ = platform::ScriptContext::create();

    std::string evaluateToString(const std::string& script) {
        std::string exception;
        Value value = context_->evaluate(script, "test.js", &exception);
        EXPECT_FALSE(value.isEmpty()) << script << ": " << exception;
        return value.toString();
    }
};

TEST_F(ScriptContext, EvaluatesScripts) {
    struct Case { const char* script; const char* result; };
    const Case cases[] = {
        {"1 + 2", "3"},
        {"'kit' + 'ten'", "kitten"},
        {"var a = [1, 2]; a.map(x => x * 10).join()", "10,20"},
        {"a.length", "2"},  // globals persist between evaluations
        {"typeof Proxy !== 'undefined'", "true"},
        {"typeof WebAssembly", "undefined"},  // its memories would lie outside every bound
        {"new Proxy({}, {get: (target, key) => key + '!'}).paw", "paw!"},
        {"'\xC3\xA9\xF0\x9F\x98\x80'.length", "3"},  // UTF-8 text becomes UTF-16 units
    };
    for (const Case& c : cases) EXPECT_EQ(evaluateToString(c.script), c.result) << c.script;
}

TEST_F(ScriptContext, ReportsExceptionsAndStaysUsable) {
    struct Case { const char* script; const char* message; };
    const Case cases[] = {
        {"throw new TypeError('bad value')", "TypeError: bad value"},
        {"throw 'plain text'", "plain text"},
        {"missingName + 1", "ReferenceError: Can't find variable: missingName"},
        {"(function f() { f(); })()", "RangeError: Maximum call stack size exceeded."},
    };
    for (const Case& c : cases) {
        std::string exception;
        EXPECT_TRUE(context_->evaluate(c.script, "", &exception).isEmpty()) << c.script;
        EXPECT_EQ(exception, c.message);
        EXPECT_EQ(evaluateToString("6 * 7"), "42");
    }
    std::string exception;
    EXPECT_TRUE(context_->evaluate("1 +", "", &exception).isEmpty());
    EXPECT_EQ(exception.rfind("SyntaxError", 0), 0u) << exception;
    EXPECT_TRUE(context_->evaluate("1 +").isEmpty());  // no out-parameter
}

TEST_F(ScriptContext, SourceNameIdentifiesTheScript) {
    context_->evaluate("function fail() { throw new Error('x'); }", "controls.js");
    EXPECT_EQ(evaluateToString("try { fail(); } catch (e) { e.sourceURL }"), "controls.js");
}

TEST_F(ScriptContext, TimeLimitStopsEndlessScriptsAndTheContextStaysUsable) {
    context_->setExecutionTimeLimit(0.05);
    std::string exception;
    EXPECT_TRUE(context_->evaluate("while (true) {}", "", &exception).isEmpty());
    EXPECT_EQ(exception, platform::ScriptContext::kTimeLimitExceeded);
    // A script cannot catch the stop.
    EXPECT_TRUE(context_->evaluate("try { while (true) {} } catch (e) { 'caught' }", "", &exception).isEmpty());
    EXPECT_EQ(exception, platform::ScriptContext::kTimeLimitExceeded);

    EXPECT_EQ(evaluateToString("6 * 7"), "42");
    // A later exception is reported as itself, not as a stop.
    EXPECT_TRUE(context_->evaluate("throw 'own'", "", &exception).isEmpty());
    EXPECT_EQ(exception, "own");

    // Calls from C++ are entries of their own.
    Value spin = context_->evaluate("(function () { for (;;) {} })");
    EXPECT_TRUE(spin.call({}, &exception).isEmpty());
    EXPECT_EQ(exception, platform::ScriptContext::kTimeLimitExceeded);
    EXPECT_EQ(evaluateToString("'still here'"), "still here");
}

TEST_F(ScriptContext, TimeLimitStopsTheSameEndlessFunctionOnEveryCall) {
    // Between the calls the engine optimises the loop, and the stop must still reach it.
    HangGuard guard("a repeated call of an endless function");
    context_->setExecutionTimeLimit(0.02);
    Value spin = context_->evaluate("(function () { for (;;) {} })");
    for (int i = 0; i < 10; ++i) {
        std::string exception;
        EXPECT_TRUE(spin.call({}, &exception).isEmpty()) << i;
        EXPECT_EQ(exception, platform::ScriptContext::kTimeLimitExceeded) << i;
    }
}

// Promise reactions and async continuations that an entry queues run neither after it nor in a later entry:
// an endless chain of short jobs would otherwise hold the thread for good, no job being long enough to stop.
// Also when the engine stopped the entry before its jobs ran: they run at its end, and are stopped there.
TEST_F(ScriptContext, MicrotasksDoNotOutliveTheEntryThatQueuedThem) {
    HangGuard guard("an endless chain of microtasks");
    context_->setExecutionTimeLimit(0.05);
    const std::string chain = "var n = 0; Promise.resolve().then(function f() { n++; Promise.resolve().then(f); }); ";
    const std::string awaits = "var n = 0; (async function () { for (;;) { n++; await 0; } })(); ";
    struct Case { std::string script; const char* result; };
    const Case cases[] = {
        {chain + "1", "1"},
        {awaits + "1", "1"},
        {"var n = 0; Promise.resolve().then(function () { for (;;) { n++; } }); 1", "1"},
        {"var n = 0; for (var i = 0; i < 1000; i++) Promise.resolve().then(function () { n++; }); 1", "1"},
        {chain + "for (;;) {}", ""},
        {awaits + "for (;;) {}", ""},
    };
    for (const Case& c : cases) {
        std::string exception;
        const Value value = context_->evaluate(c.script, "", &exception);
        if (*c.result)
            EXPECT_EQ(value.toString(), c.result) << c.script;
        else
            EXPECT_EQ(exception, platform::ScriptContext::kTimeLimitExceeded) << c.script;
        const std::string after = evaluateToString("n");
        EXPECT_EQ(evaluateToString("n"), after) << c.script;
        EXPECT_EQ(evaluateToString("6 * 7"), "42") << c.script;
    }
}

// A stop inside an evaluation that a native makes leaves the context as usable as any other stop: the next
// entry runs at once.
TEST_F(ScriptContext, AStopInsideANestedEvaluationLeavesTheContextUsable) {
    context_->setExecutionTimeLimit(0.05);
    context_->globalObject().setProperty("nested", context_->makeFunction("nested", [](ScriptCall& call) {
        return call.context->evaluate(call.argument(0).toString());
    }));
    const char* scripts[] = {"for (;;) nested('1 + 1'); 5", "nested('for (;;) {}'); 5",
                             "for (;;) { try { nested('1 + 1'); } catch (e) {} } 5"};
    for (const char* script : scripts) {
        std::string exception;
        EXPECT_TRUE(context_->evaluate(script, "", &exception).isEmpty()) << script;
        EXPECT_EQ(exception, platform::ScriptContext::kTimeLimitExceeded) << script;
        EXPECT_EQ(evaluateToString("6 * 7"), "42") << script;
    }
}

// A native that converts several arguments reads none of them through script once the first one was stopped.
TEST_F(ScriptContext, NativesRunNoScriptAfterAStop) {
    HangGuard guard("a native converting an endless argument twice");
    context_->setExecutionTimeLimit(0.05);
    context_->globalObject().setProperty("sum", context_->makeFunction("sum", [](ScriptCall& call) {
        double total = 0;
        for (const Value& argument : call.arguments) total += argument.toNumber() + argument.property("x").toNumber();
        return call.context->makeNumber(total);
    }));
    std::string exception;
    EXPECT_TRUE(context_->evaluate("var reads = 0; var o = {valueOf: function () { reads++; for (;;) {} }, "
                                   "get x() { reads++; return 1; }}; sum(o, o, o)", "", &exception).isEmpty());
    EXPECT_EQ(exception, platform::ScriptContext::kTimeLimitExceeded);
    EXPECT_EQ(evaluateToString("reads"), "1");
}

// Stopped runs arm none of the engine's timers beyond the one each run has: two of them firing together, on
// a busy machine, abort the process. The test makes the machine busy itself, with runs that a native's look
// at the clock stops, that leave microtasks behind, and whose limits change.
TEST_F(ScriptContext, StoppedRunsOnABusyMachineLeaveTheProcessRunning) {
    HangGuard guard("stopped runs on a busy machine");
    std::atomic<bool> busy{true};
    std::vector<std::thread> load;
    for (unsigned i = 0; i < 2 * std::max(4u, std::thread::hardware_concurrency()); ++i)
        load.emplace_back([&busy] {
            while (busy.load(std::memory_order_relaxed)) {}
        });
    context_->globalObject().setProperty("tick", context_->makeFunction("tick", [](ScriptCall& call) {
        return call.context->makeNumber(1);
    }));
    int stopped = 0;
    for (int i = 0; i < 300; ++i) {
        context_->setExecutionTimeLimit(i % 2 ? 0.002 : 0.003);
        std::string exception;
        context_->evaluate("Promise.resolve().then(function f() { Promise.resolve().then(f); }); for (;;) tick()", "",
                           &exception);
        stopped += exception == platform::ScriptContext::kTimeLimitExceeded;
    }
    busy = false;
    for (std::thread& thread : load) thread.join();
    EXPECT_EQ(stopped, 300);
    // The context still works. The check gets a limit of its own: the first evaluation after those runs takes
    // milliseconds under the sanitizer, past the loop's last limit. Jobs left behind would still fail it.
    context_->setExecutionTimeLimit(1);
    EXPECT_EQ(evaluateToString("6 * 7"), "42");
}

// Everything a run does answers to the one deadline it starts: once it has passed, further calls into script
// fail at once, where each call outside a run has a time of its own.
TEST_F(ScriptContext, ARunHasOneDeadlineForAllItsCalls) {
    HangGuard guard("calls after a run's deadline");
    context_->setExecutionTimeLimit(0.05);
    Value o = context_->evaluate("var calls = 0; var o = {set slow(v) { calls++; for (;;) {} }}; o");
    int done = 0;
    context_->run([&] {
        for (int i = 0; i < 5; ++i) done += o.setProperty("slow", context_->makeNumber(i)) ? 1 : 0;
    });
    EXPECT_TRUE(context_->group().stopped());
    EXPECT_EQ(done, 0);
    EXPECT_EQ(evaluateToString("calls"), "1");
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(o.setProperty("slow", context_->makeNumber(i)));
    EXPECT_EQ(evaluateToString("calls"), "4");
}

// What a script throws reaches C++ as a value: the engine neither turns a thrown string of 64 MB into one
// piece of text nor keeps it.
TEST_F(ScriptContext, ThrownValuesAreNotTurnedIntoText) {
    context_->evaluate("var s = 'ab'; for (var i = 0; i < 25; i++) s += s; 0");
    const double before = static_cast<double>(platform::ProcessMemory::residentBytes());
    platform::ProcessMemory::resetPeakResident();
    for (const char* script : {"throw s", "(function () { throw s; })()", "throw {toString: function () { return s; }}"}) {
        for (int i = 0; i < 3; ++i) EXPECT_TRUE(context_->evaluate(script).isEmpty()) << script;
        EXPECT_TRUE(context_->evaluate("(function () { throw s; })").call({}).isEmpty()) << script;
    }
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_LT(static_cast<double>(platform::ProcessMemory::peakResidentBytes()) - before, 32.0 * 1048576);
#endif
    EXPECT_EQ(evaluateToString("s.length"), "67108864");
}

// Script that recurses through a native fails, as on a stack overflow, well before the thread's stack ends.
TEST_F(ScriptContext, EntriesNestedTooDeepFailAtOnce) {
    context_->globalObject().setProperty("through", context_->makeFunction("through", [](ScriptCall& call) {
        std::string exception;
        Value result = call.argument(0).call({}, &exception);
        return result.isEmpty() ? call.context->makeString(exception) : result;
    }));
    EXPECT_EQ(evaluateToString("var depth = 0; function down() { depth++; return through(down); } down()"),
              platform::ScriptContext::kTooDeep);
    const int depth = std::stoi(evaluateToString("depth"));
    EXPECT_GE(depth, 100);
    EXPECT_LE(depth, platform::ScriptGroup::kMostDepth);
    EXPECT_EQ(evaluateToString("6 * 7"), "42");
}

// A C++ exception thrown by the work of a run comes out of run() once the entry has ended; the context
// stays usable.
TEST_F(ScriptContext, ARunPassesOnItsWorksExceptions) {
    EXPECT_THROW(context_->run([&] {
        context_->evaluate("var touched = 1");
        throw std::runtime_error("work failed");
    }), std::runtime_error);
    EXPECT_EQ(context_->group().depth(), 0);
    EXPECT_EQ(evaluateToString("touched + 1"), "2");
}

TEST_F(ScriptContext, TimeLimitSettings) {
    EXPECT_FALSE(context_->executionTimeLimit());
    context_->setExecutionTimeLimit(0.25);
    EXPECT_EQ(context_->executionTimeLimit(), 0.25);
    for (double refused : {0.0, -1.0, double(NAN), double(INFINITY)}) {
        context_->setExecutionTimeLimit(0.25);
        context_->setExecutionTimeLimit(refused);
        EXPECT_FALSE(context_->executionTimeLimit()) << refused;
    }
}

TEST_F(ScriptContext, NativeFunctionsReceiveArgumentsAndReturnValues) {
    Value sum = context_->makeFunction("sum", [this](ScriptCall& call) {
        double total = 0;
        for (const Value& argument : call.arguments) total += argument.toNumber();
        return context_->makeNumber(total);
    });
    ASSERT_TRUE(context_->globalObject().setProperty("sum", sum));
    EXPECT_EQ(evaluateToString("sum(1, 2, 3.5)"), "6.5");
    EXPECT_EQ(evaluateToString("sum()"), "0");
    EXPECT_EQ(evaluateToString("typeof sum + ' ' + sum.name"), "function sum");
    EXPECT_EQ(evaluateToString("sum.apply(null, [4, 5]) + sum.call(null, 1)"), "10");
    EXPECT_EQ(sum.call({context_->makeNumber(2), context_->makeString("3")}).toNumber(), 5);

    Value self = context_->makeFunction("self", [](ScriptCall& call) { return call.thisObject; });
    context_->globalObject().setProperty("self", self);
    EXPECT_EQ(evaluateToString("var o = {self: self, tag: 'o'}; o.self().tag"), "o");

    Value nothing = context_->makeFunction("nothing", [](ScriptCall&) { return Value(); });
    EXPECT_TRUE(nothing.call({}).isUndefined());
}

TEST_F(ScriptContext, NativeFunctionsThrowScriptErrors) {
    context_->globalObject().setProperty("refuse", context_->makeFunction("refuse", [](ScriptCall& call) {
        call.exception = "not now";
        return Value();
    }));
    context_->globalObject().setProperty("crash", context_->makeFunction("crash", [](ScriptCall&) -> Value {
        throw std::runtime_error("C++ failure");
    }));
    EXPECT_EQ(evaluateToString("try { refuse(); } catch (e) { (e instanceof Error) + ' ' + e.message }"),
              "true not now");
    EXPECT_EQ(evaluateToString("try { crash(); } catch (e) { e.message }"), "C++ failure");
    std::string exception;
    EXPECT_TRUE(context_->evaluate("refuse()", "", &exception).isEmpty());
    EXPECT_EQ(exception, "Error: not now");
}

TEST_F(ScriptContext, NativeCallablesAreReleasedWithTheContext) {
    auto token = std::make_shared<int>(0);
    context_->globalObject().setProperty("held", context_->makeFunction("held", [token](ScriptCall&) {
        return Value();
    }));
    EXPECT_EQ(token.use_count(), 2);
    context_.reset();
    EXPECT_EQ(token.use_count(), 1);
}

TEST_F(ScriptContext, ValuesKeepTheirContextAlive) {
    Value object = context_->evaluate("({paw: 4})");
    std::weak_ptr<platform::ScriptContext> weak = context_;
    context_.reset();
    EXPECT_FALSE(weak.expired());
    EXPECT_EQ(object.property("paw").toNumber(), 4);
    object = Value();
    EXPECT_TRUE(weak.expired());
}

TEST_F(ScriptContext, ContextsAreSeparate) {
    auto other = platform::ScriptContext::create();
    context_->evaluate("var shared = 1");
    std::string exception;
    EXPECT_TRUE(other->evaluate("shared", "", &exception).isEmpty());
    EXPECT_EQ(exception, "ReferenceError: Can't find variable: shared");
}

TEST_F(ScriptContext, ValuesOfAnotherContextAreRefused) {
    auto other = platform::ScriptContext::create();
    Value foreign = other->makeNumber(1);
    EXPECT_DEATH(context_->globalObject().setProperty("x", foreign), "another script context");
}

}  // namespace
