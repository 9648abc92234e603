/*
 * Runs short script expressions in contexts that have a memory bound or a per-call size bound
 * installed, and compares the text of each outcome with "refused" or with the value the script
 * should give. Each test creates its own context and installs the guards before its first script.
 * The expressions of one test then run in that same context, so globals they change and memory
 * they hold carry over from one to the next. Lists of refused calls are paired with lists of
 * allowed ones, because a guard must stop the large call and still leave the ordinary behaviour of
 * the built-in as it was.
 */
#include <gtest/gtest.h>

#include "platform/script/ScriptContext.h"
#include "platform/script/ScriptMemoryBound.h"
#include "platform/script/ScriptSizeBound.h"
#include "tests/platform/script/ScriptOutcome.h"

namespace {

using platform::ScriptContext;
using platform::ScriptMemoryBound;
using platform::testing::outcome;

// In bytes, 67108864. The cases are sized around it: 4e6 doubles take 32e6 bytes and fit, while
// 4e7 elements of a Float16Array take 8e7 and do not. A change here also moves the limits of 4 and
// 8 kept arrays in the test of what scripts hold.
constexpr double kBound = 64.0 * 1024 * 1024;

// The bound goes in before the context is handed out, so no script can run earlier and keep a
// reference to a built-in from before the installation.
std::shared_ptr<ScriptContext> boundedContext() {
    auto context = ScriptContext::create();
    ScriptMemoryBound::install(*context, kBound);
    return context;
}

TEST(ScriptMemoryBound, RefusesWhatOneCallWouldAllocatePastTheBound) {
    auto context = boundedContext();
    // Each size passes the bound within one expression: 2e8 doubles would take 1.6e9 bytes, and
    // 'xy' repeated 1 << 26 times has 134217728 characters. Several cases reach a constructor
    // through an instance, a prototype or a subclass, since guarding the global name alone would
    // leave those ways open. Two cases first replace Reflect.construct, Math.floor and Number, so
    // a guard that looked these up at the time of the call would be misled.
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
        "new Float16Array(4e7).length",
        "new (new Float16Array(1).constructor)(4e7).length",
    };
    for (const char* script : refused) EXPECT_EQ(outcome(*context, script), "refused") << script;
    struct Case { const char* script; const char* result; };
    // These run in the context the refused cases have used, where Reflect.construct, Math.floor
    // and Number were assigned over and nothing puts them back, so the order of the two lists
    // matters. The array of 4e6 doubles also needs earlier garbage not to count: the 40e6 bytes of
    // the map case above and its own 32e6 would together pass 67108864. The identity and
    // instanceof cases check that a guarded constructor still appears as the one that instances
    // and subclasses know.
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
        {"new Float16Array([1.5, 2])[0] + new Float16Array(2).length", "3.5"},
        {"new Float16Array(1).constructor === Float16Array", "true"},
    };
    for (const Case& c : allowed) EXPECT_EQ(outcome(*context, c.script), c.result) << c.script;
}

// Built-ins that make a string or buffer from what they are handed ask for its room first: a result past what
// is left is refused before it is made, from inputs that fit.
TEST(ScriptMemoryBound, RefusesConversionsWhoseResultWouldPassTheBound) {
    auto context = ScriptContext::create();
    // 4194304 bytes, small enough that an input of about 3e6 bytes fits while its converted result
    // or copy does not fit beside it.
    ScriptMemoryBound::install(*context, 4.0 * 1024 * 1024);
    // The result is what goes too far in these cases. 3e6 bytes make 6e6 hex digits, and 3.3e6
    // bytes make 4.4e6 base64 characters. The doubling loops stop at 16777216 characters, which
    // decode to 8388608 bytes from hex and 12582912 from base64. A slice counts beside its source:
    // 3e6 and 2.5e6 bytes are 5.5e6, although either alone would fit.
    const char* refused[] = {
        "new Uint8Array(3e6).toHex().length",
        "new Uint8Array(3.3e6).toBase64().length",
        // Strings built by concatenation are not admitted as they grow: their length is what counts here.
        "(function () { var s = '00'; while (s.length < 1e7) s += s; return Uint8Array.fromHex(s).length; })()",
        "(function () { var s = 'AAAA'; while (s.length < 1e7) s += s; return Uint8Array.fromBase64(s).length; })()",
        "new ArrayBuffer(3e6).slice(0).byteLength",
        "new ArrayBuffer(3e6).slice(-2.5e6).byteLength",
        "RegExp.escape('x'.repeat(1e6)).length",
    };
    for (const char* script : refused) EXPECT_EQ(outcome(*context, script), "refused") << script;
    struct Case { const char* script; const char* result; };
    // The slice cases cover how its arguments are read before room is asked for: -4 counts from
    // the end, an end before the start gives 0 bytes, NaN becomes 0 and 1e20 is cut to the length
    // of 16. In the valueOf case a first conversion gives 8 and a second would give 3e6, so a
    // result of 8 shows that the checked size and the copied size are the same.
    const Case allowed[] = {
        {"new Uint8Array([255, 1, 16]).toHex()", "ff0110"},
        {"new Uint8Array([1, 2, 3]).toBase64()", "AQID"},
        {"Array.from(Uint8Array.fromHex('ff01')).join()", "255,1"},
        {"Uint8Array.fromBase64('AQID')[2]", "3"},
        {"new Uint8Array(3e5).toHex().length", "600000"},
        {"RegExp.escape('a.b')", "\\x61\\.b"},
        {"(function () { var a = new Uint8Array(2); return a.setFromHex('ff01').written + ' ' + a[0]; })()", "2 255"},
        {"new ArrayBuffer(16).slice(4, 12).byteLength", "8"},
        {"new ArrayBuffer(16).slice(-4).byteLength", "4"},
        {"new ArrayBuffer(16).slice(12, 4).byteLength", "0"},
        {"new ArrayBuffer(16).slice(NaN, 1e20).byteLength", "16"},
        {"new Uint8Array(new Uint8Array([7, 8, 9]).buffer.slice(1))[0]", "8"},
        // The end is converted once, for the room and for the slice alike.
        {"(function () { var n = 0, end = {valueOf: function () { return n++ ? 3e6 : 8; }}; "
         "return new ArrayBuffer(3e6).slice(0, end).byteLength; })()", "8"},
        {"[Uint8Array.prototype.toHex.name, Uint8Array.fromBase64.length, ArrayBuffer.prototype.slice.length, "
         "RegExp.escape.name].join()", "toHex,1,2,escape"},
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
        // The array is made before push is called, so a refusal leaves kept as it was. Each
        // success adds 1 << 20 doubles, or 8388608 bytes, and the context keeps the array for the
        // later runs.
        const std::string result = outcome(*context, "kept.push(new Float64Array(1 << 20)), kept.length");  // 8 MB
        if (result == "refused") ++refusals;
    }
    const double held = context->evaluate("kept.length").toNumber();
    // Eight arrays are exactly 67108864 bytes, so no more than 8 can be held. The lower limit of 4
    // leaves room for whatever else is counted, yet fails if the guard refuses far too early.
    EXPECT_GE(held, 4);
    EXPECT_LE(held, 8);
    // Each run must either keep its array or be refused. A run that failed in some other way would
    // add to neither count, and the sum would fall short of 40.
    EXPECT_EQ(refusals, 40 - held);
    // Measured while kept still refers to the arrays, so they cannot have been collected to bring
    // the figure down.
    EXPECT_LE(ScriptMemoryBound::measure(*context), kBound);
    context->evaluate("kept = null;");
    // This fits only if the dropped arrays were really given up: at least four of them, 33554432
    // bytes, and these 48e6 would come to more than 67108864.
    EXPECT_EQ(outcome(*context, "new Float64Array(6e6).length"), "6000000");  // 48 MB fit again
}

// Native calls that would loop over more than 1000 elements or characters are refused before they run;
// the same calls within the bound, and everything else, behave as before. With the memory bound's guards
// under it, as the expressions have them.
TEST(ScriptSizeBound, RefusesBuiltInsHandedMoreThanTheBound) {
    auto context = ScriptContext::create();
    // Installed first, so that the size guards go over built-ins that already have the memory
    // guards. The 64 MB are far above what these cases need, which leaves the count of 1000 to
    // decide the outcomes.
    platform::ScriptMemoryBound::install(*context, 64.0 * 1024 * 1024);
    platform::ScriptSizeBound::install(*context, 1000);
    // Array is reached by its name, through constructor properties and through Reflect.construct,
    // and Function likewise by name and by constructor. The totals for JSON.stringify are sums
    // over the whole value: three references to one array of 500 count as 1500, and two strings of
    // 600 characters as 1200. Where the result is what counts, it is 1200 characters each time:
    // 600 bytes in hex, 900 in base64, and 300 spaces escaped as four characters each. The fromHex
    // and fromBase64 inputs are joined with + from pieces of 1000 characters, so the call that
    // builds each piece stays within the bound.
    const char* refused[] = {
        "JSON.parse('[' + '1,'.repeat(600) + '1]')",
        "'x'.repeat(2000).split('').length",
        "[].constructor(3000).toLocaleString().length",
        "[].constructor(5000)",
        "Object.getPrototypeOf([]).constructor(5000)",
        "Reflect.construct(Array, [5000]).length",
        "new Array(5000)",
        "(function () { var a = []; a.length = 5000; return a.fill(0).length; })()",
        "Array.prototype.fill.call({length: 5000}, 0).length",
        "new Float64Array(2000).sort().length",
        "new Float64Array(2000).map(function (x) { return x; }).length",
        "JSON.stringify(new Array(1000).concat([1]))",
        "parseFloat(' '.repeat(2000) + '1')",
        "'ab'.repeat(600).replace(/a/g, 'c').length",
        "/a/.exec('a'.repeat(2000)).length",
        "Function('return 1;' + ' '.repeat(2000))()",
        "(function () {}).constructor('return 1;' + ' '.repeat(2000))()",
        "Object.keys('x'.repeat(2000)).length",
        // A single character of a long string, which may first have to be laid out in one piece.
        "'x'.repeat(2000).charAt(5)",
        "'x'.repeat(2000).charCodeAt(5)",
        "'x'.repeat(2000).at(-1)",
        // JSON.stringify counts what it meets at every depth, strings by their characters.
        "JSON.stringify(new Array(10).fill(new Array(500).fill(1))).length",
        "JSON.stringify({a: 'x'.repeat(600), b: 'y'.repeat(600)}).length",
        "JSON.stringify({toJSON: function () { return new Array(3).fill(new Array(500).fill(1)); }}).length",
        "JSON.stringify([new Array(600).fill(1), new Array(600).fill(2)], ['a']).length",
        "JSON.stringify(new Array(3).fill(new Array(500).fill(1)), function (k, v) { return v; }).length",
        // Uint8Array's and RegExp's own: what they are handed, and what they make from it.
        "new Uint8Array(2000).setFromHex('00').written",
        "new Uint8Array(2000).setFromBase64('AA==').written",
        "(function () { var h = '00'.repeat(500); return Uint8Array.fromHex(h + h).length; })()",
        "(function () { var b = 'AAAA'.repeat(250); return Uint8Array.fromBase64(b + b).length; })()",
        "new Uint8Array(600).toHex().length",
        "new Uint8Array(900).toBase64().length",
        "RegExp.escape(' '.repeat(300)).length",
    };
    for (const char* script : refused) EXPECT_EQ(outcome(*context, script), "refused") << script;
    struct Case { const char* script; const char* result; };
    // The bound itself is still allowed: 1000 characters to split, an array of 1000, 500 bytes
    // giving 1000 hex digits, and 250 spaces escaped to 1000 characters. JSON.stringify goes by
    // what it meets and not by the length of its text, but 300 ones give only 601 characters
    // either way: 300 digits, 299 commas and two brackets. The other JSON cases check that key
    // lists, replacer functions, toJSON, boxed values and indentation work as usual under the
    // guard.
    const Case allowed[] = {
        {"JSON.parse('[1, 2]').length", "2"},
        {"'x'.repeat(1000).split('').length", "1000"},
        {"[].constructor(3).length + new Array(1000).length", "1003"},
        {"[1, 2, 3].map(function (x) { return x * 2; }).join(' ')", "2 4 6"},
        {"[3, 1, 2].sort().slice(1).concat([4]).join()", "2,3,4"},
        {"[].constructor === Array && new Array(2) instanceof Array", "true"},
        {"(function () { class Row extends Array {} var r = new Row(2); return r instanceof Row && r.length; })()", "2"},
        {"[1, 2].map.name + [1, 2].map.length + String.prototype.padStart.length", "map11"},
        {"Function('a', 'return a * 2')(21)", "42"},
        {"'a,b'.split(',').length + parseFloat('2.5')", "4.5"},
        {"new Float64Array([3, 1]).sort().join()", "1,3"},
        {"Object.keys({a: 1, b: 2}).join()", "a,b"},
        // Constant time whatever the array's length.
        {"(function () { var a = []; for (var i = 0; i < 2000; i++) a.push(i); return Array.isArray(a) + ' ' + a.at(-1); })()",
         "true 1999"},
        {"'x'.repeat(1000).charAt(5) + 'abc'.charCodeAt(1)", "x98"},
        {"JSON.stringify({b: [1, 'two', {c: null}], a: true})", "{\"b\":[1,\"two\",{\"c\":null}],\"a\":true}"},
        {"JSON.stringify({b: 1, a: 2, c: {a: 3, d: 4}}, ['a', 'c'])", "{\"a\":2,\"c\":{\"a\":3}}"},
        {"JSON.stringify({a: 1, b: [2, 3]}, function (k, v) { return typeof v === 'number' ? v * 10 : v; })",
         "{\"a\":10,\"b\":[20,30]}"},
        {"JSON.stringify([new Number(3), new String('s'), {toJSON: function () { return 'j'; }}], null, 1)",
         "[\n 3,\n \"s\",\n \"j\"\n]"},
        {"JSON.stringify(new Array(300).fill(1)).length", "601"},
        {"new Uint8Array(500).toHex().length + new Uint8Array(600).toBase64().length", "1800"},
        {"Uint8Array.fromHex('00'.repeat(500)).length", "500"},
        {"new Uint8Array(1000).setFromHex('ff').written", "1"},
        {"RegExp.escape(' '.repeat(250)).length", "1000"},
    };
    for (const Case& c : allowed) EXPECT_EQ(outcome(*context, c.script), c.result) << c.script;
}

}  // namespace
