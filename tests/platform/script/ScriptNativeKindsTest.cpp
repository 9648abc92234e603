/*
 * Checks how native functions, opaque objects, errors and time limits behave where C++ and scripts
 * meet. Each test makes values through a context, publishes them as global properties when a
 * script has to reach them, and compares the script's result as text or looks at the value
 * directly from C++. An empty value, which differs from undefined, is how evaluation and native
 * calls report that they gave no result. The time limit tests also read the exception text, which
 * evaluation fills in through a pointer.
 */
#include <gtest/gtest.h>

#include "platform/script/ScriptContext.h"

namespace {

using Value = platform::ScriptValue;
using platform::ScriptCall;

struct Token {
    int id = 0;
};
// Has the same layout as Token, so only the C++ type can tell their opaque objects apart.
struct OtherToken {
    int id = 0;
};

class ScriptNativeKinds : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so globals and limits set in one test don't
    // reach the next.
    std::shared_ptr<platform::ScriptContext> context_ = platform::ScriptContext::create();

    void define(const std::string& name, const Value& value) { context_->globalObject().setProperty(name, value); }
    std::string text(const std::string& script) { return context_->evaluate(script).toString(); }
};

TEST_F(ScriptNativeKinds, ContinuationsAreToldApartFromFixedFunctions) {
    Value fixed = context_->makeFunction("fixed", [](ScriptCall&) { return Value(); });
    Value continuation = context_->makeContinuation("next", [](ScriptCall& call) { return call.argument(0); });
    Value scripted = context_->evaluate("(function () {})");
    struct Case { const Value* value; bool continuation, native; };
    const Case cases[] = {{&fixed, false, true}, {&continuation, true, true}, {&scripted, false, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(context_->isContinuation(*c.value), c.continuation);
        EXPECT_EQ(context_->isNativeFunction(*c.value), c.native);
    }
    define("next", continuation);
    EXPECT_EQ(text("typeof next + ' ' + next(5)"), "function 5");
}

TEST_F(ScriptNativeKinds, MissingArgumentsDifferFromUndefined) {
    Value probe = context_->makeContinuation("probe", [](ScriptCall& call) {
        // Reading past the end gives undefined, so probe() yields "undefined/0"; only an empty
        // value passed from C++ reads as missing. The argument count separates probe() from
        // probe(undefined).
        const Value a = call.argument(0);
        const std::string kind = a.isEmpty() ? "missing" : a.isUndefined() ? "undefined" : a.toString();
        return call.context->makeString(kind + "/" + std::to_string(call.arguments.size()));
    });
    define("probe", probe);
    EXPECT_EQ(text("probe()"), "undefined/0");
    EXPECT_EQ(text("probe(undefined)"), "undefined/1");
    EXPECT_EQ(context_->invokeNative(probe, {Value(), Value()}).toString(), "missing/2");
    EXPECT_EQ(context_->invokeNative(probe, {context_->makeNumber(3)}).toString(), "3/1");
    // A scripted function isn't native, so the result is empty and not 1.
    EXPECT_TRUE(context_->invokeNative(context_->evaluate("(function () { return 1; })"), {}).isEmpty());
}

TEST_F(ScriptNativeKinds, OpaqueObjectsGiveTheirDataOnlyToTheirOwnType) {
    auto token = std::make_shared<Token>(Token{7});
    Value opaque = context_->makeOpaque(token);
    define("held", opaque);
    EXPECT_EQ(text("typeof held + ' ' + Object.keys(held).length + ' ' + held.id"), "object 0 undefined");
    EXPECT_EQ(context_->opaque<Token>(context_->evaluate("held")), token);
    // A forged object, another type's opaque object and plain values give nothing.
    define("other", context_->makeOpaque(std::make_shared<OtherToken>()));
    // The last script's object inherits from the opaque one, yet holds no data itself.
    for (const char* script : {"({id: 7})", "other", "7", "undefined", "Object.create(held)"})
        EXPECT_EQ(context_->opaque<Token>(context_->evaluate(script)), nullptr) << script;
}

TEST_F(ScriptNativeKinds, OpaqueDataIsReleasedWithTheContext) {
    auto token = std::make_shared<Token>();
    define("held", context_->makeOpaque(token));
    // One reference is the local pointer, the other is held by the opaque object.
    EXPECT_EQ(token.use_count(), 2);
    context_.reset();
    EXPECT_EQ(token.use_count(), 1);
}

TEST_F(ScriptNativeKinds, ErrorValuesAreNotThrown) {
    define("fail", context_->makeFunction("fail", [](ScriptCall& call) {
        return call.context->makeError("Trying to access out of bounds key");
    }));
    // The assignment completes because the native returns the error as an ordinary value.
    EXPECT_EQ(text("var e = fail(); (e instanceof Error) + ' ' + e.message + ' ' + e.value"),
              "true Trying to access out of bounds key undefined");
}

TEST_F(ScriptNativeKinds, ContextsOfOneGroupShareItsTimeLimit) {
    auto group = platform::ScriptGroup::create();
    auto a = platform::ScriptContext::create(group);
    auto b = platform::ScriptContext::create(group);
    a->setExecutionTimeLimit(0.02);
    // The limit was set through the other context, so it must come from the group.
    EXPECT_EQ(b->executionTimeLimit(), 0.02);
    std::string exception;
    EXPECT_TRUE(b->evaluate("for (;;) {}", "", &exception).isEmpty());
    EXPECT_EQ(exception, platform::ScriptContext::kTimeLimitExceeded);
    // After the stop both contexts still evaluate, so an exceeded limit doesn't carry over to
    // later runs.
    EXPECT_EQ(a->evaluate("1 + 1").toNumber(), 2);
    EXPECT_EQ(b->evaluate("2 + 2").toNumber(), 4);
}

TEST_F(ScriptNativeKinds, AStopUnwindsThroughNativesThatRunScripts) {
    context_->setExecutionTimeLimit(0.02);
    int innerFailures = 0;
    define("inner", context_->makeFunction("inner", [&innerFailures](ScriptCall& call) {
        // The nested evaluation comes back empty and this native runs on to its return, but the
        // stop still ends the outer script.
        Value v = call.context->evaluate("for (;;) {}");
        if (v.isEmpty()) ++innerFailures;
        return call.context->makeNumber(1);
    }));
    std::string exception;
    // Neither the catch nor the code after the native runs.
    EXPECT_TRUE(context_->evaluate("var after = 0; try { inner(); after = 1; } catch (e) { after = 2; } after = 3;",
                                   "", &exception).isEmpty());
    EXPECT_EQ(exception, platform::ScriptContext::kTimeLimitExceeded);
    EXPECT_EQ(innerFailures, 1);
    // The first assignment ran before the stop; 1, 2 or 3 would mean that the script had
    // continued.
    EXPECT_EQ(context_->evaluate("after").toNumber(), 0);
    EXPECT_EQ(context_->evaluate("'usable'").toString(), "usable");
}

}  // namespace
