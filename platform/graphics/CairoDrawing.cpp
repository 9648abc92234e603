#include "platform/graphics/CairoDrawing.h"

#include <cairo.h>

#include <cmath>

namespace platform {

void setCairoPath(cairo_t* cr, const Path& path) {
    cairo_new_path(cr);
    Point last;
    for (const PathElement& e : path.elements()) {
        const Point* p = e.points;
        switch (e.type) {
        case PathElementType::MoveTo: cairo_move_to(cr, p[0].x, p[0].y); break;
        case PathElementType::LineTo: cairo_line_to(cr, p[0].x, p[0].y); break;
        case PathElementType::QuadTo: {
            Point c1 = last + (p[0] - last) * (2.0 / 3.0);
            Point c2 = p[1] + (p[0] - p[1]) * (2.0 / 3.0);
            cairo_curve_to(cr, c1.x, c1.y, c2.x, c2.y, p[1].x, p[1].y);
            break;
        }
        case PathElementType::CubicTo: cairo_curve_to(cr, p[0].x, p[0].y, p[1].x, p[1].y, p[2].x, p[2].y); break;
        case PathElementType::Close: cairo_close_path(cr); break;
        }
        last = e.endPoint();
    }
}

void setCairoColor(cairo_t* cr, const Color& color, double alpha) {
    Color k = color.clamped();
    double a = std::isfinite(alpha) ? k.alpha * alpha : 0;
    cairo_set_source_rgba(cr, k.red, k.green, k.blue, a < 0 ? 0 : a > 1 ? 1 : a);
}

void setCairoStroke(cairo_t* cr, const StrokeStyle& s) {
    cairo_set_line_width(cr, std::isfinite(s.lineWidth) && s.lineWidth > 0 ? s.lineWidth : 0);
    cairo_set_line_cap(cr, s.cap == LineCap::Round    ? CAIRO_LINE_CAP_ROUND
                           : s.cap == LineCap::Square ? CAIRO_LINE_CAP_SQUARE
                                                      : CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr, s.join == LineJoin::Round   ? CAIRO_LINE_JOIN_ROUND
                            : s.join == LineJoin::Bevel ? CAIRO_LINE_JOIN_BEVEL
                                                        : CAIRO_LINE_JOIN_MITER);
    cairo_set_miter_limit(cr, std::isfinite(s.miterLimit) && s.miterLimit >= 1 ? s.miterLimit : 10);
    // Cairo fails the whole context on negative or all-zero dash lists.
    bool usable = !s.dashes.empty();
    double total = 0;
    for (double d : s.dashes) {
        if (!std::isfinite(d) || d < 0) usable = false;
        total += d;
    }
    if (usable && total > 0) {
        cairo_set_dash(cr, s.dashes.data(), static_cast<int>(s.dashes.size()),
                       std::isfinite(s.dashPhase) ? s.dashPhase : 0);
    } else {
        cairo_set_dash(cr, nullptr, 0, 0);
    }
}

}  // namespace platform
