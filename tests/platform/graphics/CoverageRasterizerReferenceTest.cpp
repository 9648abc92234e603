// The rasterizer against a plain reference: every pixel row is cut at each vertex and crossing height into
// slabs where the edges keep their order, and the inside of each slab is measured column by column.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/graphics/CoverageRasterizer.h"

using namespace platform;

namespace {

constexpr int kWidth = 48, kHeight = 40;
using Polygon = std::vector<Point>;

// A side of a polygon stored from its smaller y to its larger. dir keeps the direction lost by
// that: 1 if the polygon ran towards larger y, −1 if it ran back. Since a.y < b.y strictly, xAt
// never divides by zero.
struct Edge {
    Point a, b;  // a.y < b.y
    int dir;
    double xAt(double y) const { return a.x + (y - a.y) / (b.y - a.y) * (b.x - a.x); }
};

// Level sides are left out: they bound no area to their left or right, and the slabs are cut at
// their heights anyway through the neighbouring sides.
std::vector<Edge> edgesOf(const std::vector<Polygon>& shapes) {
    std::vector<Edge> edges;
    for (const Polygon& p : shapes)
        for (size_t i = 0; i < p.size(); ++i) {
            Point u = p[i], v = p[(i + 1) % p.size()];
            if (u.y < v.y) edges.push_back({u, v, 1});
            else if (u.y > v.y) edges.push_back({v, u, -1});
        }
    return edges;
}

// ∫ over [ya, yb] of the part of column [px, px + 1] right of the edge: piecewise linear in y, so the
// trapezoid rule is exact between the heights where the edge meets the column's sides.
double rightOf(const Edge& e, double ya, double yb, int px) {
    double xa = e.xAt(ya), xb = e.xAt(yb);
    // Width of the column lying right of x: for px = 4 an edge at 4.3 leaves 0.7, one left of 4
    // the full 1, and one right of 5 nothing.
    auto part = [&](double x) { return std::clamp(px + 1 - x, 0.0, 1.0); };
    std::vector<double> ts = {0, 1};
    // Adds the fraction of the way at which the edge passes a side of the column. An end exactly
    // on the side gives a product of 0 and needs no cut, as the ends are in the list already.
    for (double side : {double(px), px + 1.0})
        if ((xa - side) * (xb - side) < 0) ts.push_back((side - xa) / (xb - xa));
    std::sort(ts.begin(), ts.end());
    double area = 0;
    for (size_t k = 1; k < ts.size(); ++k) {
        double x0 = xa + ts[k - 1] * (xb - xa), x1 = xa + ts[k] * (xb - xa);
        area += (part(x0) + part(x1)) / 2 * (ts[k] - ts[k - 1]);
    }
    // The sum is a mean width, so it is scaled by the height: an edge going from x = 4 to 5 over a
    // height of 0.5 gives 0.5 · 0.5 = 0.25 in column 4.
    return area * (yb - ya);
}

// Exact coverage of each pixel of the clip (0 outside it).
std::vector<double> reference(const std::vector<Polygon>& shapes, FillRule rule, PixelBox clip) {
    std::vector<double> cover(kWidth * kHeight, 0);
    std::vector<Edge> edges = edgesOf(shapes);
    for (int y = std::max(clip.y0, 0); y < std::min(clip.y1, kHeight); ++y) {
        std::vector<double> cuts = {double(y), y + 1.0};
        for (const Edge& e : edges) {
            for (double v : {e.a.y, e.b.y})
                if (v > y && v < y + 1) cuts.push_back(v);
        }
        for (size_t i = 0; i < edges.size(); ++i)
            for (size_t j = i + 1; j < edges.size(); ++j) {
                // Where the two lines meet inside the row, if both span that height.
                const Edge &p = edges[i], &q = edges[j];
                // lo and hi are vertex heights or the row's sides, so edges that merely touch
                // there need no further cut.
                double lo = std::max({p.a.y, q.a.y, double(y)}), hi = std::min({p.b.y, q.b.y, y + 1.0});
                if (!(lo < hi)) continue;
                double dl = p.xAt(lo) - q.xAt(lo), dh = p.xAt(hi) - q.xAt(hi);
                // The gap between the edges changes linearly, so it is 0 at the share dl / (dl −
                // dh): gaps of 1 and −3 put the crossing a quarter of the way from lo to hi.
                if (dl * dh < 0) cuts.push_back(lo + dl / (dl - dh) * (hi - lo));
            }
        std::sort(cuts.begin(), cuts.end());
        for (size_t k = 1; k < cuts.size(); ++k) {
            double ya = cuts[k - 1], yb = cuts[k], mid = (ya + yb) / 2;
            // Shared vertices and crossings at one height put equal values in the list; the empty
            // slabs between them are skipped.
            if (!(yb > ya)) continue;
            // With every vertex height a cut, an edge spans a slab completely or not at all. The
            // pointers stay valid because edges no longer changes.
            std::vector<const Edge*> crossing;
            for (const Edge& e : edges)
                if (e.a.y <= ya && e.b.y >= yb) crossing.push_back(&e);
            // Sorted at mid-height, because edges may meet at the slab's top or bottom, where
            // their order would be undecided.
            std::sort(crossing.begin(), crossing.end(),
                      [&](const Edge* l, const Edge* r) { return l->xAt(mid) < r->xAt(mid); });
            int winding = 0;
            // Stops before the last edge: the polygons are closed, so the winding is back to 0
            // beyond it.
            for (size_t i = 0; i + 1 < crossing.size(); ++i) {
                winding += crossing[i]->dir;
                bool inside = rule == FillRule::EvenOdd ? (winding & 1) != 0 : winding != 0;
                if (!inside) continue;
                // The area between two neighbouring edges is what lies right of the left one minus
                // what lies right of the right one. Columns beyond both get the full height twice
                // and cancel to 0.
                for (int px = std::max(clip.x0, 0); px < std::min(clip.x1, kWidth); ++px)
                    cover[y * kWidth + px] +=
                        rightOf(*crossing[i], ya, yb, px) - rightOf(*crossing[i + 1], ya, yb, px);
            }
        }
    }
    return cover;
}

// Collects the rendered spans as coverage from 0 to 1 in the same layout as reference(). Spans
// that are empty or leave the clip are counted in outside, so that the test can report them after
// rendering.
struct Grid : CoverageRasterizer::RowSink {
    std::vector<double> cover = std::vector<double>(kWidth * kHeight, 0);
    int outside = 0;
    PixelBox clip;
    void row(int y, const CoverageSpan* spans, int count) override {
        for (int k = 0; k < count; ++k) {
            const CoverageSpan& s = spans[k];
            if (y < clip.y0 || y >= clip.y1 || s.x0 < clip.x0 || s.x1 > clip.x1 || s.x0 >= s.x1) ++outside;
            // Limits the columns to the array, so a span that was just counted as outside cannot
            // write past it.
            for (int x = std::max(s.x0, 0); x < std::min(s.x1, kWidth); ++x)
                if (y >= 0 && y < kHeight) cover[y * kWidth + x] = s.coverage / 255.0;
        }
    }
};

Polygon rect(double x0, double y0, double x1, double y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }

// A star of n points joining every k-th one: n·(k − 1) crossings.
Polygon star(Point c, double r, int n, int k, double turn) {
    Polygon p;
    for (int i = 0; i < n; ++i) {
        // Visits the points in steps of k around the circle; all n are reached when n and k share
        // no factor, as with 17 and 7, which give 17 · 6 = 102 crossings.
        double a = turn + 2 * M_PI * (i * k % n) / n;
        p.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
    }
    return p;
}

}  // namespace

// Renders each case under both fill rules and compares every pixel with reference(), pixels
// outside the clip included, where both must be 0.
TEST(CoverageRasterizer, MatchesTheReferenceAreas) {
    // Tolerance: in coverage, beyond the 8-bit rounding.
    struct Case { const char* name; std::vector<Polygon> shapes; PixelBox clip; double tolerance; };
    const PixelBox all{0, 0, kWidth, kHeight}, inner{5, 4, 41, 33};
    const Polygon square = rect(6.3, 5.6, 27.7, 24.1), shifted = rect(15.2, 13.4, 39.9, 35.8);
    // The huge coordinates alone get extra tolerance: doubles near 3e9 lie about 5e-7 apart, so
    // positions found along such edges carry rounding errors.
    const std::vector<Case> cases = {
        {"overlapping squares", {square, shifted}, all, 0},
        {"thin sliver", {{{3.2, 5.1}, {44.7, 30.1}, {44.75, 30.3}}}, all, 0},
        {"slivers meeting in one pixel", {{{10.1, 2.2}, {30.3, 37.6}, {30.4, 37.6}}, {{30.6, 2.9}, {9.7, 36.2}, {9.9, 36.2}}},
         all, 0},
        {"partly off the picture", {{{-12.5, -7.25}, {60.3, 8.6}, {52.1, 51.5}, {-3.7, 30.2}}}, all, 0},
        {"clipped on every side", {{{-12.5, -7.25}, {60.3, 8.6}, {52.1, 51.5}, {-3.7, 30.2}}}, inner, 0},
        {"left of the clip, winding across it", {rect(1.5, 2.5, 46.5, 37.5), rect(3.2, 8.4, 44.1, 30.9)}, inner, 0},
        {"huge coordinates", {{{-4e8, 12.3}, {3e8, 17.9}, {22.7, 3e9}}, {{10.5, -1e7}, {11.25, 1e7}, {30.6, 20.1}}},
         all, 1e-6},
        {"zero area: there and back", {{{2.3, 4.1}, {40.2, 33.7}, {2.3, 4.1}}, {{5, 5}, {30, 5}, {30, 30}, {30, 5}}},
         all, 0},
        {"zero area spike on a square", {{{8.5, 8.5}, {30.5, 8.5}, {30.5, 20.25}, {45.8, 26.3}, {30.5, 20.25},
                                          {30.5, 30.5}, {8.5, 30.5}}},
         all, 0},
        {"many crossings", {star({23.6, 19.8}, 18.3, 17, 7, 0.13)}, all, 0},
        {"many crossings, clipped", {star({23.6, 19.8}, 18.3, 17, 7, 0.13), star({20.1, 21.3}, 15.7, 11, 4, 0.4)},
         inner, 0},
        {"shared edge and opposite windings", {square, rect(27.7, 5.6, 40.1, 24.1), {{12, 10}, {12, 20}, {22, 20}, {22, 10}}},
         all, 0},
        {"vertices on the pixel grid", {{{4, 4}, {20, 4}, {36, 20}, {20, 36}, {4, 20}}, rect(10, 10, 30, 30)}, all, 0},
        {"diamonds starting and ending inside rows",
         {{{12.5, 3.3}, {20.7, 11.6}, {12.5, 19.45}, {4.3, 11.6}}, {{30.25, 8.7}, {39.5, 21.2}, {30.25, 33.9}, {21, 21.2}}},
         all, 0},
    };
    for (const Case& c : cases)
        for (FillRule rule : {FillRule::Winding, FillRule::EvenOdd}) {
            SCOPED_TRACE(std::string(c.name) + (rule == FillRule::Winding ? ", nonzero" : ", even-odd"));
            // A new rasterizer for each run keeps the cases independent of each other.
            CoverageRasterizer rasterizer;
            rasterizer.reset(c.clip);
            for (const Polygon& p : c.shapes) {
                Polyline line{p, true};
                // The rasterizer is given closed polylines with the first point repeated, while
                // edgesOf() closes the polygon by wrapping its index.
                line.points.push_back(p.front());
                rasterizer.addPolyline(line);
            }
            Grid grid;
            grid.clip = c.clip;
            rasterizer.render(rule, grid);
            EXPECT_EQ(grid.outside, 0);
            std::vector<double> want = reference(c.shapes, rule, c.clip);
            // Coverage is stored in 255 steps, so half a step of difference is plain rounding.
            // Each larger one is counted, but only the first five are printed.
            int misses = 0;
            for (int i = 0; i < kWidth * kHeight; ++i)
                if (std::fabs(grid.cover[i] - want[i]) > 0.5 / 255 + c.tolerance + 1e-9 && misses++ < 5)
                    ADD_FAILURE() << "pixel (" << i % kWidth << ", " << i / kWidth << "): " << grid.cover[i] * 255
                                  << " against " << want[i] * 255;
            EXPECT_EQ(misses, 0);
        }
}
