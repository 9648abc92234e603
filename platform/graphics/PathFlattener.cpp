#include "platform/graphics/PathFlattener.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace platform {

namespace {

// Squared distance of p from the chord a-b whose direction is d = b − a and squared length `length` (from a
// when the chord is a point).
[[gnu::always_inline]] inline double distanceToChordSquared(Point p, Point a, Point b, Point d, double length) {
    Point v = p - a;
    if (length > 0) {
        double u = v.x * d.x + v.y * d.y;
        if (u >= length) v = p - b;
        else if (u > 0) v = v - d * (u / length);
    }
    return v.x * v.x + v.y * v.y;
}

// Past this many device units a double's sums of a curve's terms lose what lies in the picture (points far out
// cancel to leave it): such a curve is subdivided with 113-bit significands.
constexpr double kNear = 0x1p40;
// Past this even those lose it: points farther out are moved along their line from the origin to it.
constexpr double kFarthest = 0x1p106;
// Without a fill box, parts of a far curve wholly beyond a side of this box become chords, which stay beyond it
// (no stroke reaches across the distance to the picture).
constexpr double kFarBox = 0x1p32;
// Halvings enough to bring a curve from kFarthest to the pixel, with the usual 16 for its shape.
constexpr int kFarDepth = 136;

using Wide = __float128;
struct WidePoint {
    Wide x, y;
    WidePoint operator+(const WidePoint& o) const { return {x + o.x, y + o.y}; }
    WidePoint operator-(const WidePoint& o) const { return {x - o.x, y - o.y}; }
    WidePoint half() const { return {x * Wide(0.5), y * Wide(0.5)}; }
    Point narrow() const { return {static_cast<double>(x), static_cast<double>(y)}; }
};

WidePoint mapWide(const AffineTransform& t, Point p) {
    const Wide x = p.x, y = p.y;
    WidePoint q{Wide(t.a) * x + Wide(t.c) * y + Wide(t.tx), Wide(t.b) * x + Wide(t.d) * y + Wide(t.ty)};
    const Wide ax = q.x < 0 ? -q.x : q.x, ay = q.y < 0 ? -q.y : q.y, far = ax > ay ? ax : ay;
    if (far > Wide(kFarthest)) q = {q.x * (Wide(kFarthest) / far), q.y * (Wide(kFarthest) / far)};
    return q;
}

bool isFar(Point p) { return std::fabs(p.x) > kNear || std::fabs(p.y) > kNear; }

// A curve through a point past kNear, all its points finite (one that is not stays as cubic() draws it).
template <typename... P>
bool farCurve(P... p) {
    return (isFar(p) || ...) && (p.isFinite() && ...);
}

struct Builder {
    std::vector<Polyline>& out;
    size_t used = 0;
    double toleranceSquared;
    // Curves wholly beyond one side of this box may become their chord. Without one no finite curve is.
    bool boxed = false;
    double left = -HUGE_VAL, top = -HUGE_VAL, right = HUGE_VAL, bottom = HUGE_VAL;

    // out[used - 1].points, kept aside: found through out, every point costs two more loads.
    std::vector<Point>* points = nullptr;

    Polyline& current() { return out[used - 1]; }
    void begin(Point p) {
        if (used == out.size()) out.emplace_back();
        Polyline& line = out[used++];
        line.points.clear();
        line.points.push_back(p);
        line.closed = false;
        points = &line.points;
    }
    void add(Point p) {
        if (!(points->back() == p)) points->push_back(p);
    }
    bool outside(Point a, Point b, Point c, Point d) const {
        return std::max({a.y, b.y, c.y, d.y}) <= top || std::min({a.y, b.y, c.y, d.y}) >= bottom ||
               std::max({a.x, b.x, c.x, d.x}) <= left || std::min({a.x, b.x, c.x, d.x}) >= right;
    }
    // Halves the cubic until both control points are within the tolerance of the chord, left half first. A loop
    // over a stack of right halves: a recursive call passes its points through memory and stalls on them.
    void cubic(Point a, Point b, Point c, Point d) {
        struct Half {
            Point b, c, d;
            int depth;
        };
        // Raw storage: an array of Half would zero all its points on every call.
        alignas(Half) unsigned char storage[16 * sizeof(Half)];
        Half* pending = reinterpret_cast<Half*>(storage);
        int count = 0, depth = 0;
        for (;;) {
            bool done = depth >= 16 || !d.isFinite() || (boxed && outside(a, b, c, d));
            if (!done) {
                // Both control points near the chord; the second is not measured when the first is too far (or
                // not a number), where the maximum could not be near either.
                Point chord = d - a;
                double length = chord.x * chord.x + chord.y * chord.y;
                double nearB = distanceToChordSquared(b, a, d, chord, length);
                done = nearB < toleranceSquared &&
                       std::max(nearB, distanceToChordSquared(c, a, d, chord, length)) < toleranceSquared;
            }
            if (done) {
                add(d);
                if (count == 0) return;
                const Half& h = pending[--count];
                a = d, b = h.b, c = h.c, d = h.d, depth = h.depth;
                continue;
            }
            Point ab = (a + b) * 0.5, bc = (b + c) * 0.5, cd = (c + d) * 0.5;
            Point abc = (ab + bc) * 0.5, bcd = (bc + cd) * 0.5, mid = (abc + bcd) * 0.5;
            new (&pending[count++]) Half{bcd, cd, d, ++depth};
            b = ab, c = abc, d = mid;
        }
    }
    // The cubic with control points p[0, 4) (in the path's units, mapped by t) that reaches far past any picture:
    // halved as cubic() does, in wide arithmetic, without cubic()'s limit of 16 halvings (far parts become chords
    // at once, so only the parts near the box are halved further). Its last point is `end`.
    void farCubic(const WidePoint (&p)[4], Point end) {
        struct Part {
            WidePoint a, b, c, d;
            int depth;
            bool last;
        };
        std::vector<Part> pending{{p[0], p[1], p[2], p[3], 0, true}};
        const Wide l = boxed ? Wide(left) : Wide(-kFarBox), t = boxed ? Wide(top) : Wide(-kFarBox);
        const Wide r = boxed ? Wide(right) : Wide(kFarBox), bo = boxed ? Wide(bottom) : Wide(kFarBox);
        auto beyond = [&](const Part& q) {
            auto all = [&](auto test) { return test(q.a) && test(q.b) && test(q.c) && test(q.d); };
            return all([&](const WidePoint& v) { return v.y <= t; }) || all([&](const WidePoint& v) { return v.y >= bo; }) ||
                   all([&](const WidePoint& v) { return v.x <= l; }) || all([&](const WidePoint& v) { return v.x >= r; });
        };
        while (!pending.empty()) {
            const Part q = pending.back();
            pending.pop_back();
            bool done = q.depth >= kFarDepth || beyond(q);
            if (!done) {
                // Measured from the piece's start, where differences are exact enough in doubles.
                const Point b = (q.b - q.a).narrow(), c = (q.c - q.a).narrow(), d = (q.d - q.a).narrow();
                const double length = d.x * d.x + d.y * d.y;
                done = distanceToChordSquared(b, {}, d, d, length) < toleranceSquared &&
                       distanceToChordSquared(c, {}, d, d, length) < toleranceSquared;
            }
            if (done) {
                add(q.last ? end : q.d.narrow());
                continue;
            }
            const WidePoint ab = (q.a + q.b).half(), bc = (q.b + q.c).half(), cd = (q.c + q.d).half();
            const WidePoint abc = (ab + bc).half(), bcd = (bc + cd).half(), mid = (abc + bcd).half();
            pending.push_back({mid, bcd, cd, q.d, q.depth + 1, q.last});
            pending.push_back({q.a, ab, abc, mid, q.depth + 1, false});
        }
    }
};

}  // namespace

std::vector<Polyline> PathFlattener::flatten(const Path& path, const AffineTransform& transform, double tolerance) {
    std::vector<Polyline> out;
    flatten(path, transform, tolerance, out);
    return out;
}

void PathFlattener::flatten(const Path& path, const AffineTransform& t, double tolerance, std::vector<Polyline>& out) {
    flatten(path, t, tolerance, out, Rect::null());
}

void PathFlattener::flatten(const Path& path, const AffineTransform& t, double tolerance, std::vector<Polyline>& out,
                            const Rect& fillBox) {
    if (!(tolerance > 0) || !std::isfinite(tolerance)) tolerance = kDefaultTolerance;
    Builder b{out, 0, tolerance * tolerance};
    if (!fillBox.isNull()) {
        b.boxed = true;
        b.left = fillBox.minX(), b.top = fillBox.minY(), b.right = fillBox.maxX(), b.bottom = fillBox.maxY();
    }
    Point last;  // the current point, transformed
    Point lastInPath, start;  // the current point and the sub-path's first as the path has them
    bool open = false;
    for (const PathElement& e : path.elements()) {
        switch (e.type) {
        case PathElementType::MoveTo:
            lastInPath = start = e.points[0];
            last = t.apply(e.points[0]);
            b.begin(last);
            open = true;
            continue;
        case PathElementType::Close:
            if (open && b.current().points.size() > 0) {
                Polyline& line = b.current();
                b.add(line.points.front());
                line.closed = true;
                last = line.points.front();
                lastInPath = start;
                open = false;
            }
            continue;
        default: break;
        }
        if (!open) {
            // Path keeps an explicit move before every segment; this guards a hand-made element list.
            b.begin(last);
            open = true;
        }
        if (e.type == PathElementType::LineTo) {
            last = t.apply(e.points[0]);
            lastInPath = e.points[0];
            b.add(last);
        } else if (e.type == PathElementType::QuadTo) {
            Point c = t.apply(e.points[0]), end = t.apply(e.points[1]);
            if (farCurve(last, c, end)) {
                const WidePoint from = mapWide(t, lastInPath), control = mapWide(t, e.points[0]), to = mapWide(t, e.points[1]);
                const Wide twoThirds = Wide(2) / Wide(3);
                const WidePoint d1 = control - from, d2 = control - to;
                b.farCubic({from, {from.x + d1.x * twoThirds, from.y + d1.y * twoThirds},
                            {to.x + d2.x * twoThirds, to.y + d2.y * twoThirds}, to},
                           end);
            } else {
                b.cubic(last, last + (c - last) * (2.0 / 3.0), end + (c - end) * (2.0 / 3.0), end);
            }
            last = end;
            lastInPath = e.points[1];
        } else {
            Point c1 = t.apply(e.points[0]), c2 = t.apply(e.points[1]), end = t.apply(e.points[2]);
            if (farCurve(last, c1, c2, end))
                b.farCubic({mapWide(t, lastInPath), mapWide(t, e.points[0]), mapWide(t, e.points[1]), mapWide(t, e.points[2])},
                           end);
            else
                b.cubic(last, c1, c2, end);
            last = end;
            lastInPath = e.points[2];
        }
    }
    out.resize(b.used);
}

}  // namespace platform
