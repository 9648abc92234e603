// Points, sizes and rectangles in a y-agnostic plane (doubles).
//
// Rectangles follow the usual drawing-library rules: a rectangle with a negative width or height is the same
// area as its standardized form, and every query (min/max/mid, width, height, contains, union, intersection)
// works on that form. The null rectangle (origin at infinity) is the result of an empty intersection; it is
// empty, the identity of union, and intersects nothing.
#pragma once

#include <cmath>
#include <cstddef>
#include <limits>

namespace platform {

struct Point {
    double x = 0;
    double y = 0;

    constexpr Point() = default;
    constexpr Point(double x_, double y_) : x(x_), y(y_) {}

    friend constexpr Point operator+(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
    friend constexpr Point operator-(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
    friend constexpr Point operator*(Point a, double s) { return {a.x * s, a.y * s}; }
    friend constexpr bool operator==(Point a, Point b) { return a.x == b.x && a.y == b.y; }
    bool isFinite() const { return std::isfinite(x) && std::isfinite(y); }
};

struct Size {
    double width = 0;
    double height = 0;

    constexpr Size() = default;
    constexpr Size(double w, double h) : width(w), height(h) {}

    friend constexpr bool operator==(Size a, Size b) { return a.width == b.width && a.height == b.height; }
};

struct Rect {
    Point origin;
    Size size;

    constexpr Rect() = default;
    constexpr Rect(Point o, Size s) : origin(o), size(s) {}
    constexpr Rect(double x, double y, double w, double h) : origin(x, y), size(w, h) {}

    static constexpr Rect zero() { return {}; }
    static constexpr Rect null() {
        return {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(), 0, 0};
    }

    // Same area with a non-negative width and height.
    Rect standardized() const {
        Rect r = *this;
        if (r.size.width < 0) {
            r.origin.x += r.size.width;
            r.size.width = -r.size.width;
        }
        if (r.size.height < 0) {
            r.origin.y += r.size.height;
            r.size.height = -r.size.height;
        }
        return r;
    }

    double minX() const;
    double minY() const;
    double maxX() const;
    double maxY() const;
    double midX() const;
    double midY() const;
    double width() const { return std::fabs(size.width); }
    double height() const { return std::fabs(size.height); }
    Point center() const { return {midX(), midY()}; }

    // Inline, with standardized(): asked of thousands of rectangles a frame by the layer walks.
    bool isNull() const { return std::isinf(origin.x) && origin.x > 0 && std::isinf(origin.y) && origin.y > 0; }
    // Null, or zero width or height (or NaN in any field).
    bool isEmpty() const;
    bool isInfinite() const;

    // Grows (negative) or shrinks (positive) each side; a result with a negative size is null.
    Rect insetBy(double dx, double dy) const;
    Rect offsetBy(double dx, double dy) const;
    // Smallest rectangle with integer corners that holds this one.
    Rect integral() const;
    Rect unionWith(const Rect& other) const;
    // Null when the two do not overlap (touching edges overlap in nothing).
    Rect intersection(const Rect& other) const;
    bool intersects(const Rect& other) const;
    // Half-open: min edges are inside, max edges are not.
    bool contains(Point p) const;
    bool contains(const Rect& other) const;

    friend constexpr bool operator==(const Rect& a, const Rect& b) {
        return a.origin == b.origin && a.size == b.size;
    }
};

// Smallest rectangle holding the points that are finite (null when none is).
Rect boundsOfPoints(const Point* points, size_t count);

}  // namespace platform
