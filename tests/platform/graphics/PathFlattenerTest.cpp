/*
 * Checks how paths are turned into polylines, first by looking at the points and then by looking
 * at the picture they make. A path and a transform go into the flattener, and what comes out is
 * compared with exact points or with the ideal circle. Where the point lists may rightly differ,
 * as with a fill box or far-off control points, the lines go on through the coverage rasterizer
 * and the cells are compared. Each test builds its own paths and buffers, so the order of the
 * tests does not matter.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/graphics/CoverageRasterizer.h"
#include "platform/graphics/PathFlattener.h"
#include "platform/graphics/StrokeOutline.h"

using platform::AffineTransform;
using platform::Path;
using platform::PathFlattener;
using platform::Point;
using platform::Polyline;
using platform::Rect;

namespace {

// Largest distance of a chord's points (ends and middle) from the circle of radius r about c.
double worstChordError(const Polyline& line, Point c, double r) {
    double worst = 0;
    for (size_t k = 1; k < line.points.size(); ++k) {
        // The middle of a chord is where it lies farthest inside an arc through its ends. The end
        // b is measured as the start of the next chord, and on a closed line the last b equals the
        // first point.
        Point a = line.points[k - 1], b = line.points[k], m = (a + b) * 0.5;
        for (Point p : {a, m})
            worst = std::max(worst, std::fabs(std::hypot(p.x - c.x, p.y - c.y) - r));
    }
    return worst;
}

}  // namespace

TEST(PathFlattener, LinesAreMappedAndClosedLinesRepeatTheirStart) {
    Path p;
    p.moveTo({0, 0});
    p.lineTo({10, 0});
    p.lineTo({10, 0});  // a repeated point is dropped
    p.lineTo({10, 5});
    p.close();
    p.moveTo({1, 1});
    p.lineTo({2, 2});  // left open
    // The scale acts before the shift: (10, 5) becomes (20, 10) and then (120, 210). Closing adds
    // the start once more, so three distinct corners give four points.
    auto lines = PathFlattener::flatten(p, AffineTransform::translation(100, 200).scaledBy(2, 2));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].closed);
    EXPECT_EQ(lines[0].points, (std::vector<Point>{{100, 200}, {120, 200}, {120, 210}, {100, 200}}));
    EXPECT_FALSE(lines[1].closed);
    EXPECT_EQ(lines[1].points, (std::vector<Point>{{102, 202}, {104, 204}}));
}

TEST(PathFlattener, CurvesStayWithinTheToleranceInOutputUnits) {
    struct Case {
        const char* name;
        double scale;
        double tolerance;
    };
    const Case cases[] = {{"unit", 1, 0.1}, {"scaled up", 8, 0.1}, {"fine", 1, 0.01}, {"bad tolerance", 1, -1}};
    size_t previousChords = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Path circle;
        circle.addEllipseInRect({0, 0, 40, 40});
        auto lines = PathFlattener::flatten(circle, AffineTransform::scale(c.scale, c.scale), c.tolerance);
        ASSERT_EQ(lines.size(), 1u);
        const Polyline& line = lines[0];
        EXPECT_TRUE(line.closed);
        EXPECT_EQ(line.points.front(), line.points.back());
        double tolerance = c.tolerance > 0 ? c.tolerance : PathFlattener::kDefaultTolerance;
        // The four-cubic circle itself strays 0.03 % of the radius from the true one.
        double r = 20 * c.scale;
        // The circle's centre is at (r, r) because its box starts at the origin. The allowance
        // grows with the radius: 0.1 + 0.006 at scale 1, 0.1 + 0.048 at scale 8.
        EXPECT_LT(worstChordError(line, {r, r}, r), tolerance + 3e-4 * r);
        EXPECT_GT(line.points.size(), 8u);
        // This compares with the case just before, so "scaled up" must directly follow "unit". The
        // chords needed grow with the square root of the radius over the tolerance, about 2.8
        // times here, so half as many again is a loose demand.
        if (c.scale == 8) {
            EXPECT_GT(line.points.size(), previousChords * 3 / 2);  // finer in output units
        }
        previousChords = line.points.size();
    }
}

TEST(PathFlattener, QuadraticsEndWhereTheyShouldAndOutputStorageIsReused) {
    Path p;
    p.moveTo({0, 0});
    p.quadTo({50, 100}, {100, 0});
    // Three lines go in and one must come out, in the first line's own buffer. The curve needs
    // about √(50 / 0.1) ≈ 22 even chords, well under the 64 points reserved, so growth gives no
    // reason for the pointer to change.
    std::vector<Polyline> out(3);
    out[0].points.reserve(64);
    const Point* storage = out[0].points.data();
    PathFlattener::flatten(p, {}, 0.1, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].points.data(), storage);
    EXPECT_EQ(out[0].points.front(), (Point{0, 0}));
    EXPECT_EQ(out[0].points.back(), (Point{100, 0}));
    // The apex of the parabola (50, 50) is reached within the tolerance.
    double top = 0;
    for (Point q : out[0].points) top = std::max(top, q.y);
    EXPECT_NEAR(top, 50, 0.1);
}

// Seen only inside a box, a fill needs the curves beyond its edges as chords alone: the coverage inside stays.
TEST(PathFlattener, CurvesBeyondAFillBoxBecomeChordsWithTheSameCoverageInside) {
    Path p;
    p.addRoundedRect({4, 6, 52, 40}, 11, 11);
    p.addEllipseInRect({30, 20, 24, 30});
    AffineTransform turn = AffineTransform::translation(30, 30).rotatedBy(0.4).translatedBy(-30, -30);
    struct Coverage : platform::CoverageRasterizer::RowSink {
        std::vector<int> cells = std::vector<int>(64 * 64, 0);
        // Rows and columns are picture coordinates even when the box starts elsewhere, so a box
        // must lie within 0 to 64 on both axes. Cells that no span reaches stay 0.
        void row(int y, const platform::CoverageSpan* spans, int count) override {
            for (int k = 0; k < count; ++k)
                for (int x = spans[k].x0; x < spans[k].x1; ++x) cells[y * 64 + x] = spans[k].coverage;
        }
    };
    auto fill = [&](const std::vector<Polyline>& lines, const platform::PixelBox& box) {
        platform::CoverageRasterizer r;
        r.reset(box);
        r.addPolylines(lines);
        Coverage c;
        r.render(platform::FillRule::Winding, c);
        return c.cells;
    };
    auto points = [](const std::vector<Polyline>& lines) {
        size_t n = 0;
        for (const Polyline& l : lines) n += l.points.size();
        return n;
    };
    std::vector<Polyline> whole = PathFlattener::flatten(p, turn);
    const platform::PixelBox boxes[] = {{0, 0, 64, 8}, {0, 30, 64, 38}, {0, 56, 64, 64}, {24, 20, 34, 40}, {0, 0, 64, 64}};
    for (const platform::PixelBox& box : boxes) {
        SCOPED_TRACE(box.y0);
        std::vector<Polyline> culled;
        PathFlattener::flatten(p, turn, 0.1, culled, Rect(box.x0, box.y0, box.x1 - box.x0, box.y1 - box.y0));
        EXPECT_EQ(fill(culled, box), fill(whole, box));
        // Each smaller box leaves some curve outside, so fewer points must remain; equal coverage
        // alone would also hold if nothing were culled. The full box must keep the count.
        if (box.y1 - box.y0 < 64) EXPECT_LT(points(culled), points(whole));
        else EXPECT_EQ(points(culled), points(whole));
    }
}

// A curve whose control points lie far past the picture shows there only its ends' rays and the line where its far
// terms cancel: the same picture whether they lie 10⁹ or 10³⁰ units out, filled or stroked (flattened in device
// units, stroked in the path's, filled in device pixels, as shape layers draw).
TEST(PathFlattener, CurvesReachingFarOutDrawAsTheSameCurveNearerDoes) {
    constexpr int kSide = 512;
    const AffineTransform toDevice = AffineTransform::scale(2, 2);
    auto picture = [&](double far, Point c1, Point c2, bool stroke) {
        Path p;
        p.moveTo({100, 100});
        p.cubicTo(c1 * far, c2 * far, {200, 50});
        std::vector<Polyline> lines;
        PathFlattener::flatten(p, toDevice, 0.1, lines, stroke ? Rect::null() : Rect(0, 0, kSide, kSide));
        platform::CoverageRasterizer r;
        r.reset({0, 0, kSide, kSide});
        if (stroke) {
            // The width of 2 is in path units, so the device points are halved before stroking and
            // addPolyline doubles the outline again: 4 pixels wide, with a tolerance of 0.0125 · 2
            // = 0.025 pixels.
            const AffineTransform back = toDevice.inverted();
            for (Polyline& l : lines)
                for (Point& q : l.points) q = back.apply(q);
            platform::StrokeStyle style;
            style.lineWidth = 2;
            for (const Polyline& l : platform::strokeOutline(lines, style, 0.1 / 8)) r.addPolyline(l, toDevice);
        } else {
            r.addPolylines(lines);
        }
        struct Cells : platform::CoverageRasterizer::RowSink {
            std::vector<int> cells = std::vector<int>(kSide * kSide, 0);
            void row(int y, const platform::CoverageSpan* spans, int count) override {
                for (int k = 0; k < count; ++k)
                    for (int x = spans[k].x0; x < spans[k].x1; ++x) cells[y * kSide + x] = spans[k].coverage;
            }
        } cells;
        r.render(platform::FillRule::Winding, cells);
        return cells.cells;
    };
    struct Case {
        const char* name;
        Point c1, c2;
    };
    const Case cases[] = {{"out and back along a diagonal", {1, 1}, {-1, -1}},
                          {"crossing diagonals", {1, -1}, {-1, 1}},
                          {"up and down", {0.5, 1}, {1, -1}}};
    for (const Case& c : cases)
        for (bool stroke : {false, true}) {
            const std::vector<int> near = picture(1e9, c.c1, c.c2, stroke);
            int painted = 0;
            for (int v : near) painted += v > 0;
            // Two blank pictures would agree too, so the reference has to show something.
            EXPECT_GT(painted, 100);
            // At 10¹⁸ neighbouring doubles are 128 apart, so coordinates as small as the ends' 100
            // and 50 are lost when simply added to a far term.
            for (double far : {1e18, 1e25, 1e30}) {
                SCOPED_TRACE(std::string(c.name) + (stroke ? ", stroked, " : ", filled, ") + std::to_string(far));
                const std::vector<int> got = picture(far, c.c1, c.c2, stroke);
                int differing = 0, worst = 0;
                for (size_t i = 0; i < got.size(); ++i) {
                    differing += got[i] != near[i];
                    worst = std::max(worst, std::abs(got[i] - near[i]));
                }
                EXPECT_LE(worst, 2) << differing << " pixels differ";
            }
        }
}
