/*
 * Pins down the arithmetic of Rect and AffineTransform with small hand-worked values. The
 * rectangle tests cover negative sizes, the difference between empty and null, NaN input and edge
 * rules; the transform tests cover order of application, inversion and bounding boxes. Results
 * that doubles hold exactly are compared with ==, while those that pass through trigonometry or an
 * inverse get a tolerance.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/graphics/AffineTransform.h"
#include "platform/graphics/Geometry.h"

using platform::AffineTransform;
using platform::Point;
using platform::Rect;
using platform::Size;

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
}

TEST(Geometry, NegativeSizesReadAsTheirStandardizedRect) {
    struct Case {
        Rect r;
        double minX, minY, maxX, maxY, midX, midY;
    };
    // A negative size extends back from the origin: x 10 with width -30 spans -20 to 10, so its
    // middle is -5.
    const Case cases[] = {
        {{10, 20, 30, 40}, 10, 20, 40, 60, 25, 40},
        {{10, 20, -30, 40}, -20, 20, 10, 60, -5, 40},
        {{10, 20, 30, -40}, 10, -20, 40, 20, 25, 0},
        {{0, 0, -2, -2}, -2, -2, 0, 0, -1, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.r.minX(), c.minX);
        EXPECT_EQ(c.r.minY(), c.minY);
        EXPECT_EQ(c.r.maxX(), c.maxX);
        EXPECT_EQ(c.r.maxY(), c.maxY);
        EXPECT_EQ(c.r.midX(), c.midX);
        EXPECT_EQ(c.r.midY(), c.midY);
        EXPECT_GE(c.r.width(), 0);
        EXPECT_EQ(c.r.standardized().size, (Size{c.r.width(), c.r.height()}));
    }
}

// Null implies empty, but not the reverse: a zero-width rect is empty and still has a place. NaN
// in the origin makes a rect empty, while a negative size does not, since it still covers area.
TEST(Geometry, EmptyNullAndNaN) {
    EXPECT_TRUE(Rect::null().isNull());
    EXPECT_TRUE(Rect::null().isEmpty());
    EXPECT_TRUE(Rect(1, 1, 0, 5).isEmpty());
    EXPECT_FALSE(Rect(1, 1, 0, 5).isNull());
    EXPECT_TRUE(Rect(kNaN, 0, 5, 5).isEmpty());
    EXPECT_FALSE(Rect(0, 0, -1, -1).isEmpty());
    EXPECT_FALSE(Rect(0, 0, 1, 1).contains(Point{kNaN, 0}));
}

TEST(Geometry, UnionAndIntersection) {
    Rect a(0, 0, 10, 10), b(5, 5, 10, 10), far(100, 100, 1, 1);
    EXPECT_EQ(a.unionWith(b), Rect(0, 0, 15, 15));
    EXPECT_EQ(a.unionWith(Rect::null()), a);
    // Null is the identity of a union, yet the other rect comes back standardized: 4 with size -2
    // becomes 2 with size 2.
    EXPECT_EQ(Rect::null().unionWith(Rect(4, 4, -2, -2)), Rect(2, 2, 2, 2));
    EXPECT_EQ(a.intersection(b), Rect(5, 5, 5, 5));
    EXPECT_TRUE(a.intersection(far).isNull());
    EXPECT_FALSE(a.intersects(far));
    // Touching edges share no area.
    EXPECT_TRUE(a.intersection(Rect(10, 0, 5, 5)).isNull());
    EXPECT_TRUE(a.intersection(Rect::null()).isNull());
    EXPECT_TRUE(a.intersection(Rect(kNaN, 0, 1, 1)).isNull());
}

TEST(Geometry, ContainsIsHalfOpen) {
    Rect r(0, 0, 10, 10);
    EXPECT_TRUE(r.contains(Point{0, 0}));
    EXPECT_TRUE(r.contains(Point{9.999, 5}));
    EXPECT_FALSE(r.contains(Point{10, 5}));
    // With the far edge excluded, a zero-width rect holds no point, not even its own origin.
    EXPECT_FALSE(Rect(0, 0, 0, 10).contains(Point{0, 0}));
    // For rects the far edges may coincide: 2 + 8 = 10 fits, 2 + 9 = 11 does not.
    EXPECT_TRUE(r.contains(Rect(2, 2, 8, 8)));
    EXPECT_FALSE(r.contains(Rect(2, 2, 9, 8)));
    EXPECT_TRUE(Rect(10, 10, -10, -10).contains(Point{5, 5}));
}

TEST(Geometry, InsetOffsetIntegral) {
    // The inset is taken from both sides: 10 - 2 * 2 = 6 and 10 - 2 * 3 = 4.
    EXPECT_EQ(Rect(0, 0, 10, 10).insetBy(2, 3), Rect(2, 3, 6, 4));
    EXPECT_EQ(Rect(0, 0, 10, 10).insetBy(-1, -1), Rect(-1, -1, 12, 12));
    // Taking 6 from both sides would leave -2, which must become null and not be read as a
    // standardized rect of width 2.
    EXPECT_TRUE(Rect(0, 0, 10, 10).insetBy(6, 0).isNull());
    EXPECT_EQ(Rect(0, 0, 10, 10).offsetBy(1, -1), Rect(1, -1, 10, 10));
    // Edges round outward: x 0.5 to 1.7 becomes 0 to 2, and y -0.5 to 0.5 becomes -1 to 1.
    EXPECT_EQ(Rect(0.5, -0.5, 1.2, 1.0).integral(), Rect(0, -1, 2, 2));
    EXPECT_EQ(Rect(1, 1, 2, 2).integral(), Rect(1, 1, 2, 2));
}

TEST(Geometry, BoundsOfPointsSkipsNonFinitePoints) {
    Point pts[] = {{1, 5}, {kNaN, 0}, {-2, 3}, {std::numeric_limits<double>::infinity(), 1}};
    // Just (1, 5) and (-2, 3) count, giving x -2 to 1 and y 3 to 5. A lone NaN point leaves
    // nothing to bound, so the result is null.
    EXPECT_EQ(platform::boundsOfPoints(pts, 4), Rect(-2, 3, 3, 2));
    EXPECT_TRUE(platform::boundsOfPoints(pts + 1, 1).isNull());
}

TEST(AffineTransform, ConcatAppliesTheFirstTransformFirst) {
    auto t = AffineTransform::translation(10, 0);
    auto s = AffineTransform::scale(2, 3);
    // Moving first gives (1 + 10) * 2 = 22; scaling first gives 1 * 2 + 10 = 12.
    EXPECT_EQ(AffineTransform::concat(t, s).apply(Point{1, 1}), (Point{22, 3}));
    EXPECT_EQ(AffineTransform::concat(s, t).apply(Point{1, 1}), (Point{12, 3}));
    // The "by" forms put the new step first, like a context's transform.
    EXPECT_EQ(s.translatedBy(10, 0).apply(Point{1, 1}), (Point{22, 3}));
}

TEST(AffineTransform, RotationTurnsXTowardY) {
    Point p = AffineTransform::rotation(M_PI / 2).apply(Point{1, 0});
    EXPECT_NEAR(p.x, 0, 1e-12);
    EXPECT_NEAR(p.y, 1, 1e-12);
}

TEST(AffineTransform, InverseUndoesAndSingularStaysUnchanged) {
    auto t = AffineTransform::concat(AffineTransform::rotation(0.3), AffineTransform(2, 0.5, -1, 3, 7, -4));
    Point p = t.inverted().apply(t.apply(Point{3, -8}));
    EXPECT_NEAR(p.x, 3, 1e-9);
    EXPECT_NEAR(p.y, -8, 1e-9);
    AffineTransform singular = AffineTransform::scale(0, 1);
    EXPECT_FALSE(singular.isInvertible());
    // A scale of 0 loses x for good, so inverted() hands back the same transform; isInvertible()
    // is what tells the two outcomes apart.
    EXPECT_EQ(singular.inverted(), singular);
}

TEST(AffineTransform, RectMapsToItsBoundingBox) {
    // The corners (0, 2) and (2, 0) land at x -√2 and √2, which set the left edge and the width of
    // 2√2.
    Rect r = AffineTransform::rotation(M_PI / 4).apply(Rect(0, 0, 2, 2));
    EXPECT_NEAR(r.minX(), -std::sqrt(2.0), 1e-12);
    EXPECT_NEAR(r.width(), 2 * std::sqrt(2.0), 1e-12);
    EXPECT_TRUE(AffineTransform::scale(2, 2).apply(Rect::null()).isNull());
}
