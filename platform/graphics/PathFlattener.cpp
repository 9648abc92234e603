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
    bool open = false;
    for (const PathElement& e : path.elements()) {
        switch (e.type) {
        case PathElementType::MoveTo:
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
            b.add(last);
        } else if (e.type == PathElementType::QuadTo) {
            Point c = t.apply(e.points[0]), end = t.apply(e.points[1]);
            b.cubic(last, last + (c - last) * (2.0 / 3.0), end + (c - end) * (2.0 / 3.0), end);
            last = end;
        } else {
            Point c1 = t.apply(e.points[0]), c2 = t.apply(e.points[1]), end = t.apply(e.points[2]);
            b.cubic(last, c1, c2, end);
            last = end;
        }
    }
    out.resize(b.used);
}

}  // namespace platform
