/*
 * Checks what script values say about themselves in C++: their kind, their conversions, their
 * members, calls, and how long they stay alive. The fixture gives each test a context, and eval
 * runs a script in it and hands back the resulting value. Tables pair a script with the answers
 * expected of its value. To look at a value from the script's side, tests store it on the global
 * object from C++ and evaluate a script that reads it. Failures show up as empty values, with the
 * exception's text in an optional string.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/foundation/ProcessMemory.h"
#include "platform/script/ScriptContext.h"

namespace {

using Value = platform::ScriptValue;

// The fixture itself is called ScriptValue, so the tests reach the platform class through the
// alias Value. GoogleTest builds a new fixture for each test, so globals set in one test are not
// seen by the next.
class ScriptValue : public ::testing::Test {
protected:
    std::shared_ptr<platform::ScriptContext> context_ = platform::ScriptContext::create();

    // A script that throws fails the test here, with its text and exception in the message. The
    // check is an EXPECT because a function returning a value cannot use ASSERT, so the caller
    // goes on with the empty value. A script that gives undefined passes, as undefined is not
    // empty.
    Value eval(const std::string& script) {
        std::string exception;
        Value value = context_->evaluate(script, "", &exception);
        EXPECT_FALSE(value.isEmpty()) << script << ": " << exception;
        return value;
    }
};

// Kinds overlap only for objects: arrays and functions answer true to isObject as well. A proxy
// around a plain object is an object and nothing more, and NaN is still a number.
TEST_F(ScriptValue, Kinds) {
    struct Case { const char* script; bool undef, null, boolean, number, string, object, array, function; };
    const Case cases[] = {
        {"undefined", true, false, false, false, false, false, false, false},
        {"null", false, true, false, false, false, false, false, false},
        {"false", false, false, true, false, false, false, false, false},
        {"NaN", false, false, false, true, false, false, false, false},
        {"'7'", false, false, false, false, true, false, false, false},
        {"({})", false, false, false, false, false, true, false, false},
        {"[1, 2]", false, false, false, false, false, true, true, false},
        {"(x => x)", false, false, false, false, false, true, false, true},
        {"new Proxy({}, {})", false, false, false, false, false, true, false, false},
    };
    for (const Case& c : cases) {
        Value v = eval(c.script);
        EXPECT_EQ(v.isUndefined(), c.undef) << c.script;
        EXPECT_EQ(v.isNull(), c.null) << c.script;
        EXPECT_EQ(v.isBoolean(), c.boolean) << c.script;
        EXPECT_EQ(v.isNumber(), c.number) << c.script;
        EXPECT_EQ(v.isString(), c.string) << c.script;
        EXPECT_EQ(v.isObject(), c.object) << c.script;
        EXPECT_EQ(v.isArray(), c.array) << c.script;
        EXPECT_EQ(v.isFunction(), c.function) << c.script;
    }
}

// An array converts to a number by way of its text: [5] becomes "5" and then 5, while [1, 2]
// becomes "1,2", which is no number. Spaces around ' 12 ' are ignored for the number but kept in
// the string. Objects are true whatever their methods do.
TEST_F(ScriptValue, ConversionsFollowTheScriptsRules) {
    struct Case { const char* script; double number; const char* string; bool boolean; };
    const Case cases[] = {
        {"2.5", 2.5, "2.5", true},
        {"'12px'", NAN, "12px", true},
        {"' 12 '", 12, " 12 ", true},
        {"''", 0, "", false},
        {"[5]", 5, "5", true},
        {"[1, 2]", NAN, "1,2", true},
        {"null", 0, "null", false},
        {"undefined", NAN, "undefined", false},
        {"({valueOf() { return 3; }, toString() { return 'three'; }})", 3, "three", true},
        // Conversions that throw give the empty answers.
        {"({valueOf() { throw 1; }, toString() { throw 2; }})", NAN, "", true},
    };
    for (const Case& c : cases) {
        Value v = eval(c.script);
        // NaN is unequal to itself, so EXPECT_EQ could not pass for these rows.
        if (std::isnan(c.number)) EXPECT_TRUE(std::isnan(v.toNumber())) << c.script;
        else EXPECT_EQ(v.toNumber(), c.number) << c.script;
        EXPECT_EQ(v.toString(), c.string) << c.script;
        EXPECT_EQ(v.toBool(), c.boolean) << c.script;
    }
    EXPECT_EQ(eval("({})").toString(), "[object Object]");
    // The exceptions thrown by the last row's methods must not linger in the context and spoil
    // later evaluations.
    EXPECT_EQ(context_->evaluate("'still usable'").toString(), "still usable");
}

TEST_F(ScriptValue, EmptyValueGivesEmptyAnswers) {
    const Value empty;
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_FALSE(empty.isUndefined());
    EXPECT_FALSE(empty.isObject());
    EXPECT_TRUE(std::isnan(empty.toNumber()));
    EXPECT_EQ(empty.toString(), "");
    EXPECT_FALSE(empty.toBool());
    // Members of an empty value are empty too, not undefined as they are for a number.
    EXPECT_TRUE(empty.property("x").isEmpty());
    EXPECT_TRUE(empty.at(0).isEmpty());
    EXPECT_FALSE(empty.setProperty("x", Value()));
    EXPECT_TRUE(empty.call({}).isEmpty());
}

TEST_F(ScriptValue, PropertiesByNameAndIndex) {
    Value object = context_->makeObject();
    EXPECT_TRUE(object.setProperty("paws", context_->makeNumber(4)));
    // An index on a plain object is the property of that name, so the script finds this one as
    // cat[2].
    EXPECT_TRUE(object.setAt(2, context_->makeString("two")));
    context_->globalObject().setProperty("cat", object);
    // Adding a number to a string joins them as text: 4 and "two" give "4two".
    EXPECT_EQ(eval("cat.paws + cat[2]").toString(), "4two");
    EXPECT_TRUE(object.property("tail").isUndefined());

    Value array = context_->makeArray({context_->makeNumber(3), Value(), context_->makeNull()});
    EXPECT_TRUE(array.isArray());
    EXPECT_EQ(array.property("length").toNumber(), 3);
    EXPECT_EQ(array.at(0).toNumber(), 3);
    EXPECT_TRUE(array.at(1).isUndefined());  // an empty value goes in as undefined
    EXPECT_TRUE(array.at(2).isNull());
    EXPECT_TRUE(array.at(9).isUndefined());

    // A proxy's members, as script values hand them over.
    Value proxied = eval("new Proxy({}, {get: (t, key) => key === 'value' ? [7, 8] : undefined})");
    EXPECT_EQ(proxied.property("value").at(1).toNumber(), 8);

    // Primitives have no members to set, and reading gives undefined.
    Value number = context_->makeNumber(1);
    EXPECT_TRUE(number.property("x").isUndefined());
    EXPECT_FALSE(number.setProperty("x", number));
}

// A throwing getter gives the empty value and a throwing setter gives false. The text is the
// thrown value converted to a string, so an error carries its name and a thrown string stands
// alone. Both calls write to one variable, so the second must replace the first's text.
TEST_F(ScriptValue, PropertyExceptionsAreReported) {
    Value guarded =
        eval("({get bad() { throw new RangeError('no'); }, set bad(v) { throw 'refused ' + v; }})");
    std::string exception;
    EXPECT_TRUE(guarded.property("bad", &exception).isEmpty());
    EXPECT_EQ(exception, "RangeError: no");
    EXPECT_FALSE(guarded.setProperty("bad", context_->makeNumber(5), &exception));
    EXPECT_EQ(exception, "refused 5");
}

TEST_F(ScriptValue, Calls) {
    Value scale = eval("(function (k) { return this.base * k; })");
    Value self = eval("({base: 10})");
    // The first argument becomes this and the list becomes the parameters: 10 * 3.
    EXPECT_EQ(scale.call(self, {context_->makeNumber(3)}).toNumber(), 30);

    std::string exception;
    EXPECT_TRUE(eval("({})").call({}, &exception).isEmpty());
    EXPECT_EQ(exception, "TypeError: the value is not a function");
    EXPECT_TRUE(eval("(() => { throw new Error('inside'); })").call({}, &exception).isEmpty());
    EXPECT_EQ(exception, "Error: inside");
}

TEST_F(ScriptValue, StringsKeepTheirWholeText) {
    // The units are UTF-16 code units, as the script's length counts them: e acute takes one and
    // U+1F600 takes two, which makes 3. The std::string with an explicit size carries the zero
    // byte, where a plain literal would end at it.
    struct Case { std::string utf8; int units; std::string back; };
    const Case cases[] = {
        {"\xC3\xA9\xF0\x9F\x98\x80", 3, "\xC3\xA9\xF0\x9F\x98\x80"},
        {std::string("a\0b", 3), 3, std::string("a\0b", 3)},
        {"x\xFFy", 3, "x\xEF\xBF\xBDy"},          // a stray byte becomes U+FFFD
        {"\xED\xA0\x80", 3, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // an encoded surrogate is refused bytewise
        {"\xF0\x9F\x98", 3, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // cut short
    };
    for (const Case& c : cases) {
        Value s = context_->makeString(c.utf8);
        context_->globalObject().setProperty("s", s);
        EXPECT_EQ(eval("s.length").toNumber(), c.units);
        EXPECT_EQ(s.toString(), c.back);
    }
}

// A string built by doubling is held as pieces; laid out in one piece it would take 64 MB here. Conversions
// past the bound leave it as it is, also when an object's own conversion hands it over.
TEST_F(ScriptValue, ConversionsTakeNoStringPastTheBound) {
    // The bound is 65536, and it stays set for the rest of this test.
    context_->setConversionBound(1 << 16);
    // Two characters doubled 25 times make 67108864, which is 1024 times the bound. The closing 0
    // is the script's result, so eval returns a small number.
    eval("var s = 'ab'; for (var i = 0; i < 25; i++) s += s; "
         "var o = {valueOf: function () { return s; }, toString: function () { return s; }}; "
         "var e = {[Symbol.toPrimitive]: function () { return s; }}; 0");
    // Measured once the strings exist, so that only what the conversions add is counted.
    const double before = static_cast<double>(platform::ProcessMemory::residentBytes());
    platform::ProcessMemory::resetPeakResident();
    // The long string arrives directly, through valueOf and toString, and through
    // Symbol.toPrimitive.
    for (const char* name : {"s", "o", "e"}) {
        Value v = eval(name);
        EXPECT_TRUE(std::isnan(v.toNumber())) << name;
        EXPECT_EQ(v.toString(), "") << name;
        // Asking for ten units does not help: a string past the bound gives no text at all.
        EXPECT_FALSE(v.text(10)) << name;
    }
#if !defined(__SANITIZE_ADDRESS__)
    // Laying the string out even once would add about 64 MB and break this limit. AddressSanitizer
    // keeps memory of its own, which would blur the figure.
    EXPECT_LT(static_cast<double>(platform::ProcessMemory::peakResidentBytes()) - before, 32.0 * 1048576);
#endif
    struct Case { const char* script; double number; std::string text; };
    const Case within[] = {
        {"'  12.5 '", 12.5, "  12.5 "},
        {"({valueOf: function () { return '7'; }, toString: function () { return 'seven'; }})", 7, "seven"},
        {"'x'.repeat(1 << 16).length", 65536, "65536"},
        {"[1, [2, 3]]", NAN, "1,2,3"},
    };
    for (const Case& c : within) {
        Value v = eval(c.script);
        if (std::isnan(c.number)) EXPECT_TRUE(std::isnan(v.toNumber())) << c.script;
        else EXPECT_EQ(v.toNumber(), c.number) << c.script;
        EXPECT_EQ(v.toString(), c.text) << c.script;
    }
    // The bound is inclusive: a string of exactly that length still converts.
    EXPECT_EQ(eval("'x'.repeat(1 << 16)").text()->size(), 65536u);
}

TEST_F(ScriptValue, TextKeepsItsFirstUnitsWithoutCuttingAPair) {
    const std::string face = "\xF0\x9F\x98\x80", acute = "\xC3\xA9";  // U+1F600 (two units), e acute
    Value v = context_->makeString("a" + face + "b" + acute);
    struct Case { std::size_t keep; std::string text; };
    // Units are counted in UTF-16: "a" is the first, the face the second and third, "b" the fourth
    // and the accented letter the fifth. Keeping 2 would split the face, so it is left out whole.
    const Case cases[] = {{0, ""}, {1, "a"}, {2, "a"}, {3, "a" + face}, {4, "a" + face + "b"},
                          {5, "a" + face + "b" + acute}, {99, "a" + face + "b" + acute}};
    for (const Case& c : cases) EXPECT_EQ(v.text(c.keep), c.text) << c.keep;
}

TEST_F(ScriptValue, CopiesStayProtectedThroughCollections) {
    Value copy;
    {
        // No script variable refers to this object, so after the block the copy alone keeps it
        // from being collected.
        Value original = eval("({tag: 'kept'})");
        copy = original;
        Value moved = std::move(original);
        EXPECT_TRUE(original.isEmpty());  // NOLINT(bugprone-use-after-move): moved-from is empty
    }
    for (int i = 0; i < 3; ++i) {
        // Setting junk to null leaves 20000 objects unreachable, giving the collection that
        // follows real work to do.
        eval("var junk = []; for (let i = 0; i < 20000; ++i) junk.push({i}); junk = null;");
        JSGarbageCollect(context_->ref());
    }
    EXPECT_EQ(copy.property("tag").toString(), "kept");
    // An assignment that let go of the old value before taking the new one would lose the object
    // here.
    Value& alias = copy;
    copy = alias;  // self-assignment keeps the value
    EXPECT_EQ(copy.property("tag").toString(), "kept");
}

}  // namespace
