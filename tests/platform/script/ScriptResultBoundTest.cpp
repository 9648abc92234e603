#include <gtest/gtest.h>

#include <string>

#include "platform/script/ScriptContext.h"
#include "platform/script/ScriptGroup.h"
#include "platform/script/ScriptMemoryBound.h"
#include "platform/script/ScriptSizeBound.h"
#include "tests/platform/script/ScriptOutcome.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

using platform::ScriptContext;
using platform::ScriptSizeBound;
using platform::testing::outcome;

// The engine makes the strings of its locale tables once per process, on the first locale-aware call, and
// keeps them where the leak checker does not look: they are made here with the checker looking away.
void makeLocaleTablesOnce() {
    static const bool made = [] {
#if defined(__SANITIZE_ADDRESS__)
        __lsan::ScopedDisabler away;
#endif
        ScriptContext::create()->evaluate("(1.5).toLocaleString() + new Date(0).toLocaleString('en', {timeZone: 'UTC'}) +"
                                          "'a'.localeCompare('b') + 'a'.localeCompare('B', 'en', {sensitivity: 'base'})");
        return true;
    }();
    (void)made;
}

// As the expressions have them: the memory bound's guards under the size bound.
std::shared_ptr<ScriptContext> boundedContext(double elements) {
    makeLocaleTablesOnce();
    auto context = ScriptContext::create();
    platform::ScriptMemoryBound::install(*context, 256.0 * 1024 * 1024);
    ScriptSizeBound::install(*context, elements);
    return context;
}

// Worst cases of the calls whose cost grows faster than their input, at a size the bound of 1,048,576 lets
// through: each ran for up to 0.2 s in one native call before (a thousand times longer at that bound).
TEST(ScriptResultBound, RefusesCallsThatCostMoreThanARun) {
    auto context = boundedContext(1048576);
    context->evaluate("var marks = '\\u0301'.repeat(4096) + '\\u0316'.repeat(4096), twin = marks + '\\u0317';"
                      "var pairs = 'ab'.repeat(32768), needle = 'ab'.repeat(16384) + 'ba';");
    const char* refused[] = {
        "marks.normalize('NFD').length",
        "marks.normalize().length",
        "marks.normalize('NFKC').length",
        "marks.localeCompare(twin)",
        "'a'.localeCompare('b', new Array(5000).fill('en'))",
        "pairs.lastIndexOf(needle)",
        // A pattern's compilation, wherever a string becomes one.
        "new RegExp('(a|b)'.repeat(1000)).test('b')",
        "RegExp({toString: function () { return 'a'.repeat(5000); }}).test('b')",
        "'b'.search('(a|b)'.repeat(1000))",
        "'b'.match('a'.repeat(5000))",
        "/x/.compile('a'.repeat(5000)).test('b')",
    };
    for (const char* script : refused) EXPECT_EQ(outcome(*context, script), "refused") << script;
}

// Without a comparator, sort compared long strings inside one native call that the time limit could not
// stop (about 6 s for 5,000 copies of a string of 1 M characters).
TEST(ScriptResultBound, PlainSortOfLongStringsEndsWithinTheLimit) {
    auto context = boundedContext(1048576);
    context->evaluate("var longs = new Array(5000).fill('a'.repeat(1048575) + 'b');");
    context->setExecutionTimeLimit(0.5);
    const double start = platform::ScriptGroup::threadSeconds();
    context->evaluate("longs.sort().length");
    EXPECT_LT(platform::ScriptGroup::threadSeconds() - start, 3.0);
}

// Calls whose result would pass the bound of 1000, though nothing they are handed does.
TEST(ScriptResultBound, RefusesCallsWhoseResultWouldPassTheBound) {
    auto context = boundedContext(1000);
    const char* refused[] = {
        "'a'.repeat(1000).replaceAll('a', 'bb').length",
        "'a'.repeat(500).replace(/a/g, '$&$&$&').length",
        "('a'.repeat(599) + 'b').replace('b', '$`$`').length",
        "'a'.repeat(500).replace(/a/g, function () { return 'xyz'; }).length",
        "/x/g[Symbol.replace]('x'.repeat(600), 'yy').length",
        "new Array(10).fill('x'.repeat(200)).join('').length",
        "String(new Array(10).fill('x'.repeat(200))).length",
        "[new Array(6).fill('x'.repeat(100)), new Array(6).fill('y'.repeat(100))].join().length",
        "new Array(10).fill({toString: function () { return 'z'.repeat(200); }}).join('-').length",
        "new Array(100).fill(1234567.5).toLocaleString().length",
        "new Float64Array(100).fill(1.23456789).join().length",
        "new Float64Array(50).fill(1).join('x'.repeat(30)).length",
        "new Float64Array(100).fill(1234567.5).toLocaleString().length",
        "'x'.repeat(600).concat('y'.repeat(600)).length",
        "''.padStart(2000, 'ab').length",
        "'a'.padEnd(1500).length",
        "'abc'.repeat(400).length",
        "String.raw({raw: ['x'.repeat(600), 'y'.repeat(600)]}, 1).length",
        "String.raw({raw: {length: 3000}}).length",
        "new Array(600).fill(0).concat(new Array(600).fill(1)).length",
        // A few times what they were handed, checked once made.
        "encodeURIComponent('\\u4e00'.repeat(200)).length",
        "escape('\\u00df'.repeat(400)).length",
        "'\\u00df'.repeat(600).toUpperCase().length",
        "(function () { var e = new Error('x'.repeat(600)); e.name = 'y'.repeat(600); return String(e).length; })()",
        // RegExp's methods keyed by symbols are handed no more than the others.
        "/a/[Symbol.split]('a'.repeat(1000) + 'a').length",
        "/a/g[Symbol.match]('b'.repeat(1000) + 'b')",
        "/a/[Symbol.search]('b'.repeat(1000) + 'b')",
        "Array.from(/a/g[Symbol.matchAll]('b'.repeat(1000) + 'b')).length",
        // The constructors that compile source, however reached, and whatever their arguments convert from.
        "Object.getPrototypeOf(async function () {}).constructor('return 1;' + ' '.repeat(1000))",
        "Object.getPrototypeOf(function* () {}).constructor('yield 1;' + ' '.repeat(1000))",
        "new (Object.getPrototypeOf(async function* () {}).constructor)('yield 1;' + ' '.repeat(1000))",
        "Reflect.construct(Object.getPrototypeOf(function* () {}).constructor, ['yield 1;' + ' '.repeat(1000)])",
        "Object.getPrototypeOf(Object.getPrototypeOf(async function () {}).constructor)('return 1;' + ' '.repeat(1000))",
        "Function('a'.repeat(600), 'b'.repeat(600))",
        "Function({toString: function () { return 'return 1;' + ' '.repeat(1000); }})",
        "new RegExp('a'.repeat(1000) + 'a')",
        // JSON.stringify writes more than the values it meets: indentation by depth, a key repeated, numbers'
        // digits, escapes.
        "(function () { var a = []; for (var i = 0; i < 30; i++) a = [a]; return JSON.stringify(a, null, 10).length; })()",
        "(function () { var o = {}; o['k'.repeat(600)] = 1; return JSON.stringify([o, o]).length; })()",
        "JSON.stringify(new Array(200).fill(1.2345678901234567)).length",
        "JSON.stringify('\\u0001'.repeat(200)).length",
    };
    for (const char* script : refused) EXPECT_EQ(outcome(*context, script), "refused") << script;
}

// Ordinary calls give what they give without the bounds, replacement patterns and cycles included.
TEST(ScriptResultBound, OrdinaryCallsGiveTheirResults) {
    auto context = boundedContext(1000);
    auto plain = ScriptContext::create();
    const char* scripts[] = {
        "'\\u00e9'.normalize('NFD').length",
        "'e\\u0301'.normalize() === '\\u00e9'",
        "'a,b'.replace(',', ';')",
        "JSON.stringify({a: [1, 'x\\n', {b: null, c: true}], d: undefined}, null, 2)",
        "JSON.stringify({a: 1, b: [2, 3]}, ['b'], new String('--'))",
        "JSON.stringify([new Number(1.5), new String('s'), -0, NaN], null, new Number(12))",
        "['x', 'y'].join('-')",
        "'abc'.localeCompare('abd')",
        "'a'.localeCompare('B', 'en', {sensitivity: 'base'})",
        "'1'.padStart(3, '0') + '5'.padEnd(3, 'xy') + 'ab'.padStart(1)",
        "'abcabc'.replace(/(b)(c)/g, \"[$2$1$&$`$'$$$3$0$<x>]\")",
        "'ab'.repeat(200).replace(/(a)(b)/g, '$2$1') === 'ba'.repeat(200)",
        "'ab'.repeat(100).replace(/(?<x>a)(b)/g, '[$2$<x>$<y>$01$10]')",
        "'2020-01-02'.replace(/(?<y>\\d+)-(?<m>\\d+)-(?<d>\\d+)/, '$<d>/$<m>/$<y>')",
        "'abc'.repeat(10).replace(/b/g, \"$'\")",
        "'abc'.repeat(10).replaceAll('c', '$`')",
        "'aaa'.replaceAll('a', function (m, p) { return p; })",
        "'aXbX'.replace({toString: function () { return 'X'; }}, '-')",
        "[1, [2, [3]]].join(';') + [null, undefined, 1].join()",
        "(function () { var a = [1]; a.push(a, [a]); return a.join() + '|' + String(a) + '|' + a.toLocaleString(); })()",
        "[1.5, 2].toLocaleString() + new Date(0).toLocaleString('en', {timeZone: 'UTC'})",
        "new Float64Array([1, 2.5]).join(';') + new Float64Array([3]).toString() + new Int8Array([4, 5]).toLocaleString()",
        "new Uint8Array(400).join('').length",
        "'x'.concat(1, [2, 3], null)",
        "String.raw`a${1}b\\n` + String.raw({raw: 'xyz'}, '-', '+', '*')",
        "'abcabc'.lastIndexOf('bc') + 'abc'.lastIndexOf('c', 1)",
        "['b', 'a', 'c'].sort().join() + [{toString: function () { return 'b'; }}, 'a', undefined].sort().join()",
        "[10, 9, 1].toSorted().join()",
        "Function('a', 'b', 'return a + b')(1, 2) + Function('a, b', 'return a * b')(3, 4)",
        "Object.getPrototypeOf(async function () {}).constructor('return 1')() instanceof Promise",
        "Object.getPrototypeOf(function* () {}).constructor('a', 'yield a')(7).next().value",
        "Object.getPrototypeOf(Object.getPrototypeOf(async function () {}).constructor) === Function",
        "(function () {}).constructor === Function && (async function () {}).constructor.name",
        "(function () { var r = /a/; return RegExp(r) === r && new RegExp('a+', 'g').test('caa'); })()",
        "'abc'.search('b') + 'abc'.match('b').index + Array.from('abab'.matchAll('b')).length",
        "new RegExp(/ab/g).source + RegExp('x', 'i').flags + /x/.compile('y').source + new RegExp().source",
        "encodeURIComponent('a b') + escape('\\u00df') + new Error('m').toString() + '\\u00df'.toUpperCase()",
        "(1234.5).toLocaleString('en') + 'I'.toLocaleLowerCase('tr')",
    };
    for (const char* script : scripts) EXPECT_EQ(outcome(*context, script), outcome(*plain, script)) << script;
    EXPECT_EQ(outcome(*context, "typeof Intl"), "undefined");
}

// A big integer of a million bits takes a second to convert to or from text in one call, and scripts convert
// implicitly: no built-in makes one or parses text into one.
TEST(ScriptSizeBound, MakesNoBigIntegers) {
    auto context = boundedContext(1000);
    struct Case { const char* script; const char* error; };
    const Case cases[] = {
        {"BigInt(7)", "ReferenceError"},
        {"globalThis['Big' + 'Int']('123456789012345678901234567890')", "TypeError"},
        {"new BigInt64Array(1)[0]", "ReferenceError"},
        {"new BigUint64Array(1)[0]", "ReferenceError"},
        {"new DataView(new ArrayBuffer(8)).getBigInt64(0)", "TypeError"},
        {"new DataView(new ArrayBuffer(8)).getBigUint64(0)", "TypeError"},
        {"new DataView(new ArrayBuffer(8)).setBigInt64(0, '12345678901234567890')", "TypeError"},
        {"new DataView(new ArrayBuffer(8)).setBigUint64(0, '12345678901234567890')", "TypeError"},
        {"Object.getPrototypeOf(Int8Array).from.call(BigUint64Array, ['1'])", "ReferenceError"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(outcome(*context, c.script).rfind(std::string("other: ") + c.error, 0), 0u) << c.script;
}

// A set or map, weak ones too, grows its table in one call that copies every entry: none grows past the bound,
// however it is filled; one at the bound still takes keys it has (and a weak one keys given back).
TEST(ScriptSizeBound, SetsAndMapsStopAtTheBound) {
    auto context = boundedContext(1000);
    context->evaluate("function range(from, n) { var a = []; for (var i = 0; i < n; i++) a.push(from + i); return a; }"
                      "function filled(n) { var s = new Set(); for (var i = 0; i < n; i++) s.add(i); return s; }"
                      "function pairs(n) { var a = []; for (var i = 0; i < n; i++) a.push([i, i]); return a; }"
                      "function objects(n) { var a = []; for (var i = 0; i < n; i++) a.push({}); return a; }");
    struct Case { const char* script; const char* result; };
    const Case cases[] = {
        {"filled(1001).size", "refused"},
        {"filled(1000).add(5).add(999).size", "1000"},
        {"(function () { var m = new Map(pairs(1000)); m.set(1000, 0); return m.size; })()", "refused"},
        {"new Map(pairs(1000)).set(7, 'x').get(7)", "x"},
        {"new Set(range(0, 1001)).size", "refused"},
        {"new Map(pairs(1001)).size", "refused"},
        {"filled(600).union(new Set(range(600, 600))).size", "refused"},
        {"filled(600).symmetricDifference(new Map(pairs(600))).size", "refused"},
        {"filled(600).union({size: 1, has: function () { return false; }, keys: function () {"
         " return range(600, 600)[Symbol.iterator](); }}).size", "refused"},
        {"filled(600).union(filled(300)).size + filled(600).symmetricDifference(filled(400)).size", "800"},
        {"(function () { var w = new WeakMap(); for (var i = 0; i <= 1000; i++) w.set({}, 1); })()", "refused"},
        {"(function () { var w = new WeakSet(); for (var i = 0; i <= 1000; i++) w.add({}); })()", "refused"},
        {"new WeakSet(objects(1001)) === null", "refused"},
        {"(function () { var keys = objects(1000), w = new WeakSet(keys); w.add(keys[5]); w.delete(keys[0]);"
         " return w.add({}).has(keys[5]); })()", "true"},
    };
    for (const Case& c : cases) EXPECT_EQ(outcome(*context, c.script), c.result) << c.script;
}

// Built-ins that may go over every key of what they are handed make a string of each index: arrays, typed arrays
// and strings past 65,536 indexes are refused (a million took them 1.1 to 1.7 s in one call), others go through.
TEST(ScriptSizeBound, RefusesTheKeysOfLongArraysAndStrings) {
    auto context = boundedContext(1 << 20);
    context->evaluate("var big = Array(65537).fill(0), most = Array(65536).fill(0), text = 'x'.repeat(65537);");
    struct Case { const char* script; const char* result; };
    const Case cases[] = {
        {"Object.keys(big).length", "refused"},
        {"Object.values(big).length", "refused"},
        {"Object.entries(big).length", "refused"},
        {"Object.getOwnPropertyNames(new Float64Array(65537)).length", "refused"},
        {"Object.getOwnPropertyDescriptors(text) === null", "refused"},
        {"Object.assign({}, new String(text)) === null", "refused"},
        {"Object.freeze(big) === null", "refused"},
        {"Object.seal(big) === null", "refused"},
        {"Object.preventExtensions(big) === null", "refused"},
        {"Object.defineProperty(big, 0, {get: function () { return 1; }}) === null", "refused"},
        {"Object.defineProperties(big, {0: {value: 1}}) === null", "refused"},
        {"Reflect.ownKeys(big).length", "refused"},
        {"Reflect.defineProperty(big, 0, {value: 2})", "refused"},
        {"Reflect.preventExtensions(big)", "refused"},
        {"Object.keys(most).length + Reflect.ownKeys(most).length", "131073"},
        {"Object.entries({a: 1, 2: 'b'}).join(';') + Object.keys('abc').join() + Reflect.defineProperty(most, 0, {value: 2})",
         "2,b;a,10,1,2true"},
    };
    for (const Case& c : cases) EXPECT_EQ(outcome(*context, c.script), c.result) << c.script;
}

// A plain object, a function or a proxy's target may hold millions of index keys too (in order, eight bytes
// each): going over them took seconds in one call. Past four times the bound they are refused, at once; what a
// for-in loop goes over is checked with its prototypes. An object whose keys are all below twice the bound is
// never refused.
TEST(ScriptSizeBound, RefusesTheKeysOfObjectsWithManyIndexKeys) {
    makeLocaleTablesOnce();
    auto context = ScriptContext::create();
    context->globalObject().setProperty("keyedLoop", ScriptSizeBound::install(*context, 1 << 20));
    context->evaluate("function filled(o, n) { for (var i = 0; i < n; i++) o[i] = i; return o; }"
                      "var big = filled({}, 262144), most = filled({}, 131071), f = filled(function () {}, 262144);"
                      "var holed = filled({}, 262144); delete holed[5];");
    struct Case { const char* script; const char* result; };
    const Case cases[] = {
        {"Object.keys(big).length", "refused"},
        {"Object.values(holed).length", "refused"},
        {"Object.entries(big).length", "refused"},
        {"Object.getOwnPropertyNames(f).length", "refused"},
        {"Object.getOwnPropertyDescriptors(big) === null", "refused"},
        {"Object.assign({}, {a: 1}, big) === null", "refused"},
        {"Object.freeze(big) === null", "refused"},
        {"Object.isFrozen(Object.preventExtensions(big))", "refused"},
        {"Object.isSealed(big)", "refused"},
        {"Object.defineProperty(big, 0, {get: function () { return 1; }}) === null", "refused"},
        {"Reflect.ownKeys(new Proxy(big, {})).length", "refused"},
        {"Reflect.ownKeys(Proxy.revocable(new Proxy(holed, {}), {}).proxy).length", "refused"},
        {"JSON.stringify({a: [1, big]}, function (k, v) { return k === '1' ? v : typeof v === 'number' ? undefined : v; })",
         "refused"},
        {"JSON.stringify(new Float64Array(70000)).length", "refused"},
        {"keyedLoop(holed) === null", "refused"},
        {"keyedLoop(Object.create(Object.create(big))) === null", "refused"},
        {"keyedLoop(f) === null", "refused"},
        // Keys that all lie below twice the bound, own keys of an object whose prototype holds many, and the
        // traps of a proxy that gives few keys.
        {"Object.keys(most).length + Object.keys(Object.create(big)).length", "131071"},
        {"Reflect.ownKeys(new Proxy({}, {ownKeys: function () { return ['a']; }})).join()", "a"},
        {"keyedLoop(most) === most && keyedLoop('abc') + keyedLoop(null) + keyedLoop(3)", "abcnull3"},
        {"JSON.stringify(big, ['1', 'x'])", "{\"1\":1}"},
        {"JSON.stringify({a: filled({}, 3), b: filled([], 2)}) + Object.keys(filled(function () {}, 2)).join()",
         "{\"a\":{\"0\":0,\"1\":1,\"2\":2},\"b\":[0,1]}0,1"},
        {"new Proxy(function () { return 1; }, {}).call() + Object.keys(Proxy).length + typeof Proxy.revocable",
         "1function"},
    };
    for (const Case& c : cases) EXPECT_EQ(outcome(*context, c.script), c.result) << c.script;
    EXPECT_EQ(outcome(*context, "(function () { try { Proxy(); } catch (e) { return e instanceof TypeError; } })()"),
              "true");
}

// The filter is handed what each of the four constructors would compile, and what it gives back is compiled.
TEST(ScriptSizeBound, HandsCompiledSourceToTheFilter) {
    auto context = ScriptContext::create();
    context->evaluate("var seen = [];");
    ScriptSizeBound::Options options;
    options.elements = 1000;
    options.sourceFilter = context->evaluate(
        "(function (parameters, body, kind) {"
        "  seen.push(kind + '(' + parameters + ') ' + body);"
        "  if (body === 'bad') return body;"
        "  if (body === 'long') return ['', ' '.repeat(2000)];"
        "  return [parameters, body.replace('1', '2')];"
        "})");
    ScriptSizeBound::install(*context, options);
    struct Case { const char* script; const char* result; };
    const Case cases[] = {
        {"Function('a', 'b', 'return a + 1')(1)", "3"},
        {"new Function('return 1')()", "2"},
        {"Object.getPrototypeOf(async function () {}).constructor('return 1')() instanceof Promise", "true"},
        {"Object.getPrototypeOf(function* () {}).constructor('a', 'yield a + 1')(1).next().value", "3"},
        {"new (Object.getPrototypeOf(async function* () {}).constructor)('yield 1')().next() instanceof Promise", "true"},
        {"Function({toString: function () { return 'return 1'; }})()", "2"},
        {"Function('long')", "refused"},
        {"(function () { try { Function('bad'); } catch (e) { return e instanceof TypeError; } })()", "true"},
    };
    for (const Case& c : cases) EXPECT_EQ(outcome(*context, c.script), c.result) << c.script;
    EXPECT_EQ(context->evaluate("seen.join('; ')").toString(),
              "function(a,b) return a + 1; function() return 1; async function() return 1; "
              "function*(a) yield a + 1; async function*() yield 1; function() return 1; function() long; "
              "function() bad");
}

}  // namespace
