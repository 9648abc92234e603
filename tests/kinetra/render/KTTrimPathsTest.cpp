#include <gtest/gtest.h>

#include <cmath>

#include "kinetra/model/KNValueTransformer.h"
#include "tests/kinetra/render/KTShapeTestSupport.h"

namespace {

using namespace kstest;

// (0, 0) to (10, 0) with evenly spaced control points: the parameter is a fraction of the length.
const BKValue kStraight({0, 0, 10.0f / 3, 0, 20.0f / 3, 0, 10, 0});

void expectNumbers(const BKValue& actual, const std::vector<float>& expected) {
    ASSERT_EQ(actual.size(), static_cast<int>(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(actual[static_cast<int>(i)], expected[i], 1e-3) << i;
}

TEST(KTTrimPaths, MeasuresElevenSamplesPerSegmentAndTwelveForAnOpenClose) {
    const KTPathMeasurement straight = KTShapePathLayer::calculateMeasurementsForBezierPath(kStraight);
    ASSERT_EQ(straight.samples.size(), 11u);
    EXPECT_NEAR(straight.length, 10.0, 1e-4);
    EXPECT_FLOAT_EQ(straight.samples.back().fraction, 1.0f);
    EXPECT_FLOAT_EQ(straight.samples.front().fraction, 0.0f);
    EXPECT_EQ(straight.samples.back().segment, 0);

    // A triangle whose closing segment ends at the start point without writing it.
    const BKValue triangle({0, 0, 0, 0, 10, 0, 10, 0, 10, 0, 10, 10, 10, 10, 0, 0, 0, 0});
    const KTPathMeasurement closed = KTShapePathLayer::calculateMeasurementsForBezierPath(triangle);
    ASSERT_EQ(closed.samples.size(), 11u + 11u + 12u);
    EXPECT_EQ(closed.samples[11].segment, 6);
    EXPECT_EQ(closed.samples.back().segment, 12);
    EXPECT_FLOAT_EQ(closed.samples.back().parameter, 1.0f);
    EXPECT_FLOAT_EQ(closed.samples.back().fraction, 1.0f);
}

TEST(KTTrimPaths, CutsAStraightSegmentAtTheOffset) {
    const KTPathMeasurement m = KTShapePathLayer::calculateMeasurementsForBezierPath(kStraight);
    // Whole turns do not matter: 0.25 and 1.25 cut at the same point.
    for (float offset : {0.25f, 1.25f}) {
        SCOPED_TRACE(offset);
        const std::vector<BKValue> parts = KTShapePathLayer::offsetShape(kStraight, m, offset);
        ASSERT_EQ(parts.size(), 2u);
        expectNumbers(parts[0], {2.5f, 0, 5, 0, 7.5f, 0, 10, 0});
        expectNumbers(parts[1], {0, 0, 0.8333f, 0, 1.6667f, 0, 2.5f, 0});
    }
}

TEST(KTTrimPaths, FindsTheSamplesAroundTheOffset) {
    const KTPathMeasurement m = KTShapePathLayer::calculateMeasurementsForBezierPath(kStraight);
    const auto below = KTShapePathLayer::referenceIndexFromShape(kStraight, m, 0.05f);
    ASSERT_TRUE(below);
    EXPECT_FLOAT_EQ(below->first.parameter, 0.0f);
    EXPECT_NEAR(below->second.parameter, 0.1, 1e-6);
    // Exactly 1 is the end: the search wraps to the first two samples.
    const auto end = KTShapePathLayer::referenceIndexFromShape(kStraight, m, 0.999999f);
    ASSERT_TRUE(end);
    EXPECT_LT(end->first.fraction, 1.0f);
}

TEST(KTTrimPaths, CutsInTheLongerOfTwoSegments) {
    // 2 units, then 18 units along x.
    const BKValue path({0, 0, 2.0f / 3, 0, 4.0f / 3, 0, 2, 0, 8, 0, 14, 0, 20, 0});
    const KTPathMeasurement m = KTShapePathLayer::calculateMeasurementsForBezierPath(path);
    const std::vector<BKValue> parts = KTShapePathLayer::offsetShape(path, m, 0.5f);
    ASSERT_EQ(parts.size(), 2u);
    // The cut lies in the second segment: the first part is that segment's rest only.
    EXPECT_EQ(parts[0].size(), 8);
    EXPECT_EQ(parts[1].size(), 2 + 6 + 6);
    const float cutX = parts[0][0];
    EXPECT_GT(cutX, 9.0f);
    EXPECT_LT(cutX, 11.0f);
    EXPECT_FLOAT_EQ(parts[1][parts[1].size() - 2], cutX);
}

TEST(KTTrimPaths, DegeneratePathsDrawNothingOrCutSafely) {
    // A start point alone and a path of no length have nothing to cut.
    for (const BKValue& path : {BKValue({5, 5}), BKValue({0, 0, 0, 0, 0, 0, 0, 0})}) {
        const KTPathMeasurement m = KTShapePathLayer::calculateMeasurementsForBezierPath(path);
        EXPECT_DOUBLE_EQ(m.length, 0.0);
        EXPECT_TRUE(KTShapePathLayer::offsetShape(path, m, 0.4f).empty());
    }
    // A cut in a closing segment without its end point ends the first part at the start point.
    const BKValue triangle({0, 0, 0, 0, 10, 0, 10, 0, 10, 0, 10, 10, 10, 10, 0, 0, 0, 0});
    const KTPathMeasurement m = KTShapePathLayer::calculateMeasurementsForBezierPath(triangle);
    const std::vector<BKValue> late = KTShapePathLayer::offsetShape(triangle, m, 0.9f);
    ASSERT_EQ(late.size(), 2u);
    ASSERT_EQ(late[0].size(), 8);
    EXPECT_FLOAT_EQ(late[0][6], 0.0f);
    EXPECT_FLOAT_EQ(late[0][7], 0.0f);
    // A cut earlier keeps the closing segment going back to the path's start, not to the cut.
    const std::vector<BKValue> early = KTShapePathLayer::offsetShape(triangle, m, 0.1f);
    ASSERT_EQ(early.size(), 2u);
    const platform::Path rest = KNValueTransformer::bezierPathFromValue(early[0]);
    EXPECT_EQ(rest.elements().back().type, platform::PathElementType::CubicTo);
    EXPECT_EQ(rest.elements().back().endPoint(), platform::Point(0, 0));
}

TEST(KTTrimPaths, PathLayerWithOnlyDegenerateOutlinesHidesUnderAnOffset) {
    auto layer = KTShapePathLayer::create();
    layer->setShapeValues({BKValue({5, 5}), BKValue({0, 0, 0, 0, 0, 0, 0, 0})});
    layer->setTrimOffset(0.3);
    layer->propertiesUpdated();
    EXPECT_TRUE(layer->isHidden());
    EXPECT_TRUE(layer->shape()->path().isEmpty());
    // One real outline beside them is drawn.
    layer->setShapeValues({BKValue({5, 5}), kStraight});
    layer->propertiesUpdated();
    EXPECT_FALSE(layer->isHidden());
    EXPECT_EQ(layer->shape()->path().controlPointBounds(), platform::Rect(0, 0, 10, 0));
}

// The outline of the square runs from its top-left corner along the top, right, bottom and left edges.
struct Probe {
    int x, y;
    const char* edge;
};
const Probe kEdges[] = {{100, 50, "top"}, {150, 100, "right"}, {100, 150, "bottom"}, {50, 100, "left"}};

TEST(KTTrimPaths, TrimEndAnimatedOverTheStrokeShowsAGrowingOutline) {
    Scene scene(document({rect("Box", 100, 100, 100, 100), stroke(0, 0, 255, 6),
                          trim(scalar("tS", 0), animatedScalar("tE", 0, 0, 1, 100), scalar("tO", 0))}));
    struct Case {
        double time;
        bool shown[4];
    };
    const Case cases[] = {{0.0, {false, false, false, false}}, {0.5, {true, true, false, false}},
                          {1.0, {true, true, true, true}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        scene.render(c.time);
        scene.save("kshapes-trim-" + std::to_string(static_cast<int>(c.time * 100)));
        for (int i = 0; i < 4; ++i) EXPECT_EQ(scene.pixel(kEdges[i].x, kEdges[i].y) != 0u, c.shown[i]) << kEdges[i].edge;
    }
}

TEST(KTTrimPaths, OffsetShiftsTheStrokeWindow) {
    // Window 0…0.5 shifted by a quarter turn (90°): from the right edge through the bottom edge.
    Scene scene(document({rect("Box", 100, 100, 100, 100), stroke(0, 0, 255, 6),
                          trim(scalar("tS", 0), scalar("tE", 50), scalar("tO", 90))}));
    scene.render(0);
    scene.save("kshapes-trim-offset");
    const bool shown[4] = {false, true, true, false};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(scene.pixel(kEdges[i].x, kEdges[i].y) != 0u, shown[i]) << kEdges[i].edge;
}

}  // namespace
