// A stroke's outline against Cairo's stroker on the same flattened path: a rounded rectangle and a small circle,
// width 3, round caps and joins, trimmed to 70 %, drawn rotated into a 512×512 picture.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <numbers>

#include "platform/graphics/CairoDrawing.h"
#include "platform/graphics/StrokeOutline.h"

using namespace platform;

namespace {

// In radians, about 28.6 degrees: Canvas turns its drawing by this, so the rectangle's straight
// sides cross the pixel grid at a slant.
constexpr double kAngle = 0.5;

// Draws only the corners: cairo_arc first joins the current point to its arc's start, which makes
// three of the sides, and the close makes the last. The new sub-path drops the current point, so
// no line leads in from an earlier shape.
void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -std::numbers::pi / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, std::numbers::pi / 2);
    cairo_arc(cr, x + r, y + h - r, r, std::numbers::pi / 2, std::numbers::pi);
    cairo_arc(cr, x + r, y + r, r, std::numbers::pi, 3 * std::numbers::pi / 2);
    cairo_close_path(cr);
}

// The shape flattened at Cairo's tolerance, then cut after 70 % of its length.
std::vector<Polyline> shape() {
    // The surface only gives the context something to stand on; the path is read back from it and
    // never drawn.
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    cairo_t* cr = cairo_create(s);
    roundedRect(cr, -180, -130, 360, 260, 70);
    cairo_new_sub_path(cr);
    cairo_arc(cr, 0, 0, 9, 0, 2 * std::numbers::pi);
    cairo_close_path(cr);
    cairo_path_t* flat = cairo_copy_path_flat(cr);
    std::vector<Polyline> lines;
    // An element's length counts its header and its points, so adding it lands on the next header.
    for (int i = 0; i < flat->num_data; i += flat->data[i].header.length) {
        const cairo_path_data_t& d = flat->data[i];
        Point p{flat->data[i + 1].point.x, flat->data[i + 1].point.y};
        if (d.header.type == CAIRO_PATH_MOVE_TO) lines.push_back({{p}, false});
        if (d.header.type == CAIRO_PATH_LINE_TO) lines.back().points.push_back(p);
        // The ring is closed by repeating its first point while its closed flag stays false, so
        // strokers treat it as an open line with two caps.
        if (d.header.type == CAIRO_PATH_CLOSE_PATH) lines.back().points.push_back(lines.back().points.front());
    }
    cairo_path_destroy(flat);
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    Polyline& outer = lines.front();
    // The cut goes by number of points, rounded down: 41 points leave 28. Only the rectangle is
    // cut; the circle stays whole.
    outer.points.resize(outer.points.size() * 7 / 10);
    return lines;
}

// Must match Canvas::setStroke, or the two strokers would be timed on different work.
StrokeStyle roundStroke() {
    StrokeStyle style;
    style.lineWidth = 3;
    style.cap = LineCap::Round;
    style.join = LineJoin::Round;
    return style;
}

// A polyline of n points has n - 1 segments; an empty one would take one off the sum.
size_t segments(const std::vector<Polyline>& lines) {
    size_t n = 0;
    for (const Polyline& l : lines) n += l.points.size() - 1;
    return n;
}

struct Canvas {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 512, 512);
    cairo_t* cr = cairo_create(surface);
    Canvas() {
        // Moving the origin before turning keeps the shape's centre at the picture's centre. The
        // rectangle's half diagonal, about 222, then fits within 256 at any angle.
        cairo_translate(cr, 256, 256);
        cairo_rotate(cr, kAngle);
        cairo_set_source_rgb(cr, 0.2, 0.3, 0.4);
    }
    ~Canvas() {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    // Appends to the context's current path without clearing it. With closeMarked, a line marked
    // closed loses its repeated last point and is closed by Cairo, which gives a join there
    // instead of caps.
    void addPath(const std::vector<Polyline>& lines, bool closeMarked) {
        for (const Polyline& l : lines) {
            size_t n = l.points.size() - (closeMarked && l.closed ? 1 : 0);
            cairo_move_to(cr, l.points[0].x, l.points[0].y);
            for (size_t i = 1; i < n; ++i) cairo_line_to(cr, l.points[i].x, l.points[i].y);
            if (closeMarked && l.closed) cairo_close_path(cr);
        }
    }
    void setStroke() {
        cairo_set_line_width(cr, 3);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    }
};

// Argument: the tolerance in thousandths of a unit.
void BM_StrokeOutline(benchmark::State& state) {
    std::vector<Polyline> lines = shape();
    StrokeStyle style = roundStroke();
    // 25 gives 0.025, the tolerance the two fill benchmarks below use.
    double tolerance = state.range(0) / 1000.0;
    size_t points = 0;
    for (auto _ : state) {
        std::vector<Polyline> out = strokeOutline(lines, style, tolerance);
        // Starts again each pass, so the counter reports one outline and not the sum over the
        // iterations.
        points = 0;
        for (const Polyline& p : out) points += p.points.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["segments"] = double(segments(lines));
    state.counters["outline_points"] = double(points);
}
BENCHMARK(BM_StrokeOutline)->Arg(100)->Arg(25);

// Cairo's stroker alone: its extents run the whole stroker without drawing.
void BM_CairoStrokeExtents(benchmark::State& state) {
    std::vector<Polyline> lines = shape();
    Canvas canvas;
    canvas.setStroke();
    double x0, y0, x1, y1;
    for (auto _ : state) {
        canvas.addPath(lines, true);
        cairo_stroke_extents(canvas.cr, &x0, &y0, &x1, &y1);
        // Asking for extents leaves the path in place; without this, each pass would measure all
        // the earlier copies too.
        cairo_new_path(canvas.cr);
        benchmark::DoNotOptimize(x1);
    }
}
BENCHMARK(BM_CairoStrokeExtents);

void BM_CairoStroke(benchmark::State& state) {
    std::vector<Polyline> lines = shape();
    Canvas canvas;
    canvas.setStroke();
    for (auto _ : state) {
        canvas.addPath(lines, true);
        // Stroking also clears the path, so the next pass starts empty.
        cairo_stroke(canvas.cr);
    }
}
BENCHMARK(BM_CairoStroke);

// The outline filled by Cairo: the same picture by the other road.
void BM_StrokeOutlineCairoFill(benchmark::State& state) {
    std::vector<Polyline> lines = shape();
    StrokeStyle style = roundStroke();
    Canvas canvas;
    cairo_set_fill_rule(canvas.cr, CAIRO_FILL_RULE_WINDING);
    for (auto _ : state) {
        // The outline is made inside the loop, so the time covers outlining and filling, as
        // cairo_stroke's does. Nothing needs closing here, since a fill closes each sub-path by
        // itself.
        canvas.addPath(strokeOutline(lines, style, 0.1 / 4), false);
        cairo_fill(canvas.cr);
    }
}
BENCHMARK(BM_StrokeOutlineCairoFill);

// The outline filled by our rasterizer, as shape layers draw solid strokes.
void BM_StrokeOutlineDirectFill(benchmark::State& state) {
    std::vector<Polyline> lines = shape();
    StrokeStyle style = roundStroke();
    Canvas canvas;
    // The same colour as the source Canvas sets, handed over as an argument here.
    Color color{0.2, 0.3, 0.4, 1};
    for (auto _ : state) {
        if (!fillOutlineDirect(canvas.cr, strokeOutline(lines, style, 0.1 / 4), FillRule::Winding, color))
            state.SkipWithError("not direct");
    }
}
BENCHMARK(BM_StrokeOutlineDirectFill);

}  // namespace

BENCHMARK_MAIN();
