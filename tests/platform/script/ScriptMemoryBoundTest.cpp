#include <gtest/gtest.h>

#include "platform/script/ScriptContext.h"
#include "platform/script/ScriptMemoryBound.h"

namespace {

using platform::ScriptContext;
using platform::ScriptMemoryBound;

constexpr double kBound = 64.0 * 1024 * 1024;

std::shared_ptr<ScriptContext> boundedContext() {
    auto context = ScriptContext::create();
    ScriptMemoryBound::install(*context, kBound);
    return context;
}

// "refused" for a RangeError, the value's text otherwise.
std::string outcome(ScriptContext& context, const std::string& script) {
    std::string exception;
    platform::ScriptValue result =
        context.evaluate("(function () { try { return String(" + script + "); } catch (e) {"
                         " return e instanceof RangeError ? 'refused' : 'other: ' + e; } })()",
                         {}, &exception);
    return result.isEmpty() ? "failed: " + exception : result.toString();
}

TEST(ScriptMemoryBound, RefusesWhatOneCallWouldAllocatePastTheBound) {
    auto context = boundedContext();
    const char* refused[] = {
        "new Float64Array(2e8).fill(1).length",
        "Float64Array(2e8)",
        "new Uint8Array(1e9)",
        "new ArrayBuffer(3e9)",
        "new ArrayBuffer(8, {maxByteLength: 1e9})",
        "new ArrayBuffer(8).transfer(1e9)",
        "Float64Array.from({length: 2e8})",
        "new Float64Array({length: 2e8})",
        "new (new Float64Array(1).constructor)(2e8)",
        "new (Object.getPrototypeOf(new Int32Array(1)).constructor)(1e8)",
        "new Float64Array(5e6).map(function () { return 1; }).length",  // 40 MB, and its copy
        "'x'.repeat(1 << 28).length",
        "'xy'.repeat(1 << 26).length",
        "''.padEnd(1 << 28).length",
        "'a'.padStart(1e9, 'b').length",
        "Array(2e8).join('x').length",
        "new Array(2e8).fill(1).length",
        "Array.from({length: 2e8}).length",
        "(function () { Reflect.construct = function (t, a) { return new t(a[0]); }; return new Float64Array(2e8); })()",
        "(function () { Math.floor = function () { return 0; }; Number = function () { return 0; }; return 'x'.repeat(1 << 28); })()",
        "(function () { class Big extends Float64Array {} return new Big(2e8).length; })()",
    };
    for (const char* script : refused) EXPECT_EQ(outcome(*context, script), "refused") << script;
    struct Case { const char* script; const char* result; };
    const Case allowed[] = {
        {"new Float64Array(10).length", "10"},
        {"new Float64Array([1, 2, 3]).map(function (x) { return x * 2; }).join(' ')", "2 4 6"},
        {"Float64Array.from([1, 2]).length", "2"},
        {"new Uint8Array(new ArrayBuffer(16), 4, 8).length", "8"},
        {"new Int16Array(new Int16Array([5, 6]))[1]", "6"},
        {"new Float64Array(1) instanceof Float64Array", "true"},
        {"new Float64Array(1).constructor === Float64Array", "true"},
        {"Float64Array.BYTES_PER_ELEMENT", "8"},
        {"'ab'.repeat(3)", "ababab"},
        {"'5'.padStart(3, '0') + '5'.padEnd(2)", "0055 "},
        {"[1, 2, 3].join('-') + [4, 5].join()", "1-2-34,5"},
        {"Array.prototype.join.call({length: 2, 0: 'a', 1: 'b'}, '+')", "a+b"},
        {"Array(3).length + Array(1, 2).length", "5"},
        {"Array.from('abc').length", "3"},
        {"(function () { class Small extends Float64Array {} return new Small(4) instanceof Small; })()", "true"},
        {"new Float64Array(4e6).length", "4000000"},
    };
    for (const Case& c : allowed) EXPECT_EQ(outcome(*context, c.script), c.result) << c.script;
}

// A script that keeps what it makes, run after run, is refused once what it holds nears the bound; what
// it lets go is collected and counts no more.
TEST(ScriptMemoryBound, WhatScriptsHoldStaysUnderTheBound) {
    auto context = boundedContext();
    context->evaluate("var kept = [];");
    int refusals = 0;
    for (int run = 0; run < 40; ++run) {
        const std::string result = outcome(*context, "kept.push(new Float64Array(1 << 20)), kept.length");  // 8 MB
        if (result == "refused") ++refusals;
    }
    const double held = context->evaluate("kept.length").toNumber();
    EXPECT_GE(held, 4);
    EXPECT_LE(held, 8);
    EXPECT_EQ(refusals, 40 - held);
    EXPECT_LE(ScriptMemoryBound::measure(*context), kBound);
    context->evaluate("kept = null;");
    EXPECT_EQ(outcome(*context, "new Float64Array(6e6).length"), "6000000");  // 48 MB fit again
}

}  // namespace
