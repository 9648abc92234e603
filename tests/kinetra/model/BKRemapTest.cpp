/*
 * Checks BKRemap's static numeric helpers against hand-computed values: range mapping, Hermite and
 * Bezier evaluation, timing curves, retiming and soft clamps. The timing curve function gets the
 * closest look: it takes a progress x, solves the curve for its parameter t, then evaluates y at
 * that t. Its results are compared for exact equality with a plain ten-step solver written out in
 * the test, so reordering its arithmetic can fail these tests even when the result is
 * mathematically the same.
 */
#include "kinetra/model/BKRemap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using P = platform::Point;

TEST(BKRemap, LinearMapsAndEmptyRanges) {
    EXPECT_DOUBLE_EQ(BKRemap::lerp(2, 4, 1.5), 5);
    // An empty source range yields 0 instead of dividing by its zero width.
    EXPECT_EQ(BKRemap::remapValue(5, 2, 2, 0, 1), 0);
    EXPECT_DOUBLE_EQ(BKRemap::remapValue(5, 0, 10, 100, 200), 150);
    EXPECT_EQ(BKRemap::remapValueTo01(3, 1, 1), 0);
    EXPECT_EQ(BKRemap::remapValueTo01Clamp(-1, 0, 2), 0);
    EXPECT_EQ(BKRemap::remapValueTo01Clamp(5, 0, 2), 1);
    EXPECT_EQ(BKRemap::remapValueTo01Clamp(std::nan(""), 0, 2), 1);  // NaN comes out as the upper bound
    EXPECT_EQ(BKRemap::remapValueClamp(0.5, 0, 1, 1, 0), 1);        // the lower bound wins
}

TEST(BKRemap, HermiteAndBezierPoints) {
    // The middle two arguments are the end values and the outer two the tangents, so zero tangents
    // at t = 0.5 give the plain midpoint of 2 and 6.
    EXPECT_DOUBLE_EQ(BKRemap::interpolateHermite1D(0, 2, 6, 0, 0.5), 4);
    const P h = BKRemap::interpolateHermite2D({0, 0}, {0, 10}, {10, 20}, {0, 0}, 1);
    EXPECT_DOUBLE_EQ(h.x, 10);
    EXPECT_DOUBLE_EQ(h.y, 20);
    // At t = 0.5 the four weights are 1/8, 3/8, 3/8 and 1/8, so x = 3/8 + 1/8 = 0.5 and y = 3/8 +
    // 3/8 = 0.75.
    const P b = BKRemap::cubicBezierPointAtPercentage(P{0, 0}, P{0, 1}, P{1, 1}, P{1, 0}, 0.5);
    EXPECT_DOUBLE_EQ(b.x, 0.5);
    EXPECT_DOUBLE_EQ(b.y, 0.75);
    // The tangent is the raw derivative, not a unit vector: 0.75 × (0, 1) + 1.5 × (1, 0) + 0.75 ×
    // (0, -1) = (1.5, 0).
    const P tangent = BKRemap::bezierTangentAtPoint(P{0, 0}, P{0, 1}, P{1, 1}, P{1, 0}, 0.5);
    EXPECT_DOUBLE_EQ(tangent.x, 1.5);
    EXPECT_DOUBLE_EQ(tangent.y, 0);
    const Vec3 v = BKRemap::cubicBezierPointAtPercentage(Vec3{0, 0, 0}, Vec3{0, 0, 3}, Vec3{0, 0, 3},
                                                         Vec3{0, 0, 6}, 0.5);
    EXPECT_FLOAT_EQ(v.z, 3);
}

TEST(BKRemap, ValueBezierKeepsFirstPointSize) {
    const BKValue two({0, 0});
    const BKValue three({9, 9, 9});
    EXPECT_EQ(BKRemap::cubicBezierPointAtPercentage(two, three, three, three, 0.5).size(), 2);
    const BKValue start({2, 2, 8});
    const BKValue end({2, 2});
    const BKValue r = BKRemap::cubicBezierPointAtPercentage(start, end, end, end, 0.5);
    ASSERT_EQ(r.size(), 3);
    EXPECT_FLOAT_EQ(r[0], 2);
    EXPECT_FLOAT_EQ(r[2], 1);  // u³ × 8 passes through alone
}

TEST(BKRemap, TimingCurveSolver) {
    const P third{1.0 / 3.0, 1.0 / 3.0}, twoThirds{2.0 / 3.0, 2.0 / 3.0};
    // Control points at one and two thirds make x(t) = t and y(t) = t, so the curve must return
    // its input.
    for (double x : {0.0, 0.1, 0.25, 0.5, 0.8, 1.0}) EXPECT_NEAR(BKRemap::bezierValueForX(x, third, twoThirds), x, 1e-12);
    EXPECT_EQ(BKRemap::bezierValueForX(0, {0.42, 0}, {0.58, 1}), 0);
    EXPECT_DOUBLE_EQ(BKRemap::bezierValueForX(1, {0.42, 0}, {0.58, 1}), 1);
    // x2 = 1: the first step divides 0 by 0 and the solver goes on from t = 0, ending just below 1.
    const double nearOne = BKRemap::bezierValueForX(1, {0.42, 0}, {1, 1});
    EXPECT_LT(nearOne, 1);
    EXPECT_NEAR(nearOne, 0.9999991, 5e-7);
    EXPECT_EQ(BKRemap::bezierValueForX(1.5, {0.2, 0.4}, {0.1, 1.0}), 1);  // t is clamped, not x
    EXPECT_EQ(BKRemap::easeBezierOutStrong(0), 0);
    for (double s : {0.0, 0.25, 0.5, 0.9}) EXPECT_NEAR(BKRemap::easeBezierInOut(0.5, s), 0.5, 1e-12) << s;
    // At full strength the midpoint is no longer 0.5, which is why strength 1 is left out of the
    // loop above.
    EXPECT_NEAR(BKRemap::easeBezierInOut(0.5, 1), 0.4805, 5e-4);
    // Here the end points are given too, so x and y are in the caller's units: x = 5 is halfway
    // through 0 to 10 and y lands halfway between 10 and 20.
    const double general = BKRemap::bezierYForX(5, {0, 10}, {2.5, 10}, {7.5, 20}, {10, 20});
    EXPECT_NEAR(general, 15, 1e-9);
}

// The solver may stop once a step no longer moves t, but must land exactly where ten full steps land,
// including curves whose slope vanishes or whose steps overshoot and get clamped.
TEST(BKRemap, TimingCurveSolverMatchesTenFullSteps) {
    // Reference solver: expands the curve from (0, 0) to (1, 1) into polynomial coefficients, runs
    // Newton's method on x(t) = x starting at t = x, then evaluates y(t).
    const auto tenSteps = [](double x, P c1, P c2) {
        const double ax = 1.0 + 3.0 * c1.x - 3.0 * c2.x, bx = 3.0 * c2.x - 6.0 * c1.x, cx = 3.0 * c1.x;
        const double ay = 1.0 + 3.0 * c1.y - 3.0 * c2.y, by = 3.0 * c2.y - 6.0 * c1.y, cy = 3.0 * c1.y;
        double t = x;
        for (int i = 0; i < 10; ++i) {
            t = t - (((ax * t + bx) * t + cx) * t - x) * (1.0 / ((3.0 * ax * t + 2.0 * bx) * t + cx));
            // fmax returns its other argument when one is NaN, so a 0 / 0 step restarts at t = 0
            // instead of spreading NaN.
            t = std::fmin(std::fmax(t, 0.0), 1.0);
        }
        return ((ay * t + by) * t + cy) * t;
    };
    const struct {
        P c1, c2;
    } curves[] = {{{0.42, 0}, {0.58, 1}}, {{0.42, 0}, {1, 1}},     {{0, 0}, {1, 1}},     {{0.9, 0}, {0.1, 1}},
                  {{0.2, 0.4}, {0.1, 1}}, {{0.0, 0.4}, {0.1, 1.0}}, {{1, 0}, {0, 1}},    {{0.5, -0.5}, {0.5, 1.5}},
                  {{0.167, 0.167}, {0.833, 0.833}}};
    for (const auto& c : curves)
        for (int i = -2; i <= 102; ++i) {
            const double x = i / 100.0;
            EXPECT_EQ(BKRemap::bezierValueForX(x, c.c1, c.c2), tenSteps(x, c.c1, c.c2))
                << x << " (" << c.c1.x << ", " << c.c1.y << ") (" << c.c2.x << ", " << c.c2.y << ")";
        }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // With a NaN x each step resets t to 0, so both sides return y(0) = 0 and the equality can
    // hold.
    EXPECT_EQ(BKRemap::bezierValueForX(nan, {0.42, 0}, {0.58, 1}), tenSteps(nan, {0.42, 0}, {0.58, 1}));
}

TEST(BKRemap, FixedEasesAndRetiming) {
    // An interval whose start equals its end counts as progress 0.
    EXPECT_DOUBLE_EQ(BKRemap::retimeAndEase(3, 2, 2, bkEaseOut), BKRemap::easeBezierOut(0));
    // An ease value of 7 leaves the progress linear: (1.5 - 1) / (2 - 1) = 0.5. The next line
    // shows that progress is clamped to 1.
    EXPECT_DOUBLE_EQ(BKRemap::retimeAndEase(1.5, 1, 2, static_cast<bkEase>(7)), 0.5);
    EXPECT_DOUBLE_EQ(BKRemap::retimeAndEase(5, 1, 2, static_cast<bkEase>(7)), 1);
    EXPECT_DOUBLE_EQ(BKRemap::retimeAndEase(1.5, 1, 2, bkEaseIn), BKRemap::easeBezierIn(0.5));
    // Retiming uses its own control points for the strong ease-in, so it must differ from
    // easeBezierInStrong, as asserted below.
    EXPECT_DOUBLE_EQ(BKRemap::retimeAndEase(1.5, 1, 2, bkEaseInStrong),
                     BKRemap::bezierValueForX(0.5, {0.9, 0}, {0.96, 0.3}));
    EXPECT_NE(BKRemap::retimeAndEase(1.5, 1, 2, bkEaseInStrong), BKRemap::easeBezierInStrong(0.5));
    EXPECT_DOUBLE_EQ(BKRemap::retimeAndEase(1.5, 1, 2, bkEaseInOutStrong),
                     BKRemap::bezierValueForX(0.5, {0.9, 0}, {0.1, 1}));
    EXPECT_LT(BKRemap::easeBezierIn(0.5), 0.5);
    EXPECT_GT(BKRemap::easeBezierOut(0.5), 0.5);
    EXPECT_FLOAT_EQ(static_cast<float>(BKRemap::easeInOutSin(0.5)), 0.5f);
    EXPECT_FLOAT_EQ(static_cast<float>(BKRemap::easeInOutSin(1)), 1.0f);
}

TEST(BKRemap, SplitFactorAndSoftClamps) {
    EXPECT_DOUBLE_EQ(BKRemap::splitFactorForNumber(0, 1, 0.3, 0.4), 0.4);
    EXPECT_EQ(BKRemap::splitFactorForNumber(0, 1, 0.3, 1.4), 1);
    // Progress is shared out over three slices: 0.5 × 3 = 1.5, so slice 1 is half done and slice 2
    // has not started and is held at 0.
    EXPECT_EQ(BKRemap::splitFactorForNumber(2, 3, 0, 0.5), 0);
    EXPECT_DOUBLE_EQ(BKRemap::splitFactorForNumber(1, 3, 0, 0.5), 0.5);
    // Beyond the limit, the excess levels off at the third argument: 2 against a limit of 1 gives
    // 1 + 0.5. Values inside the limit pass through unchanged.
    EXPECT_DOUBLE_EQ(BKRemap::softClampOvershoot(2, 1, 0.5, 1), 1.5);
    EXPECT_DOUBLE_EQ(BKRemap::softClampOvershoot(0.8, 1, 0.5, 1), 0.8);
    EXPECT_DOUBLE_EQ(BKRemap::softClampUndershoot(-5, 0, 0.5, 1), -0.5);
    EXPECT_DOUBLE_EQ(BKRemap::softClampUndershoot(3, 0, 0.5, 1), 3);
    EXPECT_DOUBLE_EQ(BKRemap::softClampValueRangeToRangeAndPercentage(9, 0, 1, 0.5, 1), 1.5);
    EXPECT_DOUBLE_EQ(BKRemap::softClampZeroOneValueToPercentage(0.3, 0.2), 0.3);
    EXPECT_DOUBLE_EQ(BKRemap::softClampZeroOneValueToPercentage(3, 0.2), 1.2);
    EXPECT_DOUBLE_EQ(BKRemap::softClampZeroOneValueToPercentage(-3, 0.2), -0.2);
}

}  // namespace
