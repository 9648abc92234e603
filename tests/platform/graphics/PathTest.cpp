#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "platform/graphics/Path.h"

using platform::AffineTransform;
using platform::Path;
using platform::PathElementType;
using platform::Point;
using platform::Rect;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::vector<PathElementType> types(const Path& p) {
    std::vector<PathElementType> out;
    for (const auto& e : p.elements()) out.push_back(e.type);
    return out;
}

void expectRectNear(const Rect& a, const Rect& b, double tol = 1e-9) {
    EXPECT_NEAR(a.minX(), b.minX(), tol);
    EXPECT_NEAR(a.minY(), b.minY(), tol);
    EXPECT_NEAR(a.maxX(), b.maxX(), tol);
    EXPECT_NEAR(a.maxY(), b.maxY(), tol);
}

using T = PathElementType;

}  // namespace

TEST(Path, SegmentsAfterCloseStartAtTheSubpathStart) {
    Path p;
    p.moveTo({1, 1});
    p.lineTo({5, 1});
    p.close();
    EXPECT_EQ(p.currentPoint(), (Point{1, 1}));
    p.lineTo({1, 5});
    EXPECT_EQ(types(p), (std::vector<T>{T::MoveTo, T::LineTo, T::Close, T::MoveTo, T::LineTo}));
    EXPECT_EQ(p.elements()[3].points[0], (Point{1, 1}));
}

TEST(Path, ImplicitMovesAndRepeatedMoves) {
    Path line;
    line.lineTo({3, 4});  // no current point: becomes the move
    EXPECT_EQ(types(line), (std::vector<T>{T::MoveTo}));
    EXPECT_TRUE(line.isEmpty());

    Path curve;
    curve.cubicTo({1, 1}, {2, 2}, {3, 0});
    EXPECT_EQ(types(curve), (std::vector<T>{T::MoveTo, T::CubicTo}));
    EXPECT_EQ(curve.elements()[0].points[0], (Point{1, 1}));

    Path moves;
    moves.moveTo({0, 0});
    moves.moveTo({7, 7});
    EXPECT_EQ(moves.elements().size(), 1u);
    EXPECT_EQ(moves.currentPoint(), (Point{7, 7}));

    Path closeOnly;
    closeOnly.close();
    EXPECT_TRUE(closeOnly.elements().empty());
    EXPECT_FALSE(closeOnly.currentPoint().has_value());
}

TEST(Path, NonFiniteInputIsDropped) {
    Path p;
    p.moveTo({kNaN, 0});
    p.moveTo({0, 0});
    p.lineTo({std::numeric_limits<double>::infinity(), 1});
    p.quadTo({kNaN, 1}, {2, 2});
    p.cubicTo({1, 1}, {1, kNaN}, {2, 2});
    p.lineTo({4, 0});
    p.addRect(Rect(kNaN, 0, 5, 5));
    p.addEllipseInRect(Rect(0, 0, kNaN, 5));
    p.addRoundedRect(Rect(0, 0, 10, 10), kNaN, 2);  // a NaN radius gives square corners
    EXPECT_EQ(types(p), (std::vector<T>{T::MoveTo, T::LineTo, T::MoveTo, T::LineTo, T::LineTo, T::LineTo, T::Close}));
    expectRectNear(p.boundingBox(), Rect(0, 0, 10, 10));
}

TEST(Path, ExactBoundsOfCurvesAndControlPointBounds) {
    struct Case {
        const char* name;
        Path path;
        Rect exact;
        Rect control;
    };
    Path cubic;
    cubic.moveTo({0, 0});
    cubic.cubicTo({0, 100}, {100, 100}, {100, 0});
    Path quad;
    quad.moveTo({0, 0});
    quad.quadTo({50, 100}, {100, 0});
    Path loop;  // extremum on both axes inside the segment
    loop.moveTo({0, 0});
    loop.cubicTo({100, 0}, {0, 100}, {0, 0});
    Path point;
    point.moveTo({3, 4});
    const Case cases[] = {
        {"cubic", cubic, Rect(0, 0, 100, 75), Rect(0, 0, 100, 100)},
        {"quad", quad, Rect(0, 0, 100, 50), Rect(0, 0, 100, 100)},
        {"loop", loop, Rect(0, 0, 400.0 / 9, 400.0 / 9), Rect(0, 0, 100, 100)},
        {"point", point, Rect(3, 4, 0, 0), Rect(3, 4, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectRectNear(c.path.boundingBox(), c.exact);
        expectRectNear(c.path.controlPointBounds(), c.control);
    }
    EXPECT_TRUE(Path().boundingBox().isNull());
    EXPECT_TRUE(Path().controlPointBounds().isNull());
}

TEST(Path, ShapesFitTheirRectangles) {
    Rect r(10, 20, 40, 30);
    Path ellipse;
    ellipse.addEllipseInRect(r);
    expectRectNear(ellipse.boundingBox(), r);
    EXPECT_EQ(ellipse.elements().front().points[0], (Point{50, 35}));

    Path rounded;
    rounded.addRoundedRect(r, 100, 100);  // radii limited to half the sides
    expectRectNear(rounded.boundingBox(), r);

    Path square, plain;
    square.addRoundedRect(Rect(50, 50, -40, -30), 0, 5);
    plain.addRect(Rect(10, 20, 40, 30));
    EXPECT_EQ(square, plain);

    Path nothing;
    nothing.addRect(Rect(0, 0, 0, 10));
    nothing.addEllipseInRect(Rect::null());
    EXPECT_TRUE(nothing.elements().empty());
}

TEST(Path, TransformAndAppend) {
    Path p;
    p.addRect(Rect(0, 0, 10, 10));
    Path moved = p.transformed(AffineTransform::translation(5, 5).scaledBy(2, 1));
    expectRectNear(moved.boundingBox(), Rect(5, 5, 20, 10));

    Path both = p;
    AffineTransform shift = AffineTransform::translation(100, 0);
    both.append(p, &shift);
    expectRectNear(both.boundingBox(), Rect(0, 0, 110, 10));
    EXPECT_EQ(both.elements().size(), 2 * p.elements().size());

    Path self = p;
    self.append(self);
    EXPECT_EQ(self.elements().size(), 2 * p.elements().size());

    // A transform that produces NaN drops the affected segments instead of keeping poison.
    Path poisoned = p.transformed(AffineTransform(kNaN, 0, 0, 1, 0, 0));
    EXPECT_TRUE(poisoned.elements().empty());
}
