/*
 * Checks the conversions between the engine's number lists (BKValue), the properties and key
 * frames that hold them, and the platform's colours, points, paths and transforms. The helpers
 * below build properties straight from numbers, so a test can feed a converter without loading an
 * animation. Expected results come either from hand-computed numbers or, for rounded rectangles,
 * appended outlines and layer transforms, from a slower reference route whose result the direct
 * one must reproduce. Cases that should be refused are checked through an empty optional, a null
 * object or the text captured from the log. The tests share no state, so they can run in any
 * order.
 */
#include "kinetra/model/KNValueTransformer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "kinetra/model/KNKeyFrame.h"
#include "kinetra/model/KNProperty.h"
#include "kinetra/model/KNString.h"
#include "platform/foundation/Log.h"

namespace {

using platform::Transform3D;

// An empty optional leaves the property typed but without a value, which several tests rely on to
// tell "not set" from zero.
std::shared_ptr<KNProperty> propertyWith(KTValueType type, brisk::optional<BKValue> value) {
    auto p = KNProperty::createKNProperty();
    p->setValueType(type);
    *p->getValue() = value;
    return p;
}

// Entries get the array type even when they hold a single number such as an angle, because the
// transform tests vary the identifier and the numbers, not the type. If an identifier is listed
// twice, the later entry replaces the earlier one.
KNPropertyGroup::PropertiesByID transformProperties(std::initializer_list<std::pair<int, BKValue>> entries) {
    KNPropertyGroup::PropertiesByID map;
    for (const auto& [id, value] : entries) map[id] = propertyWith(KTValueTypeArray, value);
    return map;
}

// Uses an absolute tolerance because a quarter turn does not give exact zeros: the cosine of 90
// degrees comes out near 6e-17 in double precision.
void expectPoint(const Vec3& p, float x, float y, float z) {
    EXPECT_NEAR(p.x, x, 1e-5);
    EXPECT_NEAR(p.y, y, 1e-5);
    EXPECT_NEAR(p.z, z, 1e-5);
}

// Builds the matrix and maps one point with it, so a test can state where a point lands instead of
// listing sixteen matrix entries.
Vec3 mapPoint(const KNPropertyGroup::PropertiesByID& map, Vec3 p) {
    return KNValueTransformer::applyTransformToPoint(KNValueTransformer::transformForPropertiesById(map), p);
}

// Model colours run from 0 to 255 and platform colours from 0 to 1, so 128 becomes 128 / 255 =
// 0.50196.
TEST(KNValueTransformer, ColoursBetweenModelAndPlatform) {
    const BKValue orange({255, 128, 0, 255});
    const platform::Color c = KNValueTransformer::colorRGBAFromValue(orange);
    EXPECT_DOUBLE_EQ(c.red, 1.0);
    EXPECT_NEAR(c.green, 0.502, 1e-3);
    EXPECT_DOUBLE_EQ(c.alpha, 1.0);
    // The RGB variant ignores the stored fourth number: the value holds alpha 0, yet the result is
    // opaque.
    EXPECT_DOUBLE_EQ(KNValueTransformer::colorRGBFromValue(BKValue({0, 0, 51, 0})).alpha, 1.0);
    // An alpha passed by the caller replaces the stored one (255 here) and is already on the 0 to
    // 1 scale.
    EXPECT_DOUBLE_EQ(KNValueTransformer::colorRGBAFromValue(orange, 0.25).alpha, 0.25);
    EXPECT_DOUBLE_EQ(KNValueTransformer::colorRGBAFromValue(BKValue({255})).green, 0.0);  // missing reads 0

    // This route gives four plain numbers between 0 and 1, whereas valueFromProperty below gives a
    // platform colour object for the same value.
    const KTObject numbers = KNValueTransformer::NSObjectFromBKValue(orange, KTValueTypeColor);
    ASSERT_EQ(numbers.array().size(), 4u);
    EXPECT_NEAR(numbers.array()[1].number(), 0.50196, 1e-5);

    auto property = propertyWith(KTValueTypeColor, orange);
    const KTObject platformColor = KNValueTransformer::valueFromProperty(property.get());
    ASSERT_TRUE(platformColor.isColor());
    EXPECT_NEAR(platformColor.color().green, 0.50196, 1e-5);
    // Going back multiplies by 255 again; the comparison allows a few float steps because 128 /
    // 255 has no exact binary form.
    const brisk::optional<BKValue> back = KNValueTransformer::BKValueFromID(platformColor, KTValueTypeColor);
    ASSERT_TRUE(back.has_value());
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(back.value()[i], orange[i]);
}

TEST(KNValueTransformer, NumberArraysSkipWhatIsNotNumeric) {
    // The string "2.5" counts as a number and the null does not. Later numbers close the gap, so 3
    // moves from index 3 to index 2, while the length stays that of the input and the freed last
    // place reads 0.
    const BKValue v = KNValueTransformer::numberArrayFromValue({KTObject(1), KTObject("2.5"), KTObject(), KTObject(3)});
    ASSERT_EQ(v.size(), 4);
    EXPECT_EQ(v[0], 1);
    EXPECT_EQ(v[1], 2.5f);
    EXPECT_EQ(v[2], 3);
    EXPECT_EQ(v[3], 0);
}

TEST(KNValueTransformer, ValueToBKValue) {
    EXPECT_TRUE(KNValueTransformer::valueToBKValue(KTObject(4.5)) == brisk::optional<BKValue>(BKValue(4.5f)));
    // In a script array each dictionary contributes one number from its "value" entry: 3 gives 3,
    // the list 7, 8 gives its first number, and a dictionary without the entry gives 0.
    const KTObject scriptObjects = KTObject::scriptValue(KTObject::Array{
        KTObject::Dictionary{{"value", 3}}, KTObject::Dictionary{{"value", KTObject::Array{7, 8}}},
        KTObject::Dictionary{}});
    EXPECT_TRUE(KNValueTransformer::valueToBKValue(scriptObjects) == brisk::optional<BKValue>(BKValue({3, 7, 0})));
    // A platform array of dictionaries holds no numbers.
    const KTObject platformObjects(KTObject::Array{KTObject::Dictionary{{"value", 3}}});
    EXPECT_TRUE(KNValueTransformer::valueToBKValue(platformObjects) == brisk::optional<BKValue>(BKValue({0})));
    // An undefined element ends the reading, so the result has length 1 and the 2 behind it is
    // lost. This differs from numberArrayFromValue, which passes over a null and goes on.
    const KTObject stopsAtUndefined = KTObject::scriptValue(
        KTObject::Array{KTObject::Dictionary{{"value", 1}}, KTObject::undefined(), KTObject::Dictionary{{"value", 2}}});
    EXPECT_TRUE(KNValueTransformer::valueToBKValue(stopsAtUndefined) == brisk::optional<BKValue>(BKValue({1})));
    // Text and null yield an empty optional rather than a zero, so a caller can tell "nothing to
    // convert" from the number 0.
    EXPECT_FALSE(KNValueTransformer::valueToBKValue(KTObject::scriptValue(KTObject("s"))).has_value());
    EXPECT_FALSE(KNValueTransformer::valueToBKValue(KTObject()).has_value());
}

TEST(KNValueTransformer, BKValueFromIDAcceptsTheRightKind) {
    // A short array is filled up with zeros to three numbers, so 5 becomes 5, 0, 0.
    EXPECT_TRUE(KNValueTransformer::BKValueFromID(KTObject(KTObject::Array{5}), KTValueTypeArray) ==
                brisk::optional<BKValue>(BKValue({5, 0, 0})));
    EXPECT_TRUE(KNValueTransformer::BKValueFromID(KTObject(platform::Point(3, 4)), KTValueTypePoint) ==
                brisk::optional<BKValue>(BKValue({3, 4})));
    // An integer type does not round on the way in: 2.75 is kept. The fraction is dropped when the
    // value is read with valueFromProperty.
    EXPECT_TRUE(KNValueTransformer::BKValueFromID(KTObject(2.75), KTValueTypeInteger) ==
                brisk::optional<BKValue>(BKValue(2.75f)));
    // Text has the right kind for a string property but still gives no numbers, so an empty result
    // here does not mean the object was refused.
    EXPECT_FALSE(KNValueTransformer::BKValueFromID(KTObject("text"), KTValueTypeString).has_value());
    EXPECT_FALSE(KNValueTransformer::BKValueFromID(KTObject(1), KTValueTypeGradient).has_value());
}

// A wrong kind must give both an empty optional and one log entry with the matching message. The
// shape case shows that the check is stricter than numberArrayFromValue: an array holding the
// string "2" is refused even though the string looks like a number.
TEST(KNValueTransformer, BKValueFromIDRejectsTheWrongKind) {
    const struct {
        KTObject object;
        KTValueType type;
        const char* message;
    } cases[] = {
        {KTObject(1), KTValueTypeArray, "Incompatible value type. Value needs to be an array."},
        {KTObject(KTObject::Array{1, "2"}), KTValueTypeShape, "Incompatible value type. Array needs to contain numbers."},
        {KTObject(1), KTValueTypePoint2, "Incompatible value type. Value needs to be a CGPoint value."},
        {KTObject("1"), KTValueTypeNumber17, "Incompatible value type. Value needs to be a number."},
        {KTObject(KTObject::Array{1}), KTValueTypeInteger2, "Incompatible value type. Value needs to be a number."},
        {KTObject(KTObject::Array{255, 0, 0, 255}), KTValueTypeColor, "Incompatible value type. Value needs to be a UIColor."},
        {KTObject(3), KTValueTypeString, "Incompatible value type. Value needs to be a string."},
    };
    for (const auto& c : cases) {
        // Created anew for each case, so the count of entries below covers one conversion.
        platform::LogCapture log;
        EXPECT_FALSE(KNValueTransformer::BKValueFromID(c.object, c.type).has_value());
        const std::vector<std::string> lines = log.lines();
        // An assertion rather than an expectation, because the next checks read lines[0] and must
        // not run on an empty list.
        ASSERT_EQ(lines.size(), 1u) << c.message;
        // rfind with position 0 can match at the very start alone, which makes this a prefix test.
        EXPECT_EQ(lines[0].rfind("ASSERTION Failed in ", 0), 0u);
        EXPECT_NE(lines[0].find(" at LINE: "), std::string::npos);
        // The entry itself contains a line break before the message, yet it is captured as one
        // element of lines.
        EXPECT_NE(lines[0].find(std::string("\nE4RROR: ") + c.message), std::string::npos) << lines[0];
    }
}

TEST(KNValueTransformer, PublicValueOfAProperty) {
    // A property without a value gives null here, while NSObjectFromKNProperty gives 0 for an
    // unset number.
    EXPECT_TRUE(KNValueTransformer::valueFromProperty(propertyWith(KTValueTypeArray, {}).get()).isNull());
    EXPECT_EQ(KNValueTransformer::valueFromProperty(propertyWith(KTValueTypeArray, BKValue({1, 2})).get()),
              KTObject(KTObject::Array{1.0, 2.0}));
    EXPECT_EQ(KNValueTransformer::valueFromProperty(propertyWith(KTValueTypePoint, BKValue({1, 2})).get()),
              KTObject(platform::Point(1, 2)));
    // A point needs two numbers; with one the result is null instead of a point with a made-up y.
    EXPECT_TRUE(KNValueTransformer::valueFromProperty(propertyWith(KTValueTypePoint, BKValue(1)).get()).isNull());
    EXPECT_EQ(KNValueTransformer::valueFromProperty(propertyWith(KTValueTypeNumber, BKValue(0.5f)).get()), KTObject(0.5));
    // Likewise a colour with three numbers is null, although colorRGBAFromValue would read the
    // absent one as 0.
    EXPECT_TRUE(KNValueTransformer::valueFromProperty(propertyWith(KTValueTypeColor, BKValue({1, 2, 3})).get()).isNull());
    // Conversion to an integer cuts towards zero: -2.7 becomes -2, where rounding down would give
    // -3.
    EXPECT_EQ(KNValueTransformer::valueFromProperty(propertyWith(KTValueTypeInteger, BKValue(-2.7f)).get()), KTObject(-2.0));
    EXPECT_TRUE(KNValueTransformer::valueFromProperty(propertyWith(KTValueTypeGradient, BKValue(1)).get()).isNull());

    auto text = propertyWith(KTValueTypeString, {});
    EXPECT_TRUE(KNValueTransformer::valueFromProperty(text.get()).isNull());
    // The key frame is created from the text property and carries its string in setObjValue,
    // separate from the number list that setValue fills.
    auto key = KNKeyFrame::createKNKeyFrameForProperty(text.get());
    key->setObjValue(KNString::createKNString("Hello"));
    EXPECT_EQ(KNValueTransformer::NSObjectFromKNKeyFrame(key.get()), KTObject("Hello"));
}

TEST(KNValueTransformer, ScriptObjectsOfPropertiesAndKeys) {
    auto never = propertyWith(KTValueTypeNumber, {});
    EXPECT_EQ(KNValueTransformer::NSObjectFromKNProperty(never.get()), KTObject(0.0));  // never set reads as 0
    auto point = propertyWith(KTValueTypePoint, BKValue({3, 4}));
    // For scripts a point becomes an array of two numbers, not the platform point that
    // valueFromProperty returns.
    EXPECT_EQ(KNValueTransformer::NSObjectFromKNProperty(point.get()), KTObject(KTObject::Array{3.0, 4.0}));
    // A value that is present but holds no numbers gives null, not an empty array.
    EXPECT_TRUE(KNValueTransformer::NSObjectFromBKValue(BKValue(std::vector<float>{}), KTValueTypeArray).isNull());
    auto key = KNKeyFrame::createKNKeyFrameForProperty(point.get());
    // The key holds its own value: the result below is 5, 6 although its property still holds 3,
    // 4.
    key->setValue(BKValue({5, 6}));
    EXPECT_EQ(KNValueTransformer::NSObjectFromKNKeyFrame(key.get()), KTObject(KTObject::Array{5.0, 6.0}));
}

// A path is stored as a start point followed by six numbers per cubic segment: two control points
// and an end point. The rectangle has three lines plus the closing one, so 2 + 4 * 6 = 26 numbers,
// with the last end point at indices 24 and 25.
TEST(KNValueTransformer, RectanglePathRoundTrip) {
    platform::Path rect;
    rect.moveTo({0, 0});
    rect.lineTo({10, 0});
    rect.lineTo({10, 5});
    rect.lineTo({0, 5});
    rect.close();
    const BKValue v = KNValueTransformer::pathToValue(rect);
    ASSERT_EQ(v.size(), 26);
    EXPECT_EQ(v[24], v[0]);
    EXPECT_EQ(v[25], v[1]);
    EXPECT_EQ(v[22], 0);  // the closing segment's second control point is the last point written
    EXPECT_EQ(v[23], 5);
    const platform::Path drawn = KNValueTransformer::bezierPathFromValue(v);
    // Six elements are the move, four curves and the close; the closing edge is drawn as a curve
    // of its own before the close.
    ASSERT_EQ(drawn.elements().size(), 6u);
    EXPECT_EQ(drawn.elements().back().type, platform::PathElementType::Close);
    EXPECT_EQ(drawn.elements()[2].endPoint(), platform::Point(10, 5));
}

// A rounded rectangle written from its numbers holds the numbers of its path, bit for bit, for every kind of
// rectangle and radius; the ones that are not plain finite rectangles still go through the path.
TEST(KNValueTransformer, RoundedRectangleWrittenLikeItsPath) {
    // Infinity and not-a-number appear both as radius and as part of a rectangle, because the two
    // are handled differently: an odd radius is still written directly, an odd rectangle is not.
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    // throughPath tells whether the conversion counter should move. Negative sizes are written
    // directly, but a zero side (also -0.0) or a non-finite number goes through the path. So does
    // the last case: its numbers are finite, but the far edge 1e308 + 1e308 exceeds the double
    // range and becomes infinite.
    const struct {
        platform::Rect rect;
        double radius;
        bool throughPath;
    } cases[] = {
        {{70, 35, 60, 30}, 5, false},      {{70, 35, 60, 30}, 80, false},   {{70, 35, 60, 30}, 0, false},
        {{70, 35, 60, 30}, -4, false},     {{70, 35, 60, 30}, nan, false},  {{70, 35, 60, 30}, inf, false},
        {{-3.3, 1e-7, 0.1, 1e6}, 0.05, false}, {{10, 10, -20, 8}, 3, false}, {{10, 10, 20, -8}, 3, false},
        {{-0.0, -0.0, 1, 1}, 0.25, false}, {{1, 2, 0, 5}, 1, true},          {{1, 2, 5, -0.0}, 1, true},
        {{nan, 2, 5, 5}, 1, true},         {{1, 2, inf, 5}, 1, true},       {{1e308, 0, 1e308, 5}, 1, true},
    };
    for (const auto& c : cases) {
        platform::Path path;
        path.addRoundedRect(c.rect, c.radius, c.radius);
        const BKValue expected = KNValueTransformer::pathToValue(path);
        // Read after the reference conversion above, so that the difference below reflects the
        // roundedRectToValue call alone.
        const std::uint64_t before = KNValueTransformer::pathsConverted();
        EXPECT_EQ(KNValueTransformer::roundedRectToValue(c.rect, c.radius), expected)
            << c.rect.origin.x << " " << c.rect.size.width << " " << c.radius;
        EXPECT_EQ(KNValueTransformer::pathsConverted() - before, c.throughPath ? 1u : 0u) << c.rect.origin.x;
    }
}

// Written over a kept value (empty, inline, longer, shorter; written or through the path) the numbers are
// those of the rectangle's path, whatever the value held before.
TEST(KNValueTransformer, RoundedRectangleWrittenOverAKeptValueMatchesAFreshOne) {
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        platform::Rect rect;
        double radius;
    } cases[] = {
        {{70, 35, 60, 30}, 5},   {{70, 35, 60, 30}, 0},        {{70, 35, 60, 30}, 80},  {{-0.0, -0.0, 1, 1}, 0.25},
        {{1, 2, 0, 5}, 1},       {{10, 10, -20, 8}, 3},        {{nan, 2, 5, 5}, 1},     {{1, 2, inf, 5}, 1},
        {{1e308, 0, 1e308, 5}, 1}, {{-3.3, 1e-7, 0.1, 1e6}, 0.05}, {{70, 35, 60, 30}, nan},
    };
    // These starting values differ in length, so the write has to grow some buffers and shrink
    // others; numbers left over from the 80 sevens would show up in the comparison.
    const BKValue before[] = {BKValue(), BKValue({1, 2, 3, 4}), BKValue(std::vector<float>(80, 7.0f)),
                              BKValue(std::vector<float>(12, -1.0f))};
    for (const BKValue& start : before) {
        // The copy is made once per starting value and not reset between rectangles. Each case
        // therefore overwrites the previous result, which also mixes direct writes with ones that
        // go through the path.
        BKValue kept = start;
        for (const auto& c : cases) {
            platform::Path path;
            path.addRoundedRect(c.rect, c.radius, c.radius);
            KNValueTransformer::writeRoundedRect(c.rect, c.radius, kept);
            EXPECT_EQ(kept, KNValueTransformer::pathToValue(path))
                << start.size() << ": " << c.rect.origin.x << " " << c.rect.size.width << " " << c.radius;
        }
    }
}

TEST(KNValueTransformer, PathValueLengths) {
    // Start, one segment and two closing control points: the second curve ends at the start.
    const platform::Path closing = KNValueTransformer::bezierPathFromValue(BKValue({0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5}));
    // Stops the test here if the path is too short, since element 2 is read next.
    ASSERT_GE(closing.elements().size(), 3u);
    EXPECT_EQ(closing.elements()[2].type, platform::PathElementType::CubicTo);
    EXPECT_EQ(closing.elements()[2].endPoint(), platform::Point(0, 0));
    EXPECT_EQ(closing.elements().size(), 3u);  // its last two numbers are a control point, not the start

    // Two numbers are just a start point, which still produces a move.
    const platform::Path single = KNValueTransformer::bezierPathFromValue(BKValue({4, 5}));
    EXPECT_EQ(single.elements().front().type, platform::PathElementType::MoveTo);
    EXPECT_TRUE(KNValueTransformer::bezierPathFromValue(BKValue(std::vector<float>{})).elements().empty());

    // Lengths outside 2 + 6n (+ 4) stop at the last whole segment instead of reading past the value.
    for (int n : {1, 3, 5, 7, 9, 10, 11, 13}) {
        // The lengths 1 to 7 lack a whole segment and give no curve. From 9 to 11 the first 8
        // numbers give one curve and the rest is dropped. Length 13 leaves 5 numbers after that
        // curve, and as exactly 4 are needed for a closing one, it also gives one curve.
        std::vector<float> numbers(n);
        for (int i = 0; i < n; ++i) numbers[i] = static_cast<float>(i + 1);
        const platform::Path p = KNValueTransformer::bezierPathFromValue(BKValue(numbers));
        size_t curves = 0;
        for (const auto& e : p.elements()) curves += e.type == platform::PathElementType::CubicTo;
        EXPECT_EQ(curves, n >= 8 ? 1u : 0u) << n;
    }

    // A quadratic curve is stored as the equivalent cubic, whose control points lie two thirds of
    // the way from each end to the quadratic one: 2/3 of (3, 3) is (2, 2), and from (6, 0) towards
    // (3, 3) it is (4, 2).
    platform::Path quad;
    quad.moveTo({0, 0});
    quad.quadTo({3, 3}, {6, 0});
    const BKValue raised = KNValueTransformer::pathToValue(quad);
    ASSERT_EQ(raised.size(), 8);
    EXPECT_FLOAT_EQ(raised[2], 2);
    EXPECT_FLOAT_EQ(raised[3], 2);
    EXPECT_FLOAT_EQ(raised[4], 4);
    EXPECT_FLOAT_EQ(raised[5], 2);
    EXPECT_EQ(KNValueTransformer::pathToValue(platform::Path()).size(), 0);
}

// Outlines added one after another to one path give the elements of their separate paths appended, whatever
// the previous outline left (closed, open, a lone move) and when an outline's start is not a number.
TEST(KNValueTransformer, OutlinesAppendedInPlace) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // This outline counts as closed because its last end point repeats its start; the open one
    // ends at 8, 8 instead of 5, 5.
    const BKValue closed({0, 0, 1, 0, 2, 0, 2, 2, 1, 2, 0, 1, 0, 0});
    const BKValue open({5, 5, 6, 5, 7, 5, 8, 8});
    const BKValue lone({3, 4});
    const BKValue noStart({nan, 1, 2, 2, 3, 3, 4, 4});
    const std::vector<std::vector<BKValue>> cases{
        {closed, open}, {open, closed}, {lone, open}, {closed, lone, closed}, {closed, noStart}, {open, noStart, open},
        {noStart, closed}, {BKValue(std::vector<float>{}), closed},
    };
    for (size_t c = 0; c < cases.size(); ++c) {
        // Both paths live through the whole case, so each outline meets what the one before it
        // left behind.
        platform::Path appended, inPlace;
        for (const BKValue& value : cases[c]) {
            appended.append(KNValueTransformer::bezierPathFromValue(value));
            KNValueTransformer::appendBezierPathFromValue(value, inPlace);
        }
        EXPECT_TRUE(inPlace == appended) << "case " << c;
        EXPECT_EQ(inPlace.elements().size(), appended.elements().size()) << "case " << c;
    }
}

// Each identifier is tried alone before they are combined. The last check traces the order: (2, 0,
// 0) minus the anchor is (1, 0, 0), scaled by 200 percent (2, 0, 0), turned by 90 degrees (0, 2,
// 0), and moved by the position (10, 2, 0). Another order would land elsewhere.
TEST(KNValueTransformer, LayerTransformFromProperties) {
    const Transform3D position = KNValueTransformer::transformForPropertiesById(transformProperties({{54, BKValue({10, 20, 30})}}));
    // The depth of a position changes sign: 30 in the model becomes -30 in the matrix.
    EXPECT_TRUE(position == Transform3D::translation(10, 20, -30));
    // Scales are percentages, so 50 and 200 become 0.5 and 2; a missing third number leaves the
    // depth unscaled.
    const Transform3D flatScale = KNValueTransformer::transformForPropertiesById(transformProperties({{55, BKValue({50, 200})}}));
    EXPECT_DOUBLE_EQ(flatScale.m11, 0.5);
    EXPECT_DOUBLE_EQ(flatScale.m22, 2);
    EXPECT_DOUBLE_EQ(flatScale.m33, 1);
    expectPoint(mapPoint(transformProperties({{76, BKValue(90)}}), {1, 0, 0}), 0, 1, 0);
    expectPoint(mapPoint(transformProperties({{74, BKValue(90)}}), {0, 1, 0}), 0, 0, -1);  // −90° about x
    // The anchor is the point that ends up at the position, so mapping the anchor itself must give
    // the position.
    expectPoint(mapPoint(transformProperties({{70, BKValue({5, 5, 0})}, {54, BKValue({100, 100, 0})}}), {5, 5, 0}), 100, 100, 0);
    // Order: anchor, scale, rotation, orientation, position.
    expectPoint(mapPoint(transformProperties({{70, BKValue({1, 0, 0})}, {55, BKValue({200, 200, 100})},
                                              {76, BKValue(90)}, {54, BKValue({10, 0, 0})}}),
                         {2, 0, 0}),
                10, 2, 0);
}

// When two identifiers describe the same step, one wins outright and the values are not added. The
// pairs show 49 before 70, 51 before 55, 52 before 76, and for the position 54 before 50 before
// 71.
TEST(KNValueTransformer, LayerTransformPrecedence) {
    expectPoint(mapPoint(transformProperties({{70, BKValue({9, 9})}, {49, BKValue({1, 1})}}), {0, 0, 0}), -1, -1, 0);
    const Transform3D vectorScale = KNValueTransformer::transformForPropertiesById(
        transformProperties({{55, BKValue({50, 50, 50})}, {51, BKValue({300, 300})}}));
    EXPECT_DOUBLE_EQ(vectorScale.m11, 3);
    // The depth scale of 55 (50 percent) does not leak through: with 51 in charge the depth stays
    // at 1.
    EXPECT_DOUBLE_EQ(vectorScale.m33, 1);
    expectPoint(mapPoint(transformProperties({{76, BKValue(90)}, {52, BKValue(180)}}), {1, 0, 0}), -1, 0, 0);
    expectPoint(mapPoint(transformProperties({{54, BKValue({1, 2})}, {50, BKValue({3, 4})}, {71, BKValue(5)}}), {0, 0, 0}), 1, 2, 0);
    expectPoint(mapPoint(transformProperties({{50, BKValue({3, 4})}, {71, BKValue(5)}}), {0, 0, 0}), 3, 4, 0);
    // Separate axis values form one position, with the same change of sign in depth as identifier
    // 54.
    expectPoint(mapPoint(transformProperties({{71, BKValue(5)}, {72, BKValue(6)}, {73, BKValue(7)}}), {0, 0, 0}), 5, 6, -7);
    EXPECT_TRUE(KNValueTransformer::transformForPropertiesById({}) == Transform3D::identity());
}

// The layer transform is the product of its steps as KNTransformConcat forms them, bit for bit (signed zeros,
// numbers near the single-precision limits, not-a-number and infinities among them), with or without a turn.
TEST(KNValueTransformer, LayerTransformIsTheProductOfItsSteps) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const float numbers[] = {0.0f, -0.0f, 1.0f, -2.5f, 100.0f, 3e38f, -3e38f, 1e-40f, -1e-45f, 7.25e-3f, inf, -inf, nan};
    // 90.0003891 and 111.90049 leave cos + (1 - cos) short of 1.
    const float turns[] = {0.0f,   -0.0f, 90.0f, 180.0f, -45.0f, 360.0f, 33.3f, 90.0003891f, 111.90049f,
                           1e-40f, 3e38f, -1e30f, inf,   nan};
    // Multiplies the steps one at a time, in double precision, as the yardstick for the production
    // result.
    const auto reference = [](double ax, double ay, double sx, double sy, double sz, double rx, double rz, double px,
                              double py, double pz) {
        Transform3D m = Transform3D::translation(-ax, -ay, 0);
        m = KNValueTransformer::KNTransformConcat(m, Transform3D::scale(sx / 100, sy / 100, sz / 100));
        // The turn is left out when both angles are zero, because even a product with the identity
        // can change bits: infinity times 0 gives not-a-number. A not-a-number angle compares
        // unequal to 0 and so is multiplied in.
        if (rx != 0 || rz != 0) m = KNValueTransformer::KNTransformConcat(m, KNValueTransformer::rotationTransformWithXYZ(rx, 0, rz));
        return KNValueTransformer::KNTransformConcat(m, Transform3D::translation(px, py, pz));
    };
    // Compares memory because == would accept 0.0 for -0.0 and would reject a not-a-number against
    // itself. It walks sixteen doubles from m11, so the matrix entries must lie next to each other
    // in memory, starting with m11.
    const auto sameBits = [](const Transform3D& a, const Transform3D& b) {
        const double* p = &a.m11;
        const double* q = &b.m11;
        for (int i = 0; i < 16; ++i)
            if (std::memcmp(p + i, q + i, sizeof(double)) != 0) return false;
        return true;
    };
    constexpr int kNumbers = sizeof numbers / sizeof numbers[0], kTurns = sizeof turns / sizeof turns[0];
    unsigned seed = 12345;
    // A small linear congruential generator returning 0 to count - 1. The fixed seed makes each
    // run test the same cases, and unsigned arithmetic makes the overflow well defined. Each call
    // advances the seed, so adding or moving a pick changes the cases that follow.
    const auto pick = [&seed](int count) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>((seed >> 16) % static_cast<unsigned>(count));
    };
    int checked = 0;
    for (int n = 0; n < 4000; ++n) {
        const float ax = numbers[pick(kNumbers)], ay = numbers[pick(kNumbers)];
        // Mostly ordinary scales, so that the turned products are not all zero or infinite.
        const auto scaleNumber = [&] { return pick(3) == 0 ? numbers[pick(kNumbers)] : 50.0f + pick(200); };
        const float sx = scaleNumber(), sy = scaleNumber(), sz = scaleNumber();
        // About one case in eight draws an x angle from the table; the others use 0, which keeps
        // turns about z alone frequent.
        const float rz = turns[pick(kTurns)], rx = pick(8) == 0 ? turns[pick(kTurns)] : 0.0f;
        const float px = numbers[pick(kNumbers)], py = numbers[pick(kNumbers)], pz = numbers[pick(kNumbers)];
        const bool flat = pick(2) == 0;  // the shape-group identifiers: no depth
        auto properties = flat ? transformProperties({{49, BKValue({ax, ay})}, {51, BKValue({sx, sy})},
                                                      {52, BKValue(rz)}, {50, BKValue({px, py})}})
                               : transformProperties({{70, BKValue({ax, ay, 0})}, {55, BKValue({sx, sy, sz})},
                                                      {74, BKValue(rx)}, {76, BKValue(rz)}, {54, BKValue({px, py, pz})}});
        // The flat form has no depth, so the reference gets a scale of 100 percent and a position
        // of 0. Otherwise the depth is negated, and the bitwise comparison makes that matter even
        // for zero: 0.0 must arrive as -0.0.
        const Transform3D expected = flat ? reference(ax, ay, sx, sy, 100, 0, rz, px, py, 0)
                                          : reference(ax, ay, sx, sy, sz, rx, rz, px, py, -static_cast<double>(pz));
        const Transform3D got = KNValueTransformer::transformForPropertiesById(properties);
        EXPECT_TRUE(sameBits(got, expected)) << "case " << n << ": anchor " << ax << " " << ay << ", scale " << sx
                                             << " " << sy << " " << sz << ", turns " << rx << " " << rz
                                             << ", position " << px << " " << py << " " << pz;
        ++checked;
    }
    EXPECT_EQ(checked, 4000);
}

TEST(KNValueTransformer, RepeaterTransform) {
    expectPoint(KNValueTransformer::applyTransformToPoint(
                    KNValueTransformer::repeaterTransformForPropertiesById(transformProperties({{103, BKValue(90)}})), {1, 0, 0}),
                0, 1, 0);
    // For the point below: (2, 3) minus the anchor (1, 1) is (1, 2), scaled by 200 and 50 percent
    // (2, 1), and moved by (10, 20) to (12, 21).
    const Transform3D m = KNValueTransformer::repeaterTransformForPropertiesById(
        transformProperties({{100, BKValue({1, 1})}, {102, BKValue({200, 50})}, {101, BKValue({10, 20})}}));
    expectPoint(KNValueTransformer::applyTransformToPoint(m, {2, 3, 0}), 12, 21, 0);
    EXPECT_TRUE(KNValueTransformer::repeaterTransformForPropertiesById({}) == Transform3D::identity());
}

TEST(KNValueTransformer, PointMappingAndConcat) {
    Transform3D half;
    // With 2 in this place the mapped point has a fourth coordinate of 2. The 3D variant divides
    // by it, the other variant leaves the point as it is.
    half.m44 = 2;
    expectPoint(KNValueTransformer::applyTransformTo3DPoint(half, {2, 4, 6}), 1, 2, 3);
    expectPoint(KNValueTransformer::applyTransformToPoint(half, {2, 4, 6}), 2, 4, 6);
    const Transform3D a = Transform3D::translation(1, 0, 0);
    const Transform3D b = Transform3D::scale(2, 2, 2);
    // The first argument is applied first: the origin moves to 1 and is then doubled to 2. With
    // the arguments swapped it would end at 1.
    expectPoint(KNValueTransformer::applyTransformToPoint(KNValueTransformer::KNTransformConcat(a, b), {0, 0, 0}), 2, 0, 0);
    EXPECT_TRUE(KNValueTransformer::KNTransformConcat(a, b).isEqual(Transform3D::concat(a, b), 1e-12));
    EXPECT_TRUE(KNValueTransformer::rotationTransformWithXYZ(0, 0, 0) == Transform3D::identity());
}

TEST(KNValueTransformer, Perspective) {
    // A zero in either argument gives the identity, so no infinite entries reach the caller.
    EXPECT_TRUE(KNValueTransformer::perspectiveTransformWithFovY(60, 0) == Transform3D::identity());
    EXPECT_TRUE(KNValueTransformer::perspectiveTransformWithFovY(0, 1) == Transform3D::identity());
    const Transform3D p = KNValueTransformer::perspectiveTransformWithFovY(90, 1);
    // T(200, −10, 400)·P·S(10, 10, 0.1)
    EXPECT_DOUBLE_EQ(p.m34, 0.20020020020020018);
    // The scale affects the first three columns alone, so m44 is the 400 of the translation times
    // m34, about 80.08.
    EXPECT_DOUBLE_EQ(p.m44, 400 * 0.20020020020020018);
    // The angle is given in degrees and halved: 90 gives the cotangent of 45 degrees, about 1,
    // times the scale of 10.
    EXPECT_DOUBLE_EQ(p.m11, 10 * std::cos(M_PI / 4) / std::sin(M_PI / 4));
}

TEST(KNValueTransformer, ScriptArithmetic) {
    using A = KTObject::Array;
    // Two arrays are combined place by place over their common length; the left one's extra 7 is
    // kept.
    EXPECT_EQ(KNValueTransformer::sub(KTObject(A{5, 6, 7}), KTObject(A{1, 1})), KTObject(A{4.0, 5.0, 7}));
    // Adding a number to an array changes its first element alone, whereas mult and div further
    // down apply it to each element.
    EXPECT_EQ(KNValueTransformer::add(KTObject(A{1, 2}), KTObject(10)), KTObject(A{11.0, 2}));
    // With a number on the left, the first element of the array is used: 3 + 4 = 7.
    EXPECT_EQ(KNValueTransformer::add(KTObject(3), KTObject(A{4, 5})), KTObject(7.0));
    EXPECT_EQ(KNValueTransformer::sub(KTObject(3), KTObject(1)), KTObject(2.0));
    // Operands that do not fit give back the left one unchanged: text here, a number divided by an
    // array below, and an empty array with no first element to add to.
    EXPECT_EQ(KNValueTransformer::mult(KTObject("s"), KTObject(2)), KTObject("s"));
    EXPECT_EQ(KNValueTransformer::mult(KTObject(A{1, 2}), KTObject(3)), KTObject(A{3.0, 6.0}));
    EXPECT_EQ(KNValueTransformer::div(KTObject(A{3, 6}), KTObject(3)), KTObject(A{1.0, 2.0}));
    EXPECT_EQ(KNValueTransformer::div(KTObject(3), KTObject(A{3})), KTObject(3));
    EXPECT_EQ(KNValueTransformer::add(KTObject(A{}), KTObject(1)), KTObject(A{}));
}

TEST(KNValueTransformer, DebugPrints) {
    // Must exist before the print calls, since their output is checked through it.
    platform::LogCapture log;
    platform::Path p;
    p.moveTo({1, 2});
    p.lineTo({3, 4});
    p.close();
    KNValueTransformer::printArray(p.elements());
    KNPropertyGroup::PropertiesByName map;
    // The printed name is the key of the map; the property itself is given no name here.
    map["Opacity"] = KNProperty::createKNProperty();
    KNValueTransformer::printPropertyMap(map);
    EXPECT_TRUE(log.contains("Move to Point 1.000000 2.000000, index 0"));
    EXPECT_TRUE(log.contains("Add Line To Point 3.000000 4.000000, index 1"));
    EXPECT_TRUE(log.contains("Close Subpath 2"));
    EXPECT_TRUE(log.contains("number of prop 1l"));
    EXPECT_TRUE(log.contains("v is Opacity"));
}

}  // namespace
