/*
 * Records a path as a list of moves, lines, curves and closes, keeping the current point and a box
 * around the points as it grows. Shapes, append() and transformed() go through moveTo(), lineTo(),
 * quadTo(), cubicTo() and close(), which drop elements with non-finite points; cubicsTo() follows
 * the same rules in a tighter loop. close() sets needsMove_, and the next segment then first moves
 * to subpathStart_. Replacing a move sets boundsStale_, after which controlPointBounds() walks the
 * elements instead of using the stored box.
 */
#include "platform/graphics/Path.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace platform {
namespace {

// Kappa for approximating a quarter circle with one cubic.
constexpr double kKappa = 0.5522847498307936;

// x - x is zero for a finite x and not a number otherwise: one test for all the points (segments are added by
// the million).
template <typename... P>
bool finite(const P&... points) {
    // Infinity minus itself is NaN, and one NaN makes the whole sum NaN, which compares unequal to
    // 0.
    return (0.0 + ... + ((points.x - points.x) + (points.y - points.y))) == 0.0;
}

// Parameters in (0, 1) where a quadratic or cubic in one axis has a zero derivative.
int quadExtrema(double p0, double p1, double p2, double* t) {
    // The derivative is linear in t, so there is one root at most. For 0, 10, 0 the denominator is
    // -20 and r is -10 / -20 = 0.5, where the curve reaches 5.
    double denom = p0 - 2 * p1 + p2;
    if (denom == 0) return 0;
    double r = (p0 - p1) / denom;
    if (r > 0 && r < 1) {
        t[0] = r;
        return 1;
    }
    return 0;
}

// Writes up to two parameters to t and returns how many; t needs room for two. Roots at 0 or 1 are
// left out, as the end points are counted anyway.
int cubicExtrema(double p0, double p1, double p2, double p3, double* t) {
    // B'(t)/3 = a t² + b t + c
    double a = -p0 + 3 * p1 - 3 * p2 + p3;
    double b = 2 * (p0 - 2 * p1 + p2);
    double c = p1 - p0;
    int n = 0;
    auto keep = [&](double r) {
        if (r > 0 && r < 1) t[n++] = r;
    };
    // The threshold grows with the coordinates, so rounding noise in a is not taken for a real
    // square term.
    const double eps = 1e-12 * (std::fabs(p0) + std::fabs(p1) + std::fabs(p2) + std::fabs(p3) + 1);
    // With no square term the derivative is a line. For 0, 10, 10, 0: a = 0, b = -20, c = 10, so t
    // = 0.5. When b is 0 too, there is no single root to keep.
    if (std::fabs(a) < eps) {
        if (b != 0) keep(-c / b);
        return n;
    }
    double disc = b * b - 4 * a * c;
    // No real root means the axis runs one way from start to end, so the end points bound it.
    if (disc < 0) return 0;
    double sq = std::sqrt(disc);
    keep((-b + sq) / (2 * a));
    keep((-b - sq) / (2 * a));
    return n;
}

Point quadAt(Point p0, Point p1, Point p2, double t) {
    double u = 1 - t;
    return p0 * (u * u) + p1 * (2 * u * t) + p2 * (t * t);
}

Point cubicAt(Point p0, Point p1, Point p2, Point p3, double t) {
    double u = 1 - t;
    return p0 * (u * u * u) + p1 * (3 * u * u * t) + p2 * (3 * u * t * t) + p3 * (t * t * t);
}

}  // namespace

int PathElement::pointCount() const {
    switch (type) {
    case PathElementType::MoveTo:
    case PathElementType::LineTo: return 1;
    case PathElementType::QuadTo: return 2;
    case PathElementType::CubicTo: return 3;
    case PathElementType::Close: return 0;
    }
    return 0;
}

// A close has no points of its own by count, but close() stores the subpath's start in points[0],
// and that is where it ends.
Point PathElement::endPoint() const {
    int n = pointCount();
    return n == 0 ? points[0] : points[n - 1];
}

// In the order given, as a walk over the elements would take them.
template <typename... P>
void Path::include(const P&... points) {
    // Control points are included as well, so the stored box can be larger than the curve itself.
    double x0 = minX_, y0 = minY_, x1 = maxX_, y1 = maxY_;
    ((x0 = std::min(x0, points.x), x1 = std::max(x1, points.x), y0 = std::min(y0, points.y),
      y1 = std::max(y1, points.y)),
     ...);
    minX_ = x0, minY_ = y0, maxX_ = x1, maxY_ = y1;
}

// Moves in a row collapse into one: only the last is kept, so an unused move leaves no element
// behind.
void Path::moveTo(Point p) {
    if (!p.isFinite()) return;
    if (!elements_.empty() && elements_.back().type == PathElementType::MoveTo) {
        elements_.back().points[0] = p;
        // The box can only grow, so the replaced point cannot be taken out of it. After moves to
        // (0, 0) and (5, 5) and a line to (6, 6), the stored box would still start at 0.
        boundsStale_ = true;
    } else {
        PathElement e;
        e.type = PathElementType::MoveTo;
        e.points[0] = p;
        elements_.push_back(e);
        include(p);
    }
    current_ = p;
    subpathStart_ = p;
    needsMove_ = false;
}

// Segments call this only when there is no current point or a close left one to move to: most have neither.
void Path::beginSegment(Point first) {
    // A path that starts with a curve begins at that curve's first control point.
    if (!current_) {
        moveTo(first);
    } else if (needsMove_) {
        // After a close, drawing goes on from the start of the closed subpath, and the list gets
        // an explicit move there.
        moveTo(*subpathStart_);
    }
}

void Path::lineTo(Point p) {
    if (!p.isFinite()) return;
    // With nowhere to draw from, the first line only sets the starting point.
    if (!current_) {
        moveTo(p);
        return;
    }
    if (!current_ || needsMove_) beginSegment(p);
    PathElement e;
    e.type = PathElementType::LineTo;
    e.points[0] = p;
    elements_.push_back(e);
    include(p);
    current_ = p;
}

void Path::quadTo(Point control, Point end) {
    if (!finite(control, end)) return;
    if (!current_ || needsMove_) beginSegment(control);
    PathElement e;
    e.type = PathElementType::QuadTo;
    e.points[0] = control;
    e.points[1] = end;
    elements_.push_back(e);
    include(control, end);
    current_ = end;
}

void Path::cubicTo(Point control1, Point control2, Point end) {
    if (!finite(control1, control2, end)) return;
    if (!current_ || needsMove_) beginSegment(control1);
    PathElement e;
    e.type = PathElementType::CubicTo;
    e.points[0] = control1;
    e.points[1] = control2;
    e.points[2] = end;
    elements_.push_back(e);
    include(control1, control2, end);
    current_ = end;
}

// Reads six floats per segment: two control points, then the end. The result matches calling
// cubicTo() for each, including the skipping of segments with non-finite values.
void Path::cubicsTo(const float* v, size_t segments) {
    elements_.reserve(elements_.size() + segments);
    const float* const end = v + 6 * segments;
    // The first segment may have to move first; the rest continue from the current point.
    for (; v != end && (!current_ || needsMove_); v += 6) cubicTo({v[0], v[1]}, {v[2], v[3]}, {v[4], v[5]});
    // From here on a current point exists and no move is pending, so the loop below can leave out
    // both checks.
    if (v == end) return;
    // x and y side by side (GCC/Clang vector extension): a < b ? a : b is one instruction for both, with
    // std::min's choice on ties and zeros.
    using Pair = double __attribute__((vector_size(16)));
    Pair lo = {minX_, minY_}, hi = {maxX_, maxY_};
    Point last = *current_;
    for (; v != end; v += 6) {
        const Pair a = {v[0], v[1]}, b = {v[2], v[3]}, c = {v[4], v[5]};
        // The same test as finite(), done for x and y at once. It must come before the box is
        // widened, or a bad value would spoil it.
        const Pair check = (a - a) + (b - b) + (c - c);
        if (check[0] + check[1] != 0.0) continue;
        elements_.push_back(PathElement{PathElementType::CubicTo, {{a[0], a[1]}, {b[0], b[1]}, {c[0], c[1]}}});
        lo = a < lo ? a : lo, hi = hi < a ? a : hi;
        lo = b < lo ? b : lo, hi = hi < b ? b : hi;
        lo = c < lo ? c : lo, hi = hi < c ? c : hi;
        // Set only for segments that were kept, so a skipped one does not shift the current point.
        last = {c[0], c[1]};
    }
    minX_ = lo[0], minY_ = lo[1], maxX_ = hi[0], maxY_ = hi[1];
    current_ = last;
}

void Path::clear() {
    elements_.clear();
    // Reversed infinities stand for no points: the first point included replaces them, and
    // controlPointBounds() reads min above max as empty.
    minX_ = minY_ = std::numeric_limits<double>::infinity();
    maxX_ = maxY_ = -std::numeric_limits<double>::infinity();
    boundsStale_ = false;
    current_.reset();
    subpathStart_.reset();
    needsMove_ = false;
}

void Path::close() {
    // A second close in a row does nothing, since needsMove_ is still set from the first. A lone
    // move can be closed.
    if (!current_ || needsMove_ || elements_.empty()) return;
    PathElement e;
    e.type = PathElementType::Close;
    // Kept so that endPoint() can tell where the close leads without looking back through the
    // list.
    e.points[0] = *subpathStart_;
    elements_.push_back(e);
    current_ = subpathStart_;
    needsMove_ = true;
}

void Path::addRect(const Rect& r) {
    // Width and height are passed as a point only to have them tested as well; an empty or
    // non-finite rectangle adds nothing.
    if (r.isEmpty() || !finite(r.origin, Point{r.size.width, r.size.height})) return;
    Rect s = r.standardized();
    moveTo({s.minX(), s.minY()});
    lineTo({s.maxX(), s.minY()});
    lineTo({s.maxX(), s.maxY()});
    lineTo({s.minX(), s.maxY()});
    close();
}

// Four quarter curves, starting at the largest x and going first towards larger y.
void Path::addEllipseInRect(const Rect& r) {
    if (r.isEmpty() || !finite(r.origin, Point{r.size.width, r.size.height})) return;
    Rect s = r.standardized();
    double cx = s.midX(), cy = s.midY(), rx = s.width() / 2, ry = s.height() / 2;
    // The distance of the control points from the axis points. In a 100 by 50 rectangle rx is 50
    // and ry is 25, so kx is about 27.6 and ky about 13.8.
    double kx = rx * kKappa, ky = ry * kKappa;
    moveTo({cx + rx, cy});
    cubicTo({cx + rx, cy + ky}, {cx + kx, cy + ry}, {cx, cy + ry});
    cubicTo({cx - kx, cy + ry}, {cx - rx, cy + ky}, {cx - rx, cy});
    cubicTo({cx - rx, cy - ky}, {cx - kx, cy - ry}, {cx, cy - ry});
    cubicTo({cx + kx, cy - ry}, {cx + rx, cy - ky}, {cx + rx, cy});
    close();
}

void Path::addRoundedRect(const Rect& r, double cornerWidth, double cornerHeight) {
    if (r.isEmpty() || !finite(r.origin, Point{r.size.width, r.size.height})) return;
    Rect s = r.standardized();
    // A corner takes at most half the side, so two corners never overlap: 80 on a width of 100
    // becomes 50. Negative and non-finite values become 0, which gives a plain rectangle.
    double rx = std::isfinite(cornerWidth) ? std::clamp(cornerWidth, 0.0, s.width() / 2) : 0;
    double ry = std::isfinite(cornerHeight) ? std::clamp(cornerHeight, 0.0, s.height() / 2) : 0;
    if (rx == 0 || ry == 0) {
        addRect(s);
        return;
    }
    // s is standardized: its edges read in place (minX and maxX would standardize it again).
    double x0 = s.origin.x, y0 = s.origin.y, x1 = s.origin.x + s.width(), y1 = s.origin.y + s.height();
    // Measured from the corner here, not from the centre, hence 1 - kKappa: a radius of 10 puts
    // the control points about 4.48 from the corner.
    double kx = rx * (1 - kKappa), ky = ry * (1 - kKappa);
    moveTo({x0 + rx, y0});
    lineTo({x1 - rx, y0});
    cubicTo({x1 - kx, y0}, {x1, y0 + ky}, {x1, y0 + ry});
    lineTo({x1, y1 - ry});
    cubicTo({x1, y1 - ky}, {x1 - kx, y1}, {x1 - rx, y1});
    lineTo({x0 + rx, y1});
    cubicTo({x0 + kx, y1}, {x0, y1 - ky}, {x0, y1 - ry});
    lineTo({x0, y0 + ry});
    cubicTo({x0, y0 + ky}, {x0 + kx, y0}, {x0 + rx, y0});
    close();
}

// Elements are replayed through the public methods, so the current point, the box and the merging
// of moves stay right. An element whose mapped points are not finite is dropped.
void Path::append(const Path& other, const AffineTransform* transform) {
    auto map = [&](Point p) { return transform ? transform->apply(p) : p; };
    // Copied first when other is this path; otherwise read in place.
    std::vector<PathElement> copy;
    // Adding to elements_ while looping over it would invalidate the loop's iterators.
    if (&other == this) copy = other.elements_;
    const std::vector<PathElement>& elements = &other == this ? copy : other.elements_;
    elements_.reserve(elements_.size() + elements.size());
    for (const PathElement& e : elements) {
        switch (e.type) {
        case PathElementType::MoveTo: moveTo(map(e.points[0])); break;
        case PathElementType::LineTo: lineTo(map(e.points[0])); break;
        case PathElementType::QuadTo: quadTo(map(e.points[0]), map(e.points[1])); break;
        case PathElementType::CubicTo: cubicTo(map(e.points[0]), map(e.points[1]), map(e.points[2])); break;
        // The start is not mapped from the stored point: close() takes it from the move already
        // replayed.
        case PathElementType::Close: close(); break;
        }
    }
}

void Path::transform(const AffineTransform& t) { *this = transformed(t); }

// Starting from a new path rebuilds the box from the mapped points; mapping the old box would not
// give the same result under rotation.
Path Path::transformed(const AffineTransform& t) const {
    Path result;
    result.append(*this, &t);
    return result;
}

void Path::forEach(const std::function<void(const PathElement&)>& visit) const {
    for (const PathElement& e : elements_) visit(e);
}

// Moves alone draw nothing, so they count as empty; a move followed by a close does not.
bool Path::isEmpty() const {
    return std::all_of(elements_.begin(), elements_.end(),
                       [](const PathElement& e) { return e.type == PathElementType::MoveTo; });
}

std::optional<Point> Path::currentPoint() const { return current_; }

Rect Path::controlPointBounds() const {
    if (boundsStale_) return boundsOfElements();
    return minX_ <= maxX_ ? Rect{minX_, minY_, maxX_ - minX_, maxY_ - minY_} : Rect::null();
}

Rect Path::boundsOfElements() const {
    // Same result as boundsOfPoints over every point.
    constexpr double kInf = std::numeric_limits<double>::infinity();
    double x0 = kInf, y0 = kInf, x1 = -kInf, y1 = -kInf;
    for (const PathElement& e : elements_) {
        // A close counts as no points, because its stored start is already in the list as a move.
        const int n = e.type == PathElementType::Close   ? 0
                      : e.type == PathElementType::CubicTo ? 3
                      : e.type == PathElementType::QuadTo  ? 2
                                                           : 1;
        for (int i = 0; i < n; ++i) {
            const Point& p = e.points[i];
            if (!p.isFinite()) continue;
            x0 = std::min(x0, p.x);
            x1 = std::max(x1, p.x);
            y0 = std::min(y0, p.y);
            y1 = std::max(y1, p.y);
        }
    }
    return x0 <= x1 ? Rect{x0, y0, x1 - x0, y1 - y0} : Rect::null();
}

// The tight box of the curves: end points plus the places where a curve turns in x or y. Control
// points are not added, so this can be smaller than controlPointBounds().
Rect Path::boundingBox() const {
    std::vector<Point> points;
    Point last;
    for (const PathElement& e : elements_) {
        // A quadratic turns at most once per axis and a cubic at most twice, so two slots per axis
        // are enough.
        double tx[2], ty[2];
        switch (e.type) {
        case PathElementType::MoveTo:
        case PathElementType::LineTo: points.push_back(e.points[0]); break;
        case PathElementType::QuadTo: {
            points.push_back(e.points[1]);
            int n = quadExtrema(last.x, e.points[0].x, e.points[1].x, tx);
            int m = quadExtrema(last.y, e.points[0].y, e.points[1].y, ty);
            // The whole point is added though only one axis turns there; it lies on the curve, so
            // it cannot widen the box wrongly.
            for (int i = 0; i < n; ++i) points.push_back(quadAt(last, e.points[0], e.points[1], tx[i]));
            for (int i = 0; i < m; ++i) points.push_back(quadAt(last, e.points[0], e.points[1], ty[i]));
            break;
        }
        case PathElementType::CubicTo: {
            points.push_back(e.points[2]);
            int n = cubicExtrema(last.x, e.points[0].x, e.points[1].x, e.points[2].x, tx);
            int m = cubicExtrema(last.y, e.points[0].y, e.points[1].y, e.points[2].y, ty);
            for (int i = 0; i < n; ++i) points.push_back(cubicAt(last, e.points[0], e.points[1], e.points[2], tx[i]));
            for (int i = 0; i < m; ++i) points.push_back(cubicAt(last, e.points[0], e.points[1], e.points[2], ty[i]));
            break;
        }
        case PathElementType::Close: break;
        }
        // A curve element does not hold its own start, so the end of the element before it is
        // carried along.
        last = e.endPoint();
    }
    return boundsOfPoints(points.data(), points.size());
}

// Compares only the elements, in order. Two paths that draw the same outline from different
// starting points are unequal.
bool operator==(const Path& p, const Path& q) {
    if (p.elements_.size() != q.elements_.size()) return false;
    for (size_t i = 0; i < p.elements_.size(); ++i) {
        const PathElement& a = p.elements_[i];
        const PathElement& b = q.elements_[i];
        if (a.type != b.type) return false;
        // Stops at pointCount(), so unused slots do not matter.
        for (int k = 0; k < a.pointCount(); ++k) {
            if (!(a.points[k] == b.points[k])) return false;
        }
    }
    return true;
}

}  // namespace platform
