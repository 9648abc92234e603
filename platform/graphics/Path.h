// A path of sub-paths made of lines, quadratic and cubic Bézier segments (a value type).
//
// Rules that make every path safe to draw and measure:
// - A segment or move with a non-finite coordinate (NaN, ±inf) is dropped; a rectangle or ellipse with one is
//   not added.
// - A segment without a current point first moves to its first point (a line thus becomes just that move).
// - After close(), the current point is the sub-path's start; a following segment first records an explicit
//   MoveTo there, so the element list never relies on implicit moves.
// - A move directly after a move replaces it.
#pragma once

#include <functional>
#include <limits>
#include <optional>
#include <vector>

#include "platform/graphics/AffineTransform.h"
#include "platform/graphics/Geometry.h"

namespace platform {

enum class PathElementType { MoveTo, LineTo, QuadTo, CubicTo, Close };

struct PathElement {
    PathElementType type = PathElementType::MoveTo;
    // MoveTo/LineTo: points[0]. QuadTo: control points[0], end points[1]. CubicTo: controls [0] [1], end [2].
    Point points[3];

    int pointCount() const;
    Point endPoint() const;  // the last point (Close: none, returns points[0])
};

enum class FillRule { Winding, EvenOdd };

class Path {
public:
    Path() = default;

    void moveTo(Point p);
    void lineTo(Point p);
    void quadTo(Point control, Point end);
    void cubicTo(Point control1, Point control2, Point end);
    // That many cubic segments, each six numbers (control x, y, control x, y, end x, y): the same path and bounds
    // as cubicTo per segment, for outlines kept as numbers and rebuilt every frame.
    void cubicsTo(const float* numbers, size_t segments);
    void close();
    // Empty again, as a new path, keeping the room made for elements (paths rebuilt every frame).
    void clear();
    // Room for that many elements in all, so that building a path of known length allocates once.
    void reserve(size_t elements) { elements_.reserve(elements); }

    // Closed sub-paths, starting at the minimum corner and running toward +x first (so counter-clockwise in a
    // y-up plane). Empty and null rectangles add nothing; negative sizes are standardized first.
    void addRect(const Rect& r);
    // Four cubic arcs (the usual 0.5523 circle approximation), starting at (maxX, midY).
    void addEllipseInRect(const Rect& r);
    // Corner radii are limited to half the width and height; zero radii give a plain rectangle.
    void addRoundedRect(const Rect& r, double cornerWidth, double cornerHeight);
    // Appends the other path's elements, mapped through the transform when one is given.
    void append(const Path& other, const AffineTransform* transform = nullptr);

    void transform(const AffineTransform& t);
    Path transformed(const AffineTransform& t) const;

    const std::vector<PathElement>& elements() const { return elements_; }
    void forEach(const std::function<void(const PathElement&)>& visit) const;

    // No elements, or only moves.
    bool isEmpty() const;
    std::optional<Point> currentPoint() const;

    // Smallest rectangle holding every point of the curve (segment extrema solved exactly); null when empty.
    // A lone move counts as a point.
    Rect boundingBox() const;
    // Smallest rectangle holding every point and control point; null when empty. Kept up to date while the path
    // is built, so that asking costs nothing: outlines are rebuilt and measured every frame.
    Rect controlPointBounds() const;

    friend bool operator==(const Path& p, const Path& q);

private:
    void beginSegment(Point end);
    template <typename... P>
    void include(const P&... points);
    Rect boundsOfElements() const;

    std::vector<PathElement> elements_;
    // Running bounds of the points in element order (the same minima and maxima, signed zeros included, as a
    // walk over the elements); a replaced move leaves them stale until a walk.
    double minX_ = std::numeric_limits<double>::infinity(), minY_ = std::numeric_limits<double>::infinity();
    double maxX_ = -std::numeric_limits<double>::infinity(), maxY_ = -std::numeric_limits<double>::infinity();
    bool boundsStale_ = false;
    std::optional<Point> current_;
    std::optional<Point> subpathStart_;
    bool needsMove_ = false;
};

}  // namespace platform
