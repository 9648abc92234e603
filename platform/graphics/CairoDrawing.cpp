/*
 * Translates paths, colours and stroke styles into Cairo calls, and fills solid shapes without
 * Cairo when the target permits it. A direct fill first has prepareDirect() inspect the context
 * and store target, clip boxes and transform in a per-thread record; the shape then goes into the
 * rasterizer, and paintDirect() writes the pixels. The fill functions return false when the caller
 * must draw with Cairo instead, and true when the work is done or nothing would show. A KnownClip
 * supplies the clip rectangles for a while, sparing a query to Cairo.
 */
#include "platform/graphics/CairoDrawing.h"

#include <cairo.h>

#include <cmath>

#include "platform/graphics/CoverageRasterizer.h"
#include "platform/graphics/PathFlattener.h"
#include "platform/graphics/SpanPainter.h"

namespace platform {

namespace {

// Per thread, so that bands drawn at once on several threads share nothing and keep their buffers.
struct DirectFill {
    CoverageRasterizer rasterizer;
    std::vector<Polyline> lines;
    // Non-empty clip rectangles in device space, already cut to the surface.
    std::vector<PixelBox> clips;
    PixelTarget pixels;
    // Borrowed from the context without taking a reference, so it is good only while the context
    // keeps its target.
    cairo_surface_t* surface = nullptr;
    AffineTransform ctm;
    // Smallest box around all clips. It may include gaps between them, so painting still needs the
    // list itself.
    PixelBox bounds;
    // Lets a DirectFills object notice that another check has overwritten this record since its
    // own.
    uint64_t checks = 0;  // prepareDirect calls so far
};

// Taken by reference once in each function: every use of a thread_local with a constructor is a call.
thread_local DirectFill directFill;

// The limit of 2^30 leaves room to add two accepted values, such as an x and a width, without
// leaving the range of int.
bool isWhole(double v) { return std::isfinite(v) && v == std::floor(v) && std::fabs(v) < (1 << 30); }

// Cairo hands the job back to the caller, Nothing means it is finished because no pixel can
// change, and Direct means the record is ready for painting.
enum class Route { Cairo, Nothing, Direct };

cairo_rectangle_t toCairo(const Rect& r) { return {r.minX(), r.minY(), r.width(), r.height()}; }

}  // namespace

std::mutex& cairoTextMutex() {
    // A function-local static is built on first use, even when several threads arrive at once, and
    // all of them share this one lock.
    static std::mutex mutex;
    return mutex;
}

thread_local KnownClip::Told KnownClip::told_;

// The vector is kept by pointer, so it must stay alive and unchanged while this object is in
// force. outer_ is set from told_ before the body overwrites it, for the destructor to put back.
KnownClip::KnownClip(cairo_t* cr, const std::vector<Rect>* rects) : outer_(told_) {
    told_ = {cr, cairo_get_group_target(cr), rects, Rect::null()};
    if (rects)
        for (const Rect& r : *rects) told_.extents = told_.extents.isNull() ? r : told_.extents.unionWith(r);
}

KnownClip::~KnownClip() { told_ = outer_; }

struct KnownClipAccess {
    // The rectangles told for cr's clip, when they hold for its target and its clip's extents; else null.
    static const std::vector<Rect>* rectsFor(cairo_t* cr, cairo_surface_t* target) {
        const KnownClip::Told& told = KnownClip::told_;
        if (told.cr != cr || !told.rects || told.target != target || told.rects->empty()) return nullptr;
        cairo_matrix_t m;
        cairo_get_matrix(cr, &m);
        // The told rectangles are in device space, so the clip's extents are read under the
        // identity matrix. The caller's matrix goes back before the comparison, on every path.
        cairo_identity_matrix(cr);
        double x0, y0, x1, y1;
        cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
        cairo_set_matrix(cr, &m);
        const Rect& e = told.extents;
        // Guards against a clip that was changed after the rectangles were told: extents that
        // differ on any side send the caller to Cairo's own list.
        return x0 == e.minX() && y0 == e.minY() && x1 == e.maxX() && y1 == e.maxY() ? told.rects : nullptr;
    }
};

namespace {

// Checks the context and fills `direct` with its target, clip boxes and transform.
Route prepareDirect(cairo_t* cr) {
    DirectFill& direct = directFill;
    ++direct.checks;
    // The direct painter stands in only for antialiased OVER drawing on a healthy context;
    // anything else goes to Cairo.
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS || cairo_get_operator(cr) != CAIRO_OPERATOR_OVER ||
        cairo_get_antialias(cr) == CAIRO_ANTIALIAS_NONE)
        return Route::Cairo;
    cairo_surface_t* surface = cairo_get_group_target(cr);
    if (!surface || cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE ||
        cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32)
        return Route::Cairo;
    double sx, sy, ox, oy;
    cairo_surface_get_device_scale(surface, &sx, &sy);
    cairo_surface_get_device_offset(surface, &ox, &oy);
    // Coverage is computed on whole device pixels, so a scaled surface or a fractional offset
    // cannot be handled here.
    if (sx != 1 || sy != 1 || !isWhole(ox) || !isWhole(oy)) return Route::Cairo;
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    double det = m.xx * m.yy - m.xy * m.yx;
    if (!std::isfinite(det) || det == 0 || !std::isfinite(m.x0) || !std::isfinite(m.y0)) return Route::Cairo;

    const std::vector<Rect>* known = KnownClipAccess::rectsFor(cr, surface);
    cairo_rectangle_list_t* list = nullptr;
    if (!known) {
        // Cairo reports clip rectangles in user space, so the identity matrix is needed to get
        // device coordinates. A clip that is not made of rectangles comes back with an error
        // status.
        cairo_identity_matrix(cr);
        list = cairo_copy_clip_rectangle_list(cr);
        cairo_set_matrix(cr, &m);
    }
    bool representable = known || list->status == CAIRO_STATUS_SUCCESS;
    const int count = known ? static_cast<int>(known->size()) : list->num_rectangles;
    PixelTarget& px = direct.pixels;
    px.data = cairo_image_surface_get_data(surface);
    px.stride = cairo_image_surface_get_stride(surface);
    px.width = cairo_image_surface_get_width(surface);
    px.height = cairo_image_surface_get_height(surface);
    // The device offset is added on the way to the surface, so pixel 0 sits at its negative. An
    // offset of -100 on a surface 50 wide means device columns 100 to 149.
    px.originX = -static_cast<int>(ox);
    px.originY = -static_cast<int>(oy);
    direct.clips.clear();
    direct.bounds = {};
    for (int i = 0; representable && i < count; ++i) {
        const cairo_rectangle_t r = known ? toCairo((*known)[static_cast<size_t>(i)]) : list->rectangles[i];
        // A clip edge inside a pixel would need partial coverage that boxes cannot express, so one
        // such rectangle sends the whole fill to Cairo.
        representable = isWhole(r.x) && isWhole(r.y) && isWhole(r.width) && isWhole(r.height);
        PixelBox box{std::max(static_cast<int>(r.x), px.originX), std::max(static_cast<int>(r.y), px.originY),
                     std::min(static_cast<int>(r.x + r.width), px.originX + px.width),
                     std::min(static_cast<int>(r.y + r.height), px.originY + px.height)};
        if (!representable || box.isEmpty()) continue;
        PixelBox& b = direct.bounds;
        b = direct.clips.empty() ? box
                                 : PixelBox{std::min(b.x0, box.x0), std::min(b.y0, box.y0), std::max(b.x1, box.x1),
                                            std::max(b.y1, box.y1)};
        direct.clips.push_back(box);
    }
    if (list) cairo_rectangle_list_destroy(list);
    if (!representable) return Route::Cairo;
    // Decided only after the clip proved representable; an empty list from a failed query must not
    // pass for an empty clip.
    if (!px.data || direct.clips.empty()) return Route::Nothing;
    direct.surface = surface;
    // Cairo's xx, yx, xy, yy order matches a, b, c, d.
    direct.ctm = AffineTransform(m.xx, m.yx, m.xy, m.yy, m.x0, m.y0);
    return Route::Direct;
}

// Paints what direct.rasterizer holds into direct's target.
void paintDirect(FillRule rule, uint32_t color) {
    DirectFill& direct = directFill;
    CoverageRasterizer& r = direct.rasterizer;
    PixelBox painted = r.bounds();
    if (painted.isEmpty()) return;
    // Cairo must finish its pending drawing before the pixels are written directly, and be told
    // afterwards which area changed, or it may work from stale contents.
    cairo_surface_flush(direct.surface);
    SpanPainter painter(direct.pixels, color, direct.clips);
    r.render(rule, painter);
    cairo_surface_mark_dirty_rectangle(direct.surface, painted.x0, painted.y0, painted.x1 - painted.x0,
                                       painted.y1 - painted.y0);
}

}  // namespace

void setCairoPath(cairo_t* cr, const Path& path) {
    cairo_new_path(cr);
    Point last;
    for (const PathElement& e : path.elements()) {
        const Point* p = e.points;
        switch (e.type) {
        case PathElementType::MoveTo: cairo_move_to(cr, p[0].x, p[0].y); break;
        case PathElementType::LineTo: cairo_line_to(cr, p[0].x, p[0].y); break;
        case PathElementType::QuadTo: {
            // Cairo has only cubic curves, so each control point goes two thirds of the way from
            // an end to the quadratic's control point. From (0, 0) through (3, 3) to (6, 0) this
            // gives (2, 2) and (4, 2).
            Point c1 = last + (p[0] - last) * (2.0 / 3.0);
            Point c2 = p[1] + (p[0] - p[1]) * (2.0 / 3.0);
            cairo_curve_to(cr, c1.x, c1.y, c2.x, c2.y, p[1].x, p[1].y);
            break;
        }
        case PathElementType::CubicTo: cairo_curve_to(cr, p[0].x, p[0].y, p[1].x, p[1].y, p[2].x, p[2].y); break;
        case PathElementType::Close: cairo_close_path(cr); break;
        }
        // Quadratic elements do not store their starting point, so it is carried over from the
        // element before.
        last = e.endPoint();
    }
}

void setCairoPolylines(cairo_t* cr, const std::vector<Polyline>& lines) {
    cairo_new_path(cr);
    for (const Polyline& l : lines) {
        // Without this an empty line would be read at points[0].
        if (l.points.empty()) continue;
        cairo_move_to(cr, l.points[0].x, l.points[0].y);
        for (size_t k = 1; k < l.points.size(); ++k) cairo_line_to(cr, l.points[k].x, l.points[k].y);
        if (l.closed) cairo_close_path(cr);
    }
}

void setCairoColor(cairo_t* cr, const Color& color, double alpha) {
    Color k = color.clamped();
    // A non-finite alpha paints nothing. The product is limited afterwards, so 0.5 times 3 becomes
    // 1.
    double a = std::isfinite(alpha) ? k.alpha * alpha : 0;
    cairo_set_source_rgba(cr, k.red, k.green, k.blue, a < 0 ? 0 : a > 1 ? 1 : a);
}

bool hasUsableDashes(const StrokeStyle& s) {
    // Cairo fails the whole context on negative or all-zero dash lists.
    double total = 0;
    for (double d : s.dashes) {
        if (!std::isfinite(d) || d < 0) return false;
        total += d;
    }
    // An empty list also sums to 0 and therefore means a solid line.
    return total > 0;
}

void setCairoStroke(cairo_t* cr, const StrokeStyle& s) {
    cairo_set_line_width(cr, std::isfinite(s.lineWidth) && s.lineWidth > 0 ? s.lineWidth : 0);
    cairo_set_line_cap(cr, s.cap == LineCap::Round    ? CAIRO_LINE_CAP_ROUND
                           : s.cap == LineCap::Square ? CAIRO_LINE_CAP_SQUARE
                                                      : CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr, s.join == LineJoin::Round   ? CAIRO_LINE_JOIN_ROUND
                            : s.join == LineJoin::Bevel ? CAIRO_LINE_JOIN_BEVEL
                                                        : CAIRO_LINE_JOIN_MITER);
    // Unusable limits fall back to 10, which is Cairo's own default.
    cairo_set_miter_limit(cr, std::isfinite(s.miterLimit) && s.miterLimit >= 1 ? s.miterLimit : 10);
    if (hasUsableDashes(s)) {
        cairo_set_dash(cr, s.dashes.data(), static_cast<int>(s.dashes.size()),
                       std::isfinite(s.dashPhase) ? s.dashPhase : 0);
    } else {
        // The context remembers its dashes, so a solid stroke has to remove those of the one
        // before.
        cairo_set_dash(cr, nullptr, 0, 0);
    }
}

bool fillSolidDirect(cairo_t* cr, const Path& path, FillRule rule, const Color& color, double alpha) {
    DirectFill& direct = directFill;
    Route route = prepareDirect(cr);
    if (route != Route::Direct) return route == Route::Nothing;
    uint32_t premultiplied = SpanPainter::premultiplied(color, alpha);
    // Zero in all channels leaves the destination unchanged under OVER, so the shape need not be
    // flattened.
    if (premultiplied == 0) return true;
    const PixelBox& box = direct.bounds;
    PathFlattener::flatten(path, direct.ctm, cairo_get_tolerance(cr), direct.lines,
                           Rect(box.x0, box.y0, box.x1 - box.x0, box.y1 - box.y0));
    // Must follow prepareDirect(), which sets the bounds, and precede adding lines.
    direct.rasterizer.reset(box);
    direct.rasterizer.addPolylines(direct.lines);
    paintDirect(rule, premultiplied);
    return true;
}

bool fillOutlineDirect(cairo_t* cr, const std::vector<Polyline>& outline, FillRule rule, const Color& color,
                       double alpha) {
    return DirectFills(cr).fillOutline(outline, rule, color, alpha);
}

bool DirectFills::fillOutline(const std::vector<Polyline>& outline, FillRule rule, const Color& color, double alpha) {
    DirectFill& direct = directFill;
    // The record is shared by all direct fills on the thread, so any later check makes this
    // object's cached route stale. Otherwise the route is reused, and changes to the context's
    // matrix, clip or target between calls go unnoticed; keep them fixed while reusing the object.
    if (route_ < 0 || check_ != direct.checks) {
        route_ = static_cast<int>(prepareDirect(cr_));
        check_ = direct.checks;
    }
    const Route route = static_cast<Route>(route_);
    if (route != Route::Direct) return route == Route::Nothing;
    uint32_t premultiplied = SpanPainter::premultiplied(color, alpha);
    if (premultiplied == 0) return true;
    // Mapped to device space as they are added.
    direct.rasterizer.reset(direct.bounds);
    for (const Polyline& line : outline) direct.rasterizer.addPolyline(line, direct.ctm);
    paintDirect(rule, premultiplied);
    return true;
}

}  // namespace platform
