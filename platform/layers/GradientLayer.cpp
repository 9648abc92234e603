/*
 * Paints a colour ramp over the layer's bounds through a cairo pattern built anew on each render
 * and released at its end. Unit-square points are scaled to the bounds when drawing, so the ramp
 * follows a resize without its settings being touched. Values set by key go through the same
 * setters as direct calls, and keys unknown here pass on to Layer.
 */
#include "platform/layers/GradientLayer.h"

#include <cairo.h>

#include <cmath>

#include "platform/graphics/Gradient.h"


namespace platform {

std::shared_ptr<Layer> GradientLayer::makeCopy() const {
    return std::shared_ptr<GradientLayer>(new GradientLayer(*this));
}

void GradientLayer::setColors(const std::vector<Color>& c) { update(colors_, c); }
void GradientLayer::setLocations(const std::vector<double>& l) { update(locations_, l); }
void GradientLayer::setStartPoint(Point p) { update(startPoint_, p); }
void GradientLayer::setEndPoint(Point p) { update(endPoint_, p); }
void GradientLayer::setType(const std::string& t) { update(type_, t); }

void GradientLayer::renderContent(cairo_t* cr) const {
    Rect b = bounds().standardized();
    // Written as a negated "greater than zero" so that a NaN width or height is rejected as well.
    if (colors_.empty() || !(b.width() > 0 && b.height() > 0) || !startPoint_.isFinite() || !endPoint_.isFinite())
        return;
    auto at = [&](Point u) { return Point(b.minX() + u.x * b.width(), b.minY() + u.y * b.height()); };
    Point s = at(startPoint_), e = at(endPoint_);
    cairo_pattern_t* pattern = nullptr;
    cairo_matrix_t matrix;
    cairo_matrix_init_identity(&matrix);
    if (type_ == "radial") {
        double rx = std::fabs(e.x - s.x), ry = std::fabs(e.y - s.y);
        // Leaves before the pattern exists, so there is nothing to release on this path.
        if (rx <= 0 && ry <= 0) return;
        // A distance of zero borrows the other one. In bounds of 200 by 100, start (0.5, 0.5) and
        // end (1, 0.5) give rx = 100 and ry = 0, so ry becomes 100 and the ramp is a circle.
        if (rx <= 0) rx = ry;
        if (ry <= 0) ry = rx;
        // A circle of radius rx stretched vertically to ry.
        pattern = cairo_pattern_create_radial(0, 0, 0, 0, 0, rx);
        // The pattern matrix maps drawing coordinates to pattern coordinates, hence rx / ry and
        // not its inverse. With rx = 100 and ry = 50, a point 50 below the centre is first moved
        // to (0, 50), then scaled to (0, 100), the circle's edge.
        cairo_matrix_init_scale(&matrix, 1, rx / ry);
        cairo_matrix_translate(&matrix, -s.x, -s.y);
    } else {
        pattern = cairo_pattern_create_linear(s.x, s.y, e.x, e.y);
    }
    cairo_pattern_set_matrix(pattern, &matrix);
    Gradient ramp{colors_, locations_};
    for (size_t i = 0; i < colors_.size(); ++i) {
        Color c = colors_[i].clamped();
        double at = ramp.locationAt(i);
        cairo_pattern_add_color_stop_rgba(pattern, std::isfinite(at) ? at : 0, c.red, c.green, c.blue, c.alpha);
    }
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_save(cr);
    cairo_set_source(cr, pattern);
    cairo_rectangle(cr, b.minX(), b.minY(), b.width(), b.height());
    cairo_fill(cr);
    cairo_restore(cr);
    // The context took its own reference in cairo_set_source, so this gives up only the one from
    // creation.
    cairo_pattern_destroy(pattern);
}

Rect GradientLayer::drawnExtent() const { return Layer::drawnExtent().unionWith(bounds().standardized()); }

bool GradientLayer::setBuiltInValue(const std::string& key, const LayerValue& v, bool* ok) {
    if (key == "colors") return assign<std::vector<Color>>(v, ok, [&](const std::vector<Color>& c) { setColors(c); });
    if (key == "locations")
        return assign<std::vector<double>>(v, ok, [&](const std::vector<double>& l) { setLocations(l); });
    if (key == "startPoint") return assign<Point>(v, ok, [&](Point p) { setStartPoint(p); });
    if (key == "endPoint") return assign<Point>(v, ok, [&](Point p) { setEndPoint(p); });
    if (key == "type") return assign<std::string>(v, ok, [&](const std::string& t) { setType(t); });
    return Layer::setBuiltInValue(key, v, ok);
}

bool GradientLayer::builtInValue(const std::string& key, LayerValue* out) const {
    if (key == "colors") *out = colors_;
    else if (key == "locations") *out = locations_;
    else if (key == "startPoint") *out = startPoint_;
    else if (key == "endPoint") *out = endPoint_;
    else if (key == "type") *out = type_;
    else return Layer::builtInValue(key, out);
    return true;
}

}  // namespace platform
