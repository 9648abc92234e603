/*
 * Checks the polygons that stand in for a stroke, mainly by filling them with Cairo and comparing
 * the pixels with Cairo's own stroke of the same lines. A shared list of cases, some chosen by
 * hand and some random, supplies lines, style and transform; each case is outlined in user space
 * and drawn through the same transform as its reference. Other tests look at the polygons
 * themselves: their winding, their distance from the line, and whether threads or reused storage
 * change them. Closed lines repeat their first point throughout, and the helpers rely on that.
 */
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/graphics/StrokeOutline.h"

using platform::LineCap;
using platform::LineJoin;
using platform::Point;
using platform::Polyline;
using platform::StrokeStyle;

namespace {

constexpr int kSize = 96;
// Cairo strokes at a tolerance of 0.1 but its pen strays only about a quarter of that from the circle.
constexpr double kDeviceTolerance = 0.1 / 4;

Polyline open(std::vector<Point> points) { return {std::move(points), false}; }

// Takes the corners without the repeated start and adds it. There must be at least one point,
// since front() is read.
Polyline closed(std::vector<Point> points) {
    points.push_back(points.front());
    return {std::move(points), true};
}

StrokeStyle style(double width, LineCap cap, LineJoin join = LineJoin::Miter, double miterLimit = 10) {
    StrokeStyle s;
    s.lineWidth = width;
    s.cap = cap;
    s.join = join;
    s.miterLimit = miterLimit;
    return s;
}

// Points along a cubic, `count` segments: a flattened curve with segments far shorter than the width.
std::vector<Point> cubic(Point a, Point b, Point c, Point d, int count) {
    std::vector<Point> out;
    // Both ends are included, so there are count + 1 points. At t = 1 the other three weights are
    // exactly 0 and the last point is d itself.
    for (int i = 0; i <= count; ++i) {
        double t = double(i) / count, u = 1 - t;
        out.push_back(a * (u * u * u) + b * (3 * u * u * t) + c * (3 * u * t * t) + d * (t * t * t));
    }
    return out;
}

// Leaves the start unrepeated, as closed() expects.
std::vector<Point> polygon(Point center, double radius, int sides) {
    std::vector<Point> out;
    for (int i = 0; i < sides; ++i) {
        double a = 2 * std::numbers::pi * i / sides;
        out.push_back({center.x + radius * std::cos(a), center.y + radius * std::sin(a)});
    }
    return out;
}

struct Case {
    std::string name;
    std::vector<Polyline> lines;
    StrokeStyle style;
    // User space to device space: scale, then rotation (radians) about the picture's centre.
    double scale = 1;
    // Given in user space, the line width is scaled along with the points, so a width of 3 at
    // scale 0.8 is 2.4 pixels in the picture.
    double rotation = 0;
};

std::vector<Case> cases() {
    std::vector<Case> c;
    Polyline line = open({{20, 40}, {76, 56}});
    c.push_back({"line, butt caps", {line}, style(10, LineCap::Butt)});
    c.push_back({"line, round caps", {line}, style(10, LineCap::Round)});
    c.push_back({"line, square caps", {line}, style(10, LineCap::Square)});
    Polyline corner = open({{20, 24}, {70, 24}, {70, 76}});
    c.push_back({"right angle, miter join", {corner}, style(12, LineCap::Butt, LineJoin::Miter)});
    c.push_back({"right angle, round join", {corner}, style(12, LineCap::Butt, LineJoin::Round)});
    c.push_back({"right angle, bevel join", {corner}, style(12, LineCap::Butt, LineJoin::Bevel)});
    // The miter here is 1 / sin(14.74°) = 3.93 widths long.
    Polyline sharp = open({{10, 28}, {86, 48}, {10, 68}});
    // The limits 4 and 3.9 lie on either side of 3.93, so the first case keeps its point and the
    // second falls back to a bevel.
    c.push_back({"sharp corner within the miter limit", {sharp}, style(8, LineCap::Butt, LineJoin::Miter, 4)});
    c.push_back({"sharp corner beyond the miter limit", {sharp}, style(8, LineCap::Butt, LineJoin::Miter, 3.9)});
    // A limit below 1 is replaced by 10, which this corner does not reach, so the miter is drawn.
    // cairoStroke makes the same replacement.
    c.push_back({"sharp corner, unusable limit counts as 10", {sharp}, style(8, LineCap::Butt, LineJoin::Miter, 0.5)});
    c.push_back({"sharp corner, round join", {sharp}, style(8, LineCap::Round, LineJoin::Round)});
    Polyline square = closed({{24, 24}, {72, 24}, {72, 72}, {24, 72}});
    c.push_back({"closed square, miter joins", {square}, style(10, LineCap::Round, LineJoin::Miter)});
    c.push_back({"closed square, bevel joins", {square}, style(10, LineCap::Butt, LineJoin::Bevel)});
    Polyline roundish = closed(polygon({48, 48}, 30, 24));
    c.push_back({"closed 24-gon, round joins", {roundish}, style(9, LineCap::Butt, LineJoin::Round)});
    c.push_back({"closed 24-gon, miter joins", {roundish}, style(9, LineCap::Butt, LineJoin::Miter)});
    // At a half turn a miter would be endlessly long, beyond any limit, and neither side is the
    // outer one. The round join, in contrast, has to cover a half circle at (80, 48).
    Polyline back = open({{16, 48}, {80, 48}, {40, 48}});
    c.push_back({"doubles back, round join", {back}, style(10, LineCap::Butt, LineJoin::Round)});
    c.push_back({"doubles back, miter join", {back}, style(10, LineCap::Square, LineJoin::Miter)});
    c.push_back({"doubles back, bevel join", {back}, style(10, LineCap::Round, LineJoin::Bevel)});
    // Two segments over the same ground, with a half turn at each end and no caps.
    c.push_back({"closed there and back", {closed({{20, 30}, {76, 66}})}, style(8, LineCap::Butt, LineJoin::Round)});
    Polyline zigzag = open({{16, 70}, {48, 20}, {40, 76}, {80, 30}, {20, 40}});
    c.push_back({"zigzag crossing itself, round", {zigzag}, style(7, LineCap::Round, LineJoin::Round)});
    c.push_back({"zigzag crossing itself, miter", {zigzag}, style(7, LineCap::Square, LineJoin::Miter)});
    // Four forms of a sub-path without length: two equal points, a closed single point, three
    // equal points and a lone point. With no direction to go by, whether one leaves a mark depends
    // on the cap, so each cap gets a case.
    for (LineCap cap : {LineCap::Butt, LineCap::Round, LineCap::Square}) {
        std::string name = cap == LineCap::Butt ? "butt" : cap == LineCap::Round ? "round" : "square";
        c.push_back({"zero-length sub-paths, " + name + " caps",
                     {open({{20, 20}, {20, 20}}), closed({{48, 48}}), open({{70, 70}, {70, 70}, {70, 70}}),
                      open({{70, 20}})},
                     style(12, cap)});
    }
    // Repeats stand at the start, at a corner and at the end. Each would give a segment without
    // direction, which must spoil neither the caps nor the join at (50, 50).
    c.push_back({"repeated points inside a line",
                 {open({{20, 20}, {20, 20}, {50, 50}, {50, 50}, {50, 50}, {80, 20}, {80, 20}})},
                 style(10, LineCap::Square, LineJoin::Miter)});
    Polyline curve = open(cubic({10, 80}, {10, 0}, {90, 100}, {86, 16}, 300));
    c.push_back({"flattened curve, round", {curve}, style(9, LineCap::Round, LineJoin::Round)});
    c.push_back({"flattened curve, miter", {curve}, style(9, LineCap::Butt, LineJoin::Miter)});
    c.push_back({"flattened curve, bevel", {curve}, style(9, LineCap::Square, LineJoin::Bevel)});
    Polyline tight = open(cubic({30, 40}, {90, 40}, {10, 60}, {70, 60}, 120));
    c.push_back({"curve tighter than the width", {tight}, style(14, LineCap::Round, LineJoin::Round)});
    // Corners closer together than the width: the inner side must not cut across the stroke.
    c.push_back({"closed 12-gon narrower than the width", {closed(polygon({48, 48}, 9, 12))},
                 style(16, LineCap::Butt, LineJoin::Miter)});
    c.push_back({"closed 7-gon as wide as the width", {closed(polygon({48, 48}, 14, 7))},
                 style(20, LineCap::Butt, LineJoin::Round)});
    Polyline steps = open({{10, 30}, {30, 30}, {34, 36}, {40, 38}, {44, 44}, {52, 46}, {55, 52}, {80, 52}});
    c.push_back({"short segments turning one way", {steps}, style(14, LineCap::Butt, LineJoin::Bevel)});
    // The triangle's side is √3 times its radius, here 14, against a width of 16. The offset edges
    // of the inner side therefore pass beyond one another.
    c.push_back({"closed triangle narrower than the width", {closed(polygon({48, 48}, 14 / std::sqrt(3), 3))},
                 style(16, LineCap::Butt, LineJoin::Round)});
    // The middle segment is 4 long and the stroke 16 wide, so the inner sides of the two corners
    // overlap.
    c.push_back({"step shorter than the width", {open({{10, 70}, {50, 70}, {50, 66}, {90, 66}})},
                 style(16, LineCap::Butt, LineJoin::Bevel)});
    c.push_back({"sub-paths overlapping", {line, corner, roundish}, style(6, LineCap::Round, LineJoin::Round)});
    c.push_back({"rotated and scaled, round", {curve, square}, style(3, LineCap::Round, LineJoin::Round), 0.8, 0.7});
    c.push_back({"scaled up, miter", {zigzag}, style(2, LineCap::Square, LineJoin::Miter), 1.15, -0.3});
    // No width must give no pieces at all: any piece would have to enclose an area in
    // PiecesAreClosedAndNeverWindPositively.
    c.push_back({"zero width", {line, square}, style(0, LineCap::Round)});
    return c;
}

// Polylines of random turns and lengths, from half a pixel to a third of the picture, in every style. (Shorter
// segments have no trustworthy direction: Cairo rounds theirs to its fixed-point grid, which moves a miter.)
std::vector<Case> randomCases() {
    // The fixed seed makes the same polylines on each run, so a failing case can be found again by
    // its number.
    std::mt19937 random(22);
    std::uniform_real_distribution<double> unit(0, 1);
    std::vector<Case> c;
    for (int i = 0; i < 60; ++i) {
        std::vector<Point> points{{20 + 56 * unit(random), 20 + 56 * unit(random)}};
        // Gives 2 to 13 points, since the random number stays below 1.
        int count = 2 + int(unit(random) * 12);
        double heading = 2 * std::numbers::pi * unit(random);
        for (int k = 1; k < count; ++k) {
            heading += std::numbers::pi * (2 * unit(random) - 1);
            double length = unit(random) < 0.3 ? 0.5 + 2.5 * unit(random) : 3 + 27 * unit(random);
            Point last = points.back();
            // Keeps corners at least 8 from the picture's edge. Half the largest width, 16, still
            // fits in there; caps and miters may reach further.
            points.push_back({std::clamp(last.x + length * std::cos(heading), 8.0, 88.0),
                              std::clamp(last.y + length * std::sin(heading), 8.0, 88.0)});
        }
        // Nine cases in a row go through each pairing of cap and join, and one case in four is
        // closed. As 4 and 9 share no factor, 36 cases would combine them all, and 60 are made.
        // The casts need both enums to have the values 0 to 2.
        auto cap = static_cast<LineCap>(i % 3);
        auto join = static_cast<LineJoin>(i / 3 % 3);
        StrokeStyle s = style(1 + 15 * unit(random), cap, join, 1 + 9 * unit(random));
        c.push_back({"random " + std::to_string(i), {i % 4 == 3 ? closed(points) : open(points)}, s});
    }
    return c;
}

std::vector<Case> allCases() {
    std::vector<Case> all = cases(), random = randomCases();
    all.insert(all.end(), random.begin(), random.end());
    return all;
}

// Cairo applies the call made last first. A point is moved so that the picture's centre is the
// origin, scaled, turned and moved back, so the centre (48, 48) stays where it is.
void setTransform(cairo_t* cr, const Case& c) {
    cairo_translate(cr, kSize / 2.0, kSize / 2.0);
    cairo_rotate(cr, c.rotation);
    cairo_scale(cr, c.scale, c.scale);
    cairo_translate(cr, -kSize / 2.0, -kSize / 2.0);
}

using Coverage = std::vector<uint8_t>;

// Draws into a cleared alpha-only surface, where Cairo's default opaque source leaves just the
// coverage. Stroke and fill both pass through here and so share transform, size and antialiasing.
template <typename Draw>
Coverage render(const Case& c, Draw draw) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, kSize, kSize);
    cairo_t* cr = cairo_create(surface);
    setTransform(cr, c);
    draw(cr);
    cairo_destroy(cr);
    // Pending drawing has to be finished before the pixels are read directly.
    cairo_surface_flush(surface);
    Coverage out(kSize * kSize);
    const uint8_t* data = cairo_image_surface_get_data(surface);
    // Cairo may pad its rows, so the copy steps by the stride on the surface's side and by kSize
    // on the other.
    int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) out[y * kSize + x] = data[y * stride + x];
    cairo_surface_destroy(surface);
    return out;
}

Coverage cairoStroke(const Case& c) {
    return render(c, [&](cairo_t* cr) {
        cairo_set_line_width(cr, c.style.lineWidth);
        cairo_set_line_cap(cr, c.style.cap == LineCap::Round    ? CAIRO_LINE_CAP_ROUND
                               : c.style.cap == LineCap::Square ? CAIRO_LINE_CAP_SQUARE
                                                                : CAIRO_LINE_CAP_BUTT);
        cairo_set_line_join(cr, c.style.join == LineJoin::Round   ? CAIRO_LINE_JOIN_ROUND
                                : c.style.join == LineJoin::Bevel ? CAIRO_LINE_JOIN_BEVEL
                                                                  : CAIRO_LINE_JOIN_MITER);
        // The same replacement the outline code is expected to make, 0.5 counting as 10; without
        // it the two pictures would rest on different limits.
        cairo_set_miter_limit(cr, c.style.miterLimit >= 1 ? c.style.miterLimit : 10);
        for (const Polyline& l : c.lines) {
            // The repeated start is left out and cairo_close_path goes back to it, which gives a
            // join there. Drawn as a line alone, the sub-path would end in two caps. A closed
            // single point becomes a move and a close.
            size_t n = l.points.size() - (l.closed ? 1 : 0);
            cairo_move_to(cr, l.points[0].x, l.points[0].y);
            for (size_t i = 1; i < n; ++i) cairo_line_to(cr, l.points[i].x, l.points[i].y);
            if (l.closed) cairo_close_path(cr);
        }
        // One stroke for all the lines, so places where sub-paths overlap are covered once, as in
        // the single fill of filledOutline.
        cairo_stroke(cr);
    });
}

std::vector<Polyline> outline(const Case& c) {
    // The tolerance is meant in pixels but the outline is made in user units: at scale 0.8 it is
    // 0.025 / 0.8 = 0.03125, which the transform brings back to 0.025.
    return platform::strokeOutline(c.lines, c.style, kDeviceTolerance / c.scale);
}

Coverage filledOutline(const Case& c) {
    std::vector<Polyline> pieces = outline(c);
    return render(c, [&](cairo_t* cr) {
        // A piece may overlap itself or another one. Under the even-odd rule such places would
        // cancel out and leave holes.
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
        for (const Polyline& piece : pieces) {
            cairo_move_to(cr, piece.points[0].x, piece.points[0].y);
            for (const Point& p : piece.points) cairo_line_to(cr, p.x, p.y);
        }
        cairo_fill(cr);
    });
}

// Twice the signed area: negative for our pieces.
double shoelace(const std::vector<Point>& pts) {
    // Needs the start repeated at the end, as the closing edge is not added here. The unit square
    // (0, 0), (0, 1), (1, 1), (1, 0), (0, 0) gives −2, twice its area with the sign the pieces
    // must have.
    double sum = 0;
    for (size_t i = 0; i + 1 < pts.size(); ++i) sum += pts[i].x * pts[i + 1].y - pts[i + 1].x * pts[i].y;
    return sum;
}

int windingNumber(const std::vector<Point>& pts, Point q) {
    int w = 0;
    for (size_t i = 0; i + 1 < pts.size(); ++i) {
        Point a = pts[i], b = pts[i + 1];
        double side = (b.x - a.x) * (q.y - a.y) - (q.x - a.x) * (b.y - a.y);
        // An edge counts if it includes its lower end but not its upper one, so a corner level
        // with q is not counted twice and a flat edge not at all. The sign agrees with shoelace: a
        // polygon with positive area gives +1 inside.
        if (a.y <= q.y && b.y > q.y && side > 0) ++w;
        if (a.y > q.y && b.y <= q.y && side < 0) --w;
    }
    return w;
}

}  // namespace

// Filled under the nonzero rule, the outline covers what Cairo's own stroke covers: the whole area within 0.6
// pixel or a thousandth, and no pixel off by more than 24/255 (Cairo samples its strokes and fills a little
// differently along antialiased edges, and puts its pen's vertices at other angles). A missing or wrong cap or
// join, or a hole, is off by far more.
TEST(StrokeOutline, FillsWhatCairoStrokes) {
    for (const Case& c : allCases()) {
        SCOPED_TRACE(c.name);
        Coverage expected = cairoStroke(c), actual = filledOutline(c);
        double expectedArea = 0, actualArea = 0;
        int worst = 0;
        for (size_t i = 0; i < expected.size(); ++i) {
            expectedArea += expected[i] / 255.0;
            actualArea += actual[i] / 255.0;
            int diff = std::abs(int(expected[i]) - int(actual[i]));
            worst = std::max(worst, diff);
        }
        // The thousandth takes over from 0.6 at an area of 600 pixels. The area finds a small
        // error spread along the whole edge, the worst pixel one that is confined to a spot.
        EXPECT_NEAR(actualArea, expectedArea, std::max(0.6, expectedArea / 1000));
        EXPECT_LE(worst, 24);
    }
}

// Every piece is a closed polygon wound the same way, so pieces can only add coverage where they overlap.
TEST(StrokeOutline, PiecesAreClosedAndNeverWindPositively) {
    for (const Case& c : allCases()) {
        SCOPED_TRACE(c.name);
        std::vector<Polyline> pieces = outline(c);
        // A sub-path gives one piece at most, and none if it leaves no mark, so the loop below may
        // run zero times.
        EXPECT_LE(pieces.size(), c.lines.size());
        for (const Polyline& piece : pieces) {
            // A triangle with its start repeated is the least that encloses an area.
            ASSERT_GE(piece.points.size(), 4u);
            EXPECT_TRUE(piece.closed);
            EXPECT_EQ(piece.points.front(), piece.points.back());
            EXPECT_LT(shoelace(piece.points), 0);
            int positive = 0;
            // A negative total area could still hide a small loop wound the other way, so the
            // winding is sampled at 128 × 128 points. The odd offsets keep the samples off whole
            // and half coordinates, where many corners of the cases lie.
            for (double y = 0.37; y < kSize; y += 0.75)
                for (double x = 0.29; x < kSize; x += 0.75) positive += windingNumber(piece.points, {x, y}) > 0;
            EXPECT_EQ(positive, 0);
        }
    }
}

// Render workers outline their layers at the same time: no call may see another's work.
TEST(StrokeOutline, ConcurrentCallsGiveTheSameOutlines) {
    std::vector<Case> all = cases();
    std::vector<std::vector<Polyline>> expected;
    // The reference is made before a thread starts and is only read afterwards, so it needs no
    // lock.
    for (const Case& c : all) expected.push_back(outline(c));
    std::atomic<int> mismatches{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop goes on changing it. The rest is captured by
        // reference and stays alive until the joins below.
        workers.emplace_back([&, t] {
            for (int round = 0; round < 50; ++round) {
                for (size_t i = 0; i < all.size(); ++i) {
                    // The threads start 7 cases apart, so different shapes are usually in work at
                    // the same time, and each round still visits each case once.
                    size_t k = (i + t * 7) % all.size();
                    std::vector<Polyline> got = outline(all[k]);
                    bool same = got.size() == expected[k].size();
                    // The test of same comes first: with unequal sizes the loop must not index
                    // either list.
                    for (size_t j = 0; same && j < got.size(); ++j) same = got[j].points == expected[k][j].points;
                    if (!same) ++mismatches;
                }
            }
        });
    }
    for (std::thread& w : workers) w.join();
    EXPECT_EQ(mismatches, 0);
}

// One buffer through every case, forwards and back: what an earlier outline left in it never shows.
TEST(StrokeOutline, ReusedStorageGivesTheSameOutlines) {
    std::vector<Case> all = cases();
    std::vector<Polyline> reused;
    for (int pass = 0; pass < 2; ++pass)
        for (size_t i = 0; i < all.size(); ++i) {
            // On the way back each case follows a different neighbour than before, so larger and
            // smaller leftovers both precede it.
            const Case& c = all[pass == 0 ? i : all.size() - 1 - i];
            SCOPED_TRACE(c.name);
            platform::strokeOutline(c.lines, c.style, kDeviceTolerance / c.scale, reused);
            std::vector<Polyline> expected = outline(c);
            // Must stop here on a mismatch, as the loop indexes both lists by the expected size.
            // Old pieces left at the end would show as a larger size.
            ASSERT_EQ(reused.size(), expected.size());
            for (size_t j = 0; j < expected.size(); ++j) {
                EXPECT_EQ(reused[j].points, expected[j].points);
                EXPECT_EQ(reused[j].closed, expected[j].closed);
            }
        }
}

namespace {

double distanceToSegment(Point p, Point a, Point b) {
    Point ab = b - a, ap = p - a;
    double len2 = ab.x * ab.x + ab.y * ab.y;
    // Clamping t makes points beyond an end measure to that end, so the set at distance r has
    // round ends. A segment without length gives t = 0 and the distance to a, which the dot case
    // and the last vertex need.
    double t = len2 > 0 ? std::clamp((ap.x * ab.x + ap.y * ab.y) / len2, 0.0, 1.0) : 0;
    Point q = a + ab * t;
    return std::hypot(p.x - q.x, p.y - q.y);
}

// The narrow relative margin tells real vertices of a round part from miter points, which lie
// slightly further out.
bool onCircle(Point p, Point center, double radius) {
    return std::fabs(std::hypot(p.x - center.x, p.y - center.y) - radius) < 1e-9 * radius;
}

}  // namespace

// Round caps, joins and dots keep their vertices on the circle and their chords within the tolerance of it; a
// slight round corner may be its miter, as long as that strays no further out. A tolerance that is no positive
// number still gives a bounded circle.
TEST(StrokeOutline, RoundsStayWithinTheTolerance) {
    const double radius = 20;
    // The corners range from sharp turns to slight ones, at (130, 90) and (200, 80), where a miter
    // may take the place of the arc.
    const std::vector<Point> zigzag{{0, 0}, {100, 10}, {30, 60}, {130, 90}, {200, 80}, {260, 90}};
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    for (double tolerance : {0.01, 0.1, 1.0, 5.0, 30.0, 0.0, -1.0, nan, inf}) {
        SCOPED_TRACE(tolerance);
        // NaN fails the comparison and so counts as 0 along with zero and negative values. For
        // infinity the outward limit is infinite too, which leaves only the inner one.
        double outwards = tolerance > 0 ? tolerance : 0;
        for (const std::vector<Point>& line : {zigzag, std::vector<Point>{{5, 5}, {5, 5}}}) {
            std::vector<Polyline> pieces =
                platform::strokeOutline({open(line)}, style(2 * radius, LineCap::Round, LineJoin::Round), tolerance);
            ASSERT_EQ(pieces.size(), 1u);
            const std::vector<Point>& pts = pieces[0].points;
            // A tolerance of 0 would call for endlessly many chords, so the count itself needs a
            // limit.
            EXPECT_LE(pts.size(), 20000u);
            for (size_t i = 0; i + 1 < pts.size(); ++i) {
                // On the stroke's edge, a segment's offset or a circle round a vertex, or at most the tolerance
                // beyond it; or the inner side's pass through a vertex.
                bool onEdge = false;
                for (size_t k = 0; k < line.size(); ++k) {
                    // The last vertex is paired with itself, which checks the circle round it.
                    Point next = line[std::min(k + 1, line.size() - 1)];
                    double d = distanceToSegment(pts[i], line[k], next);
                    // The inner side passes through the vertex itself, so exact equality is right
                    // there; such a point is at distance 0 and would fail the radius test.
                    onEdge = onEdge || (d > radius * (1 - 1e-9) && d < (radius + outwards) * (1 + 1e-9)) ||
                             pts[i] == line[k];
                    // A chord of a round part strays at most the tolerance inwards.
                    if (tolerance > 0 && onCircle(pts[i], line[k], radius) && onCircle(pts[i + 1], line[k], radius)) {
                        // The middle of a chord is its point nearest the centre, so it alone shows
                        // the whole error. At a tolerance of 5 it must stay at least 15 from the
                        // vertex; at 30 the limit is below zero and asks nothing.
                        Point mid = (pts[i] + pts[i + 1]) * 0.5;
                        EXPECT_GE(std::hypot(mid.x - line[k].x, mid.y - line[k].y), radius - tolerance - 1e-9);
                    }
                }
                EXPECT_TRUE(onEdge) << pts[i].x << ", " << pts[i].y;
            }
        }
    }
}
