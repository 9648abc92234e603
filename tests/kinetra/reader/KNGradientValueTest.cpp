/*
 * Checks how a KNGradientValue is built, sampled, merged and interpolated. Gradients come either
 * from lists of alpha and colour stops or from a parsed JSON dictionary, and the two kinds of stop
 * are kept and evaluated separately. getLocations() and getColors() join them: n stops of a kind
 * give 2n - 1 entries, the stops plus a midpoint between neighbours, and both runs are merged by
 * position with duplicates kept. Interpolation takes two key frames, reads the gradient of each
 * and pairs stops by index.
 */
#include "kinetra/model/KNGradientValue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "kinetra/model/KNKeyFrame.h"
#include "kinetra/model/KTJSONParser.h"

namespace {

const BKValue kRed{1.0f, 0.0f, 0.0f};
const BKValue kBlue{0.0f, 0.0f, 1.0f};

// Stops are {position, midpoint, alpha} and {position, midpoint, colour}, the midpoint being a
// fraction of the way to the next stop. With alphaMidpoint 0.25 the extra alpha entry lies at 0 +
// 0.25 * (1 - 0) = 0.25, while the colour one stays at 0.5.
std::shared_ptr<KNGradientValue> redToBlueFading(double alphaMidpoint = 0.5) {
    return KNGradientValue::createKNGradientValue({{0, alphaMidpoint, 1}, {1, 0.5, 0}},
                                                  {{0, 0.5, kRed}, {1, 0.5, kBlue}});
}

// The parser dies on return, and simdjson elements are valid only while their parser lives, so the
// gradient must have copied its numbers out of the dictionary by then.
std::shared_ptr<KNGradientValue> fromJSON(const std::string& json) {
    KTJSONParser parser;
    EXPECT_TRUE(parser.parse(reinterpret_cast<const std::uint8_t*>(json.data()), json.size()));
    return KNGradientValue::createKNGradientValueWithDictionary(parser.root());
}

// Gives the key exactly one temporal easing entry; a key that never gets one is tried in
// InterpolationNeedsTwoGradients.
std::shared_ptr<KNKeyFrame> keyWith(std::shared_ptr<KNObject> gradient, BKValue easing) {
    auto key = KNKeyFrame::createKNKeyFrameForProperty(nullptr);
    key->setObjValue(std::move(gradient));
    key->setEasingTemporal({std::move(easing)});
    return key;
}

TEST(KNGradientValue, EvaluatesAlphaAndColourAlongTheStops) {
    auto gradient = redToBlueFading();
    // Alpha falls linearly from 1 to 0, so 0.3 gives 1 - 0.3 = 0.7. Positions before the first or
    // after the last stop take that stop's value instead of extrapolating.
    EXPECT_DOUBLE_EQ(gradient->evaluateAlphaAtPosition(0.3), 0.7);
    EXPECT_DOUBLE_EQ(gradient->evaluateAlphaAtPosition(-1), 1.0);
    EXPECT_DOUBLE_EQ(gradient->evaluateAlphaAtPosition(2), 0.0);
    EXPECT_EQ(gradient->evaluateColorAtPosition(0.5), (BKValue{0.5f, 0.0f, 0.5f}));
    EXPECT_EQ(gradient->evaluateColorAtPosition(-3), kRed);
    EXPECT_EQ(gradient->evaluateColorAtPosition(3), kBlue);
}

TEST(KNGradientValue, MidpointAddsAStopWithoutChangingValues) {
    auto gradient = redToBlueFading(0.25);
    EXPECT_DOUBLE_EQ(gradient->evaluateAlphaAtPosition(0.5), 0.5);
    EXPECT_DOUBLE_EQ(gradient->evaluateAlphaAtPosition(0.25), 0.75);
    const std::vector<double> expected{0, 0, 0.25, 0.5, 1, 1};
    EXPECT_EQ(gradient->getLocations(), expected);
}

TEST(KNGradientValue, MergesStopsIntoLocationsAndColours) {
    auto gradient = redToBlueFading();
    const std::vector<double> expected{0, 0, 0.5, 0.5, 1, 1};
    EXPECT_EQ(gradient->getLocations(), expected);
    const std::vector<platform::Color>& colors = gradient->getColors();
    ASSERT_EQ(colors.size(), 6u);
    EXPECT_EQ(colors[0], platform::Color(1, 0, 0, 1));
    // The alpha midpoint and the colour midpoint both fall at 0.5 and both stay. Each entry has
    // its colour and its alpha evaluated at that position, so the two come out equal.
    EXPECT_EQ(colors[2], platform::Color(0.5, 0, 0.5, 0.5));
    EXPECT_EQ(colors[3], platform::Color(0.5, 0, 0.5, 0.5));
    EXPECT_EQ(colors[5], platform::Color(0, 0, 1, 0));
    // Repeated calls must hand back the same vector, so a reference such as `colors` stays usable
    // after further calls.
    EXPECT_EQ(&gradient->getColors(), &colors);
    EXPECT_EQ(&gradient->getLocations(), &gradient->getLocations());
}

TEST(KNGradientValue, MissingStopKinds) {
    auto colourOnly = KNGradientValue::createKNGradientValue({}, {{0, 0.5, kRed}, {1, 0.5, kBlue}});
    // Without alpha stops alpha counts as 0, not 1, so the whole gradient is transparent. The 3
    // entries below are the two colour stops and their midpoint.
    EXPECT_EQ(colourOnly->evaluateAlphaAtPosition(0.5), 0.0);
    for (const platform::Color& color : colourOnly->getColors()) EXPECT_EQ(color.alpha, 0.0);
    EXPECT_EQ(colourOnly->getColors().size(), 3u);

    auto empty = KNGradientValue::createKNGradientValue();
    EXPECT_EQ(empty->evaluateColorAtPosition(0.5), BKValue(0.0));
    EXPECT_TRUE(empty->getColors().empty());
    EXPECT_TRUE(empty->getLocations().empty());
}

TEST(KNGradientValue, StopsWithoutANumberPositionDoNotBreakTheSort) {
    // NaN compares false with every number, which breaks the strict weak ordering that std::sort
    // requires of a plain `<` on positions.
    const double nan = std::nan("");
    auto gradient = KNGradientValue::createKNGradientValue({{nan, 0.5, 1}, {1, 0.5, 0}, {nan, 0.5, 1}, {0.2, 0, 1}},
                                                           {{0.5, 0.5, kRed}, {nan, 0.5, kBlue}});
    // Stops at NaN still count: 4 alpha stops give 7 entries and 2 colour stops give 3. The last
    // location is 1.0, so NaN must not be sorted to the end.
    EXPECT_EQ(gradient->getLocations().size(), 10u);
    EXPECT_EQ(gradient->getLocations().back(), 1.0);
}

TEST(KNGradientValue, ReadsTheFileDictionary) {
    // Entries are [position, midpoint, alpha] under "a" and [position, midpoint, red, green, blue]
    // under "c"; colour stops read this way have alpha 1.
    auto gradient = fromJSON(R"({"a":[[0,0.5,1],[1,0.5,0]],"c":[[0,0.5,1,0,0],[1,0.5,0,0,1]]})");
    ASSERT_EQ(gradient->getAlphaStops().size(), 2u);
    ASSERT_EQ(gradient->getColorStops().size(), 2u);
    EXPECT_DOUBLE_EQ(gradient->evaluateAlphaAtPosition(0.3), 0.7);
    EXPECT_EQ(gradient->getColorStops()[1].color, kBlue);
    EXPECT_EQ(gradient->getColorStops()[1].alpha, 1.0);

    // Short entries read their missing numbers as 0; entries that are not arrays are passed over.
    auto odd = fromJSON(R"({"a":[[0.5], 3, "x", [0.1,0.2,"0.3"]],"c":[[1,0,0.5,0.25]]})");
    ASSERT_EQ(odd->getAlphaStops().size(), 2u);
    EXPECT_EQ(odd->getAlphaStops()[0].position, 0.5);
    EXPECT_EQ(odd->getAlphaStops()[0].alpha, 0.0);
    EXPECT_FLOAT_EQ(odd->getAlphaStops()[1].alpha, 0.3f);
    ASSERT_EQ(odd->getColorStops().size(), 1u);
    EXPECT_EQ(odd->getColorStops()[0].color, (BKValue{0.5f, 0.25f, 0.0f}));

    // A root that is not an object, or an "a" and "c" that are not arrays, must still give a
    // gradient, only without stops; the loop body dereferences it unchecked.
    for (const char* json : {"{}", "null", "[1,2]", R"({"a":7,"c":{"x":1}})"}) {
        SCOPED_TRACE(json);
        auto none = fromJSON(json);
        EXPECT_TRUE(none->getAlphaStops().empty());
        EXPECT_TRUE(none->getColorStops().empty());
    }
}

TEST(KNGradientValue, InterpolatesBetweenKeys) {
    auto from = redToBlueFading();
    auto to = KNGradientValue::createKNGradientValue({{0.2, 0.5, 0}, {0.8, 0.5, 1}}, {{0.1, 0.5, kBlue}, {0.9, 0.5, kRed}});
    auto fromKey = keyWith(from, {0, 0, 0, 0});
    auto toKey = keyWith(to, {50, 0, 0, 0});

    auto start = KNGradientValue::interpolateFromToAtTime(fromKey.get(), toKey.get(), 0);
    ASSERT_TRUE(start);
    EXPECT_EQ(start->getAlphaStops()[1].alpha, 0.0);
    EXPECT_EQ(start->getColorStops()[0].color, kRed);

    auto end = KNGradientValue::interpolateFromToAtTime(fromKey.get(), toKey.get(), 1);
    ASSERT_TRUE(end);
    EXPECT_EQ(end->getAlphaStops()[0].position, 0.2);
    EXPECT_EQ(end->getAlphaStops()[1].alpha, 1.0);
    EXPECT_EQ(end->getColorStops()[1].position, 0.9);
    EXPECT_EQ(end->getColorStops()[1].color, kRed);
    // Even at time 1 the result is a new object, not the gradient held by the second key.
    EXPECT_NE(end, to);
}

TEST(KNGradientValue, InterpolatesMismatchedStopCountsWithinBounds) {
    auto three = KNGradientValue::createKNGradientValue({{0, 0.5, 1}, {0.5, 0.5, 0.5}, {1, 0.5, 0}},
                                                       {{0, 0.5, kRed}, {0.5, 0.5, kBlue}, {1, 0.5, kRed}});
    auto one = KNGradientValue::createKNGradientValue({{0.4, 0.5, 0.2}}, {});
    auto fromKey = keyWith(three, {0, 0, 0, 0});
    auto toKey = keyWith(one, {50, 0, 0, 0});

    // Each of the three alpha stops of `from` heads for the only one of `to`, so at time 1 all of
    // them sit at position 0.4 with alpha 0.2.
    auto end = KNGradientValue::interpolateFromToAtTime(fromKey.get(), toKey.get(), 1);
    ASSERT_TRUE(end);
    ASSERT_EQ(end->getAlphaStops().size(), 3u);
    for (const KNGradientAlphaStop& stop : end->getAlphaStops()) {
        EXPECT_EQ(stop.position, 0.4);
        EXPECT_DOUBLE_EQ(stop.alpha, 0.2);
    }
    // `to` has no colour stops: those of `from` stay as they are.
    ASSERT_EQ(end->getColorStops().size(), 3u);
    EXPECT_EQ(end->getColorStops()[1].color, kBlue);
    EXPECT_EQ(end->getColors().size(), 10u);

    // Fewer stops in `from`: its own count, as the stops pair by index.
    auto reverse = KNGradientValue::interpolateFromToAtTime(toKey.get(), fromKey.get(), 0.5);
    ASSERT_TRUE(reverse);
    EXPECT_EQ(reverse->getAlphaStops().size(), 1u);
    EXPECT_TRUE(reverse->getColorStops().empty());
}

TEST(KNGradientValue, InterpolationNeedsTwoGradients) {
    auto gradientKey = keyWith(redToBlueFading(), {0, 0, 0, 0});
    auto emptyKey = KNKeyFrame::createKNKeyFrameForProperty(nullptr);
    // A gradient missing on either side, or a null key, gives null rather than the gradient of the
    // other side.
    EXPECT_EQ(KNGradientValue::interpolateFromToAtTime(gradientKey.get(), emptyKey.get(), 0.5), nullptr);
    EXPECT_EQ(KNGradientValue::interpolateFromToAtTime(emptyKey.get(), gradientKey.get(), 0.5), nullptr);
    EXPECT_EQ(KNGradientValue::interpolateFromToAtTime(nullptr, gradientKey.get(), 0.5), nullptr);
    // Keys without easing entries interpolate linearly instead of reading past the list.
    auto bare = KNKeyFrame::createKNKeyFrameForProperty(nullptr);
    bare->setObjValue(redToBlueFading());
    EXPECT_TRUE(KNGradientValue::interpolateFromToAtTime(bare.get(), bare.get(), 0.5));
}

}  // namespace

namespace {

// Alpha stops falling from position 1 to 0 (the first at alpha 0.25, the others 0.5) and colour stops rising
// from 0 to 1: walked in their own order, every position of 0..1 finds the first alpha stop first.
std::shared_ptr<KNGradientValue> manyStops(int count) {
    std::vector<KNGradientAlphaStop> alphas;
    std::vector<KNGradientColorStop> colors;
    for (int i = 0; i < count; ++i) {
        // Needs a count of at least 2, since 1 would divide by zero.
        const double t = double(i) / (count - 1);
        alphas.push_back({1.0 - t, 0.5, i == 0 ? 0.25 : 0.5});
        colors.emplace_back(t, 0.5, BKValue{float(t), 0.0f, float(1 - t)});
    }
    return KNGradientValue::createKNGradientValue(std::move(alphas), std::move(colors));
}

}  // namespace

TEST(KNGradientValue, ManyStopsMergeInLittleTime) {
    const int count = 8000;
    auto gradient = manyStops(count);
    // Only getColors() is timed; building the 8000 stops of each kind stays outside the limit.
    const auto start = std::chrono::steady_clock::now();
    const std::vector<platform::Color>& colors = gradient->getColors();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));  // took 30 s and more

    // Each kind gives 2 * 8000 - 1 = 15999 entries, 31998 together.
    ASSERT_EQ(colors.size(), std::size_t(4 * count - 2));
    EXPECT_EQ(gradient->getLocations().front(), 0.0);
    EXPECT_EQ(gradient->getLocations().back(), 1.0);
    // The colour stops and their midpoints, and the first alpha stop itself.
    const auto first = std::count_if(colors.begin(), colors.end(), [](const platform::Color& c) { return c.alpha == 0.25; });
    // That is 15999 colour entries plus one alpha stop, 16000. Alpha 0.25 is exact in binary, so
    // the == in the predicate is reliable.
    EXPECT_EQ(first, 2 * count);
}
