#include "platform/graphics/CoverageRasterizer.h"

#include <algorithm>
#include <cmath>

namespace platform {

namespace {

bool inside(FillRule rule, int winding) { return rule == FillRule::EvenOdd ? (winding & 1) != 0 : winding != 0; }

}  // namespace

void CoverageRasterizer::reset(const PixelBox& clip) {
    clip_ = clip;
    edges_.clear();
    minX_ = minY_ = HUGE_VAL;
    maxX_ = maxY_ = -HUGE_VAL;
}

void CoverageRasterizer::addPolylines(const std::vector<Polyline>& lines) {
    for (const Polyline& l : lines) addPolyline(l);
}

void CoverageRasterizer::addPolyline(const Polyline& line) {
    const std::vector<Point>& p = line.points;
    if (p.size() < 2 || clip_.isEmpty()) return;
    for (const Point& q : p)
        if (!q.isFinite()) return;
    for (size_t k = 1; k < p.size(); ++k) addSegment(p[k - 1], p[k]);
    if (!(p.back() == p.front())) addSegment(p.back(), p.front());
}

void CoverageRasterizer::addSegment(Point a, Point b) {
    if (a.y == b.y) return;
    // Only the rows of the clip matter; whatever lies above or below changes no winding inside it.
    if (std::max(a.y, b.y) <= clip_.y0 || std::min(a.y, b.y) >= clip_.y1) return;
    // Split at the clip's vertical sides so that each part can be pressed onto the side it lies beyond.
    double sides[2] = {static_cast<double>(clip_.x0), static_cast<double>(clip_.x1)};
    if (a.x > b.x) std::swap(sides[0], sides[1]);
    for (double side : sides) {
        if ((a.x < side && b.x > side) || (a.x > side && b.x < side)) {
            Point cut{side, a.y + (side - a.x) / (b.x - a.x) * (b.y - a.y)};
            addClampedEdge(a, cut);
            a = cut;
        }
    }
    addClampedEdge(a, b);
}

void CoverageRasterizer::addClampedEdge(Point a, Point b) {
    if (a.y == b.y) return;
    double w = clip_.x1 - clip_.x0;
    a.x = std::clamp(a.x - clip_.x0, 0.0, w);
    b.x = std::clamp(b.x - clip_.x0, 0.0, w);
    Edge e;
    e.dir = a.y < b.y ? 1 : -1;
    if (e.dir < 0) std::swap(a, b);
    e.x0 = a.x, e.y0 = a.y, e.x1 = b.x, e.y1 = b.y;
    e.dxdy = (b.x - a.x) / (b.y - a.y);
    edges_.push_back(e);
    minX_ = std::min({minX_, a.x, b.x});
    maxX_ = std::max({maxX_, a.x, b.x});
    minY_ = std::min(minY_, a.y);
    maxY_ = std::max(maxY_, b.y);
}

PixelBox CoverageRasterizer::bounds() const {
    if (edges_.empty()) return {};
    PixelBox b{clip_.x0 + static_cast<int>(std::floor(minX_)), std::max(clip_.y0, static_cast<int>(std::floor(minY_))),
               clip_.x0 + static_cast<int>(std::ceil(maxX_)), std::min(clip_.y1, static_cast<int>(std::ceil(maxY_)))};
    // An edge pressed onto the left side still shades up to it: at least one column.
    if (b.x1 <= b.x0) b.x1 = b.x0 + 1;
    b.x1 = std::min(b.x1, clip_.x1);
    return b.isEmpty() ? PixelBox{} : b;
}

void CoverageRasterizer::render(FillRule rule, RowSink& sink) {
    PixelBox box = bounds();
    if (box.isEmpty()) return;
    std::sort(edges_.begin(), edges_.end(), [](const Edge& a, const Edge& b) { return a.y0 < b.y0; });
    cells_.assign(static_cast<size_t>(clip_.x1 - clip_.x0) + 2, 0.0);
    active_.clear();
    size_t next = 0;
    for (int y = box.y0; y < box.y1; ++y) {
        double top = y, bottom = y + 1.0;
        active_.erase(std::remove_if(active_.begin(), active_.end(), [&](const Edge* e) { return e->y1 <= top; }),
                      active_.end());
        for (; next < edges_.size() && edges_[next].y0 < bottom; ++next)
            if (edges_[next].y1 > top) active_.push_back(&edges_[next]);
        if (active_.empty()) {
            if (next == edges_.size()) break;
            continue;
        }
        touchedLo_ = static_cast<int>(cells_.size());
        touchedHi_ = -1;
        coverRow(y, rule);
        emitRow(y, sink);
    }
}

void CoverageRasterizer::coverRow(int y, FillRule rule) {
    double top = y, bottom = y + 1.0;
    cuts_.clear();
    cuts_.push_back(top);
    for (const Edge* e : active_) {
        if (e->y0 > top) cuts_.push_back(e->y0);
        if (e->y1 < bottom) cuts_.push_back(e->y1);
    }
    cuts_.push_back(bottom);
    if (cuts_.size() > 2) {
        std::sort(cuts_.begin(), cuts_.end());
        cuts_.erase(std::unique(cuts_.begin(), cuts_.end()), cuts_.end());
    }
    for (size_t k = 1; k < cuts_.size(); ++k) coverSlice(cuts_[k - 1], cuts_[k], rule, true);
}

size_t CoverageRasterizer::gather(double ya, double yb, double at, double atBottom) {
    if (crossings_.size() < active_.size()) crossings_.resize(active_.size() * 2);
    Crossing* out = crossings_.data();
    size_t n = 0;
    for (const Edge* e : active_)
        if (e->y0 <= ya && e->y1 >= yb) out[n++] = {e->xAt(at), e->xAt(atBottom), e->dir};
    return n;
}

void CoverageRasterizer::coverSlice(double ya, double yb, FillRule rule, bool mayCut) {
    size_t n = gather(ya, yb, ya, yb);
    if (n == 0) return;
    Crossing* c = crossings_.data();
    // Insertion sort: a handful of edges, mostly in order already.
    for (size_t k = 1; k < n; ++k) {
        Crossing moving = c[k];
        size_t j = k;
        for (; j > 0 && (c[j - 1].x > moving.x || (c[j - 1].x == moving.x && c[j - 1].xBottom > moving.xBottom)); --j)
            c[j] = c[j - 1];
        c[j] = moving;
    }
    bool ordered = true;
    for (size_t k = 1; k < n && ordered; ++k) ordered = c[k - 1].xBottom <= c[k].xBottom + 1e-9;
    if (ordered) {
        // The same edges bound the inside all the way down the slice.
        double height = yb - ya;
        int winding = 0;
        for (size_t k = 0; k < n; ++k) {
            bool before = inside(rule, winding);
            winding += c[k].dir;
            bool after = inside(rule, winding);
            if (before != after) addArea(c[k].x, c[k].xBottom, after ? height : -height);
        }
        return;
    }
    if (mayCut) {
        // Edges cross inside the slice: cut it where they cross, so that each piece is ordered again.
        splits_.clear();
        for (size_t i = 0; i < n; ++i)
            for (size_t j = i + 1; j < n; ++j) {
                const Crossing &a = c[i], &b = c[j];
                if (a.xBottom <= b.xBottom) continue;
                double t = (b.x - a.x) / ((b.x - a.x) - (b.xBottom - a.xBottom));
                double cut = ya + t * (yb - ya);
                if (cut > ya && cut < yb) splits_.push_back(cut);
            }
        std::sort(splits_.begin(), splits_.end());
        splits_.erase(std::unique(splits_.begin(), splits_.end()), splits_.end());
        double from = ya;
        for (size_t k = 0; k <= splits_.size(); ++k) {
            double to = k < splits_.size() ? splits_[k] : yb;
            if (to > from) coverSlice(from, to, rule, false);
            from = to;
        }
        return;
    }
    // Still out of order by rounding: sample the slice on evenly spaced lines, kSubRows to a pixel.
    int lines = std::max(1, static_cast<int>(std::ceil((yb - ya) * kSubRows - 1e-9)));
    double step = (yb - ya) / lines;
    for (int k = 0; k < lines; ++k) {
        double sy = ya + (k + 0.5) * step;
        size_t m = gather(ya, yb, sy, sy);
        c = crossings_.data();
        std::sort(c, c + m, [](const Crossing& a, const Crossing& b) { return a.x < b.x; });
        int winding = 0;
        double start = 0;
        for (size_t i = 0; i < m; ++i) {
            bool before = inside(rule, winding);
            winding += c[i].dir;
            bool after = inside(rule, winding);
            if (!before && after) start = c[i].x;
            else if (before && !after) addInterval(start, c[i].x, step);
        }
    }
}

void CoverageRasterizer::touch(int lo, int hi) {
    touchedLo_ = std::min(touchedLo_, lo);
    touchedHi_ = std::max(touchedHi_, hi);
}

// The area right of the line from (xTop, top) to (xBottom, bottom) of the row, pixel by pixel, times d, as
// differences between neighbouring pixels.
void CoverageRasterizer::addArea(double xTop, double xBottom, double d) {
    double* acc = cells_.data();
    double x0 = std::min(xTop, xBottom), x1 = std::max(xTop, xBottom);
    int x0i = static_cast<int>(std::floor(x0)), x1i = static_cast<int>(std::ceil(x1));
    if (x1i <= x0i + 1) {
        double mid = 0.5 * (xTop + xBottom) - x0i;
        acc[x0i] += d - d * mid;
        acc[x0i + 1] += d * mid;
        touch(x0i, x0i + 1);
        return;
    }
    double s = 1 / (x1 - x0);
    double x0f = x0 - x0i;
    double a0 = 0.5 * s * (1 - x0f) * (1 - x0f);
    double x1f = x1 - x1i + 1;
    double am = 0.5 * s * x1f * x1f;
    acc[x0i] += d * a0;
    if (x1i == x0i + 2) {
        acc[x0i + 1] += d * (1 - a0 - am);
    } else {
        double a1 = s * (1.5 - x0f);
        acc[x0i + 1] += d * (a1 - a0);
        for (int x = x0i + 2; x < x1i - 1; ++x) acc[x] += d * s;
        double a2 = a1 + (x1i - x0i - 3) * s;
        acc[x1i - 1] += d * (1 - a2 - am);
    }
    acc[x1i] += d * am;
    touch(x0i, x1i);
}

void CoverageRasterizer::addInterval(double xa, double xb, double weight) {
    if (!(xb > xa)) return;
    double* acc = cells_.data();
    int ia = static_cast<int>(std::floor(xa)), ib = static_cast<int>(std::floor(xb));
    double fa = xa - ia, fb = xb - ib;
    acc[ia] += weight * (1 - fa);
    acc[ia + 1] += weight * fa;
    acc[ib] -= weight * (1 - fb);
    acc[ib + 1] -= weight * fb;
    touch(ia, ib + 1);
}

void CoverageRasterizer::emitRow(int y, RowSink& sink) {
    if (touchedHi_ < touchedLo_) return;
    int width = clip_.x1 - clip_.x0;
    if (spans_.size() < static_cast<size_t>(width) + 1) spans_.resize(static_cast<size_t>(width) + 1);
    CoverageSpan* out = spans_.data();
    int count = 0;
    double* acc = cells_.data();
    double cover = 0;
    int runStart = touchedLo_, runAlpha = 0;
    int last = std::min(touchedHi_, width - 1);
    for (int x = touchedLo_; x <= last; ++x) {
        if (acc[x] == 0) continue;  // the run goes on
        cover += acc[x];
        acc[x] = 0;
        int alpha = static_cast<int>(std::clamp(cover, 0.0, 1.0) * 255 + 0.5);
        if (alpha == runAlpha) continue;
        if (runAlpha > 0) out[count++] = {clip_.x0 + runStart, clip_.x0 + x, static_cast<uint8_t>(runAlpha)};
        runStart = x;
        runAlpha = alpha;
    }
    // Past the last touched cell the coverage holds to the clip's right side.
    if (runAlpha > 0 && width > runStart)
        out[count++] = {clip_.x0 + runStart, clip_.x0 + width, static_cast<uint8_t>(runAlpha)};
    for (int x = std::max(touchedLo_, last + 1); x <= touchedHi_; ++x) acc[x] = 0;
    if (count > 0) sink.row(y, out, count);
}

}  // namespace platform
