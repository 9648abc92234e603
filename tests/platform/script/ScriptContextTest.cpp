#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <stdexcept>
#include <thread>

#include "platform/script/ScriptContext.h"

namespace {

using Value = platform::ScriptValue;
using platform::ScriptCall;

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
    // Between the calls the engine optimises the loop, and the stop must still reach it. A missed stop never
    // returns: the guard then ends the run with a message rather than a hang.
    std::promise<void> done;
    std::thread guard([finished = done.get_future()] {
        if (finished.wait_for(std::chrono::seconds(60)) == std::future_status::ready) return;
        std::fprintf(stderr, "The time limit did not stop a repeated call of an endless function.\n");
        std::_Exit(1);
    });
    context_->setExecutionTimeLimit(0.02);
    Value spin = context_->evaluate("(function () { for (;;) {} })");
    for (int i = 0; i < 10; ++i) {
        std::string exception;
        EXPECT_TRUE(spin.call({}, &exception).isEmpty()) << i;
        EXPECT_EQ(exception, platform::ScriptContext::kTimeLimitExceeded) << i;
    }
    done.set_value();
    guard.join();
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
