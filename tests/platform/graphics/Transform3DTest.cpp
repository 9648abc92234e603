/*
 * Pushes sample points and rectangles through 3D transforms and compares the results with values
 * worked out by hand. Points go through expectPoint, which allows 1e-9 of rounding in each
 * coordinate. The first test fixes the order rule, concat(a, b) applying a before b, and the later
 * tests depend on it when they put a perspective after a rotation.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/graphics/Transform3D.h"

using platform::AffineTransform;
using platform::Point;
using platform::Point3;
using platform::Rect;
using platform::Transform3D;

namespace {

void expectPoint(Point3 p, double x, double y, double z) {
    EXPECT_NEAR(p.x, x, 1e-9);
    EXPECT_NEAR(p.y, y, 1e-9);
    EXPECT_NEAR(p.z, z, 1e-9);
}

}  // namespace

TEST(Transform3D, ConcatAppliesTheFirstTransformFirst) {
    auto t = Transform3D::translation(10, 0, 5);
    auto s = Transform3D::scale(2, 3, 4);
    // With t first, (1 + 10) * 2 = 22 and (1 + 5) * 4 = 24. With s first, 1 * 2 + 10 = 12 and 1 *
    // 4 + 5 = 9.
    expectPoint(Transform3D::concat(t, s).apply(Point3{1, 1, 1}), 22, 3, 24);
    expectPoint(Transform3D::concat(s, t).apply(Point3{1, 1, 1}), 12, 3, 9);
    // translatedBy puts the translation ahead of the existing scale, so it matches concat(t, s)
    // and not concat(s, t).
    expectPoint(s.translatedBy(10, 0, 5).apply(Point3{1, 1, 1}), 22, 3, 24);
}

TEST(Transform3D, RotationsAreRightHanded) {
    struct Case {
        double ax, ay, az;
        Point3 from, to;
    };
    // A quarter turn takes x to y about z, y to z about x, and z to x about y. A left-handed
    // rotation would give the negated axes.
    const Case cases[] = {
        {0, 0, 1, {1, 0, 0}, {0, 1, 0}},
        {1, 0, 0, {0, 1, 0}, {0, 0, 1}},
        {0, 1, 0, {0, 0, 1}, {1, 0, 0}},
        {0, 0, 5, {1, 0, 0}, {0, 1, 0}},  // axis length does not matter
    };
    for (const Case& c : cases) {
        expectPoint(Transform3D::rotation(M_PI / 2, c.ax, c.ay, c.az).apply(c.from), c.to.x, c.to.y, c.to.z);
    }
    // About z it is the 2D rotation.
    EXPECT_TRUE(Transform3D::rotation(0.7, 0, 0, 1).isEqual(Transform3D::fromAffine(AffineTransform::rotation(0.7))));
}

TEST(Transform3D, DegenerateRotationGivesIdentity) {
    EXPECT_TRUE(Transform3D::rotation(1, 0, 0, 0).isIdentity());
    // A NaN compares unequal to everything, zero included, so a check for a zero-length axis alone
    // would let these two through.
    EXPECT_TRUE(Transform3D::rotation(std::nan(""), 0, 0, 1).isIdentity());
    EXPECT_TRUE(Transform3D::rotation(1, std::nan(""), 0, 1).isIdentity());
}

TEST(Transform3D, AffineDetectionAndExtraction) {
    AffineTransform a(2, 0.5, -1, 3, 7, -4);
    Transform3D t = Transform3D::fromAffine(a);
    EXPECT_TRUE(t.isAffine());
    EXPECT_EQ(t.affine(), a);
    EXPECT_FALSE(Transform3D::rotation(0.1, 1, 0, 0).isAffine());
    EXPECT_FALSE(Transform3D::perspective(500).isAffine());
    // A shift in depth alone already rules out the 2D form, which has nowhere to keep it.
    EXPECT_FALSE(Transform3D::translation(0, 0, 1).isAffine());
    EXPECT_TRUE(Transform3D::identity().isIdentity());
}

TEST(Transform3D, InverseUndoesPerspectiveAndRotation) {
    Transform3D t = Transform3D::concat(Transform3D::rotation(0.4, 1, 1, 0), Transform3D::translation(3, -2, 10));
    t = Transform3D::concat(t, Transform3D::perspective(400));
    bool ok = false;
    Transform3D inv = t.inverted(&ok);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(Transform3D::concat(t, inv).isEqual(Transform3D::identity(), 1e-9));
    EXPECT_NEAR(t.determinant() * inv.determinant(), 1, 1e-9);

    Transform3D singular = Transform3D::scale(1, 0, 1);
    // A failed inversion returns the transform unchanged. The flag is still true from the call
    // above, so reading false shows that the failure wrote it.
    EXPECT_EQ(singular.inverted(&ok), singular);
    EXPECT_FALSE(ok);
    EXPECT_EQ(singular.determinant(), 0);
}

TEST(Transform3D, PerspectiveDividesByDepth) {
    Transform3D p = Transform3D::perspective(500);
    EXPECT_DOUBLE_EQ(p.m34, -1.0 / 500);
    // The divisor is 1 - z / 500. At z = -500 it is 2, which halves all three coordinates; at z =
    // 250 it is 0.5, which turns x = 100 into 200.
    expectPoint(p.apply(Point3{100, 50, -500}), 50, 25, -250);  // twice as far: half the size
    Point3 near = p.apply(Point3{100, 50, 250});
    EXPECT_NEAR(near.x, 200, 1e-9);
    // At the eye the point goes to infinity rather than dividing by zero.
    EXPECT_TRUE(std::isinf(p.apply(Point3{1, 1, 500}).x));
    EXPECT_TRUE(Transform3D::perspective(0).isIdentity());
}

TEST(Transform3D, RectUnderPerspectiveRotation) {
    // A square turned about y under perspective: its near edge grows, so the box is taller than the square.
    Transform3D t = Transform3D::concat(Transform3D::rotation(M_PI / 4, 0, 1, 0), Transform3D::perspective(300));
    // The turn moves the vertical edges to x = ±35.4 and z = ±35.4. The near edge is divided by
    // about 0.88, so the height becomes about 113, while the width comes to about 72.
    Rect box = t.apply(Rect(-50, -50, 100, 100));
    EXPECT_GT(box.height(), 100);
    EXPECT_LT(box.width(), 100);
    EXPECT_EQ(Transform3D::scale(2, 2, 1).apply(Rect(1, 1, 2, 2)), Rect(2, 2, 4, 4));
}
