#include "platform/graphics/PathFlattener.h"

#include <cmath>

namespace platform {

namespace {

// Squared distance of p from the segment a-b (from a when the segment is a point).
double distanceToChordSquared(Point p, Point a, Point b) {
    Point d = b - a, v = p - a;
    double length = d.x * d.x + d.y * d.y;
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

    Polyline& current() { return out[used - 1]; }
    void begin(Point p) {
        if (used == out.size()) out.emplace_back();
        Polyline& line = out[used++];
        line.points.clear();
        line.points.push_back(p);
        line.closed = false;
    }
    void add(Point p) {
        if (!(current().points.back() == p)) current().points.push_back(p);
    }
    // Halves the cubic until both control points are within the tolerance of the chord.
    void cubic(Point a, Point b, Point c, Point d, int depth) {
        if (depth >= 16 || !d.isFinite() ||
            std::max(distanceToChordSquared(b, a, d), distanceToChordSquared(c, a, d)) < toleranceSquared) {
            add(d);
            return;
        }
        Point ab = (a + b) * 0.5, bc = (b + c) * 0.5, cd = (c + d) * 0.5;
        Point abc = (ab + bc) * 0.5, bcd = (bc + cd) * 0.5, mid = (abc + bcd) * 0.5;
        cubic(a, ab, abc, mid, depth + 1);
        cubic(mid, bcd, cd, d, depth + 1);
    }
};

}  // namespace

std::vector<Polyline> PathFlattener::flatten(const Path& path, const AffineTransform& transform, double tolerance) {
    std::vector<Polyline> out;
    flatten(path, transform, tolerance, out);
    return out;
}

void PathFlattener::flatten(const Path& path, const AffineTransform& t, double tolerance, std::vector<Polyline>& out) {
    if (!(tolerance > 0) || !std::isfinite(tolerance)) tolerance = kDefaultTolerance;
    Builder b{out, 0, tolerance * tolerance};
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
            b.cubic(last, last + (c - last) * (2.0 / 3.0), end + (c - end) * (2.0 / 3.0), end, 0);
            last = end;
        } else {
            Point c1 = t.apply(e.points[0]), c2 = t.apply(e.points[1]), end = t.apply(e.points[2]);
            b.cubic(last, c1, c2, end, 0);
            last = end;
        }
    }
    out.resize(b.used);
}

}  // namespace platform
