/*
 * Checks small conversion helpers against values known from plain arithmetic: signed angles and
 * rotations of points, colours turned into component vectors, and capitalizing a string. Results
 * that pass through trigonometry or single precision are compared with a tolerance, the others
 * exactly.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "kinetra/tools/BKCGPointExtensions.h"
#include "kinetra/tools/ColorExtras.h"
#include "kinetra/tools/StringExtensions.h"

namespace {

using platform::Point;

TEST(BKCGPointExtensions, SignedAngles) {
    // The sign gives the direction of the turn: from x to y is positive, the reverse negative.
    EXPECT_FLOAT_EQ(static_cast<float>(cgpAngleSigned({1, 0}, {0, 1})), static_cast<float>(M_PI / 2));
    EXPECT_FLOAT_EQ(static_cast<float>(cgpAngleSigned({0, 1}, {1, 0})), static_cast<float>(-M_PI / 2));
    // The angle is about 1e-8 / 5 = 2e-9 radians, and is reported as exactly zero.
    EXPECT_EQ(cgpAngleSigned({3, 0}, {5, 1e-8}), 0.0);  // below the single-precision epsilon
    EXPECT_EQ(cgpAngleSigned({2, 2}, {1, 1}), 0.0);
    EXPECT_DOUBLE_EQ(cgpAngleSigned2({1, 0}, {-1, 0}), M_PI);
}

TEST(BKCGPointExtensions, Rotations) {
    const Point r = cgpRotatePoint({1, 0}, M_PI / 2);
    EXPECT_NEAR(r.x, 0, 1e-7);
    EXPECT_NEAR(r.y, 1, 1e-7);
    // A half turn about (1, 1) takes the point from one unit right of the pivot to one unit left
    // of it.
    const Point about = cgpRotateByAngle({2, 1}, {1, 1}, M_PI);
    EXPECT_NEAR(about.x, 0, 1e-6);
    EXPECT_NEAR(about.y, 1, 1e-6);
    // Cosine 0 and sine 1 give (1 * 0 - 2 * 1, 1 * 1 + 2 * 0) = (-2, 1).
    const Point cs = cgpRotatePointWithCosAndSin({1, 2}, 0, 1);
    EXPECT_DOUBLE_EQ(cs.x, -2);
    EXPECT_DOUBLE_EQ(cs.y, 1);
}

TEST(ColorExtras, ComponentsInZeroToOne) {
    const BKValue rgba = RGBAValueFromColor({1, 0.5, 0, 0.25});
    // Asserted, not expected: the lines below index into the value.
    ASSERT_EQ(rgba.size(), 4);
    EXPECT_FLOAT_EQ(rgba[1], 0.5f);
    EXPECT_FLOAT_EQ(rgba[3], 0.25f);
    const BKValue hsba = HSBAValueFromColor({0, 0, 1, 1});
    ASSERT_EQ(hsba.size(), 4);
    // Hue is a fraction of the full circle: 240 / 360 degrees.
    EXPECT_NEAR(hsba[0], 2.0 / 3.0, 1e-6);  // blue
    EXPECT_FLOAT_EQ(hsba[1], 1);
    EXPECT_FLOAT_EQ(hsba[2], 1);
    EXPECT_FLOAT_EQ(hsba[3], 1);
}

TEST(StringExtensions, FirstCharacterCapitalized) {
    EXPECT_EQ(firstCharacterCapitalizedString("opacity"), "Opacity");
    EXPECT_EQ(firstCharacterCapitalizedString(""), "");
    EXPECT_EQ(firstCharacterCapitalizedString("Opacity"), "Opacity");
    EXPECT_EQ(firstCharacterCapitalizedString("1st"), "1st");
    EXPECT_EQ(firstCharacterCapitalizedString("\xC3"), "\xC3");  // a cut sequence is left alone
}

}  // namespace
