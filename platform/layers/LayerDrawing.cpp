#include "platform/layers/LayerDrawing.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

namespace platform {

namespace {

double limitedRadius(const Rect& r, double radius) {
    return std::isfinite(radius) ? std::clamp(radius, 0.0, std::min(r.width(), r.height()) / 2) : 0;
}

}  // namespace

void appendRoundedRect(cairo_t* cr, const Rect& rect, double radius) {
    Rect r = rect.standardized();
    double rad = limitedRadius(r, radius);
    if (rad <= 0) {
        cairo_rectangle(cr, r.minX(), r.minY(), r.width(), r.height());
        return;
    }
    cairo_new_sub_path(cr);
    cairo_arc(cr, r.maxX() - rad, r.minY() + rad, rad, -M_PI / 2, 0);
    cairo_arc(cr, r.maxX() - rad, r.maxY() - rad, rad, 0, M_PI / 2);
    cairo_arc(cr, r.minX() + rad, r.maxY() - rad, rad, M_PI / 2, M_PI);
    cairo_arc(cr, r.minX() + rad, r.minY() + rad, rad, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

Path roundedRectPath(const Rect& rect, double radius) {
    Rect r = rect.standardized();
    double rad = limitedRadius(r, radius);
    Path path;
    if (rad > 0) path.addRoundedRect(r, rad, rad);
    else path.addRect(r);
    return path;
}

}  // namespace platform
