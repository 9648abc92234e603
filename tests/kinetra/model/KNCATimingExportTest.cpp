/*
 * Checks how a property is turned into keyframe animation data: values, relative times, timing
 * functions, calculation mode, motion path and object values. Properties come from two sources,
 * explicit keys or baked frames with a sample rate and optional hold ranges. With keys, times and
 * curves follow from neighbouring keys. With baked frames, each hold shifts the later timeline
 * frames against the baked ones, and much of the file tests that mapping at its edges. Values and
 * times are separate lists and need not have the same length.
 */
#include <gtest/gtest.h>

#include <vector>

#include "kinetra/model/KNString.h"
#include "KNPropertyTestSupport.h"

namespace {

using kntest::Key;

constexpr KTKeyFrameInterpolation kEased = KTKeyFrameInterpolationEased;
constexpr KTKeyFrameInterpolation kHold = KTKeyFrameInterpolationHold;
constexpr KNTimingFunction kLinear{0.167f, 0.167f, 0.833f, 0.833f};

// Frame i holds the value i, so an exported value tells which baked frame it came from.
std::vector<BKValue> numbered(int count) {
    std::vector<BKValue> frames;
    for (int i = 0; i < count; ++i) frames.emplace_back(static_cast<float>(i));
    return frames;
}

std::vector<float> firstComponents(const std::vector<BKValue>& values) {
    std::vector<float> out;
    for (const BKValue& v : values) out.push_back(v.get(0));
    return out;
}

void expectTimes(const std::vector<double>& actual, const std::vector<double>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i) EXPECT_NEAR(actual[i], expected[i], 1e-12) << i;
}

TEST(KNCATimingExport, KeysGiveRelativeTimesAndLinearSegments) {
    auto p = kntest::property("Opacity", {{1, BKValue(0)}, {2, BKValue(50)}, {4, BKValue(100)}});
    // Relative times are measured from the first key over the whole length: (2 - 1) / (4 - 1) =
    // 1/3.
    expectTimes(p->getRelativeKeyTimes(), {0, 1.0 / 3, 1});
    expectTimes(p->getKeyTimes(), {1, 2, 4});
    EXPECT_EQ(p->getDelay(), 1);
    EXPECT_EQ(p->getDuration(), 3);
    // There is one timing function per segment, so three keys give two and a single key gives
    // none.
    EXPECT_EQ(p->getTimingFunctions(), (std::vector<KNTimingFunction>{kLinear, kLinear}));
    EXPECT_EQ(firstComponents(p->getKeyValues()), (std::vector<float>{0, 50, 100}));
    EXPECT_EQ(p->getInterpolation(), "linear");

    auto single = kntest::property("Opacity", {{2, BKValue(7)}});
    expectTimes(single->getRelativeKeyTimes(), {0});  // a length of 0 puts the key at 0
    EXPECT_TRUE(single->getTimingFunctions().empty());
    EXPECT_TRUE(kntest::property("Opacity")->getKeyValues().empty());
}

TEST(KNCATimingExport, EasedSegments) {
    const BKValue out({0, 0, 33.3333f, 0}), in({33.3333f, 0, 0, 0});
    auto temporal = kntest::property("Opacity", {{0, BKValue(0), {out}, {}, kEased, kEased},
                                                 {1, BKValue(100), {in}, {}, kEased, kEased}});
    const KNTimingFunction f = temporal->getTimingFunctions().at(0);
    // The out entry's third number, 33.3333, becomes c1x as a fraction of 100. The in entry's
    // first number is counted back from the end: 1 - 0.333333 = 0.666667. The zeros beside them
    // give c1y = 0 and c2y = 1.
    EXPECT_NEAR(f.c1x, 0.333333, 1e-6);
    EXPECT_NEAR(f.c1y, 0, 1e-6);
    EXPECT_NEAR(f.c2x, 0.666667, 1e-6);
    EXPECT_NEAR(f.c2y, 1, 1e-6);

    // Eased but without easing entries, or without a change of value: linear.
    auto bare = kntest::property("Opacity", {{0, BKValue(0), {}, {}, kEased, kEased}, {1, BKValue(100), {}, {}, kEased}});
    auto still = kntest::property("Opacity", {{0, BKValue(5), {out}, {}, kEased, kEased}, {1, BKValue(5), {in}, {}, kEased}});
    EXPECT_EQ(bare->getTimingFunctions(), std::vector<KNTimingFunction>{kLinear});
    EXPECT_EQ(still->getTimingFunctions(), std::vector<KNTimingFunction>{kLinear});

    // Spatial keys take the control points from their tangents' timing.
    const BKValue spatialOut({0, 0, 50, 100}), spatialIn({50, 100, 0, 0});
    auto spatial = kntest::property("Position", {{0, BKValue({0, 0}), {spatialOut}, BKValue({0, 0, 0, 0}), kEased, kEased},
                                                 {1, BKValue({100, 0}), {spatialIn}, BKValue({0, 0, 0, 0}), kEased, kEased}});
    const platform::Point c1 = spatial->getKeys()[0]->getOutTangentTime();
    const platform::Point c2 = spatial->getKeys()[1]->getInTangentTime();
    EXPECT_EQ(spatial->getTimingFunctions().at(0),
              (KNTimingFunction{static_cast<float>(c1.x), static_cast<float>(c1.y), static_cast<float>(c2.x),
                                static_cast<float>(c2.y)}));
    // Rules out that the match above came from a fallback to the linear curve.
    EXPECT_NE(spatial->getTimingFunctions().at(0), kLinear);
}

TEST(KNCATimingExport, CalculationMode) {
    const struct {
        // Each entry lists the outgoing interpolation of consecutive keys. Two holds before a
        // default last key give discrete steps, but one hold before a default last key stays
        // linear, and so does a property without keys.
        std::vector<KTKeyFrameInterpolation> outs;
        const char* mode;
    } cases[] = {{{kHold, kHold, KTKeyFrameInterpolationDefault}, "discrete"},
                 {{kHold, KTKeyFrameInterpolationDefault}, "linear"},
                 {{}, "linear"}};
    for (const auto& c : cases) {
        std::vector<Key> keys;
        for (size_t i = 0; i < c.outs.size(); ++i) keys.push_back({double(i), BKValue(0), {}, {}, {}, c.outs[i]});
        EXPECT_EQ(kntest::property("Opacity", keys)->getInterpolation(), c.mode);
    }
}

TEST(KNCATimingExport, BakedFramesWithoutHolds) {
    auto p = kntest::bakedProperty(numbered(5), 10);
    // Five frames at rate 10 last 0.5, so frame i sits at i / 5. The last value is repeated to
    // close the animation at 1.0.
    EXPECT_EQ(firstComponents(p->getKeyValues()), (std::vector<float>{0, 1, 2, 3, 4, 4}));
    expectTimes(p->getRelativeKeyTimes(), {0, 0.2, 0.4, 0.6, 0.8, 1.0});
}

TEST(KNCATimingExport, HoldRangesBecomeSteps) {
    // Hold ends are inclusive: frames 2 to 5 all show baked frame 2, so timeline frame 6 shows
    // baked frame 3 and frame 8 shows baked frame 5.
    auto p = kntest::bakedProperty(numbered(6), 10, {{2, 5}, {8, 12}});
    EXPECT_EQ(p->getDelay(), 0);
    // The length runs to the end of the last hold: 12 / 10 = 1.2.
    EXPECT_NEAR(p->getDuration(), 1.2, 1e-12);
    EXPECT_EQ(firstComponents(p->getKeyValues()), (std::vector<float>{0, 1, 2, 2, 3, 4, 5, 5}));
    const double d = p->getDuration();
    // One time fewer than values: the last value is repeated without a time of its own.
    expectTimes(p->getRelativeKeyTimes(), {0, 0.1 / d, 0.2 / d, (0.6 - 0.0001) / d, 0.6 / d, 0.7 / d, 0.8 / d});
}

TEST(KNCATimingExport, FarApartHoldsDoNotWalkEveryFrame) {
    // The gap between the holds is about two billion frames. The export has to jump over it, since
    // visiting each frame would take far too long.
    auto p = kntest::bakedProperty(numbered(3), 30, {{0, 1}, {2000000000, 2000000001}});
    EXPECT_EQ(firstComponents(p->getKeyValues()), (std::vector<float>{0, 1, 2, 2}));
    EXPECT_LE(p->getRelativeKeyTimes().size(), 4u);
    // Overlapping holds are each subtracted in full, which can push the mapped index below zero.
    // Exported values must still be real frames, and those start at 0.
    auto overlapping = kntest::bakedProperty(numbered(3), 10, {{0, 5}, {1, 5}, {2, 5}, {3, 9}});
    for (const BKValue& v : overlapping->getKeyValues()) EXPECT_GE(v.get(0), 0);
    // Without a sample rate the length is unknown: only the last frame is exported, and no time.
    auto unrated = kntest::bakedProperty(numbered(3), 0);
    EXPECT_EQ(firstComponents(unrated->getKeyValues()), (std::vector<float>{2}));
    EXPECT_TRUE(unrated->getRelativeKeyTimes().empty());
}

// Overlapping holds map the frames after them before the first baked frame: those frames name no value, so
// they give no key time either, however many they are.
TEST(KNCATimingExport, FramesMappedBeforeTheFirstGiveNoKeys) {
    struct Case {
        const char* name;
        KNProperty::HoldRanges holds;
        std::vector<float> values;
        size_t times;
    };
    const Case cases[] = {
        // Frames 2000 on map to the baked frames again, up to the one past the last.
        {"a short overlap", {{0, 1000}, {0, 1000}, {5000, 5010}}, {0, 0, 1, 2, 2}, 5},
        {"overlaps reaching the largest frame", {{0, 1 << 30}, {0, 1 << 30}, {2147483640, 2147483647}}, {0, 2}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = kntest::bakedProperty(numbered(3), 30, c.holds);
        EXPECT_EQ(firstComponents(p->getKeyValues()), c.values);
        EXPECT_EQ(p->getRelativeKeyTimes().size(), c.times);
    }
}

TEST(KNCATimingExport, MotionPathOnlyForFlatPositions) {
    // The first pair is the in tangent and the second the out tangent, both relative to the key's
    // position.
    const BKValue e({-10, 0, 10, 0});
    auto position = kntest::property("Position", {{0, BKValue({0, 0, 0}), {}, e}, {1, BKValue({100, 0, 0}), {}, e},
                                                  {2, BKValue({100, 100, 0})}});
    std::optional<platform::Path> path = position->getAnimationPath();
    ASSERT_TRUE(path.has_value());
    const auto& elements = path->elements();
    // One move to the first key, then one element for each of the two segments.
    ASSERT_EQ(elements.size(), 3u);
    EXPECT_EQ(elements[1].type, platform::PathElementType::CubicTo);
    EXPECT_EQ(elements[1].points[0], platform::Point(10, 0));  // the first key plus its out tangent
    EXPECT_EQ(elements[1].points[1], platform::Point(90, 0));  // the second key plus its in tangent
    EXPECT_EQ(elements[2].type, platform::PathElementType::LineTo);  // the last key has no tangents

    // Each of these lacks one condition for a path: the Position name, an unchanged third
    // component, a nonzero tangent, or any keys at all.
    auto scale = kntest::property("Scale", {{0, BKValue({0, 0}), {}, e}, {1, BKValue({1, 1}), {}, e}});
    auto deep = kntest::property("Position", {{0, BKValue({0, 0, 0}), {}, e}, {1, BKValue({1, 1, 5}), {}, e}});
    auto straight = kntest::property("Position", {{0, BKValue({0, 0}), {}, BKValue({0, 0, 0, 0})}, {1, BKValue({1, 1})}});
    for (const auto& p : {scale, deep, straight, kntest::property("Position")}) EXPECT_FALSE(p->getAnimationPath());
}

TEST(KNCATimingExport, ObjectKeyValues) {
    auto a = KNString::createKNString("a");
    auto b = KNString::createKNString("b");
    auto all = kntest::property("SourceText", {{0, {}, {}, {}, {}, {}, a}, {1, {}, {}, {}, {}, {}, b}});
    brisk::optional<std::vector<std::shared_ptr<KNObject>>> objects = all->getObjKeyValues();
    ASSERT_TRUE(objects.has_value());
    EXPECT_EQ(objects->size(), 2u);
    // The exported entry is the same object that was put in the key, not a copy.
    EXPECT_EQ(objects->at(1).get(), b.get());
    // A single key without an object makes the whole result disengaged, so callers do not get a
    // list with holes. No keys at all gives an engaged, empty list instead.
    auto gap = kntest::property("SourceText", {{0, {}, {}, {}, {}, {}, a}, {1, BKValue(1)}});
    EXPECT_FALSE(gap->getObjKeyValues().has_value());
    brisk::optional<std::vector<std::shared_ptr<KNObject>>> none = kntest::property("SourceText")->getObjKeyValues();
    EXPECT_TRUE(none.has_value());
    EXPECT_TRUE(none->empty());
}

}  // namespace
