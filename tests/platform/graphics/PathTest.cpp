/*
 * Pins down what a path records while it is built and what it reports about itself. Segments go in
 * through the building calls, and the tests read back the element list, the current point and two
 * kinds of bounds, the exact ones and those of the control points. Where a result can be reached
 * in two ways, as with bulk cubics, kept bounds or a cleared path, both are built and compared,
 * down to the sign of zero where == could not tell.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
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

// Drops the points so that a test can compare the order of the elements in one step; points that
// matter are checked separately.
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
    // Closing puts the current point back at (1, 1), and the next lineTo first records a move
    // there. The new sub-path thus has its own start in the list and does not lean on the closed
    // one.
    EXPECT_EQ(types(p), (std::vector<T>{T::MoveTo, T::LineTo, T::Close, T::MoveTo, T::LineTo}));
    EXPECT_EQ(p.elements()[3].points[0], (Point{1, 1}));
}

TEST(Path, ImplicitMovesAndRepeatedMoves) {
    Path line;
    line.lineTo({3, 4});  // no current point: becomes the move
    EXPECT_EQ(types(line), (std::vector<T>{T::MoveTo}));
    // A lone move draws nothing, so the path counts as empty although its element list is not.
    EXPECT_TRUE(line.isEmpty());

    Path curve;
    // With no current point the implicit move goes to the first control point, (1, 1), not to the
    // curve's end.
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
    // A segment is dropped whole if one coordinate is not finite, and the current point stays:
    // lineTo({4, 0}) still starts at (0, 0). The bad rectangle and ellipse add nothing, so the
    // last five types all belong to the rounded rectangle.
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
    // Here y = 300·t·(1 − t), which peaks at t = 1/2 with 75, while the control points reach 100.
    cubic.cubicTo({0, 100}, {100, 100}, {100, 0});
    Path quad;
    quad.moveTo({0, 0});
    quad.quadTo({50, 100}, {100, 0});
    Path loop;  // extremum on both axes inside the segment
    loop.moveTo({0, 0});
    // Here x = 300·(1 − t)²·t peaks at t = 1/3 with 300 · 4/9 · 1/3 = 400/9, and y mirrors it at t
    // = 2/3.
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
    // An empty path has null bounds, which differ from the zero-sized box at (3, 4) that a lone
    // move gives.
    EXPECT_TRUE(Path().boundingBox().isNull());
    EXPECT_TRUE(Path().controlPointBounds().isNull());
}

// The bounds kept while a path is built are those of a walk over its elements' points, bit for bit (a replaced
// move no longer counts; of two zeros the first seen stays).
TEST(Path, ControlPointBoundsFollowTheElements) {
    const auto walked = [](const Path& path) {
        double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
        for (const auto& e : path.elements())
            for (int i = 0; i < e.pointCount(); ++i) {
                // On a tie std::min and std::max return their first argument, so of -0.0 and 0.0
                // the one seen earlier stays. Swapping the arguments would change the sign that
                // the kept bounds are held to.
                x0 = std::min(x0, e.points[i].x), x1 = std::max(x1, e.points[i].x);
                y0 = std::min(y0, e.points[i].y), y1 = std::max(y1, e.points[i].y);
            }
        // With no points x0 is still +infinity and x1 -infinity, so the test fails and the result
        // is null.
        return x0 <= x1 ? Rect{x0, y0, x1 - x0, y1 - y0} : Rect::null();
    };
    // == takes -0.0 and 0.0 for equal, so the signs of the origin are compared on their own.
    const auto same = [](Rect a, Rect b) {
        return std::signbit(a.origin.x) == std::signbit(b.origin.x) &&
               std::signbit(a.origin.y) == std::signbit(b.origin.y) && a == b;
    };
    Path replaced;  // the first move gives way to the second
    replaced.moveTo({-50, -50});
    replaced.moveTo({1, 2});
    replaced.lineTo({3, 4});
    Path afterClose;
    afterClose.moveTo({0, 0});
    afterClose.lineTo({5, 0});
    afterClose.close();
    afterClose.quadTo({-3, 7}, {2, 2});
    Path zeros;
    zeros.moveTo({-0.0, 0.0});
    zeros.lineTo({0.0, -0.0});
    zeros.cubicTo({1, 1}, {2, -0.0}, {-0.0, 3});
    Path dropped;  // a non-finite segment adds nothing
    dropped.moveTo({1, 1});
    dropped.lineTo({kNaN, 100});
    dropped.cubicTo({2, 2}, {INFINITY, 0}, {3, 3});
    dropped.lineTo({4, 0});
    Path shapes;
    shapes.addRoundedRect(Rect(-10, -5, 20, 10), 3, 2);
    shapes.addEllipseInRect(Rect(30, 30, 8, 4));
    Path appended = zeros;
    appended.append(replaced);
    // A quarter turn with a shift exchanges the axes, so the bounds have to follow the moved
    // points and cannot be the old box shifted.
    const AffineTransform turn(0, 1, -1, 0, 5, -5);
    const struct {
        const char* name;
        Path path;
    } cases[] = {
        {"a replaced move", replaced},      {"after a close", afterClose}, {"signed zeros", zeros},
        {"dropped segments", dropped},     {"shapes", shapes},            {"appended", appended},
        {"transformed", shapes.transformed(turn)}, {"a lone move", [] { Path p; p.moveTo({7, 8}); return p; }()},
        {"empty", Path()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(same(c.path.controlPointBounds(), walked(c.path)));
    }
}

TEST(Path, ShapesFitTheirRectangles) {
    Rect r(10, 20, 40, 30);
    Path ellipse;
    ellipse.addEllipseInRect(r);
    expectRectNear(ellipse.boundingBox(), r);
    // The outline starts at the middle of the right side: 10 + 40 = 50 and 20 + 30 / 2 = 35.
    EXPECT_EQ(ellipse.elements().front().points[0], (Point{50, 35}));

    Path rounded;
    rounded.addRoundedRect(r, 100, 100);  // radii limited to half the sides
    expectRectNear(rounded.boundingBox(), r);

    Path square, plain;
    // The negative size spans the same area as plain, x from 10 to 50 and y from 20 to 50. One
    // zero radius is enough for square corners, and the elements must come in the same order for
    // the paths to be equal.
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
    // The scale acts first: x from 0 to 10 becomes 0 to 20 and then 5 to 25, while y only shifts.
    Path moved = p.transformed(AffineTransform::translation(5, 5).scaledBy(2, 1));
    expectRectNear(moved.boundingBox(), Rect(5, 5, 20, 10));

    Path both = p;
    AffineTransform shift = AffineTransform::translation(100, 0);
    both.append(p, &shift);
    expectRectNear(both.boundingBox(), Rect(0, 0, 110, 10));
    EXPECT_EQ(both.elements().size(), 2 * p.elements().size());

    Path self = p;
    // The path is both source and destination, so append must not follow its own growing list or
    // read storage that growth has replaced.
    self.append(self);
    EXPECT_EQ(self.elements().size(), 2 * p.elements().size());

    // A transform that produces NaN drops the affected segments instead of keeping poison.
    Path poisoned = p.transformed(AffineTransform(kNaN, 0, 0, 1, 0, 0));
    // The NaN factor spoils the x of each point, so the move goes as well and nothing is left to
    // close.
    EXPECT_TRUE(poisoned.elements().empty());
}

// Segments given as numbers make the path, bounds and current point that cubicTo makes segment by segment,
// whatever comes before them (nothing, a move, a close) and with non-finite segments among them.
TEST(Path, CubicsFromNumbersMatchCubicToSegmentBySegment) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    const float fNaN = std::numeric_limits<float>::quiet_NaN();
    // Six numbers make a segment. The second holds a NaN and the fourth an infinity, so the first,
    // third and fifth remain; the signed zeros show whether the bounds are updated in the same
    // order.
    const std::vector<float> segments = {1, 2, 3, -0.0f, 5, 6,  -7, 8, fNaN, 1, 2, 3, 0.0f, -0.0f, 9, 10, -0.0f, 0.0f,
                                         kInf, 1, 2, 3, 4, 5,  -1, -2, -3, -4, -5, -6};
    // The first segment is dropped, so on an empty path the implicit move has to come from the
    // second one, at (3, 3).
    const std::vector<float> dropped = {fNaN, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5};
    const struct {
        const char* name;
        Path before;
        const std::vector<float>* numbers;
    } cases[] = {
        {"on an empty path", Path(), &segments},
        {"after a move", [] { Path p; p.moveTo({-0.0, 4}); return p; }(), &segments},
        {"after a close", [] { Path p; p.moveTo({1, 1}); p.lineTo({3, 1}); p.close(); return p; }(), &segments},
        {"first one dropped", Path(), &dropped},
        {"none", [] { Path p; p.moveTo({1, 1}); return p; }(), nullptr},
    };
    // Compares bytes, because == would let -0.0 pass for 0.0.
    const auto sameBits = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t count = c.numbers ? c.numbers->size() / 6 : 0;
        // Without numbers the bulk call gets a null pointer and a count of 0, and must leave the
        // path as it was.
        const float* v = c.numbers ? c.numbers->data() : nullptr;
        Path one = c.before, bulk = c.before;
        for (size_t i = 0; i < count; ++i)
            one.cubicTo({v[6 * i], v[6 * i + 1]}, {v[6 * i + 2], v[6 * i + 3]}, {v[6 * i + 4], v[6 * i + 5]});
        bulk.cubicsTo(v, count);
        EXPECT_EQ(bulk, one);
        EXPECT_EQ(bulk.currentPoint(), one.currentPoint());
        const Rect a = bulk.controlPointBounds(), b = one.controlPointBounds();
        EXPECT_TRUE(sameBits(a.origin.x, b.origin.x) && sameBits(a.origin.y, b.origin.y) &&
                    sameBits(a.size.width, b.size.width) && sameBits(a.size.height, b.size.height));
        // One more line on both paths shows that the state left for the next segment agrees too.
        bulk.lineTo({100, 100});
        one.lineTo({100, 100});
        EXPECT_EQ(bulk, one);
    }
}

// A cleared path builds what a new one builds: no current point, no sub-path to return to, bounds from the new
// elements only (also after a replaced move left them to be walked).
TEST(Path, ClearedPathBuildsLikeANewOne) {
    // The last lineTo follows a close and so records a move back to (2, 3). A sub-path start left
    // over from before clear() would show up there.
    const auto build = [](Path& p) {
        p.lineTo({2, 3});  // no current point: a move
        p.close();         // nothing to close
        p.cubicTo({4, 4}, {-1, 5}, {0, 6});
        p.close();
        p.lineTo({7, -2});
    };
    Path used;
    used.moveTo({-100, -100});
    used.moveTo({50, 50});  // replaces the first move: bounds walked from then on
    used.lineTo({60, 70});
    used.close();
    used.clear();
    EXPECT_TRUE(used.elements().empty());
    EXPECT_FALSE(used.currentPoint().has_value());
    EXPECT_TRUE(used.controlPointBounds().isNull());
    Path fresh;
    build(used);
    build(fresh);
    EXPECT_EQ(used, fresh);
    EXPECT_EQ(used.currentPoint(), fresh.currentPoint());
    EXPECT_EQ(used.controlPointBounds(), fresh.controlPointBounds());
}
