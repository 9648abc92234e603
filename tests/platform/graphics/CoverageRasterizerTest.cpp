#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "platform/graphics/CoverageRasterizer.h"
#include "platform/graphics/StrokeOutline.h"

using platform::AffineTransform;
using platform::CoverageRasterizer;
using platform::CoverageSpan;
using platform::FillRule;
using platform::PixelBox;
using platform::Point;
using platform::Polyline;

namespace {

constexpr int kSize = 40;
using Polygon = std::vector<Point>;

// Coverage per pixel of a kSize × kSize grid, from the spans.
struct Grid : CoverageRasterizer::RowSink {
    std::vector<double> cover = std::vector<double>(kSize * kSize, 0);
    PixelBox clip{0, 0, kSize, kSize};
    bool outsideClip = false;
    void row(int y, const CoverageSpan* spans, int count) override {
        for (int k = 0; k < count; ++k) {
            if (y < clip.y0 || y >= clip.y1 || spans[k].x0 < clip.x0 || spans[k].x1 > clip.x1) outsideClip = true;
            for (int x = std::max(spans[k].x0, 0); x < std::min(spans[k].x1, kSize); ++x)
                if (y >= 0 && y < kSize) cover[y * kSize + x] = spans[k].coverage / 255.0;
        }
    }
    double at(int x, int y) const { return cover[y * kSize + x]; }
};

double area(const Polygon& p) {
    double a = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        Point u = p[i], v = p[(i + 1) % p.size()];
        a += u.x * v.y - v.x * u.y;
    }
    return std::fabs(a) / 2;
}

// The polygon clipped to a convex one (Sutherland–Hodgman), either winding.
Polygon clipTo(Polygon subject, const Polygon& convex) {
    double orientation = 0;
    for (size_t i = 0; i < convex.size(); ++i) {
        Point u = convex[i], v = convex[(i + 1) % convex.size()];
        orientation += u.x * v.y - v.x * u.y;
    }
    for (size_t i = 0; i < convex.size() && !subject.empty(); ++i) {
        Point a = convex[i], b = convex[(i + 1) % convex.size()];
        auto side = [&](Point p) { return ((b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x)) * orientation; };
        Polygon out;
        for (size_t k = 0; k < subject.size(); ++k) {
            Point p = subject[k], q = subject[(k + 1) % subject.size()];
            double sp = side(p), sq = side(q);
            if (sp >= 0) out.push_back(p);
            if ((sp >= 0) != (sq >= 0)) out.push_back(p + (q - p) * (sp / (sp - sq)));
        }
        subject = out;
    }
    return subject;
}

Polygon pixel(int x, int y) { return {{double(x), double(y)}, {x + 1.0, double(y)}, {x + 1.0, y + 1.0}, {double(x), y + 1.0}}; }

Polygon rect(double x0, double y0, double x1, double y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }

Polygon regular(Point c, double r, int n, double turn = 0) {
    Polygon p;
    for (int k = 0; k < n; ++k) {
        double a = turn + 2 * M_PI * k / n;
        p.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
    }
    return p;
}

Polygon rotated(const Polygon& p, Point c, double angle) {
    Polygon out;
    for (Point q : p) {
        Point d = q - c;
        out.push_back({c.x + d.x * std::cos(angle) - d.y * std::sin(angle), c.y + d.x * std::sin(angle) + d.y * std::cos(angle)});
    }
    return out;
}

Polyline closed(const Polygon& p) {
    Polyline l{p, true};
    l.points.push_back(p.front());
    return l;
}

Grid rasterize(const std::vector<Polygon>& shapes, FillRule rule, PixelBox clip = {0, 0, kSize, kSize}) {
    static CoverageRasterizer rasterizer;  // reused between cases, as the renderer reuses one per thread
    rasterizer.reset(clip);
    for (const Polygon& p : shapes) rasterizer.addPolyline(closed(p));
    Grid g;
    g.clip = clip;
    rasterizer.render(rule, g);
    return g;
}

}  // namespace

// Against exact areas (convex pieces clipped to each pixel), to the 8-bit rounding.
TEST(CoverageRasterizer, CoverageMatchesExactAreas) {
    Polygon square = rect(8.3, 9.6, 23.7, 25.1);
    Polygon shifted = rect(15.2, 3.4, 33.9, 19.8);
    Polygon bar = rect(5.3, 18.2, 24.5, 22.6);
    Polygon cap = regular({24.5, 20.4}, 2.2, 32);  // a round end tangent to the bar's sides: overlapping pieces
    struct Case {
        const char* name;
        std::vector<Polygon> shapes;
        FillRule rule;
        PixelBox clip;
        std::function<double(const Polygon& px)> exact;
    };
    PixelBox all{0, 0, kSize, kSize};
    auto in = [](const Polygon& shape) { return [shape](const Polygon& px) { return area(clipTo(shape, px)); }; };
    auto unionOf = [](const Polygon& a, const Polygon& b, double both) {
        return [=](const Polygon& px) {
            return area(clipTo(a, px)) + area(clipTo(b, px)) - both * area(clipTo(clipTo(a, b), px));
        };
    };
    Polygon tilted = rotated(rect(10.2, 14.1, 31.6, 24.9), {20, 20}, 0.52);
    Polygon disc = regular({19.6, 20.3}, 13.7, 96, 0.1);
    Polygon crossing = rotated(rect(6.4, 16.3, 33.1, 23.9), {20, 20}, -0.38);  // its long edges cross tilted's
    Polygon frame = rect(2.5, 1.7, 37.2, 38.4);  // the two above lie inside it
    // Rows of hundreds of edges starting and ending inside them, measured edge by edge.
    Polygon spiky;
    for (int k = 0; k < 1000; ++k) {
        double a = 0.013 + M_PI * k / 500, r = k % 2 ? 9.0 : 18.5;
        spiky.push_back({20 + r * std::cos(a), 20 + r * std::sin(a)});
    }
    std::vector<Case> cases = {
        {"axis-aligned rectangle", {square}, FillRule::Winding, all, in(square)},
        {"rotated rectangle", {tilted}, FillRule::Winding, all, in(tilted)},
        {"disc", {disc}, FillRule::EvenOdd, all, in(disc)},
        {"overlapping squares, nonzero: union", {square, shifted}, FillRule::Winding, all, unionOf(square, shifted, 1)},
        {"overlapping squares, even-odd: overlap empty", {square, shifted}, FillRule::EvenOdd, all,
         unionOf(square, shifted, 2)},
        {"crossing slanted edges, nonzero: union", {tilted, crossing}, FillRule::Winding, all,
         unionOf(tilted, crossing, 1)},
        {"crossing slanted edges, even-odd", {tilted, crossing}, FillRule::EvenOdd, all, unionOf(tilted, crossing, 2)},
        {"crossing edges inside an enclosing rectangle, even-odd", {frame, tilted, crossing}, FillRule::EvenOdd, all,
         [=](const Polygon& px) {
             return area(clipTo(frame, px)) - area(clipTo(tilted, px)) - area(clipTo(crossing, px)) +
                    2 * area(clipTo(clipTo(tilted, crossing), px));
         }},
        {"tangent pieces, nonzero: union", {bar, cap}, FillRule::Winding, all, unionOf(bar, cap, 1)},
        {"clipped on all sides", {tilted}, FillRule::Winding, {13, 11, 27, 26}, in(tilted)},
        {"clip left of a shape's edge", {disc}, FillRule::Winding, {15, 0, kSize, kSize}, in(disc)},
        {"shape past the clip", {rect(-10.5, -3.25, 60, 12.75)}, FillRule::Winding, all,
         in(rect(-10.5, -3.25, 60, 12.75))},
        {"a star of 500 thin spikes", {spiky}, FillRule::Winding, all, in(spiky)},
        {"the star beside the disc, even-odd", {spiky, regular({20, 20}, 4.5, 64)}, FillRule::EvenOdd, all,
         [=](const Polygon& px) { return area(clipTo(spiky, px)) - area(clipTo(regular({20, 20}, 4.5, 64), px)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Grid g = rasterize(c.shapes, c.rule, c.clip);
        EXPECT_FALSE(g.outsideClip);
        double worst = 0, total = 0, exactTotal = 0;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                bool clipped = x < c.clip.x0 || x >= c.clip.x1 || y < c.clip.y0 || y >= c.clip.y1;
                double want = clipped ? 0 : c.exact(pixel(x, y));
                worst = std::max(worst, std::fabs(g.at(x, y) - want));
                total += g.at(x, y);
                exactTotal += want;
            }
        EXPECT_LE(worst, 0.5 / 255 + 1e-9);
        EXPECT_NEAR(total, exactTotal, 0.002 * exactTotal + 0.1);
    }
}

// A five-pointed star drawn in one stroke winds twice around its centre.
TEST(CoverageRasterizer, FillRulesOnASelfOverlappingStar) {
    Point c{20.5, 20.5};
    double r = 17;
    Polygon star;
    for (int k = 0; k < 5; ++k) {
        double a = -M_PI / 2 + k * 4 * M_PI / 5;
        star.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
    }
    // The inner pentagon's vertices lie at r·cos(72°)/cos(36°) from the centre.
    double inner = r * std::cos(2 * M_PI / 5) / std::cos(M_PI / 5);
    double pentagon = 2.5 * inner * inner * std::sin(2 * M_PI / 5);
    double points = 5 * 0.5 * (2 * inner * std::sin(M_PI / 5)) * (r - inner * std::cos(M_PI / 5));
    struct Case {
        FillRule rule;
        double area;
        double centre;
    };
    for (const Case& c : {Case{FillRule::Winding, points + pentagon, 1}, Case{FillRule::EvenOdd, points, 0}}) {
        SCOPED_TRACE(c.rule == FillRule::Winding ? "nonzero" : "even-odd");
        Grid g = rasterize({star}, c.rule);
        double total = 0;
        for (double v : g.cover) total += v;
        EXPECT_NEAR(total, c.area, 0.002 * c.area);
        EXPECT_EQ(g.at(20, 20), c.centre);
    }
}

TEST(CoverageRasterizer, EmptyAndDegenerateInputDrawNothing) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        std::vector<Polygon> shapes;
        PixelBox clip;
    };
    const Case cases[] = {
        {"flat", {{{1, 5}, {30, 5}, {12, 5}}}, {0, 0, kSize, kSize}},
        {"non-finite point", {{{1, 1}, {inf, 5}, {12, 30}}}, {0, 0, kSize, kSize}},
        {"empty clip", {rect(2, 2, 30, 30)}, {10, 10, 10, 30}},
        {"above the clip", {rect(2, 2, 30, 8)}, {0, 10, kSize, kSize}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Grid g = rasterize(c.shapes, FillRule::Winding, c.clip);
        for (double v : g.cover) ASSERT_EQ(v, 0);
    }
}

// The rasterizer keeps its buffers between renders: what one clip leaves past its right side must not show in
// the next render under a wider clip.
TEST(CoverageRasterizer, ReuseUnderAWiderClipMatchesAFreshRasterizer) {
    Polygon quad = {{6, 8}, {33, 10}, {31, 19}, {5, 17}};  // wider than the first clip
    rasterize({quad}, FillRule::Winding, {0, 0, 21, kSize});
    Grid reused = rasterize({quad}, FillRule::Winding);
    CoverageRasterizer fresh;
    fresh.reset({0, 0, kSize, kSize});
    fresh.addPolyline(closed(quad));
    Grid want;
    fresh.render(FillRule::Winding, want);
    EXPECT_EQ(reused.cover, want.cover);
}

// Points mapped by a transform as they are added, and a polyline taken back out at a non-finite point after its
// first edges went in, leave exactly what the points mapped beforehand, without that polyline, leave.
TEST(CoverageRasterizer, MappedPolylinesAndNonFiniteOnesMatchTheirPlainForms) {
    const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
    Polygon tilted = rotated(rect(10.2, 14.1, 31.6, 24.9), {20, 20}, 0.52);
    Polygon disc = regular({19.6, 20.3}, 13.7, 96, 0.1);
    Polygon square = rect(8.3, 9.6, 23.7, 25.1);
    auto with = [](Polygon p, size_t at, Point bad) {
        p.insert(p.begin() + static_cast<long>(at), bad);
        return p;
    };
    struct Case {
        const char* name;
        std::vector<Polygon> shapes;
        AffineTransform transform;
    };
    const Case cases[] = {
        {"identity", {tilted, disc}, {}},
        {"scaled and moved", {tilted, square}, {0.8, 0, 0, 1.3, 3.5, -6.25}},
        {"turned partly past the clip", {disc}, {0.6, 0.8, -0.8, 0.6, -9.5, 4.25}},
        {"infinite first point", {tilted, with(square, 0, {inf, 12}), disc}, {}},
        {"infinite middle point", {tilted, with(square, 2, {14, -inf}), disc}, {}},
        {"not-a-number last point", {tilted, with(square, 4, {nan, 12}), disc}, {}},
        {"mapped past the largest double", {square, with(tilted, 3, {1.5e308, 9}), disc}, {1.5, 0, 0, 1.5, -7, -8}},
    };
    PixelBox clip{0, 0, kSize, kSize};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CoverageRasterizer mapped, plain;
        mapped.reset(clip);
        plain.reset(clip);
        for (const Polygon& shape : c.shapes) {
            mapped.addPolyline(closed(shape), c.transform);
            Polygon p;
            bool finite = true;
            for (Point q : shape) {
                p.push_back(c.transform.apply(q));
                finite = finite && p.back().isFinite();
            }
            if (finite) plain.addPolyline(closed(p));
        }
        PixelBox got = mapped.bounds(), want = plain.bounds();
        EXPECT_EQ(std::vector<int>({got.x0, got.y0, got.x1, got.y1}), std::vector<int>({want.x0, want.y0, want.x1, want.y1}));
        for (FillRule rule : {FillRule::Winding, FillRule::EvenOdd}) {
            Grid g, h;
            mapped.render(rule, g);
            plain.render(rule, h);
            EXPECT_EQ(g.cover, h.cover);
        }
    }
}

// A star of many thin spikes puts thousands of edges, starting and ending inside them, into the same rows: the
// work must grow with the edges, not with their square.
TEST(CoverageRasterizer, WorkGrowsWithTheEdgesOfARow) {
    auto spiky = [](int spikes) {
        Polygon p;
        for (int k = 0; k < 2 * spikes; ++k) {
            double a = M_PI * k / spikes, r = k % 2 ? 9.0 : 19.0;
            p.push_back({20 + r * std::cos(a), 20 + r * std::sin(a)});
        }
        return p;
    };
    auto work = [&](int spikes, FillRule rule) {
        CoverageRasterizer rasterizer;
        rasterizer.reset({0, 0, kSize, kSize});
        rasterizer.addPolyline(closed(spiky(spikes)));
        Grid g;
        rasterizer.render(rule, g);
        return static_cast<double>(rasterizer.visits());
    };
    for (FillRule rule : {FillRule::Winding, FillRule::EvenOdd}) {
        double small = work(500, rule), large = work(4000, rule);
        // Eight times the edges: eight times the work and a little more for the order, not 64 times.
        EXPECT_LT(large / small, 12) << small << " against " << large;
    }
}

namespace {

// The star polygon {n/k}: n points on a circle, each joined to the k-th next.
Polygon starPolygon(int n, int k, Point c, double r) {
    Polygon p;
    for (int i = 0; i < n; ++i) {
        const double a = 0.1 + 2 * M_PI * ((static_cast<int64_t>(i) * k) % n) / n;
        p.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
    }
    return p;
}

// Random vertices in a box of the given side at c.
Polygon scribble(int n, Point c, double side) {
    uint32_t state = 76;
    auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) / double(1 << 24);
    };
    Polygon p;
    for (int i = 0; i < n; ++i) p.push_back({c.x + side * next(), c.y + side * next()});
    return p;
}

}  // namespace

// Where edges cross many times in a row, the work grows with the edge pieces of the rows (edges times the rows
// each spans) and n log n in a row's edges, as where the same edges do not cross: never with the crossings
// themselves ({n/k} has n·(k − 1) of them).
TEST(CoverageRasterizer, WorkOnCrossingEdgesGrowsAsNLogN) {
    constexpr int kClip = 200;
    struct Case {
        const char* name;
        Polygon shape;
    };
    const Point c{100.3, 100.6};
    const Case cases[] = {
        {"{201/1}", starPolygon(201, 1, c, 90)},       {"{201/3}", starPolygon(201, 3, c, 90)},
        {"{201/100}", starPolygon(201, 100, c, 90)},   {"{801/1}", starPolygon(801, 1, c, 90)},
        {"{801/3}", starPolygon(801, 3, c, 90)},       {"{801/400}", starPolygon(801, 400, c, 90)},
        {"{801/400} in 20 rows", starPolygon(801, 400, c, 9.5)},
        {"2,000 vertices in half a pixel", scribble(2000, c, 0.5)},
        {"2,000 vertices in 3 pixels", scribble(2000, c, 3)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        double edgeRows = 0;
        for (size_t i = 0; i < k.shape.size(); ++i) {
            const Point a = k.shape[i], b = k.shape[(i + 1) % k.shape.size()];
            edgeRows += std::ceil(std::max(a.y, b.y)) - std::floor(std::min(a.y, b.y));
        }
        const double edges = static_cast<double>(k.shape.size());
        for (FillRule rule : {FillRule::Winding, FillRule::EvenOdd}) {
            CoverageRasterizer rasterizer;
            rasterizer.reset({0, 0, kClip, kClip});
            rasterizer.addPolyline(closed(k.shape));
            struct Count : CoverageRasterizer::RowSink {
                int rows = 0;
                void row(int, const CoverageSpan*, int) override { ++rows; }
            } count;
            rasterizer.render(rule, count);
            EXPECT_GT(count.rows, 0);
            EXPECT_LT(static_cast<double>(rasterizer.visits()), 30 * edgeRows * std::log2(edges))
                << rasterizer.visits() << " visits for " << edgeRows << " edge rows";
        }
    }
}

// One row crossed by n edges that cross each other all over it: a zigzag between random points above and below
// it, the same zigzag drifting right (each point up to 50 px past its place, so that neighbours pass each other a
// few times in each thin band of the row), and 30 stars with a negative inner radius (every edge runs through the
// centre) squashed into the row. From 2,500 to 40,000 edges the row's work stays within twice the 16 n log2 n its
// measuring may spend, the sampled rows included; each doubling of the zigzag costs about twice the work
// (n log n), never the square of it.
TEST(CoverageRasterizer, WorkOnARowOfManyCrossingEdgesGrowsAsNLogN) {
    enum Shape { kZigzag, kDrifting, kStars };
    auto work = [](Shape shape, int n) {
        uint32_t state = 82;
        auto next = [&] {
            state = state * 1664525u + 1013904223u;
            return (state >> 8) / double(1 << 24);
        };
        std::vector<Polygon> shapes;
        if (shape == kStars) {
            const int points = n / 60;
            for (int s = 0; s < 30; ++s) {
                Polygon star;
                for (int k = 0; k < 2 * points; ++k) {
                    const double a = 0.05 * s + M_PI * k / points, r = k % 2 ? -300 : 900;
                    star.push_back({1000 + 7.3 * s + r * std::cos(a), 100.5 + 0.45 * r / 900 * std::sin(a)});
                }
                shapes.push_back(star);
            }
        } else {
            // Points 4 pixels apart in height: the edges cross all over the row.
            Polygon zigzag;
            for (int i = 0; i < n; ++i) {
                const double x = shape == kZigzag ? 10 + 200 * next() : 10 + 200.0 * i / n + 50 * next();
                zigzag.push_back({x, i % 2 ? 98.0 : 102.0});
            }
            shapes.push_back(zigzag);
        }
        CoverageRasterizer rasterizer;
        rasterizer.reset({0, 100, 2200, 101});
        for (const Polygon& p : shapes) rasterizer.addPolyline(closed(p));
        struct : CoverageRasterizer::RowSink {
            void row(int, const CoverageSpan*, int) override {}
        } none;
        rasterizer.render(FillRule::Winding, none);
        return static_cast<double>(rasterizer.visits());
    };
    const struct {
        const char* name;
        Shape shape;
    } cases[] = {{"zigzag", kZigzag}, {"drifting zigzag", kDrifting}, {"squashed stars", kStars}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        double first = 0, last = 0;
        for (int n = 2500; n <= 40000; n *= 2) {
            const double now = work(c.shape, n);
            EXPECT_LT(now, 32 * n * std::log2(n)) << n << " edges";
            if (c.shape == kZigzag && last > 0) {
                EXPECT_LT(now / last, 2.8) << n << " edges: " << now << " against " << last;
            }
            if (first == 0) first = now;
            last = now;
        }
        // Sixteen times the edges: n log n is 21.7 times the work.
        if (c.shape == kZigzag) {
            EXPECT_LT(last / first, 30);
        }
    }
}

// Rows whose edges cross too often to be cut where they cross are measured in thin bands: their coverage follows
// the fill rule within 4 levels of the exact areas, against a reference of 512 lines to a pixel with exact
// horizontal extents (itself within half a level of them), filled, stroked and cut out of a square.
TEST(CoverageRasterizer, RowsOfManyCrossingsComeWithinFourLevelsOfTheirAreas) {
    auto reference = [](const std::vector<Polygon>& shapes, FillRule rule) {
        constexpr int kLines = 512;
        std::vector<double> cover(kSize * kSize, 0);
        std::vector<std::pair<double, int>> xs;
        for (int y = 0; y < kSize; ++y)
            for (int line = 0; line < kLines; ++line) {
                const double sy = y + (line + 0.5) / kLines;
                xs.clear();
                for (const Polygon& shape : shapes)
                    for (size_t i = 0; i < shape.size(); ++i) {
                        const Point a = shape[i], b = shape[(i + 1) % shape.size()];
                        if ((a.y <= sy) == (b.y <= sy)) continue;
                        xs.push_back({a.x + (sy - a.y) / (b.y - a.y) * (b.x - a.x), a.y < b.y ? 1 : -1});
                    }
                std::sort(xs.begin(), xs.end());
                int winding = 0;
                for (size_t i = 0; i + 1 < xs.size(); ++i) {
                    winding += xs[i].second;
                    if (rule == FillRule::EvenOdd ? (winding & 1) == 0 : winding == 0) continue;
                    for (int x = std::max(0, static_cast<int>(std::floor(xs[i].first))); x < xs[i + 1].first && x < kSize; ++x)
                        cover[y * kSize + x] += (std::min(xs[i + 1].first, x + 1.0) - std::max(xs[i].first, double(x))) / kLines;
                }
            }
        return cover;
    };
    auto stroked = [](const Polygon& shape, double width) {
        platform::StrokeStyle style;
        style.lineWidth = width;
        std::vector<Polygon> out;
        for (const Polyline& l : platform::strokeOutline({closed(shape)}, style, 0.025)) out.push_back(l.points);
        return out;
    };
    struct Case {
        const char* name;
        std::vector<Polygon> shapes;
    };
    const Point c{20.3, 19.6};
    const Case cases[] = {
        {"{101/50}", {starPolygon(101, 50, c, 18)}},
        {"{301/150}", {starPolygon(301, 150, c, 18)}},
        {"{401/200}", {starPolygon(401, 200, c, 18)}},
        {"2,000 random vertices over 58 pixels", {scribble(2000, {-8.8, -9.3}, 58)}},
        {"600 vertices in 8 pixels", {scribble(600, {16.2, 15.7}, 8)}},
        {"{101/50} stroked", stroked(starPolygon(101, 50, c, 18), 0.5)},
        {"{301/150} cut out of a square", {rect(1.5, 2.5, 38.5, 37.5), starPolygon(301, 150, c, 18)}},
    };
    for (const Case& k : cases)
        for (FillRule rule : {FillRule::Winding, FillRule::EvenOdd}) {
            SCOPED_TRACE(std::string(k.name) + (rule == FillRule::Winding ? ", nonzero" : ", even-odd"));
            Grid g = rasterize(k.shapes, rule);
            const std::vector<double> want = reference(k.shapes, rule);
            double worst = 0;
            int off = 0;
            for (size_t i = 0; i < want.size(); ++i) {
                const double d = std::fabs(g.cover[i] - want[i]);
                worst = std::max(worst, d);
                off += d > 3.0 / 255;
            }
            EXPECT_LE(worst * 255, 4) << off << " pixels more than 3 levels off";
        }
}

// An edge whose height is a few subnormals has a slope too steep to be a number; x found along it would index no
// cell. It covers no area: the fill is that of the same shapes with the edge level.
TEST(CoverageRasterizer, EdgesTooFlatForTheirSlopeAreDropped) {
    constexpr double kTiny = 2e-310;
    struct Case {
        const char* name;
        std::vector<Polygon> shapes;
    };
    const Case cases[] = {
        {"a square's top", {{{5, 0}, {30, kTiny}, {30, 20}, {5, 20}}}},
        {"crossing another shape's edges", {{{5, 0}, {30, kTiny}, {30, 20}, {5, 20}}, {{1, 1}, {35, 0.5}, {20, 30}}}},
        {"a spike of two", {{{2, 0}, {36, kTiny}, {5, -kTiny}, {38, 10}, {0, 12}}}},
    };
    auto level = [](std::vector<Polygon> shapes) {
        for (Polygon& p : shapes)
            for (Point& q : p)
                if (std::fabs(q.y) < 1e-300) q.y = 0;
        return shapes;
    };
    for (const Case& c : cases)
        for (FillRule rule : {FillRule::Winding, FillRule::EvenOdd}) {
            SCOPED_TRACE(std::string(c.name) + (rule == FillRule::Winding ? ", nonzero" : ", even-odd"));
            const Grid got = rasterize(c.shapes, rule);
            EXPECT_FALSE(got.outsideClip);
            EXPECT_EQ(got.cover, rasterize(level(c.shapes), rule).cover);
        }
}
