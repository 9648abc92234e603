/*
 * Checks the direct fills against pictures drawn on identical backdrops: Cairo's own fill or
 * stroke in two tests, and separate direct fills in the DirectFills test. Each picture is drawn
 * through a context carrying a clip, transform or group, the context is released, and the surfaces
 * are then compared pixel by pixel or byte by byte. One further test covers the states a direct
 * fill must refuse, where it has to return false and leave the surface as it was. Surfaces are
 * owned by the test bodies, except that expectNear destroys the two it is given.
 */
#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "platform/graphics/CairoDrawing.h"

using namespace platform;

namespace {

constexpr int kSize = 64;

// An ARGB32 surface over a translucent backdrop, so that OVER shows in every pixel.
cairo_surface_t* backdrop() {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSize, kSize);
    cairo_t* cr = cairo_create(s);
    cairo_pattern_t* ramp = cairo_pattern_create_linear(0, 0, kSize, kSize);
    cairo_pattern_add_color_stop_rgba(ramp, 0, 0.1, 0.8, 0.3, 0.2);
    cairo_pattern_add_color_stop_rgba(ramp, 1, 0.9, 0.2, 0.7, 0.9);
    cairo_set_source(cr, ramp);
    cairo_paint(cr);
    cairo_pattern_destroy(ramp);
    cairo_destroy(cr);
    return s;
}

// Each step of 4π/5 (144°) skips one of the five points, so the single contour crosses itself and
// winds twice around its centre. That is where the two fill rules differ: winding 2 is filled
// under nonzero and empty under even-odd. The first point lies straight up, at (32, 4) for centre
// (32, 33) and radius 29.
Path star(Point c, double r) {
    Path p;
    for (int k = 0; k < 5; ++k) {
        double a = -M_PI / 2 + k * 4 * M_PI / 5;
        Point q{c.x + r * std::cos(a), c.y + r * std::sin(a)};
        if (k == 0) p.moveTo(q);
        else p.lineTo(q);
    }
    p.close();
    return p;
}

Path ellipse(double x, double y, double w, double h) {
    Path p;
    p.addEllipseInRect({x, y, w, h});
    return p;
}

Path roundedRect(double x, double y, double w, double h, double r) {
    Path p;
    p.addRoundedRect({x, y, w, h}, r, r);
    return p;
}

// No channel of any pixel more than `worst` levels apart, and at most `looseShare` of the pixels more than 2
// apart. Releases both surfaces.
void expectNear(cairo_surface_t* expected, cairo_surface_t* actual, int worst, double looseShare) {
    // Cairo may hold drawing back, so a flush has to come before the pixel memory is read
    // directly.
    cairo_surface_flush(expected);
    cairo_surface_flush(actual);
    // One stride serves both surfaces, which therefore must share format and width, as two results
    // of backdrop() do.
    int stride = cairo_image_surface_get_stride(expected), loose = 0, worstSeen = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            auto word = [&](cairo_surface_t* s) {
                // The stride counts bytes, so the row offset is added before the cast; x then
                // counts whole 32-bit pixels.
                return reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(s) + y * stride)[x];
            };
            uint32_t p = word(expected), q = word(actual);
            int pixelWorst = 0;
            // Compares the four bytes of a word separately. Subtracting whole words would let a
            // borrow from one channel spill into the next.
            for (int shift = 0; shift < 32; shift += 8)
                pixelWorst = std::max(pixelWorst, std::abs(int((p >> shift) & 0xFF) - int((q >> shift) & 0xFF)));
            worstSeen = std::max(worstSeen, pixelWorst);
            // A pixel counts once however many of its channels differ.
            loose += pixelWorst > 2;
        }
    EXPECT_LE(worstSeen, worst);
    // With a share of 0.02 the limit is 0.02 · 64 · 64 = 81.92, so 81 loose pixels pass and 82
    // fail.
    EXPECT_LE(loose, looseShare * kSize * kSize);
    cairo_surface_destroy(expected);
    cairo_surface_destroy(actual);
}

// Sets the state a case draws under (transform, clip, group) on a fresh context.
using StateSetup = std::function<void(cairo_t*)>;

}  // namespace

// The direct fill against Cairo's own fill of the same path, on the same backdrop and under the same state:
// no channel more than 8 levels apart, and at most 2 % of the pixels more than 2 apart. (Cairo samples the
// pixel rows that hold vertices or crossings on 15 lines; our coverage is exact there.)
TEST(CairoDrawing, DirectFillMatchesCairo) {
    struct Case {
        const char* name;
        Path path;
        FillRule rule;
        Color color;
        StateSetup setup;
    };
    // Cairo applies the call made last to the points first: they are moved by -32, scaled, turned
    // and moved back. The surface's centre (32, 32) therefore stays in place and the shape stays
    // in view.
    auto rotate = [](cairo_t* cr) {
        cairo_translate(cr, 32, 32);
        cairo_rotate(cr, 0.61);
        cairo_scale(cr, 1.3, 0.8);
        cairo_translate(cr, -32, -32);
    };
    // The boxes cover x 3 to 33, y 5 to 25 and x 20 to 60, y 30 to 60. They do not touch, so the
    // clip is no single rectangle, and the rows between them must stay unpainted.
    auto twoBoxes = [](cairo_t* cr) {
        cairo_rectangle(cr, 3, 5, 30, 20);
        cairo_rectangle(cr, 20, 30, 40, 30);
        cairo_clip(cr);
    };
    // The clip comes before the push, so the group needs to cover only the clipped part, whose
    // corner is (10, 7) and not the surface's origin. The fill must land correctly in spite of
    // that offset.
    auto group = [](cairo_t* cr) {
        cairo_rectangle(cr, 10, 7, 41, 50);
        cairo_clip(cr);
        cairo_push_group(cr);
    };
    std::vector<Case> cases = {
        {"opaque rounded rectangle", roundedRect(6.3, 9.8, 50.1, 40.7, 9), FillRule::Winding, Color(0.9, 0.2, 0.1),
         nullptr},
        {"translucent ellipse, turned and scaled", ellipse(12, 18, 40, 26), FillRule::Winding,
         Color(0.2, 0.4, 0.9, 0.55), rotate},
        {"star, nonzero", star({32, 33}, 29), FillRule::Winding, Color(0.1, 0.6, 0.2, 0.8), nullptr},
        {"star, even-odd", star({32, 33}, 29), FillRule::EvenOdd, Color(0.1, 0.6, 0.2, 0.8), nullptr},
        {"clipped to two rectangles", ellipse(4, 4, 56, 56), FillRule::Winding, Color(0.7, 0.7, 0.1, 0.9), twoBoxes},
        {"inside a group", ellipse(2, 12, 58, 30), FillRule::Winding, Color(0.3, 0.1, 0.5, 0.7), group},
        {"partly off the surface", roundedRect(-20.5, 40.2, 100, 60, 14), FillRule::Winding, Color(0, 0, 0, 0.4),
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets fresh backdrops, so no earlier fill shows through; expectNear releases
        // them at the end of the round.
        cairo_surface_t* expected = backdrop();
        cairo_surface_t* actual = backdrop();
        for (bool direct : {false, true}) {
            cairo_t* cr = cairo_create(direct ? actual : expected);
            // A case without special state holds an empty function, and calling one would throw.
            if (c.setup) c.setup(cr);
            if (direct) {
                // The result is checked as well as the pixels, since a refusal would leave the
                // bare backdrop.
                EXPECT_TRUE(fillSolidDirect(cr, c.path, c.rule, c.color));
            } else {
                setCairoPath(cr, c.path);
                cairo_set_fill_rule(cr, c.rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
                setCairoColor(cr, c.color);
                cairo_fill(cr);
            }
            // The two targets differ only while a group is open. Its pixels reach the surface when
            // it is popped and painted, so this must happen before the context is destroyed.
            if (cairo_get_group_target(cr) != cairo_get_target(cr)) {
                cairo_pop_group_to_source(cr);
                cairo_paint(cr);
            }
            cairo_destroy(cr);
        }
        expectNear(expected, actual, 8, 0.02);
    }
}

// Polylines given as a stroke's overlapping outline pieces fill as their union, the same as Cairo's stroke.
TEST(CairoDrawing, OutlinePiecesFillAsTheirUnion) {
    std::vector<Polyline> pieces;
    // A bar with a disc on each end (the disc polygons tangent to the bar's sides), drawn under a scale.
    auto polygon = [](std::vector<Point> p) {
        // A closed polyline repeats its first point at the end, besides carrying the flag.
        p.push_back(p.front());
        return Polyline{p, true};
    };
    // The bar is 6 high around y = 23 and the discs have radius 3 around its ends, which is the
    // area of a line of width 6 with round caps. Bar and discs run the same way round, so their
    // overlaps wind to 2; opposite directions would cancel to 0 and leave holes.
    pieces.push_back(polygon({{10, 20}, {40, 20}, {40, 26}, {10, 26}}));
    for (double cx : {10.0, 40.0}) {
        std::vector<Point> disc;
        // 48 sides come close enough to a circle: a side's middle lies 3 · (1 − cos(π/48)) ≈
        // 0.0064 inside it, under 0.01 pixel after the scale.
        for (int k = 0; k < 48; ++k)
            disc.push_back({cx + 3 * std::cos(2 * M_PI * k / 48), 23 + 3 * std::sin(2 * M_PI * k / 48)});
        pieces.push_back(polygon(disc));
    }
    cairo_surface_t* expected = backdrop();
    cairo_surface_t* actual = backdrop();
    Color color(0.05, 0.3, 0.8, 0.9);
    cairo_t* cr = cairo_create(actual);
    cairo_scale(cr, 1.25, 1.5);
    // The colour is translucent, so pieces blended one after another would show darker or denser
    // overlaps. All pieces go into one call to be blended once.
    EXPECT_TRUE(fillOutlineDirect(cr, pieces, FillRule::Winding, color));
    cairo_destroy(cr);
    // Cairo's picture of the same union: the bar stroked with round caps.
    cr = cairo_create(expected);
    cairo_scale(cr, 1.25, 1.5);
    cairo_set_line_width(cr, 6);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_move_to(cr, 10, 23);
    cairo_line_to(cr, 40, 23);
    setCairoColor(cr, color);
    cairo_stroke(cr);
    cairo_destroy(cr);
    expectNear(expected, actual, 4, 0.005);
}

// A refusal must come before any pixel is written, so that a caller can draw the same shape
// through Cairo afterwards without painting it twice.
TEST(CairoDrawing, DirectFillLeavesUnsupportedStatesToCairo) {
    struct Case {
        const char* name;
        cairo_format_t format;
        StateSetup setup;
    };
    const Case cases[] = {
        {"clip along a curve", CAIRO_FORMAT_ARGB32,
         [](cairo_t* cr) {
             cairo_arc(cr, 32, 32, 20, 0, 2 * M_PI);
             cairo_clip(cr);
         }},
        {"clip off the pixel grid", CAIRO_FORMAT_ARGB32,
         [](cairo_t* cr) {
             // The box runs from x = 3.5 to 23.5, so its left and right sides cut pixels in half.
             cairo_rectangle(cr, 3.5, 3, 20, 20);
             cairo_clip(cr);
         }},
        {"operator other than OVER", CAIRO_FORMAT_ARGB32,
         [](cairo_t* cr) {
             // Clipping to the whole surface, on whole pixels, leaves the operator as the only
             // unusual state here; the next two cases do the same for theirs.
             cairo_rectangle(cr, 0, 0, kSize, kSize);
             cairo_clip(cr);
             cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
         }},
        {"not an ARGB32 target", CAIRO_FORMAT_A8,
         [](cairo_t* cr) {
             cairo_rectangle(cr, 0, 0, kSize, kSize);
             cairo_clip(cr);
         }},
        {"singular transform", CAIRO_FORMAT_ARGB32,
         [](cairo_t* cr) {
             cairo_rectangle(cr, 0, 0, kSize, kSize);
             cairo_clip(cr);
             cairo_matrix_t flat;
             // Maps (x, y) to (x + 2y, 0). The determinant is 1 · 0 − 0 · 2 = 0, so there is no
             // inverse and every shape collapses onto a line.
             cairo_matrix_init(&flat, 1, 0, 2, 0, 0, 0);
             cairo_set_matrix(cr, &flat);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new image surface starts out as all zero bytes, which is what the untouched check
        // below relies on.
        cairo_surface_t* s = cairo_image_surface_create(c.format, kSize, kSize);
        cairo_t* cr = cairo_create(s);
        if (c.setup) c.setup(cr);
        EXPECT_FALSE(fillSolidDirect(cr, ellipse(5, 5, 50, 50), FillRule::Winding, Color(1, 0, 0)));
        cairo_surface_flush(s);
        const unsigned char* data = cairo_image_surface_get_data(s);
        int stride = cairo_image_surface_get_stride(s);
        bool untouched = true;
        for (int i = 0; i < stride * kSize; ++i) untouched &= data[i] == 0;
        EXPECT_TRUE(untouched);
        cairo_destroy(cr);
        cairo_surface_destroy(s);
    }
}

// Fills through DirectFills, on two contexts in turn, give the same bytes as each fill checking its context.
TEST(CairoDrawing, DirectFillsDrawAsFillsOneByOne) {
    // k runs to 24 inclusive, giving 25 points: the last, at a full turn, comes back to the first
    // up to rounding and closes the outline.
    auto outline = [](double x, double y, double r) {
        std::vector<Point> p;
        for (int k = 0; k <= 24; ++k) p.push_back({x + r * std::cos(2 * M_PI * k / 24), y + r * std::sin(2 * M_PI * k / 24)});
        return std::vector<Polyline>{Polyline{p, true}};
    };
    const Color red(0.9, 0.1, 0.1, 0.8), blue(0.1, 0.2, 0.9, 0.7);
    // Two contexts under different clips and transforms.
    auto context = [](cairo_surface_t* s, int which) {
        cairo_t* cr = cairo_create(s);
        cairo_rectangle(cr, which ? 8 : 0, which ? 0 : 16, 40, 40);
        cairo_clip(cr);
        cairo_translate(cr, which ? 5 : -3, which ? 2 : 7);
        cairo_scale(cr, which ? 1.5 : 0.75, 1.25);
        return cr;
    };
    cairo_surface_t* expected[2] = {backdrop(), backdrop()};
    cairo_surface_t* actual[2] = {backdrop(), backdrop()};
    cairo_t* e0 = context(expected[0], 0);
    cairo_t* e1 = context(expected[1], 1);
    EXPECT_TRUE(fillOutlineDirect(e0, outline(30, 30, 20), FillRule::Winding, red));
    EXPECT_TRUE(fillOutlineDirect(e1, outline(20, 25, 15), FillRule::Winding, blue));
    EXPECT_TRUE(fillOutlineDirect(e0, outline(40, 20, 12), FillRule::EvenOdd, blue));
    cairo_t* a0 = context(actual[0], 0);
    cairo_t* a1 = context(actual[1], 1);
    // Both objects live at once and their calls alternate, so the second fill through f0 must
    // still use the clip and transform of a0 after f1 has drawn. The order matches the single
    // fills above, because translucent fills that overlap depend on it.
    DirectFills f0(a0), f1(a1);
    EXPECT_TRUE(f0.fillOutline(outline(30, 30, 20), FillRule::Winding, red));
    EXPECT_TRUE(f1.fillOutline(outline(20, 25, 15), FillRule::Winding, blue));
    EXPECT_TRUE(f0.fillOutline(outline(40, 20, 12), FillRule::EvenOdd, blue));
    for (cairo_t* cr : {e0, e1, a0, a1}) cairo_destroy(cr);
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        cairo_surface_flush(expected[k]);
        cairo_surface_flush(actual[k]);
        const size_t bytes = static_cast<size_t>(cairo_image_surface_get_stride(expected[k])) * kSize;
        // No tolerance is needed: both pictures come from the direct fill, so even the rounding
        // must agree.
        EXPECT_EQ(std::memcmp(cairo_image_surface_get_data(expected[k]), cairo_image_surface_get_data(actual[k]), bytes), 0);
        cairo_surface_destroy(expected[k]);
        cairo_surface_destroy(actual[k]);
    }
}
