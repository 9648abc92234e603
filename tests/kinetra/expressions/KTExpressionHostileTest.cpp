// Hostile expressions, each one beside a healthy `time * 100` in an animation played frame by frame: every
// frame ends within the frame's budget plus one run's limit (plus the preparation limit on the first one),
// the healthy expression moves in every frame, and the process's memory stays near where it was. Time is
// asserted only against ten times those bounds, and memory against a wide margin.
#include <chrono>
#include <optional>

#include "kinetra/model/KTTextDocument.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/ProcessMemory.h"
#include "tests/kinetra/expressions/ExpressionTestSupport.h"

namespace {

using namespace kxtest;

constexpr double kLimit = 0.05, kPreparation = 0.2, kBudget = 0.5;
constexpr double kMB = 1048576.0;

class KTExpressionHostile : public LayersTest {
protected:
    void SetUp() override {
        LayersTest::SetUp();
        KTExpressionInterface::setTimeLimit(kLimit);
        KTExpressionInterface::setPreparationTimeLimit(kPreparation);
        KTExpressionInterface::setFrameBudget(kBudget);
        // Built-ins and natives take strings and arrays of up to 65,536: the cases stay small.
        KTExpressionInterface::setCallSizeLimit(1 << 16);
    }

    // Layers L0, L1, ... with the rotation expressions (text and the names it reads) in that order.
    KTKinetraAnimation& playExpressions(const std::vector<std::pair<std::string, std::vector<std::string>>>& texts) {
        std::string layers;
        for (size_t i = 0; i < texts.size(); ++i)
            layers += (i ? "," : "") + layer(static_cast<int>(i + 1), "L" + std::to_string(i),
                                             labelledTransform(0, 0, 3, "", expression(texts[i].first, texts[i].second)));
        return play(document(10, 400, 300, layers));
    }
};

// Object.prototype setters for the names slow0 ... slow29, 10 ms each, put there by another layer.
std::string slowSetters() {
    return "if (!globalThis.installed) { installed = true; for (var i = 0; i < 30; i++) "
           "Object.defineProperty(Object.prototype, 'slow' + i, {set: function (v) { var t = Date.now(); "
           "while (Date.now() - t < 10) {} }, configurable: true}); } 1";
}

std::vector<std::string> slowNames() {
    std::vector<std::string> names;
    for (int i = 0; i < 30; ++i) names.push_back("slow" + std::to_string(i));
    return names;
}

// A 2^26-character string made by doubling: 64 MB once it is laid out in one piece.
const std::string kRope = "var s = 'ab'; for (var i = 0; i < 25; i++) s += s; ";

TEST_F(KTExpressionHostile, EveryFrameEndsInTimeAndAHealthyExpressionMoves) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> defines;
        std::optional<float> value;  // the hostile rotation in every frame (3: the keyed value, no result)
        std::optional<bool> switchedOff;  // at the end; none where that depends on the machine's speed
        int copies = 1;        // hostile layers side by side
        int healthyFrom = 0;   // the frame from which the healthy expression moves in every frame
        int frames = 6;
    };
    // A regular expression's backtracking runs in one native call until the engine's cap: about a second.
    const std::string backtracking = "/^(a+)+$/.test('a'.repeat(40) + 'b')";
    // 2 ** 999999 made from the zero z, and written out: a second in one call.
    const std::string bigPower = "var one = -~z, two = one + one, e = z; for (var d of (999999).toString(2)) "
                                 "e = e * two + (d === '1' ? one : z); String(two ** e).length";
    const Case cases[] = {
        // Microtasks run at the end of their run and answer to its deadline: endless ones stop it, as an
        // endless loop would.
        {"promise chain", "Promise.resolve().then(function f() { Promise.resolve().then(f); }); 7", {}, 3, true},
        {"await loop", "(async function () { for (;;) await 0; })(); 7", {}, 3, true},
        {"one long job", "Promise.resolve().then(function () { for (;;) {} }); 7", {}, 3, true},
        {"many long jobs", "for (var i = 0; i < 200; i++) Promise.resolve().then(function () { for (;;) {} }); 7", {},
         3, true},
        {"long jobs that queue more", "function f() { Promise.resolve().then(f); Promise.resolve().then(f); for (;;) {} } "
         "Promise.resolve().then(f); 7", {}, 3, true},
        {"thenable chain", "var t = {then: function (resolve) { resolve(t); }}; Promise.resolve(t); 7", {}, 3, true},
        {"chain behind an endless loop",
         "Promise.resolve().then(function f() { Promise.resolve().then(f); }); for (;;) {}", {}, 3, true},
        {"a few short jobs", "var n = 0; for (var i = 0; i < 100; i++) Promise.resolve().then(function () { n++; }); 7",
         {}, 7, false},
        // Natives do not call back into script after a stop.
        {"valueOf twice", "var o = {valueOf: function () { for (;;) {} }}; linear(0.5, 0, 1, o, o)", {}, 3, true},
        {"getter recursion", "function f() { return valueAtTime({get value() { return f(); }}); } f()", {}, 3, true},
        // A stop inside eval leaves the context usable for the others.
        {"eval", "for (;;) eval('1 + 1'); 5", {}, 3, true},
        // The bindings count against the run's deadline.
        {"exDef setters", "7", slowNames(), 3, true},
        // Arguments and results are read only as far as a value goes.
        {"sparse linear", "var a = []; a.length = 1e8; var b = []; b.length = 1e8; linear(0.5, 0, 1, a, b)", {}, 3,
         false},
        {"nested array", "Array(2048).fill(Array(2048).fill(1))", {}, 3, false},
        // Refused at the bound, after 65,536 calls of the counting replacer: a good part of a run's limit.
        {"nested stringify", "JSON.stringify(Array(300).fill(Array(60000).fill(1))).length", {}, 3, std::nullopt},
        {"rope result", kRope + "s", {}, 3, false},
        {"rope charCodeAt", kRope + "s.charCodeAt(5)", {}, 3, false},
        {"thrown rope", kRope + "throw s", {}, 3, false},
        // Built-ins whose cost grows faster than what they are handed, or whose result outgrows it, or that
        // compile source: refused before they run (normalization and collation took seconds, a list format and
        // a replacement hundreds of megabytes, a constructor compiled megabytes of source past the deadline and
        // still gave its value).
        {"normalization", "('\\u0301\\u0316').repeat(16384).normalize('NFD').length", {}, 3, false},
        {"collation", "var a = ('\\u0301\\u0316').repeat(16384), b = ('\\u0316\\u0301').repeat(16384); "
         "a.localeCompare(b)", {}, 3, false},
        {"list format", "var S = 'x'.repeat(65536); new Intl.ListFormat('en').format(Array(16).fill(S)).length", {},
         3, false},
        {"replacement", "'a'.repeat(65536).replaceAll('a', 'b'.repeat(1000)).length", {}, 3, false},
        {"constructor", "Object.getPrototypeOf(async function () {}).constructor('1;'.repeat(1 << 21)); 7", {}, 3,
         std::nullopt},
        // Strings stop at the bound as they are concatenated: none is laid out in one piece past it, by a
        // comparison or as a key.
        {"rope compared", "var s = '\\u4e00'; for (var i = 0; i < 25; i++) s += s; (s + 'x') < (s + 'y')", {}, 3,
         false},
        {"rope as a key", kRope + "var o = {}; o[s] = 1; 7", {}, 3, false},
        // Scripts get no big integer to write out (before, every run of these overran and they were switched off).
        {"big integer", "var z = BigInt(0); " + bigPower, {}, 3, false},
        {"big integer from a typed array", "var z = new BigUint64Array(1)[0]; " + bigPower, {}, 3, false},
        {"big integer from a data view", "var z = new DataView(new ArrayBuffer(8)).getBigInt64(0); " + bigPower, {}, 3,
         false},
        // The parser makes each regular expression literal's pattern to check it, and its first match compiles
        // it: a literal past the cost bound does not parse (one of a million characters took 1.2 s in one run
        // and left 300 MB held).
        {"long pattern", "/" + std::string(5000, 'a') + "/.test('b') ? 1 : 5", {}, 3, false},
        {"long pattern in eval", "eval('/' + 'a'.repeat(5000) + '/.test(\"b\")') === undefined ? 7 : 1", {}, 7, false},
        {"long pattern in Function", "(function () { try { Function('return /' + 'a'.repeat(5000) + '/'); return 1; } "
         "catch (e) { return e instanceof SyntaxError ? 7 : 1; } })()", {}, 7, false},
        // A native call that runs on past the deadline: its run's own time counts, the value is dropped and a
        // run longer than the frame's budget switches it off at once (before, on every third run it never was,
        // and eight of them took every frame in turn for good).
        {"every third run", "globalThis.n = (globalThis.n || 0) + 1; if (n % 3 === 0) " + backtracking + "; 7", {},
         std::nullopt, true, 1, 2},
        {"eight side by side", backtracking + " ? 1 : 5", {}, 3, true, 8, 8, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::LogCapture log;
        const bool setters = !c.defines.empty();
        std::vector<std::pair<std::string, std::vector<std::string>>> texts;
        if (setters) texts.push_back({slowSetters(), {}});
        for (int i = 0; i < c.copies; ++i) texts.push_back({c.text, c.defines});
        texts.push_back({"time * 100", {}});
        const size_t hostile = setters ? 1 : 0, healthy = hostile + static_cast<size_t>(c.copies);
        playExpressions({{"time", {}}});  // the script engine's own start
        animation_.reset();
        const double before = static_cast<double>(platform::ProcessMemory::residentBytes());
        platform::ProcessMemory::resetPeakResident();
        // The build runs every expression once (its preparation): the first frame includes it.
        auto start = std::chrono::steady_clock::now();
        playExpressions(texts);
        for (int frame = 0; frame < c.frames; ++frame) {
            if (frame > 0) start = std::chrono::steady_clock::now();
            animation_->setTime(frame / 10.0);
            const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            EXPECT_LT(took, 10 * (kBudget + kLimit + (frame == 0 ? kPreparation : 0))) << "frame " << frame;
            if (frame >= c.healthyFrom) {
                EXPECT_NEAR(rotationOf(healthy), frame * 10, 1e-3) << "frame " << frame;
            }
            for (int i = 0; i < c.copies && c.value; ++i)
                EXPECT_EQ(rotationOf(hostile + i), *c.value) << "frame " << frame << " copy " << i;
        }
        for (int i = 0; i < c.copies && c.switchedOff; ++i)
            EXPECT_EQ(expressionOf(hostile + i)->isDisabled(), *c.switchedOff) << "copy " << i;
#if !defined(__SANITIZE_ADDRESS__)
        // The animation's script machine and what its scripts make take some megabytes; a string laid out in one
        // piece would take 64 MB or more.
        EXPECT_LT(static_cast<double>(platform::ProcessMemory::peakResidentBytes()) - before, 48 * kMB);
#endif
        animation_.reset();
    }
}

// A first run has a longer allowance for its correction and compilation, not for its script: a script that alone
// takes longer than a frame's budget (backtracking, about a second or more in one native call) is switched off
// after that run, not run once more.
TEST_F(KTExpressionHostile, AFirstRunWhoseScriptOutlastsTheBudgetIsSwitchedOff) {
    KTExpressionInterface::setPreparationTimeLimit(1000);
    KTExpressionInterface::setFrameBudget(0.1);
    platform::LogCapture log;
    playExpressions({{"/^((a+)+)+$/.test('a'.repeat(40) + 'b') ? 1 : 5", {}}, {"time * 100", {}}});
    EXPECT_TRUE(expressionOf(0)->isDisabled());
    EXPECT_EQ(rotationOf(0), 3);
    EXPECT_TRUE(log.contains("longer than a frame's budget, and is switched off"));
    animation_->setTime(0.1);
    EXPECT_NEAR(rotationOf(1), 10, 1e-3);
}

// Strings stop at the bound as they are concatenated, however the script concatenates: a RangeError the script
// can catch. Code that tries to put something else in place of the checks does not run, and ordinary arithmetic
// and concatenation give what they gave.
TEST_F(KTExpressionHostile, StringsStopAtTheBoundAsTheyAreBuilt) {
    KTExpressionInterface::setTimeLimit(10);
    KTExpressionInterface::setPreparationTimeLimit(10);
    playExpressions({{"time", {}}});
    const std::string half = "var s = 'x'.repeat(40000); ";  // two of them pass the bound of 65,536
    const auto built = [&](const std::string& text) {
        return "try { " + half + text + "; 'built' } catch (e) { e instanceof RangeError ? 'refused' : 'error ' + e }";
    };
    // A built-in that the parser or the corrector uses, replaced before code is compiled at run time, and put
    // back after.
    const auto poisoned = [&](const std::string& owner, const std::string& name, const std::string& text) {
        const std::string slot = owner + ".prototype." + name;
        return built("var kept = " + slot + "; " + slot + " = function () { return " +
                     (owner == "Array" ? "[]" : "0") + "; }; try { " + text + " } finally { " + slot + " = kept; }");
    };
    struct Case { const char* name; std::string text; const char* result; };
    const Case cases[] = {
        {"Function, filter replaced", poisoned("Array", "filter", "Function('s', 'return s + s')(s)"), "\"refused\""},
        {"Function, sort replaced", poisoned("Array", "sort", "Function('s', 'return s + s')(s)"), "\"refused\""},
        {"Function, push replaced", poisoned("Array", "push", "Function('s', 'return s + s')(s)"), "\"refused\""},
        {"Function, charCodeAt replaced", poisoned("String", "charCodeAt", "Function('s', 'return s + s')(s)"),
         "\"refused\""},
        {"eval, filter replaced", poisoned("Array", "filter", "if (eval('s + s') !== undefined) throw 0"),
         "\"built\""},
        {"sum", built("s + s"), "\"refused\""},
        {"sum to a variable", built("s += s"), "\"refused\""},
        {"sum to a member", built("var o = {s: s}; o.s += o.s"), "\"refused\""},
        {"sum to an element", built("var a = [s], i = 0; a[i++] += s"), "\"refused\""},
        {"template", built("`${s}${s}`"), "\"refused\""},
        {"in a function", built("[s].map(function (x) { return x + x; })"), "\"refused\""},
        // An error inside eval gives it no value, as any other error there.
        {"eval", half + "typeof eval('s + s')", "\"undefined\""},
        {"Function", built("Function('s', 'return s + s')(s)"), "\"refused\""},
        {"generator function", built("Object.getPrototypeOf(function* () {}).constructor('s', 'yield `${s}${s}`')(s)"
                                     ".next()"), "\"refused\""},
        {"runtime replaced", built("this['$ktAdd'] = function (a, b) { return 1; }; s + s"), "\"refused\""},
        // The runtime's names cannot be shadowed: such a text does not run.
        {"runtime shadowed", built("var $ktAdd = function (a, b) { return 1; }; s + s"), ""},
        {"with", built("with ({$ktAdd: function () { return 1; }}) s + s"), ""},
        {"shadowed in Function", built("Function('var $ktPlus = function () { return 1; }; return s + s')()"),
         "\"error SyntaxError: Reserved name: $ktPlus\""},
        // Ordinary sums as before: vectors on plain names, plain JavaScript on members, each part read once and in
        // order.
        {"member number", "var o = {n: 1}; o.n += 2; o.n", "3"},
        {"vectors", "var v = [1, 2]; v += [10, 20]; v", "[11,22]"},
        {"member array", "var o = {v: [1, 2]}; o.v += [10, 20]; o.v", "\"1,210,20\""},
        {"mixed", "'a' + 1 + [2]", "\"a12\""},
        {"template of a sum", "`${1 + 1}px`", "\"2px\""},
        {"tagged template", "String.raw`a${1}\\n`", "\"a1\\\\n\""},
        {"order", "var log = []; var o = {get s() { log.push('get'); return 'a'; }, set s(v) { log.push('set ' + v); "
                  "}}; function f() { log.push('object'); return o; } function k() { log.push('key'); return 's'; } "
                  "function v() { log.push('value'); return 'b'; } f()[k()] += v(); log.join()",
         "\"object,key,get,value,set ab\""},
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.text, "L0", {"TransformGroup", "RotateZ"}), c.result) << c.name;
}

// A plain object with many index keys in order holds eight bytes a key, and going over them (Object.keys,
// a for-in loop once the object has a hole, however the loop is compiled) took seconds in one call: refused at
// once past the bound. Loops over ordinary objects go as they went.
TEST_F(KTExpressionHostile, GoingOverManyIndexKeysIsRefused) {
    KTExpressionInterface::setTimeLimit(10);
    KTExpressionInterface::setPreparationTimeLimit(10);
    playExpressions({{"time", {}}});
    const auto refused = [](const std::string& text) {
        return "try { var o = {}; for (var i = 0; i < 262144; i++) o[i] = i; " + text +
               "; 'went' } catch (e) { e instanceof RangeError ? 'refused' : 'error ' + e }";
    };
    struct Case { const char* name; std::string text; const char* result; };
    const Case cases[] = {
        {"keys", refused("Object.keys(o)"), "\"refused\""},
        {"for-in with a hole", refused("delete o[5]; for (var k in o) {}"), "\"refused\""},
        {"for-in over its heir", refused("for (var k in Object.create(o)) {}"), "\"refused\""},
        {"for-in with a comma", refused("delete o[5]; for (var k in 0, o) {}"), "\"refused\""},
        {"for-in in Function", refused("Function('o', 'delete o[5]; for (var k in o) {}')(o)"), "\"refused\""},
        {"for-in in eval", refused("delete o[5]; eval('for (var k in o) {} globalThis.walked = 1'); "
                                   "if (globalThis.walked) throw 0"), "\"went\""},
        {"order, deletion and prototype keys",
         "var p = {b: 1, 2: 1, a: 1, 1: 1}, q = Object.create(p), r = []; q.x = 1; q[0] = 1; "
         "for (var k in q) { r.push(k); delete p.a; } r.join()", "\"0,x,1,2,b\""},
        {"bindings and one evaluation", "var n = 0, fs = []; function g() { n++; return {a: 1, b: 2}; } "
         "for (let k in g()) fs.push(function () { return k; }); n + fs.map(function (f) { return f(); }).join()",
         "\"1a,b\""},
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.text, "L0", {"TransformGroup", "RotateZ"}), c.result) << c.name;
}

// A result is read no further than its property can hold: counted here by a getter that every element read
// from the array's holes goes through (and the look for a proxy's "value" that every result gets).
TEST_F(KTExpressionHostile, ResultsAreReadOnlyAsFarAsThePropertyTakesThem) {
    const std::string holes = "globalThis.reads = 0; var p = new Proxy({}, {get: function (t, k) { reads++; return 1; "
                              "}}); var a = Array(65536); Object.setPrototypeOf(a, p); ";
    struct Case { const char* name; std::string text; bool onText; double mostReads; };
    const Case cases[] = {
        {"rotation", holes + "a", false, 1},
        {"object elements", holes + "[{value: a}]", false, 1},
        {"text", holes + "a", true, KTTextDocument::kMostGlyphs + 1},
        {"nested text", holes + "Array(16).fill(a)", true, KTTextDocument::kMostGlyphs + 1},
    };
    // Reads are counted, not timed.
    KTExpressionInterface::setTimeLimit(10);
    KTExpressionInterface::setPreparationTimeLimit(10);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string property = c.onText
            ? "{\"n\":\"tD\",\"l\":\"Source Text\",\"t\":12,\"v\":{\"text\":\"start\"}" + expression(c.text) + "}"
            : labelledTransform(0, 0, 3, "", expression(c.text));
        play(document(10, 400, 300, layer(1, "L0", property)));
        for (int frame = 0; frame < 3; ++frame) {
            animation_->setTime(frame / 10.0);
            EXPECT_LE(global("reads"), c.mostReads) << "frame " << frame;
        }
        animation_.reset();
    }
}

}  // namespace
