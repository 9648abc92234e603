/*
 * Answers rectangle queries and combines rectangles by way of their standardized form, so negative
 * sizes give the same results as the area they cover. Union and intersection build their corners
 * from the min and max queries, and the overlap test only asks whether the intersection came out
 * null.
 */
#include "platform/graphics/Geometry.h"

#include <algorithm>

namespace platform {
namespace {

bool hasNaN(const Rect& r) {
    return std::isnan(r.origin.x) || std::isnan(r.origin.y) || std::isnan(r.size.width) || std::isnan(r.size.height);
}

}  // namespace

// For x 10 and width -4, standardizing gives origin 6, so minX is 6 and maxX is 6 + 4 = 10.
double Rect::minX() const { return standardized().origin.x; }
double Rect::minY() const { return standardized().origin.y; }
double Rect::maxX() const { return standardized().origin.x + width(); }
double Rect::maxY() const { return standardized().origin.y + height(); }
double Rect::midX() const { return standardized().origin.x + width() / 2; }
double Rect::midY() const { return standardized().origin.y + height() / 2; }

bool Rect::isEmpty() const {
    // NaN needs its own test, since it compares unequal to 0 below.
    if (isNull() || hasNaN(*this)) return true;
    return size.width == 0 || size.height == 0;
}

bool Rect::isInfinite() const {
    return std::isinf(size.width) && std::isinf(size.height) && !isNull();
}

Rect Rect::insetBy(double dx, double dy) const {
    if (isNull()) return *this;
    Rect r = standardized();
    r.origin.x += dx;
    r.origin.y += dy;
    r.size.width -= 2 * dx;
    r.size.height -= 2 * dy;
    // Exactly zero is kept: width 10 inset by 5 leaves a flat rectangle, by 6 gives -2 and so
    // null.
    if (r.size.width < 0 || r.size.height < 0) return null();
    return r;
}

Rect Rect::offsetBy(double dx, double dy) const {
    if (isNull()) return *this;
    Rect r = standardized();
    r.origin.x += dx;
    r.origin.y += dy;
    return r;
}

Rect Rect::integral() const {
    // Null must leave here: its corners are infinite, and x1 - x0 would be NaN.
    if (isNull()) return *this;
    Rect r = standardized();
    double x0 = std::floor(r.origin.x), y0 = std::floor(r.origin.y);
    // The far corner is rounded, not the size: x 0.5 with width 1 ends at 1.5, giving 0 to 2.
    double x1 = std::ceil(r.origin.x + r.size.width), y1 = std::ceil(r.origin.y + r.size.height);
    return {x0, y0, x1 - x0, y1 - y0};
}

Rect Rect::unionWith(const Rect& other) const {
    // A rectangle with NaN in it adds nothing, like the null one.
    bool selfNone = isNull() || hasNaN(*this), otherNone = other.isNull() || hasNaN(other);
    // Flat rectangles are not skipped; even one of zero size stretches the union to its position.
    if (selfNone && otherNone) return null();
    if (selfNone) return other.standardized();
    if (otherNone) return standardized();
    double x0 = std::min(minX(), other.minX()), y0 = std::min(minY(), other.minY());
    double x1 = std::max(maxX(), other.maxX()), y1 = std::max(maxY(), other.maxY());
    return {x0, y0, x1 - x0, y1 - y0};
}

Rect Rect::intersection(const Rect& other) const {
    if (isNull() || other.isNull() || hasNaN(*this) || hasNaN(other)) return null();
    double x0 = std::max(minX(), other.minX()), y0 = std::max(minY(), other.minY());
    double x1 = std::min(maxX(), other.maxX()), y1 = std::min(maxY(), other.maxY());
    // Spans 0 to 10 and 10 to 20 meet with x1 == x0 and end up null, unless a rectangle is flat.
    if (!(x1 > x0) || !(y1 > y0)) {
        // Overlap of zero area along a shared line still counts when one rectangle is itself flat.
        if (x1 >= x0 && y1 >= y0 && (width() == 0 || height() == 0 || other.width() == 0 || other.height() == 0)) {
            return {x0, y0, x1 - x0, y1 - y0};
        }
        return null();
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

Rect boundsOfPoints(const Point* points, size_t count) {
    bool any = false;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    for (size_t i = 0; i < count; ++i) {
        const Point& p = points[i];
        if (!p.isFinite()) continue;
        // The first finite point seeds both corners, so the initial zeros never pull the origin
        // into the bounds.
        if (!any) {
            x0 = x1 = p.x;
            y0 = y1 = p.y;
            any = true;
            continue;
        }
        x0 = std::min(x0, p.x);
        x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y);
        y1 = std::max(y1, p.y);
    }
    return any ? Rect{x0, y0, x1 - x0, y1 - y0} : Rect::null();
}

bool Rect::intersects(const Rect& other) const { return !intersection(other).isNull(); }

bool Rect::contains(Point p) const {
    if (isEmpty()) return false;
    return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
}

bool Rect::contains(const Rect& other) const {
    if (isNull() || other.isNull()) return false;
    // Shared edges count as inside here, so a flat rectangle contains itself though it contains no
    // point.
    return other.minX() >= minX() && other.maxX() <= maxX() && other.minY() >= minY() && other.maxY() <= maxY();
}

}  // namespace platform
