/*
 * Pins down the rules by which KTFileFormat reads animation files: which versions are accepted,
 * what form a value of each type takes, and how loosely typed JSON turns into numbers and truth
 * values. Most tests run a table of JSON texts through parsed() and compare the converted result
 * exactly. Malformed or unexpected input is expected to end in 0, false or an empty optional. The
 * last tests cover number arrays, where the element count decides the size and skipped elements
 * leave zeros at the end.
 */
#include "kinetra/model/KTFileFormat.h"

#include <gtest/gtest.h>

#include <vector>

#include "kinetra/model/KTJSONParser.h"

namespace {

// The caller supplies the parser because the returned element points into the document it holds.
// The next parse with the same parser invalidates that element, so the loops finish with one value
// before parsing another.
simdjson::dom::element parsed(KTJSONParser& parser, const std::string& json) {
    EXPECT_TRUE(parser.parse(reinterpret_cast<const std::uint8_t*>(json.data()), json.size())) << json;
    return parser.root();
}

// The minimum is inclusive and compared in single precision: 1.005 rounds to the float
// 1.00499999523162841796875, which is the minimum itself, so it passes, while 1.0049 does not.
// Versions given as text count by their leading number; a wrong type or a root that is not an
// object reads as 0 and is unsupported.
TEST(KTFileFormat, VersionRuleAtTheSinglePrecisionBoundary) {
    struct Case { const char* json; float version; bool supported; };
    const Case cases[] = {
        {R"({"v":1.005})", 1.005f, true},
        {R"({"v":"1.005"})", 1.005f, true},
        {R"({"v":" 1.005xyz"})", 1.005f, true},
        {R"({"v":1.00499999523162841796875})", 1.005f, true},
        {R"({"v":1.0049})", 1.0049f, false},
        {R"({"v":1.0})", 1.0f, false},
        {R"({"v":2})", 2.0f, true},
        {R"({"v":"new"})", 0.0f, false},
        {R"({"v":null})", 0.0f, false},
        {R"({"v":[1.1]})", 0.0f, false},
        {R"({})", 0.0f, false},
        {R"([{"v":1.1}])", 0.0f, false},
        {R"(1.1)", 0.0f, false},
    };
    KTJSONParser parser;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        float version = KTFileFormat::versionOfDocument(parsed(parser, c.json));
        EXPECT_EQ(version, c.version);
        EXPECT_EQ(KTFileFormat::isSupportedVersion(version), c.supported);
    }
    EXPECT_EQ(static_cast<double>(KTFileFormat::kMinimumVersion), 1.00499999523162841796875);
}

TEST(KTFileFormat, ValueFormsByType) {
    // Only two types change form with the place they are read from: a file string is text when
    // static but numeric in keys and baked values, and a gradient is numeric only when baked.
    struct Case { KTValueType type; KTValueForm staticForm, keyForm, bakedForm; };
    const Case cases[] = {
        {KTValueTypeNumber, KTValueForm::Numeric, KTValueForm::Numeric, KTValueForm::Numeric},
        {KTValueTypeColor, KTValueForm::Numeric, KTValueForm::Numeric, KTValueForm::Numeric},
        {KTValueTypeTextDocument, KTValueForm::TextDocument, KTValueForm::TextDocument, KTValueForm::TextDocument},
        {KTValueTypeString, KTValueForm::String, KTValueForm::String, KTValueForm::String},
        {KTValueTypeFileString, KTValueForm::String, KTValueForm::Numeric, KTValueForm::Numeric},
        {KTValueTypeGradient, KTValueForm::Gradient, KTValueForm::Gradient, KTValueForm::Numeric},
        {KTValueTypeDefault, KTValueForm::Numeric, KTValueForm::Numeric, KTValueForm::Numeric},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        EXPECT_EQ(KTFileFormat::staticValueForm(c.type), c.staticForm);
        EXPECT_EQ(KTFileFormat::keyValueForm(c.type), c.keyForm);
        EXPECT_EQ(KTFileFormat::bakedValueForm(c.type), c.bakedForm);
    }
}

TEST(KTFileFormat, InterpolationCodes) {
    EXPECT_EQ(KTFileFormat::interpolationFromCode(1), 1);
    EXPECT_EQ(KTFileFormat::interpolationFromCode(2), 2);
    EXPECT_EQ(KTFileFormat::interpolationFromCode(0), 0);
    EXPECT_EQ(KTFileFormat::interpolationFromCode(3), 0);
    // Fractions are not truncated: 1.5 gives 0, not 1.
    EXPECT_EQ(KTFileFormat::interpolationFromCode(1.5), 0);
    EXPECT_EQ(KTFileFormat::interpolationFromCode(-1), 0);
}

TEST(KTFileFormat, NumbersAsText) {
    EXPECT_EQ(KTFileFormat::textFromNumber(3), "3.000000");
    EXPECT_EQ(KTFileFormat::textFromNumber(-0.5), "-0.500000");
    // Large numbers are written out in full with six decimals, without an exponent, so the text
    // can be far longer than that of everyday values.
    EXPECT_EQ(KTFileFormat::textFromNumber(1e20), "100000000000000000000.000000");
    // Leading spaces are skipped, the exponent is applied and reading stops at the first foreign
    // character: 2.5e1 is 25 and "px" is dropped.
    EXPECT_EQ(KTFileFormat::floatFromText("  2.5e1px"), 25.0f);
    EXPECT_EQ(KTFileFormat::floatFromText("-.5"), -0.5f);
    // std::strtof would read these two as infinity and 16; here neither form is accepted as such.
    EXPECT_EQ(KTFileFormat::floatFromText("inf"), 0.0f);
    EXPECT_EQ(KTFileFormat::floatFromText("0x10"), 0.0f);
    EXPECT_EQ(KTFileFormat::floatFromText("e5"), 0.0f);
    EXPECT_EQ(KTFileFormat::floatFromText(""), 0.0f);
    EXPECT_EQ(KTFileFormat::longFromText("42abc"), 42);
}

TEST(KTFileFormat, LenientReadingOfJSONValues) {
    // Integers truncate towards zero (-7.9 gives -7) and clamp to the int range, so 1e300 gives
    // 2147483647, whereas the float result overflows to infinity. Text is read as a number or a
    // truth value depending on the function: "YES" is 0 as a number but true as a bool. Arrays and
    // objects give 0 and false whatever they hold.
    struct Case { const char* json; int asInt; float asFloat; bool asBool; };
    const Case cases[] = {
        {"5", 5, 5.0f, true},
        {"\"5\"", 5, 5.0f, true},
        {"-7.9", -7, -7.9f, true},
        {"1e300", 2147483647, std::numeric_limits<float>::infinity(), true},
        {"-1e300", -2147483647 - 1, -std::numeric_limits<float>::infinity(), true},
        {"9223372036854775807", 2147483647, 9223372036854775807.0f, true},
        {"18446744073709551615", 2147483647, 18446744073709551615.0f, true},
        {"true", 1, 1.0f, true},
        {"false", 0, 0.0f, false},
        {"null", 0, 0.0f, false},
        {"[1]", 0, 0.0f, false},
        {"{}", 0, 0.0f, false},
        {"\"YES\"", 0, 0.0f, true},
        {"\"no\"", 0, 0.0f, false},
        {"\"007\"", 7, 7.0f, true},
        {"0", 0, 0.0f, false},
    };
    KTJSONParser parser;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        simdjson::dom::element value = parsed(parser, c.json);
        EXPECT_EQ(KTFileFormat::intFromJSON(value), c.asInt);
        EXPECT_EQ(KTFileFormat::floatFromJSON(value), c.asFloat);
        EXPECT_EQ(KTFileFormat::boolFromJSON(value), c.asBool);
    }
}

// Each kind of element in a numeric value: numbers of every tape type, truth values and numeric text count as
// components; other elements are passed over, leaving zeros at the end.
TEST(KTFileFormat, NumericValuesOfEveryElementKind) {
    // The component count equals the element count even when elements are skipped: [null, 1, {},
    // [3], 2] has 5 elements, so 1 and 2 move to the front and three zeros follow. Text without a
    // number, such as "x", is a component of 0 and is not skipped.
    struct Case { const char* json; std::vector<float> components; };
    const Case cases[] = {
        {"2", {2}},
        {"-2", {-2}},
        {"2.5", {2.5f}},
        {"18446744073709551615", {18446744073709551615.0f}},
        {"true", {1}},
        {"false", {0}},
        {"[]", {}},
        {"[1, -2, 2.5, 18446744073709551615]", {1, -2, 2.5f, 18446744073709551615.0f}},
        {"[true, false, \"2.5px\", \"x\"]", {1, 0, 2.5f, 0}},
        {"[null, 1, {}, [3], 2]", {1, 2, 0, 0, 0}},
        {"[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17]", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}},
    };
    KTJSONParser parser;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        brisk::optional<BKValue> value = KTFileFormat::numericValue(parsed(parser, c.json));
        // An empty array is a value of size 0, not a missing one, so this assertion holds for "[]"
        // too.
        ASSERT_TRUE(value);
        ASSERT_EQ(static_cast<std::size_t>(value->size()), c.components.size());
        for (std::size_t i = 0; i < c.components.size(); ++i) EXPECT_EQ(value->get(static_cast<int>(i)), c.components[i]);
    }
    // Text counts as a number only inside an array; "3" on its own is no numeric value.
    for (const char* none : {"null", "\"3\"", "{}"}) EXPECT_FALSE(KTFileFormat::numericValue(parsed(parser, none))) << none;
}

// An array of more elements than the buffer holds is refused whole; the buffer is untouched.
TEST(KTFileFormat, NumberArrayIntoABuffer) {
    KTJSONParser parser;
    simdjson::dom::array array;
    float out[3] = {9, 9, 9};
    // get() returns an error code, so false means success. The array has three numbers but four
    // elements, and it is the elements, null included, that must fit the buffer.
    ASSERT_FALSE(parsed(parser, "[1, null, 2, 3]").get(array));
    EXPECT_EQ(KTFileFormat::numberArrayInto(array, out, 3), -1);
    EXPECT_EQ(out[0], 9.0f);
    ASSERT_FALSE(parsed(parser, "[1, null, 2]").get(array));
    // Returns the element count 3, not the 2 numbers found; the unused last slot is set to 0 and
    // does not keep its old 9.
    EXPECT_EQ(KTFileFormat::numberArrayInto(array, out, 3), 3);
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[1], 2.0f);
    EXPECT_EQ(out[2], 0.0f);
}

}  // namespace

namespace {

// The parser counts an array's elements only up to 2^24 - 1; the numeric form of a longer array holds that
// many components and nothing is written past them (AddressSanitizer builds check the latter).
TEST(KTFileFormat, NumberArrayLongerThanTheParsersCount) {
    // 2^24 - 1 = 16777215; the array below has three elements more than that.
    constexpr std::size_t kCounted = (std::size_t{1} << 24) - 1;
    std::string json;
    // The text takes 1 + 2 * (kCounted + 3) characters, one less than reserved, so the string does
    // not reallocate while it grows.
    json.reserve(2 * (kCounted + 4));
    json += '[';
    for (std::size_t i = 0; i < kCounted + 3; ++i) json += "1,";
    // Overwrites the trailing comma, which would make the JSON invalid.
    json.back() = ']';
    KTJSONParser parser;
    simdjson::dom::array array;
    ASSERT_FALSE(parsed(parser, json).get(array));
    const BKValue value = KTFileFormat::numberArray(array);
    ASSERT_EQ(static_cast<std::size_t>(value.size()), kCounted);
    EXPECT_EQ(value.get(0), 1.0f);
    EXPECT_EQ(value.get(static_cast<int>(kCounted) - 1), 1.0f);
}

}  // namespace
