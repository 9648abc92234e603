/*
 * Checks how KTTextAnimator turns a selector into one multiplier per unit of text, and how that
 * multiplier scales position, tracking, colour, opacity and baselines. Small helpers build the
 * property lists, and kttest::animator joins selector, shape and animated properties, in that
 * order, into one group. A test then takes one of two paths: it feeds the group to a bare animator
 * and queries the numbers, or it puts the group into a label and reads the glyph layers after a
 * pass. Either way order matters: an animator answers only for the properties and text of its last
 * update, and a label must hold its animators before addAnimators runs.
 */
#include "kinetra/render/KTTextAnimator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kinetra/render/KTRandomNumberGenerator.h"
#include "platform/layers/Compositor.h"
#include "platform/layers/TextLayer.h"
#include "tests/kinetra/render/KTTextTestSupport.h"

using kttest::number;
using kttest::value;
using platform::Color;

namespace {

const double kNaN = std::nan("");

// A selector over characters, ranging by percent from start to end with the given shape.
kttest::Members percentSelector(double start, double end, int unitType = 1) {
    // TextRangeUnits 1 makes start and end percentages of the unit count, so 0 to 100 over ten
    // characters covers units 0 to 10. The shape is not among these members; callers pass shapeOf
    // as a separate list.
    return {number("TextRangeType2", unitType), number("TextRangeUnits", 1), number("TextPercentStart", start),
            number("TextPercentEnd", end), number("TextPercentOffset", 0)};
}

// The defaults leave both eases at 0, so a test that names only a shape sees the plain curve.
kttest::Members shapeOf(int shape, double smoothness = 100, double lowEase = 0, double highEase = 0) {
    return {number("TextRangeShape", shape), number("TextSelectorSmoothness", smoothness),
            number("TextLevelsMinEase", lowEase), number("TextLevelsMaxEase", highEase)};
}

// Selector over unit indices start..end.
kttest::Members indexSelector(double start, double end, int unitType = 1) {
    // TextRangeUnits 2 selects the index fields. Fractions are allowed: an end of 2.5 stops in the
    // middle of unit 2.
    return {number("TextRangeType2", unitType), number("TextRangeUnits", 2), number("TextIndexStart", start),
            number("TextIndexEnd", end), number("TextIndexOffset", 0)};
}

// Bypasses the label, so a test can ask for multipliers of units that no glyph has, such as -1 or
// one past the end.
KTTextAnimator prepared(const std::shared_ptr<KNProperty>& group, const std::string& text) {
    KTTextAnimator animator;
    animator.updateWithProperties(group->getProperties(), kttest::styled(text));
    return animator;
}

// Applies the animator to a fresh label of the text and returns the label.
std::shared_ptr<KTLabel> applied(const std::shared_ptr<KNProperty>& group, const std::string& text) {
    // getAnimators hands out the label's own list, so pushing the group changes the label itself.
    // The push has to precede addAnimators, which is the call that moves the glyphs.
    auto label = kttest::label(text);
    label->getAnimators().push_back(group);
    label->addAnimators();
    return label;
}

// Reads m41, the horizontal translation, for each glyph layer in text order. Spaces and line
// breaks have layers too, so the result has one entry per character of the text.
std::vector<double> offsetsX(const KTLabel& label) {
    std::vector<double> x;
    for (const auto& layer : label.layers()) x.push_back(layer->transform().m41);
    return x;
}

// Dereferences both the text and its colour, so it suits only layers that were given coloured
// text. The test of a layer without text therefore doesn't call it.
Color colorOf(const platform::TextLayer& layer) { return *layer.attributedString()->attributesAt(0).foregroundColor; }

// A unit is measured at its centre: unit 4 of 10 gives (4 + 0.5) / 10 = 0.45. Units outside the
// text are clamped, so unit 10 would give 1.05 but yields 1, and unit -1 yields 0 rather than
// -0.05.
TEST(KTTextAnimator, RampUpGivesEachCharacterItsCentre) {
    KTTextAnimator animator = prepared(kttest::animator(percentSelector(0, 100), shapeOf(2), {}), "abcdefghij");
    EXPECT_EQ(animator.totalUnits(), 10);
    struct Case { int unit; double multiplier; };
    const Case cases[] = {{0, 0.05}, {4, 0.45}, {9, 0.95}, {10, 1}, {-1, 0}};
    for (const Case& c : cases) EXPECT_NEAR(animator.getMultiplierForUnit(c.unit), c.multiplier, 1e-12) << c.unit;
}

// The range 0 to 2.5 covers units 0 and 1 whole, half of unit 2 and nothing of unit 3. Smoothness
// decides only the partly covered unit here: at 0 it is selected whole, while at 50 and 100 it
// gets its share of 0.5.
TEST(KTTextAnimator, SquareTakesTheShareOfEachUnitInsideTheRange) {
    struct Case { double smoothness; std::vector<double> multipliers; };
    const Case cases[] = {{0, {1, 1, 1, 0}}, {100, {1, 1, 0.5, 0}}, {50, {1, 1, 0.5, 0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.smoothness);
        KTTextAnimator animator = prepared(kttest::animator(indexSelector(0, 2.5), shapeOf(1, c.smoothness), {}), "abcd");
        for (int unit = 0; unit < 4; ++unit)
            EXPECT_NEAR(animator.getMultiplierForUnit(unit), c.multipliers[unit], 1e-12) << unit;
    }
}

TEST(KTTextAnimator, ShapesAtAQuarterAndAtTheMiddle) {
    struct Case { double shape, quarter, middle; };
    // The columns are the shape number and its height at 0.25 and 0.5 of the range. Shape 5 is a
    // half circle: at a quarter it stands at sqrt(1 - 0.5 * 0.5) = sqrt(0.75). Numbers that name
    // no shape, NaN included, must give the same heights as shape 2.
    const Case cases[] = {
        {2, 0.25, 0.5}, {3, 0.75, 0.5}, {4, 0.5, 1}, {5, std::sqrt(0.75), 1}, {6, 0.5, 1},
        {9, 0.25, 0.5}, {0, 0.25, 0.5}, {kNaN, 0.25, 0.5}, {1e30, 0.25, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shape);
        // With a range of exactly one unit, the index passed in equals the fraction of the range,
        // so 0.25 is a quarter of the way along the shape.
        KTTextAnimator shaped = prepared(
            kttest::animator(indexSelector(0, 1),
                             {value("TextRangeShape", BKValue{static_cast<float>(c.shape)}),
                              number("TextLevelsMinEase", 0), number("TextLevelsMaxEase", 0)},
                             {}),
            "ab");
        EXPECT_NEAR(shaped.calculateMultiplierForIndex(0.25), c.quarter, 1e-7);
        EXPECT_NEAR(shaped.calculateMultiplierForIndex(0.5), c.middle, 1e-7);
    }
}

// Compares the eased ramp with the straight one, which stands at 0.25 a quarter of the way in. A
// positive low ease pulls that point down; a negative ease at the low end lifts it, and one at the
// high end lowers it.
TEST(KTTextAnimator, EasesBendTheShape) {
    struct Case { double low, high; bool aboveAtQuarter; };
    const Case cases[] = {{50, 50, false}, {-50, 0, true}, {0, -50, false}, {100, 100, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.low << " " << c.high);
        KTTextAnimator animator = prepared(kttest::animator(indexSelector(0, 1), shapeOf(2, 100, c.low, c.high), {}), "a");
        const double quarter = animator.calculateMultiplierForIndex(0.25);
        EXPECT_EQ(quarter > 0.25, c.aboveAtQuarter) << quarter;
        // Without this check, a case that expects false would also pass if the ease had no effect
        // at all.
        EXPECT_NE(quarter, 0.25);
        // Eases may bend the curve only between its ends. If the ends moved, units at the edge of
        // the range would no longer be fully out or fully in.
        EXPECT_NEAR(animator.calculateMultiplierForIndex(0), 0, 1e-6);
        EXPECT_NEAR(animator.calculateMultiplierForIndex(1), 1, 1e-6);
    }
    // Equal eases at both ends keep the middle.
    KTTextAnimator even = prepared(kttest::animator(indexSelector(0, 1), shapeOf(4, 100, 50, 50), {}), "a");
    // Shape 4 has risen to 0.5 at a quarter of the range, and 0.5 is the midpoint that a symmetric
    // ease leaves in place.
    EXPECT_NEAR(even.calculateMultiplierForIndex(0.25), 0.5, 1e-6);
}

// The square over 0 to 1 selects unit 0 alone. Subtracting takes the amount off the selected unit
// and leaves the others at 1: unit 0 gets 1 - 1 = 0 at an amount of 100, and 1 - 0.5 = 0.5 at 50.
TEST(KTTextAnimator, SubtractTurnsTheSelectionAround) {
    struct Case { double amount; std::vector<double> multipliers; };
    const Case cases[] = {{100, {0, 1, 1}}, {50, {0.5, 1, 1}}};
    for (const Case& c : cases) {
        kttest::Members selector = indexSelector(0, 1);
        selector.push_back(number("TextSelectorMode", 2));
        selector.push_back(number("TextSelectorMaxAmount", c.amount));
        KTTextAnimator animator = prepared(kttest::animator(selector, shapeOf(1, 0), {}), "abc");
        EXPECT_EQ(animator.mode(), KTTextAnimator::Subtract);
        for (int unit = 0; unit < 3; ++unit)
            EXPECT_NEAR(animator.getMultiplierForUnit(unit), c.multipliers[unit], 1e-12) << c.amount << " " << unit;
    }
}

// Type picks what counts as a unit. The units column lists a unit for each glyph, spaces and
// breaks included, while total and perLine count the units themselves, so the columns differ in
// length.
TEST(KTTextAnimator, UnitsOfEachGlyph) {
    struct Case { const char* text; int type; int64_t total; std::vector<int> units; std::vector<int64_t> perLine; };
    const Case cases[] = {
        {"ab  cd", 3, 2, {0, 0, 0, 0, 1, 1}, {2}},         // spaces take the word before them
        {" ab", 3, 1, {0, 1, 1}, {1}},                    // a leading space ends a word of its own
        {"a\r\nb", 4, 3, {0, 0, 1, 2}, {1, 1, 1}},        // CR LF: two breaks
        {"a\nbc", 1, 3, {0, 1, 1, 2}, {1, 2}},            // breaks are no characters
        {"a b\nc", 2, 3, {0, 1, 1, 2, 2}, {2, 1}},        // a break shows the unit after it
        {"ab\ncd", 3, 1, {0, 0, 0, 0, 0}, {1, 1}},        // a break does not end a word
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A ramp with a shift of 100 turns the unit of a glyph into a readable offset. For "ab
        // cd" by words, unit 0 lands at 100 * 0.5 / 2 = 25 and unit 1 at 75. In " ab" the letters
        // have unit 1 of a total of 1, so 1.5 is clamped and they move the full 100.
        auto group = kttest::animator(percentSelector(0, 100, c.type), shapeOf(2), {kttest::value("TextPosition", BKValue{100, 0})});
        KTTextAnimator animator = prepared(group, c.text);
        EXPECT_EQ(animator.totalUnits(), c.total);
        EXPECT_EQ(animator.unitsPerLine(), c.perLine);
        auto label = applied(group, c.text);
        const std::vector<double> x = offsetsX(*label);
        // Must stop the case on a mismatch, because the loop below indexes units by the positions
        // in x.
        ASSERT_EQ(x.size(), c.units.size());
        for (size_t i = 0; i < x.size(); ++i)
            EXPECT_NEAR(x[i], 100 * std::min(1.0, (c.units[i] + 0.5) / static_cast<double>(c.total)), 1e-4) << i;
    }
}

TEST(KTTextAnimator, TrackingShiftsTheGlyphs) {
    struct Case { double type; std::vector<double> offsets; };
    const Case cases[] = {
        {1, {0, 10, 20, 30}}, {2, {0, 10, 20, 30}}, {3, {0, 10, 20, 30}},
        {0, {0, 10, 20, 30}}, {kNaN, {0, 10, 20, 30}}, {1e30, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // No selector is given, so each multiplier is 1 and the tracking adds up in full: glyph i
        // moves by i * 10. Type 0 and NaN track like the valid types, whereas 1e30 gives no shift.
        auto group = kttest::animator({}, {}, {value("TextTrackType", BKValue{static_cast<float>(c.type)}),
                                               number("TextTrackingAmount", 10)});
        EXPECT_EQ(offsetsX(*applied(group, "abcd")), c.offsets);
    }
    // Over characters a line break starts the offsets anew.
    auto lines = kttest::animator(percentSelector(0, 100), shapeOf(1, 0),
                                  {number("TextTrackType", 2), number("TextTrackingAmount", 10)});
    // The break still carries the running offset of 20; the restart at 0 comes with the glyph
    // after it.
    EXPECT_EQ(offsetsX(*applied(lines, "ab\ncd")), (std::vector<double>{0, 10, 20, 0, 10}));
}

// Animated fills use 0 to 255, while Color uses 0 to 1. Hue is an angle added to the colour's own,
// so red plus 120 is green. Saturation and brightness are shifts that stay within their limits:
// pink starts half saturated and stops at red, and red without saturation becomes white because
// its brightness stays 1.
TEST(KTTextAnimator, ColoursMoveByTheMultiplier) {
    const Color red(1, 0, 0, 1);
    struct Case { const char* name; Color text; kttest::Members animated; double multiplier; Color expected; };
    const Case cases[] = {
        {"saturating black", Color::black(), {number("TextFillSaturation", 100)}, 1, Color::black()},
        {"fill", Color::black(), {value("TextFillColor", BKValue{255, 0, 0, 255})}, 1, red},
        {"half fill", Color::black(), {value("TextFillColor", BKValue{255, 0, 0, 255})}, 0.5, Color(0.5, 0, 0, 1)},
        {"hue", red, {number("TextFillHue", 120)}, 1, Color(0, 1, 0, 1)},
        {"darker", red, {number("TextFillBrightness", -100)}, 1, Color::black()},
        {"greyer", red, {number("TextFillSaturation", -100)}, 1, Color::white()},
        {"saturating pink", Color(1, 0.5, 0.5, 1), {number("TextFillSaturation", 100)}, 1, red},
        {"nothing", red, {}, 1, red},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto layer = platform::TextLayer::create();
        layer->setAttributedString(kttest::styled("a", 40, c.text));
        KTTextAnimator animator = prepared(kttest::animator({}, {}, c.animated), "a");
        // The multiplier is handed in directly, so the selector plays no part and only the
        // blending is measured.
        animator.resolveColorForLayer(*layer, c.multiplier);
        EXPECT_TRUE(colorOf(*layer).isEqual(c.expected, 1e-5)) << colorOf(*layer).red << " " << colorOf(*layer).green
                                                                << " " << colorOf(*layer).blue;
    }
}

TEST(KTTextAnimator, OpacityMovesTowardsBothOpacities) {
    struct Case { kttest::Members animated; double multiplier; double opacity; };
    const Case cases[] = {
        {{number("TextOpacity", 50), number("TextFillOpacity", 40)}, 1, 0.2},
        {{number("TextOpacity", 50), number("TextFillOpacity", 40)}, 0.5, 0.6},
        {{number("TextOpacity", 0)}, 1, 0},
        {{}, 1, 1},
    };
    for (const Case& c : cases) {
        auto layer = platform::TextLayer::create();
        layer->setAttributedString(kttest::styled("a"));
        KTTextAnimator animator = prepared(kttest::animator({}, {}, c.animated), "a");
        animator.resolveColorForLayer(*layer, c.multiplier);
        EXPECT_NEAR(layer->opacity(), c.opacity, 1e-12);
    }
    // A glyph layer without text keeps no colour but still fades.
    auto bare = platform::TextLayer::create();
    KTTextAnimator animator = prepared(kttest::animator({}, {}, {number("TextOpacity", 0)}), "a");
    animator.resolveColorForLayer(*bare, 1);
    EXPECT_EQ(bare->opacity(), 0.0);
    EXPECT_FALSE(bare->attributedString());
}

TEST(KTTextAnimator, BaselinesLoseTheVerticalOffsetOfEachLinesFirstUnit) {
    // Units per line 1, 2, 1 of four: the lines start at units 0, 1 and 3.
    auto group = kttest::animator(percentSelector(0, 100), shapeOf(2), {value("TextPosition", BKValue{0, 30})});
    KTTextAnimator animator = prepared(group, "a\nbc\nd");
    const std::vector<double> normalized = animator.normalizeBaselines({0, 40, 80});
    const std::vector<double> expected = {0 - 30 * 0.125, 40 - 30 * 0.375, 80 - 30 * 0.875};
    ASSERT_EQ(normalized.size(), 3u);
    for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(normalized[i], expected[i], 1e-5) << i;
    // More lines than the text has: the later ones start after every unit.
    EXPECT_NEAR(animator.normalizeBaselines({0, 0, 0, 100})[3], 100 - 30 * 1.0, 1e-5);

    // The label puts the lines on the corrected baselines, then the animator moves them back.
    auto label = kttest::label("a\nbc\nd", "left", std::vector<double>{0, 40, 80});
    label->getAnimators().push_back(group);
    // The text is set after the group is in the list, so that this layout already has an animator
    // to correct the baselines for.
    label->setAttributedText(kttest::styled("a\nbc\nd"));
    ASSERT_TRUE(label->normalizedBaselines());
    EXPECT_EQ(*label->normalizedBaselines(), normalized);
    label->addAnimators();
    // Layer 2 is the "b", since "a" and the break come first. Its frame starts at 28.75 and the
    // animator adds 30 * 0.375 = 11.25, which restores the listed 40.
    EXPECT_NEAR(label->refFrames()[2].minY() + label->layers()[2]->transform().m42, 40, 1e-4);
}

TEST(KTTextAnimator, RandomOrderFollowsTheSeededGenerator) {
    kttest::Members selector = percentSelector(0, 100);
    selector.push_back(number("TextRandomizeOrder", 1));
    selector.push_back(number("TextRandomSeed", 42));
    KTTextAnimator animator = prepared(kttest::animator(selector, shapeOf(2), {}), "abcd");
    // Draws of seed 42: 0.375, 0.729, 0.636, 0.793 (worked by hand), sorted.
    ASSERT_TRUE(animator.indexArray());
    std::vector<int32_t> order;
    for (const auto& [index, key] : *animator.indexArray()) order.push_back(index);
    // Sorting the draws upwards puts unit 2 (0.636) ahead of unit 1 (0.729), which gives 0, 2, 1,
    // 3.
    EXPECT_EQ(order, (std::vector<int32_t>{0, 2, 1, 3}));
    // Unit 1 stands at position 2 of the order, so it takes the centre of that position: 2.5 / 4 =
    // 0.625.
    EXPECT_NEAR(animator.getMultiplierForUnit(1), 2.5 / 4, 1e-12);
    // A unit past the order keeps its own index.
    EXPECT_NEAR(animator.getMultiplierForUnit(6), 1, 1e-12);

    struct Case { double seed; };
    // Seeds that are not usable whole numbers, or are negative, must still yield a full order.
    // Only the set of units is compared, after sorting, so no particular shuffle is expected.
    for (const Case& c : {Case{kNaN}, Case{1e30}, Case{-1e30}, Case{-3}}) {
        kttest::Members odd = percentSelector(0, 100);
        odd.push_back(number("TextRandomizeOrder", 1));
        odd.push_back(value("TextRandomSeed", BKValue{static_cast<float>(c.seed)}));
        KTTextAnimator shuffled = prepared(kttest::animator(odd, shapeOf(2), {}), "abcdef");
        ASSERT_TRUE(shuffled.indexArray());
        std::vector<int32_t> units;
        for (const auto& [index, key] : *shuffled.indexArray()) units.push_back(index);
        std::sort(units.begin(), units.end());
        EXPECT_EQ(units, (std::vector<int32_t>{0, 1, 2, 3, 4, 5})) << c.seed;
    }
}

// A selector without start and end covers the whole text, 0 to 4 for four characters, in percent
// and in index units alike. A group with no selector keeps the range 0 to 1, yet it still selects
// each unit fully.
TEST(KTTextAnimator, MissingPropertiesReadTheToolsDefaults) {
    struct Case { const char* name; std::shared_ptr<KNProperty> group; double start, end; };
    const Case cases[] = {
        {"percent range", kttest::animator({number("TextRangeType2", 1)}, {}, {}), 0, 4},
        {"index range", kttest::animator({number("TextRangeType2", 1), number("TextRangeUnits", 2)}, {}, {}), 0, 4},
        {"no selector", kttest::group("TextAnimator", {}), 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KTTextAnimator animator = prepared(c.group, "abcd");
        EXPECT_EQ(animator.start(), c.start);
        EXPECT_EQ(animator.end(), c.end);
        EXPECT_EQ(animator.mode(), KTTextAnimator::Add);
        EXPECT_EQ(animator.amount(), 1.0);
        EXPECT_FALSE(animator.indexArray());
        for (int unit = 0; unit < 4; ++unit) EXPECT_EQ(animator.getMultiplierForUnit(unit), 1.0) << unit;
        auto label = applied(c.group, "abcd");
        // Full selection alone must change nothing: the groups animate no property, so the glyphs
        // keep their opacity and place.
        for (const auto& layer : label->layers()) {
            EXPECT_EQ(layer->opacity(), 1.0);
            EXPECT_TRUE(layer->transform().isIdentity());
        }
    }
    // Choice values that are not numbers of a kind select no units.
    for (double type : {kNaN, 1e30, -1e30, 0.0, 5.0}) {
        // 0 and 5 lie just outside the types 1 to 4 used above, so they test both edges of the
        // valid choices.
        KTTextAnimator animator = prepared(kttest::animator({value("TextRangeType2", BKValue{static_cast<float>(type)})}, {}, {}), "ab");
        EXPECT_EQ(animator.unitBase(), KTTextAnimator::None) << type;
    }
}

TEST(KTTextAnimator, LaterAnimatorsActOnTheEarlierResults) {
    auto label = kttest::label("ab");
    for (int i = 0; i < 2; ++i)
        label->getAnimators().push_back(kttest::animator({}, {}, {value("TextPosition", BKValue{10, 0}),
                                                                 number("TextOpacity", 50)}));
    label->addAnimators();
    for (const auto& layer : label->layers()) {
        // Shifts add up, 10 + 10, but opacity does not multiply to 0.25. Each animator moves the
        // current opacity towards its own target, and the second finds it already at 0.5.
        EXPECT_DOUBLE_EQ(layer->transform().m41, 20);
        EXPECT_DOUBLE_EQ(layer->opacity(), 0.5);
    }
    // A new pass starts from the reset glyphs.
    label->addAnimators();
    // Were the glyphs not reset first, this second pass would leave them at 40.
    EXPECT_DOUBLE_EQ(label->layers()[0]->transform().m41, 20);
}

}  // namespace

namespace {

// Puts NaN, huge and infinite values through the whole path, from selector to drawn image. The
// range type stays a valid 1 so that units are really selected and the bad numbers reach the later
// steps.
TEST(KTTextAnimator, NaNAndHugeValuesNeverFail) {
    for (double bad : {kNaN, 1e30, -1e30, std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(bad);
        const float v = static_cast<float>(bad);
        kttest::Members selector = {number("TextRangeType2", 1),  value("TextRangeUnits", BKValue{v}),
                                    value("TextPercentStart", BKValue{v}), value("TextPercentEnd", BKValue{v}),
                                    value("TextPercentOffset", BKValue{v}), value("TextSelectorMaxAmount", BKValue{v}),
                                    number("TextRandomizeOrder", 1),       value("TextRandomSeed", BKValue{v})};
        kttest::Members shape = {value("TextRangeShape", BKValue{v}), value("TextSelectorSmoothness", BKValue{v}),
                                 value("TextLevelsMinEase", BKValue{v}), value("TextLevelsMaxEase", BKValue{v})};
        kttest::Members animated = {value("TextPosition", BKValue{v, v}),  value("TextScale3D", BKValue{v, v}),
                                    value("TextRotation", BKValue{v}),     value("TextAnchorPoint", BKValue{v, v}),
                                    value("TextOpacity", BKValue{v}),      value("TextFillColor", BKValue{v, v, v, v}),
                                    value("TextFillHue", BKValue{v}),      value("TextFillSaturation", BKValue{v}),
                                    value("TextFillBrightness", BKValue{v}), value("TextTrackType", BKValue{v}),
                                    value("TextTrackingAmount", BKValue{v})};
        auto label = kttest::label("Hop hop\nhop", "center", std::vector<double>{0, 50});
        label->getAnimators().push_back(kttest::animator(selector, shape, animated));
        // Setting the text with the animator in place sends the bad values through the baseline
        // correction as well, before addAnimators applies them to the glyphs.
        label->setAttributedText(kttest::styled("Hop hop\nhop"));
        label->addAnimators();
        // Seven characters, a break and three more make 11 layers: bad values may misplace glyphs
        // but must not drop them.
        EXPECT_EQ(label->layers().size(), 11u);
        auto root = platform::Layer::create();
        root->addSublayer(label->layer());
        // Rendering shows that the transforms, colours and opacities left on the layers can still
        // be drawn.
        EXPECT_TRUE(platform::Compositor::renderImage(*root, {200, 100}));
    }
}

}  // namespace
