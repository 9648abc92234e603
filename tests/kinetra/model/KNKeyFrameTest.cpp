/*
 * Checks how a key computes what lies between it and the next key: the timing curve from temporal
 * easing, the measured path from spatial easing, and the range of values in between. Tests build a
 * property from a table of keys, since a key needs its neighbour and its property's name to give a
 * result. Most then ask for a value at an absolute time, which is first turned into a progress
 * from 0 to 1 and handed to the earlier key. Expected numbers are worked out by hand or taken from
 * the BKRemap curve functions, so a changed formula shows as a changed number.
 */
#include "kinetra/model/KNKeyFrame.h"

#include <gtest/gtest.h>

#include <cmath>

#include "kinetra/model/BKRemap.h"
#include "kinetra/model/KNProperty.h"

namespace {

// One row of a key table. An easing entry reads as incoming influence, incoming speed, outgoing
// influence, outgoing speed, with influence in percent: in {25, 10, 50, 20} the outgoing half is
// 50 % at speed 20. Spatial easing holds the incoming tangent first, then the outgoing one.
struct KeyData {
    double time;
    BKValue value;
    std::vector<BKValue> easing = {};
    brisk::optional<BKValue> spatial = {};
    KTKeyFrameInterpolation in = KTKeyFrameInterpolationDefault;
    KTKeyFrameInterpolation out = KTKeyFrameInterpolationDefault;
};

// Fills each key before adding it, in table order; the tests rely on that order, because getNext()
// and getIndex() follow the order of adding. The name matters too: some names change how the
// values between two keys are computed.
std::shared_ptr<KNProperty> propertyWithKeys(const std::string& name, const std::vector<KeyData>& specs) {
    auto property = KNProperty::createKNProperty();
    property->setName(name);
    for (const KeyData& s : specs) {
        auto key = KNKeyFrame::createKNKeyFrameForProperty(property.get());
        key->setTime(s.time);
        key->setValue(s.value);
        key->setEasingTemporal(s.easing);
        key->setEasingSpatial(s.spatial);
        key->setInInterpolation(s.in);
        key->setOutInterpolation(s.out);
        property->addKey(key);
    }
    return property;
}

// The reference does not own the key, so the property must outlive it.
KNKeyFrame& key(const std::shared_ptr<KNProperty>& p, size_t i) { return *p->getKeys()[i]; }

// Takes t in the keys' own time, not as progress: between keys at 0 and 2, t = 0.5 becomes
// progress 0.25. Key i must have a following key, because getNext() is dereferenced unchecked.
BKValue between(const std::shared_ptr<KNProperty>& p, size_t i, double t) {
    KNKeyFrame& k = key(p, i);
    const double progress = BKRemap::remapValueTo01(t, k.getTime(), k.getNext()->getTime());
    brisk::optional<BKValue> v = k.valueAtInterpolationToNextFrame(progress, t);
    EXPECT_TRUE(v.has_value());
    return v.value();
}

TEST(KNKeyFrame, OneEasingEntryGivesOneTimingCurve) {
    const BKValue third({33.3333f, 0, 33.3333f, 0});
    auto p = propertyWithKeys("Position", {{0, BKValue({0, 0}), {third}}, {1, BKValue({100, 0}), {third}}});
    const BKValue curve = key(p, 0).easingVector();
    // The curve is normalized to run from (0, 0) to (1, 1). The outgoing influence of 33.3333 %
    // puts the first control point at x = 0.333333, the incoming one puts the second at 1 −
    // 0.333333; with speeds of 0 their y stay at 0 and 1.
    EXPECT_NEAR(curve[0], 0.333333, 1e-6);
    EXPECT_EQ(curve[1], 0);
    EXPECT_NEAR(curve[2], 0.666667, 1e-6);
    EXPECT_EQ(curve[3], 1);
    const BKValue mid = between(p, 0, 0.5);
    ASSERT_EQ(mid.size(), 2);
    EXPECT_NEAR(mid[0], 50, 1e-4);
    EXPECT_EQ(mid[1], 0);
}

TEST(KNKeyFrame, EasedKeysOfTheSampleDocument) {
    // Position of the small complete document: eased out of the first key, into the second.
    auto p = propertyWithKeys("Position",
                              {{0, BKValue({50, 150, 0}), {BKValue({0, 0, 33.333f, 0})}, {}, KTKeyFrameInterpolationEased,
                                KTKeyFrameInterpolationEased},
                               {1, BKValue({350, 150, 0}), {BKValue({33.333f, 0, 0, 0})}, {}, KTKeyFrameInterpolationEased,
                                KTKeyFrameInterpolationHold},
                               {1.5, BKValue({200, 50, 0}), {BKValue({0, 0, 0, 0})}}});
    // Both influences are 33.333 %, so the curve is symmetric and half the time gives half the
    // change: 50 + 0.5 × 300 = 200. The components that do not change must come back exactly.
    const BKValue mid = between(p, 0, 0.5);
    EXPECT_NEAR(mid[0], 200, 1e-3);
    EXPECT_EQ(mid[1], 150);
    EXPECT_EQ(mid[2], 0);
    const BKValue early = between(p, 0, 0.1);
    EXPECT_LT(early[0], 50 + 300 * 0.1);  // eased out of the first key: slower than linear
    // At progress 1 the value is the second key's own, without rounding error.
    EXPECT_EQ(between(p, 0, 1.0)[0], 350);
}

// Two entries serve three dimensions: the first eases x, the second y, and z falls back to the
// last entry given.
TEST(KNKeyFrame, EntryPerDimension) {
    const BKValue linear({0, 0, 0, 0});
    const BKValue strong({0, 0, 90, 0});
    const BKValue strongIn({90, 0, 0, 0});
    auto p = propertyWithKeys("Scale", {{0, BKValue({0, 0, 0}), {linear, strong}}, {2, BKValue({100, 100, 100}), {linear, strongIn}}});
    const BKValue v = between(p, 0, 0.5);
    const double expectLinear = BKRemap::bezierYForX(0.5, {0, 0}, {0, 0}, {2, 100}, {2, 100});
    // Control points here are in time and value, not normalized. The keys are 2 apart, so an
    // influence of 90 % puts the handles at 0 + 0.9 × 2 = 1.8 and 2 − 0.9 × 2 = 0.2.
    const double expectStrong = BKRemap::bezierYForX(0.5, {0, 0}, {1.8, 0}, {0.2, 100}, {2, 100});
    EXPECT_FLOAT_EQ(v[0], static_cast<float>(expectLinear));
    EXPECT_FLOAT_EQ(v[1], static_cast<float>(expectStrong));
    EXPECT_FLOAT_EQ(v[2], v[1]);  // the third dimension takes the last entry
    EXPECT_NE(v[0], v[1]);
}

// The change from 5 to 3 is −2 and its sign must be kept: taking its size instead would turn the
// control point's y of −1 into 1.
TEST(KNKeyFrame, SignedChangeForOneComponent) {
    const BKValue e({0, 0, 50, 4});
    auto p = propertyWithKeys("Opacity", {{0, BKValue(5), {e}}, {1, BKValue(3), {BKValue({50, 4, 0, 0})}}});
    const BKValue curve = key(p, 0).easingVector();
    EXPECT_FLOAT_EQ(curve[0], 0.5f);
    EXPECT_FLOAT_EQ(curve[1], -1.0f);  // Δt·oi·os/Δv = 1 × 0.5 × 4 / −2
    EXPECT_FLOAT_EQ(curve[2], 0.5f);
    // The incoming side is measured back from 1: 1 − (1 × 0.5 × 4 / −2) = 2.
    EXPECT_FLOAT_EQ(curve[3], 2.0f);
}

// Each y is Δt × influence × speed / Δv, where the property's name can replace the terms. For the
// orientation, 360 degrees count as one turn, giving 1 × 0.5 × 10 / 1 = 5; in degrees it would be
// about 0.014. A change of 0 must not be divided by.
TEST(KNKeyFrame, SpecialNamesInTheTimingCurve) {
    const BKValue e({50, 10, 50, 10});
    auto shape = propertyWithKeys("VectorShape", {{0, BKValue({0, 0}), {e}}, {4, BKValue({30, 40}), {e}}});
    EXPECT_FLOAT_EQ(shape->getKeys()[0]->easingVector()[1], 5.0f);  // Δv = Δt = 1
    auto orientation = propertyWithKeys("Orientation", {{0, BKValue(0), {e}}, {1, BKValue(360), {e}}});
    EXPECT_FLOAT_EQ(orientation->getKeys()[0]->easingVector()[1], 5.0f);  // Δv in turns
    auto still = propertyWithKeys("Opacity", {{0, BKValue(7), {e}}, {1, BKValue(7), {e}}});
    EXPECT_EQ(still->getKeys()[0]->easingVector()[1], 0.0f);  // no change: the ratio is 0
}

// The outgoing tangent of 90 places the control points at x = 0, 90, 100 and 100, so the bare
// curve parameter 0.5 lies at x = 83.75. The samples must correct this, so that fraction 0.5 gives
// about 50.
TEST(KNKeyFrame, SpatialPathAtConstantSpeed) {
    // Along a straight line whose parameter runs unevenly: at half the time the point is half way.
    auto p = propertyWithKeys("Position", {{0, BKValue({0, 0}), {}, BKValue({0, 0, 90, 0})},
                                           {1, BKValue({100, 0}), {}, BKValue({0, 0, 0, 0})}});
    // Sample fractions are shares of the total length, so they start at 0 and end at 1.
    const KNPathMeasurement* m = key(p, 0).getPathMeasurement();
    EXPECT_NEAR(m->length, 100, 1e-3);
    EXPECT_EQ(m->samples.front().fraction, 0);
    EXPECT_FLOAT_EQ(m->samples.back().fraction, 1);
    for (double f : {0.1, 0.25, 0.5, 0.9}) {
        const BKValue v = key(p, 0).spatialValueAtInterpolationToNextFrame(f);
        ASSERT_EQ(v.size(), 2);
        EXPECT_NEAR(v[0], 100 * f, 0.5) << f;
    }
    // Without temporal easing, progress goes to the path unchanged and the full route gives the
    // same point.
    EXPECT_NEAR(between(p, 0, 0.5)[0], 50, 0.5);
}

// Tangents of zero are still spatial easing, so the path is measured and not skipped: a quarter of
// the way from (0, 0) to (40, 80) is (10, 20).
TEST(KNKeyFrame, ZeroTangentsMeasureAStraightPath) {
    auto p = propertyWithKeys("Position", {{0, BKValue({0, 0}), {}, BKValue({0, 0, 0, 0})},
                                           {1, BKValue({40, 80}), {}, BKValue({0, 0, 0, 0})}});
    const BKValue v = key(p, 0).spatialValueAtInterpolationToNextFrame(0.25);
    EXPECT_NEAR(v[0], 10, 0.1);
    EXPECT_NEAR(v[1], 20, 0.2);
    EXPECT_NEAR(key(p, 0).getPathMeasurement()->length, std::sqrt(40.0 * 40 + 80 * 80), 1e-3);
}

// Keys 120 apart leave a measurement with length 0 and one sample, so there is nothing to
// interpolate between and the fraction serves as the curve parameter itself. At 0.7 that is about
// (78.4, 18.9) on the curve below.
TEST(KNKeyFrame, LongSegmentHasOnlyTheStartSample) {
    auto p = propertyWithKeys("Position", {{0, BKValue({0, 0}), {}, BKValue({0, 0, 0, 30})},
                                           {120, BKValue({100, 0}), {}, BKValue({0, 30, 0, 0})}});
    const KNPathMeasurement* m = key(p, 0).getPathMeasurement();
    EXPECT_EQ(m->length, 0);
    ASSERT_EQ(m->samples.size(), 1u);
    const BKRemap::Point c[4] = {{0, 0}, {0, 30}, {100, 30}, {100, 0}};
    const BKRemap::Point at70 = BKRemap::cubicBezierPointAtPercentage(c[0], c[1], c[2], c[3], 0.7);
    EXPECT_FLOAT_EQ(key(p, 0).spatialValueAtInterpolationToNextFrame(0.7)[0], static_cast<float>(at70.x));
    EXPECT_FLOAT_EQ(key(p, 0).spatialValueAtInterpolationToNextFrame(0.7)[1], static_cast<float>(at70.y));
    EXPECT_EQ(key(p, 0).spatialValueAtInterpolationToNextFrame(0.3)[0], 0);  // t = 0 at or below one half
}

// The second key's time becomes 1, 0, just above 1, or not a number. Whatever the gap, the sample
// count must stay bounded and neither length nor value may become infinite or NaN.
TEST(KNKeyFrame, KeyGapOfZeroOrLessStillMeasures) {
    for (double gap : {0.0, -1.0, 1e-9, std::nan("")}) {
        auto p = propertyWithKeys("Position", {{1, BKValue({0, 0}), {}, BKValue({0, 0, 10, 0})},
                                               {1 + gap, BKValue({100, 0}), {}, BKValue({-10, 0, 0, 0})}});
        const KNPathMeasurement* m = key(p, 0).getPathMeasurement();
        EXPECT_LE(m->samples.size(), static_cast<size_t>(KNKeyFrame::maxPathSamples) + 2) << gap;
        EXPECT_TRUE(std::isfinite(m->length)) << gap;
        EXPECT_TRUE(std::isfinite(key(p, 0).spatialValueAtInterpolationToNextFrame(0.5)[0])) << gap;
    }
}

// Temporal and spatial easing work in sequence: time progress 0.25 first goes through the timing
// curve, and the smaller eased progress then picks the point on the path.
TEST(KNKeyFrame, EasedSpatialProgress) {
    const BKValue out({0, 0, 50, 0});
    const BKValue in({50, 0, 0, 0});
    auto p = propertyWithKeys("Position", {{0, BKValue({0, 0}), {out}, BKValue({0, 0, 0, 0}), KTKeyFrameInterpolationDefault, KTKeyFrameInterpolationEased},
                                           {1, BKValue({100, 0}), {in}, BKValue({0, 0, 0, 0}), KTKeyFrameInterpolationEased}});
    const double eased = BKRemap::bezierValueForX(0.25, key(p, 0).getOutTangentTime(), key(p, 1).getInTangentTime());
    EXPECT_LT(eased, 0.25);
    EXPECT_FLOAT_EQ(between(p, 0, 0.25)[0], key(p, 0).spatialValueAtInterpolationToNextFrame(eased)[0]);
    EXPECT_DOUBLE_EQ(key(p, 0).getOutTangentTime().x, 0.5);
    EXPECT_DOUBLE_EQ(key(p, 1).getInTangentTime().x, 0.5);
    // A key's incoming tangent depends on the key before it, so the first key reports 0 here
    // although the second reports 0.5.
    EXPECT_DOUBLE_EQ(key(p, 0).getInTangentTime().x, 0);  // no previous key
    const brisk::optional<BKValue> speed = key(p, 0).speedAtInterpolationToNextFrame(0.5, 0.5);
    ASSERT_TRUE(speed.has_value());
    EXPECT_GT(speed.value()[0], 0);
}

TEST(KNKeyFrame, ThreeDimensionalPathGivesTwoComponents) {
    auto p = propertyWithKeys("Position", {{0, BKValue({0, 0, 0}), {}, BKValue({0, 0, 0, 0, 0, 0})},
                                           {1, BKValue({100, 0, 50}), {}, BKValue({0, 0, 0, 0, 0, 0})}});
    // Depth counts in the measured length, √(100² + 50²) ≈ 111.8, yet the value taken from the
    // path carries just x and y.
    EXPECT_EQ(between(p, 0, 0.5).size(), 2);
    EXPECT_NEAR(key(p, 0).getPathMeasurement()->length, std::sqrt(100.0 * 100 + 50 * 50), 1e-2);
}

// Up to four numbers split as two and two. From five on they split as three and three, with the
// missing sixth read as 0, so {1, 2, 3, 4, 5} gives {1, 2, 3} and {4, 5, 0}.
TEST(KNKeyFrame, SpatialTangentsFromFourFiveOrSixNumbers) {
    auto p = propertyWithKeys("Position", {{0, BKValue({0, 0}), {}, BKValue({1, 2, 3, 4})},
                                           {1, BKValue({0, 0}), {}, BKValue({1, 2, 3, 4, 5})}});
    EXPECT_TRUE(*key(p, 0).getInTangentPath() == brisk::optional<BKValue>(BKValue({1, 2})));
    EXPECT_TRUE(*key(p, 0).getOutTangentPath() == brisk::optional<BKValue>(BKValue({3, 4})));
    EXPECT_TRUE(*key(p, 1).getInTangentPath() == brisk::optional<BKValue>(BKValue({1, 2, 3})));
    EXPECT_TRUE(*key(p, 1).getOutTangentPath() == brisk::optional<BKValue>(BKValue({4, 5, 0})));
}

// A value taken from a path would lose its third component, so an orientation must interpolate per
// component even when its keys carry spatial easing. With no path in use there is no speed either.
TEST(KNKeyFrame, OrientationIgnoresSpatialEasing) {
    auto p = propertyWithKeys("Orientation", {{0, BKValue({0, 0, 0}), {}, BKValue({0, 0, 0, 0})},
                                              {1, BKValue({90, 0, 30}), {}, BKValue({0, 0, 0, 0})}});
    const BKValue v = between(p, 0, 0.5);
    ASSERT_EQ(v.size(), 3);
    EXPECT_NEAR(v[0], 45, 1e-3);
    EXPECT_NEAR(v[2], 15, 1e-3);
    EXPECT_FALSE(key(p, 0).speedAtInterpolationToNextFrame(0.5, 0.5).has_value());
}

// Short data is padded and not refused: the easing entries lack their outgoing half, and the
// second key has one component, so y and z run from 0 to 0. Keys with no easing at all run
// linearly, giving 25 at a quarter.
TEST(KNKeyFrame, MissingEasingEntriesAndComponentsReadAsZero) {
    auto p = propertyWithKeys("Position", {{0, BKValue({0, 0, 0}), {BKValue({0, 0}), BKValue({})}}, {1, BKValue({10})}});
    const BKValue v = between(p, 0, 0.5);
    ASSERT_EQ(v.size(), 3);
    EXPECT_NEAR(v[0], 5, 1e-3);
    EXPECT_NEAR(v[1], 0, 1e-6);
    auto bare = propertyWithKeys("Opacity", {{0, BKValue(0)}, {1, BKValue(100)}});
    EXPECT_NEAR(between(bare, 0, 0.25)[0], 25, 1e-3);
}

// The index counts from 1. A key that was not added reports the number of listed keys, so 3 here
// can mean the last key or an unlisted one; the index alone does not prove membership.
TEST(KNKeyFrame, IndexAmongItsPropertysKeys) {
    auto p = propertyWithKeys("Opacity", {{0, BKValue(0)}, {1, BKValue(1)}, {2, BKValue(2)}});
    EXPECT_EQ(key(p, 2).getIndex(), 3);
    EXPECT_EQ(key(p, 0).getPrevious(), nullptr);
    EXPECT_EQ(key(p, 0).getNext(), &key(p, 1));
    EXPECT_EQ(key(p, 2).getPrevious(), &key(p, 1));
    EXPECT_EQ(key(p, 2).getNext(), nullptr);
    auto empty = KNProperty::createKNProperty();
    EXPECT_EQ(KNKeyFrame::createKNKeyFrameForProperty(empty.get())->getIndex(), 0);
    EXPECT_EQ(KNKeyFrame::createKNKeyFrameForProperty(p.get())->getIndex(), 3);  // not listed
}

TEST(KNKeyFrame, ControlPointsPerDimension) {
    const BKValue e({25, 10, 50, 20});
    auto p = propertyWithKeys("Scale", {{1, BKValue({0, 100}), {e}}, {3, BKValue({10, 0}), {e}}});
    const BKValue raw = key(p, 0).altEasingWithKey(0, false);
    EXPECT_FLOAT_EQ(raw[0], 2);    // 1 + 2 × 0.5
    EXPECT_FLOAT_EQ(raw[1], 20);   // 0 + 0.5 × 20 × 2
    EXPECT_FLOAT_EQ(raw[2], 2.5);  // 3 − 0.25 × 2
    EXPECT_FLOAT_EQ(raw[3], 5);    // 10 − 0.25 × 10 × 2
    // The same control points, scaled so that the keys' times 1 to 3 and values 0 to 10 each
    // become 0 to 1: (2 − 1) / 2 = 0.5 and 20 / 10 = 2. A y beyond 1 means the handle lies past
    // the second key's value.
    const BKValue normalized = key(p, 0).altEasingWithKey(0, true);
    EXPECT_FLOAT_EQ(normalized[0], 0.5);
    EXPECT_FLOAT_EQ(normalized[1], 2);
    EXPECT_FLOAT_EQ(normalized[2], 0.75);
    EXPECT_FLOAT_EQ(normalized[3], 0.5);
    const KNKeyFrame::Point r = KNKeyFrame::remapPointToZeroOne({2, 5}, {0, 0}, {4, 10});
    EXPECT_DOUBLE_EQ(r.x, 0.5);
    EXPECT_DOUBLE_EQ(r.y, 0.5);
}

}  // namespace

// Compares the computed range with a dense scan from two sides: no scanned value may leave the
// range, and the scan must come close to both ends, so a range that is merely wide enough fails
// too.
TEST(KNKeyFrame, ValueRangeHoldsEveryValueBetweenTheKeysAndReachesItsEnds) {
    const BKValue third({33.3333f, 0, 33.3333f, 0});
    struct Case {
        const char* what;
        std::shared_ptr<KNProperty> property;
    };
    // In the first case the outgoing handle sits at 2 + 0.33 × 3800 = 1256, far above both keys'
    // values of 2 and 40, so a range taken from the key values alone would be wrong.
    const Case cases[] = {
        {"eased past the second key by the first key's speed",
         propertyWithKeys("Copies", {{0, BKValue(2), {BKValue({0, 0, 33, 3800})}}, {1, BKValue(40), {third}}})},
        {"eased below the first key", propertyWithKeys("Opacity", {{0, BKValue(100), {BKValue({0, 0, 60, 900})}},
                                                                   {2, BKValue(0), {BKValue({60, -700, 0, 0})}}})},
        {"falling and overshooting", propertyWithKeys("Copies", {{0, BKValue(40), {BKValue({0, 0, 50, 0})}},
                                                                 {1, BKValue(2), {BKValue({50, 200, 0, 0})}}})},
        {"an easing entry per dimension",
         propertyWithKeys("Scale", {{0, BKValue({0, 0}), {BKValue({0, 0, 0, 0}), BKValue({0, 0, 80, 500})}},
                                    {2, BKValue({100, 100}), {BKValue({0, 0, 0, 0}), BKValue({80, -300, 0, 0})}}})},
        {"linear", propertyWithKeys("Copies", {{0, BKValue(1), {BKValue({0, 0, 0, 0})}}, {1, BKValue(9), {third}}})},
        {"a spatial path", propertyWithKeys("Position", {{0, BKValue({0, 0}), {third}, BKValue({0, 0, 0, 0, 100, 80})},
                                                         {1, BKValue({100, 0}), {third}, BKValue({0, 60, 0, 0, 0, 0})}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto [low, high] = key(c.property, 0).valueRangeToNextFrame();
        BKValue seenLow = between(c.property, 0, 0), seenHigh = seenLow;
        const double end = key(c.property, 1).getTime();
        for (int step = 0; step <= 2000; ++step) {
            // Every case has its first key at time 0, so scaling the second key's time by the step
            // covers the whole segment.
            const BKValue v = between(c.property, 0, end * step / 2000);
            for (int i = 0; i < v.size(); ++i) {
                // Values pass through floats, so the allowance grows with the size of the range's
                // ends.
                const double slack = 1e-4 * (std::fabs(low[i]) + std::fabs(high[i]) + 1);
                EXPECT_GE(v[i], low[i] - slack) << "component " << i << " at step " << step;
                EXPECT_LE(v[i], high[i] + slack) << "component " << i << " at step " << step;
                seenLow[i] = std::min(seenLow[i], v[i]);
                seenHigh[i] = std::max(seenHigh[i], v[i]);
            }
        }
        for (int i = 0; i < seenLow.size(); ++i) {
            const double span = high[i] - low[i];
            // The scan can step over the exact peak, hence a tolerance relative to the span; the
            // fixed part keeps a component that never changes from demanding equality.
            EXPECT_NEAR(seenLow[i], low[i], 1e-3 * span + 1e-4) << "component " << i;
            EXPECT_NEAR(seenHigh[i], high[i], 1e-3 * span + 1e-4) << "component " << i;
        }
    }
}

// The first key's easing would overshoot strongly, but holding means the value stays 3 until the
// next key, so the range is 3 to 3. The last key has nothing to move towards and gives 40 to 40.
TEST(KNKeyFrame, ValueRangeOfAHeldOrLastKeyIsItsOwnValue) {
    auto p = propertyWithKeys("Copies", {{0, BKValue(3), {BKValue({0, 0, 33, 3800})}, {}, KTKeyFrameInterpolationEased,
                                          KTKeyFrameInterpolationHold},
                                         {1, BKValue(40), {BKValue({33, 0, 0, 0})}}});
    for (size_t i : {0u, 1u}) {
        const auto [low, high] = key(p, i).valueRangeToNextFrame();
        EXPECT_EQ(low[0], i ? 40 : 3);
        EXPECT_EQ(high[0], low[0]);
    }
}
