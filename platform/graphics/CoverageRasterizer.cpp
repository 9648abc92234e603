#include "platform/graphics/CoverageRasterizer.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <type_traits>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "platform/foundation/WorkClock.h"
#include "platform/graphics/SpanPainter.h"
#include "platform/graphics/StableOrder.h"

namespace platform {

namespace {

// Chains times cuts of a row up to which the row is measured in slices, as ever.
constexpr size_t kSlicedWork = 4096;
// Visits between the counts a sweep hands its thread's clock: about a sixteenth of the work between looks.
constexpr uint64_t kVisitsPerLook = 4096;

bool inside(FillRule rule, int winding) { return rule == FillRule::EvenOdd ? (winding & 1) != 0 : winding != 0; }

// A finite cover clamped to 0…1 as 0…255, rounded. Without branches: maxsd and minsd differ from std::max and
// std::min only in the sign of a zero, which the rounding drops.
[[gnu::always_inline]] inline int alphaOf(double cover) {
#ifdef __SSE2__
    __m128d v = _mm_min_sd(_mm_max_sd(_mm_set_sd(cover), _mm_setzero_pd()), _mm_set_sd(1.0));
    return static_cast<int>(_mm_cvtsd_f64(v) * 255 + 0.5);
#else
    return static_cast<int>(std::min(std::max(cover, 0.0), 1.0) * 255 + 0.5);
#endif
}

// The order std::sort gives, equal items included: below 17 items it sorts by insertion, as this does
// without its setup.
template <typename T, typename Less>
void sortLikeStd(std::vector<T>& items, Less less) {
    if (items.size() <= 16) StableOrder::sort(items.data(), items.size(), less);
    else std::sort(items.begin(), items.end(), less);
}

// Where a swept row goes: spans to a sink, or runs straight to a painter.
struct SpansOut {
    CoverageRasterizer::RowSink& sink;
    struct Row {
        void paint(int, int, unsigned) const {}
    };
    bool begin(int, Row&) { return false; }
    void row(int y, const CoverageSpan* spans, int count) { sink.row(y, spans, count); }
};
struct PaintOut {
    SpanPainter& painter;
    using Row = SpanPainter::Row;
    bool begin(int y, Row& row) { return painter.rowAt(y, row); }
    void row(int y, const CoverageSpan* spans, int count) { painter.row(y, spans, count); }
};

// The heights between top and bottom where any of `items` (edges or chains) starts or ends, with top and
// bottom, sorted and distinct: the slices over which the items' order and count stay the same.
template <typename Items>
void cutHeights(const Items& items, double top, double bottom, std::vector<double>& cuts) {
    cuts.clear();
    cuts.push_back(top);
    for (const auto* item : items) {
        if (item->y0 > top) cuts.push_back(item->y0);
        if (item->y1 < bottom) cuts.push_back(item->y1);
    }
    cuts.push_back(bottom);
    sortLikeStd(cuts, std::less<double>());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
}

// The height where the segment a-b meets x = side. With an end far out (a curve's far part drawn as chords)
// the terms would cancel in doubles to leave nothing of the height: worked out with 113-bit significands.
double cutHeight(Point a, Point b, double side) {
    constexpr double kFar = 0x1p40;
    if (std::max({std::fabs(a.x), std::fabs(a.y), std::fabs(b.x), std::fabs(b.y)}) <= kFar)
        return a.y + (side - a.x) / (b.x - a.x) * (b.y - a.y);
    using Wide = __float128;
    return static_cast<double>(Wide(a.y) + (Wide(side) - Wide(a.x)) / (Wide(b.x) - Wide(a.x)) * (Wide(b.y) - Wide(a.y)));
}

}  // namespace

void CoverageRasterizer::reset(const PixelBox& clip) {
    clip_ = clip;
    edges_.clear();
    chains_.clear();
    chainDir_ = 0;
    extent_ = {HUGE_VAL, -HUGE_VAL, HUGE_VAL, -HUGE_VAL};
}

void CoverageRasterizer::addPolylines(const std::vector<Polyline>& lines) {
    for (const Polyline& l : lines) addPolyline(l);
}

void CoverageRasterizer::addPolyline(const Polyline& line) {
    addPoints(line.points, [](Point p) { return p; });
}

void CoverageRasterizer::addPolyline(const Polyline& line, const AffineTransform& transform) {
    addPoints(line.points, [t = transform](Point p) { return t.apply(p); });
}

template <typename Map>
void CoverageRasterizer::addPoints(const std::vector<Point>& p, Map map) {
    if (p.size() < 2 || clip_.isEmpty()) return;
    // Added as they come; a non-finite point found on the way takes the whole polyline back out.
    const size_t edgesBefore = edges_.size(), chainsBefore = chains_.size();
    const Extent extentBefore = extent_;
    const double x0 = clip_.x0, x1 = clip_.x1, y0 = clip_.y0, y1 = clip_.y1;
    // In registers here; addSegment() keeps extent_ itself.
    Extent extent = extent_;
    // Locals: the edge stores could alias the vector's own pointers.
    const Point* points = p.data();
    const size_t count = p.size();
    // Room for every edge the polyline can make (the clip's sides cut a segment in three at most), written
    // through a local pointer: push_back would keep the vector's end in memory.
    edges_.resize(edgesBefore + 3 * count);
    Edge* out = edges_.data() + edgesBefore;
    const Point first = map(points[0]);
    Point a = first;
    // x − x is 0 for finite x, not a number otherwise.
    double finite = (a.x - a.x) + (a.y - a.y);
    for (size_t k = 1; k < count; ++k) {
        Point b = map(points[k]);
        finite += (b.x - b.x) + (b.y - b.y);
        if (a.y == b.y || std::max(a.y, b.y) <= y0 || std::min(a.y, b.y) >= y1) {
            a = b;
            continue;
        }
        // Most edges lie between the clip's sides: no cut, and x minus the side needs no clamping.
        if (a.x >= x0 && a.x <= x1 && b.x >= x0 && b.x <= x1) addEdge(a, b, x0, extent, out);
        else out = addSegment(a, b, out);
        a = b;
    }
    extent_.minX = std::min(extent_.minX, extent.minX);
    extent_.maxX = std::max(extent_.maxX, extent.maxX);
    extent_.minY = std::min(extent_.minY, extent.minY);
    extent_.maxY = std::max(extent_.maxY, extent.maxY);
    if (!(a == first)) out = addSegment(a, first, out);
    endChain(out);
    edges_.resize(static_cast<size_t>(out - edges_.data()));
    if (!(finite == 0)) {
        edges_.resize(edgesBefore);
        chains_.resize(chainsBefore);
        extent_ = extentBefore;
    }
}

// `end`: just past the chain's last edge.
void CoverageRasterizer::endChain(const Edge* end) {
    if (chainDir_ == 0) return;
    Chain& c = chains_.back();
    c.end = static_cast<uint32_t>(end - edges_.data());
    if (c.dir < 0) std::reverse(edges_.begin() + c.first, edges_.begin() + c.end);
    c.y0 = edges_[c.first].y0;
    c.y1 = edges_[c.end - 1].y1;
    chainDir_ = 0;
}

CoverageRasterizer::Edge* CoverageRasterizer::addSegment(Point a, Point b, Edge* out) {
    if (a.y == b.y) return out;
    // Only the rows of the clip matter; whatever lies above or below changes no winding inside it.
    if (std::max(a.y, b.y) <= clip_.y0 || std::min(a.y, b.y) >= clip_.y1) return out;
    // Split at the clip's vertical sides so that each part can be pressed onto the side it lies beyond.
    double sides[2] = {static_cast<double>(clip_.x0), static_cast<double>(clip_.x1)};
    if (a.x > b.x) std::swap(sides[0], sides[1]);
    for (double side : sides) {
        if ((a.x < side && b.x > side) || (a.x > side && b.x < side)) {
            Point cut{side, cutHeight(a, b, side)};
            addClampedEdge(a, cut, out);
            a = cut;
        }
    }
    addClampedEdge(a, b, out);
    return out;
}

void CoverageRasterizer::addClampedEdge(Point a, Point b, Edge*& out) {
    if (a.y == b.y) return;
    a.x = std::clamp(a.x, static_cast<double>(clip_.x0), static_cast<double>(clip_.x1));
    b.x = std::clamp(b.x, static_cast<double>(clip_.x0), static_cast<double>(clip_.x1));
    addEdge(a, b, clip_.x0, extent_, out);
}

// a.x and b.x lie between the clip's sides; a.y ≠ b.y.
[[gnu::always_inline, gnu::flatten]] inline void CoverageRasterizer::addEdge(Point a, Point b, double left,
                                                                               Extent& extent, Edge*& out) {
    a.x -= left;
    b.x -= left;
    int dir = a.y < b.y ? 1 : -1;
    if (dir < 0) std::swap(a, b);
    const double dxdy = (b.x - a.x) / (b.y - a.y);
    // An edge too flat for its slope to be a number (a height of a few subnormals) covers no area: dropped, as x
    // found along it would not be a number and could not index a cell.
    if (!(std::fabs(dxdy) <= std::numeric_limits<double>::max())) return;
    if (dir != chainDir_) {
        endChain(out);
        chains_.push_back({static_cast<uint32_t>(out - edges_.data()), 0, 0, 0, dir, 0});
        chainDir_ = dir;
    }
    *out++ = Edge(a.x, a.y, b.x, b.y, dxdy, dir);
    extent.minX = std::min({extent.minX, a.x, b.x});
    extent.maxX = std::max({extent.maxX, a.x, b.x});
    extent.minY = std::min(extent.minY, a.y);
    extent.maxY = std::max(extent.maxY, b.y);
}

PixelBox CoverageRasterizer::bounds() const {
    if (edges_.empty()) return {};
    const Extent& e = extent_;
    // Limited to the clip before the conversion: an edge may reach far past the range of int.
    PixelBox b{clip_.x0 + static_cast<int>(std::floor(e.minX)),
               static_cast<int>(std::max(static_cast<double>(clip_.y0), std::floor(e.minY))),
               clip_.x0 + static_cast<int>(std::ceil(e.maxX)),
               static_cast<int>(std::min(static_cast<double>(clip_.y1), std::ceil(e.maxY)))};
    // An edge pressed onto the left side still shades up to it: at least one column.
    if (b.x1 <= b.x0) b.x1 = b.x0 + 1;
    b.x1 = std::min(b.x1, clip_.x1);
    return b.isEmpty() ? PixelBox{} : b;
}

void CoverageRasterizer::render(FillRule rule, RowSink& sink) {
    SpansOut out{sink};
    sweep(rule, out);
}

void CoverageRasterizer::render(FillRule rule, SpanPainter& painter) {
    PaintOut out{painter};
    sweep(rule, out);
}

template <typename Out>
void CoverageRasterizer::sweep(FillRule rule, Out& sink) {
    endChain(edges_.data() + edges_.size());
    visits_ = 0;
    PixelBox box = bounds();
    if (box.isEmpty()) return;
    sortLikeStd(chains_, [](const Chain& a, const Chain& b) { return a.y0 < b.y0; });
    // A slice has at most one piece per edge, and one crossing per chain.
    if (pieces_.size() < edges_.size()) pieces_.resize(edges_.size());
    if (chainCrossings_.size() < chains_.size()) chainCrossings_.resize(chains_.size());
    // emitRow() clears every cell it reads, so the cells are all zero between calls: only growth needs clearing.
    size_t cellCount = static_cast<size_t>(clip_.x1 - clip_.x0) + 2;
    if (cells_.size() < cellCount) cells_.resize(cellCount, 0.0);
    activeChains_.clear();
    const Edge* edges = edges_.data();
    size_t next = 0;
    // The fill's work is counted on the thread's clock: its cells at once, its visits (a few nanoseconds each) as
    // they mount up, so that a fill running past the time its thread's work may take stops between rows while
    // an ordinary row pays a comparison.
    WorkClock::Counter& work = WorkClock::here();
    if (!work.spend(static_cast<int64_t>(box.x1 - box.x0) * (box.y1 - box.y0))) return;
    uint64_t counted = 0, countAt = kVisitsPerLook;
    for (int y = box.y0; y < box.y1; ++y) {
        if (visits_ >= countAt) {
            if (!work.spend(4 * static_cast<int64_t>(visits_ - counted))) break;
            counted = visits_;
            countAt = visits_ + kVisitsPerLook;
        }
        double top = y, bottom = y + 1.0;
        for (; next < chains_.size() && chains_[next].y0 < bottom; ++next) {
            Chain& c = chains_[next];
            c.cursor = c.first;
            activeChains_.push_back(&c);
        }
        // Drops the chains above the row (keeping the order of the rest), moves each cursor to the row, and
        // notes whether a chain starts or ends inside it.
        Chain** chains = activeChains_.data();
        size_t kept = 0;
        bool cut = false;
        for (size_t k = 0, n = activeChains_.size(); k < n; ++k) {
            Chain* c = chains[k];
            if (c->y1 <= top) continue;
            chains[kept++] = c;
            while (edges[c->cursor].y1 <= top) ++c->cursor;
            cut |= (c->y0 > top) | (c->y1 < bottom);
        }
        activeChains_.resize(kept);
        if (kept == 0) {
            if (next == chains_.size()) break;
            // Nothing until the next chain's first row.
            y = std::max(y, static_cast<int>(std::floor(chains_[next].y0)) - 1);
            continue;
        }
        rowTop_ = top;
        rowWork_ = 0;
        rowAllowance_ = kRowWorkFloor;
        if (!cut) {
            coverChains<true>(top, bottom, rule);
        } else {
            cutHeights(activeChains_, top, bottom, cuts_);
            // Slices cost every chain for every cut: rows where that is much are swept edge by edge. Where that
            // sweep gives up, each slice may order its chains afresh.
            const size_t chains = activeChains_.size();
            const uint64_t sliced = cuts_.size() * chains;
            if (sliced <= kSlicedWork ? spend(sliced)
                                      : !sweepRow(top, bottom, rule) &&
                                            spend(sliced * static_cast<uint64_t>(1 + std::log2(chains))))
                for (size_t k = 1; k < cuts_.size() && !overBudget(); ++k) coverChains<false>(cuts_[k - 1], cuts_[k], rule);
        }
        if (overBudget()) sampleRow(top, bottom, rule);
        emitRow(y, sink);
    }
}

void CoverageRasterizer::sampleRow(double top, double bottom, FillRule rule) {
    // What was measured of the row so far goes.
    double* acc = cells_.data();
    for (const Range& r : touched_) std::fill(acc + r.lo, acc + r.hi + 1, 0.0);
    touched_.clear();
    gatherRowPieces(top, bottom);
    if (rowPieces_.empty()) return;
    visits_ += rowSampler_.cover(rowPieces_, rowChains_, top, rule, rowAreas_);
    for (const RowSampler::Area& a : rowAreas_) addArea(a.xTop, a.xBottom, a.height);
}

bool CoverageRasterizer::sweepRow(double top, double bottom, FillRule rule) {
    gatherRowPieces(top, bottom);
    if (!rowSweep_.windings(rowPieces_)) return false;
    // Each piece keeps its winding all the way down the row: its whole area at once.
    for (const RowSweep::Piece& p : rowPieces_) {
        const bool before = inside(rule, p.winding), after = inside(rule, p.winding + p.dir);
        if (before != after) addArea(p.xa, p.xb, after ? p.tb - p.ta : p.ta - p.tb);
    }
    return true;
}

template <bool WholeRow>
void CoverageRasterizer::coverChains(double ya, double yb, FillRule rule) {
    Piece* pieces = pieces_.data();
    uint32_t pieceCount = 0;
    // Fields are written one by one: a record built aside and copied in whole stalls on its parts.
    ChainCrossing* c = chainCrossings_.data();
    const Edge* edges = edges_.data();
    size_t n = 0;
    // The chains of a slice are paid for with the slices; in a whole row every edge walked is a piece.
    uint64_t walked = 0;
    for (Chain* chain : activeChains_) {
        if (!WholeRow && (chain->y0 > ya || chain->y1 < yb)) continue;
        double xMin = HUGE_VAL, xMax = -HUGE_VAL;
        uint32_t first = pieceCount;
        for (uint32_t i = chain->cursor, end = chain->end; i < end && edges[i].y0 < yb; ++i) {
            if constexpr (!WholeRow) ++walked;
            const Edge& e = edges[i];
            // In a whole row every edge from the cursor on reaches below its top.
            if (!WholeRow && e.y1 <= ya) continue;
            double ta = std::max(ya, e.y0), tb = std::min(yb, e.y1);
            double xa = ta == e.y0 ? e.x0 : e.xAt(ta), xb = tb == e.y1 ? e.x1 : e.xAt(tb);
            Piece& p = pieces[pieceCount++];
            p.xTop = xa;
            p.xBottom = xb;
            p.height = tb - ta;
            p.edge = &e;
            xMin = std::min(xMin, std::min(xa, xb));
            xMax = std::max(xMax, std::max(xa, xb));
        }
        uint32_t end = pieceCount;
        if (end == first) continue;
        ChainCrossing& cc = c[n++];
        cc.xMin = xMin;
        cc.xMax = xMax;
        cc.dir = chain->dir;
        cc.first = first;
        cc.end = end;
        cc.chain = chain;
    }
    if (!spend(WholeRow ? activeChains_.size() + pieceCount : walked, true)) return;
    size_t unsorted = 1;
    while (unsorted < n && !(c[unsorted].xMin < c[unsorted - 1].xMin)) ++unsorted;
    if (unsorted < n) {
        visits_ += StableOrder::sort(c, n, [](const ChainCrossing& a, const ChainCrossing& b) { return a.xMin < b.xMin; });
        // Kept in this order, the chains come nearly sorted in the next row.
        if (n == activeChains_.size())
            for (size_t k = 0; k < n; ++k) activeChains_[k] = c[k].chain;
    }
    // Inside: winding & mask is not zero.
    const int mask = rule == FillRule::EvenOdd ? 1 : -1;
    int winding = 0;
    for (size_t k = 0; k < n;) {
        size_t m = k + 1;
        double reach = c[k].xMax;
        for (; m < n && c[m].xMin < reach; ++m) reach = std::max(reach, c[m].xMax);
        if (m == k + 1) {
            bool before = (winding & mask) != 0;
            winding += c[k].dir;
            bool after = (winding & mask) != 0;
            if (before != after)
                for (uint32_t i = c[k].first, end = c[k].end; i < end; ++i) {
                    const Piece& p = pieces[i];
                    addArea(p.xTop, p.xBottom, after ? p.height : -p.height);
                }
        } else {
            active_.clear();
            int entering = winding;
            for (size_t i = k; i < m; ++i) {
                for (uint32_t j = c[i].first; j < c[i].end; ++j) active_.push_back(pieces[j].edge);
                winding += c[i].dir;
            }
            coverCluster(ya, yb, rule, entering);
            if (overBudget()) return;
        }
        k = m;
    }
}

void CoverageRasterizer::coverCluster(double ya, double yb, FillRule rule, int winding) {
    cutHeights(active_, ya, yb, splits_);
    // Each slice looks at every edge of the cluster.
    if (!spend(active_.size() * splits_.size())) return;
    for (size_t k = 1; k < splits_.size() && !overBudget(); ++k)
        coverSlice(splits_[k - 1], splits_[k], rule, true, winding);
}

size_t CoverageRasterizer::gather(double ya, double yb, double at, double atBottom) {
    if (crossings_.size() < active_.size()) crossings_.resize(active_.size() * 2);
    Crossing* out = crossings_.data();
    size_t n = 0;
    for (const Edge* e : active_)
        if (e->y0 <= ya && e->y1 >= yb) out[n++] = {e->xAt(at), e->xAt(atBottom), e->dir};
    return n;
}

void CoverageRasterizer::coverSlice(double ya, double yb, FillRule rule, bool mayCut, int entering) {
    size_t n = gather(ya, yb, ya, yb);
    if (n == 0) return;
    Crossing* c = crossings_.data();
    // In order halfway down: two edges that meet at the top, where the slice was cut at their crossing, may
    // lie there in either order by rounding, and still keep apart below.
    visits_ += StableOrder::sort(c, n, [](const Crossing& a, const Crossing& b) {
        double ma = a.x + a.xBottom, mb = b.x + b.xBottom;
        return ma < mb || (ma == mb && a.xBottom < b.xBottom);
    });
    bool ordered = true;
    for (size_t k = 1; k < n && ordered; ++k)
        ordered = c[k - 1].x <= c[k].x + 1e-9 && c[k - 1].xBottom <= c[k].xBottom + 1e-9;
    if (ordered) {
        // The same edges bound the inside all the way down the slice.
        double height = yb - ya;
        int winding = entering;
        for (size_t k = 0; k < n; ++k) {
            bool before = inside(rule, winding);
            winding += c[k].dir;
            bool after = inside(rule, winding);
            if (before != after) addArea(c[k].x, c[k].xBottom, after ? height : -height);
        }
        return;
    }
    if (mayCut) {
        cutAtCrossings(ya, yb, rule, entering, n);
        return;
    }
    // Still out of order by rounding: sample the slice on evenly spaced lines, kSubRows to a pixel.
    int lines = std::max(1, static_cast<int>(std::ceil((yb - ya) * kSubRows - 1e-9)));
    if (!spend(static_cast<uint64_t>(lines) * active_.size())) return;
    double step = (yb - ya) / lines;
    for (int k = 0; k < lines; ++k) {
        double sy = ya + (k + 0.5) * step;
        size_t m = gather(ya, yb, sy, sy);
        c = crossings_.data();
        std::sort(c, c + m, [](const Crossing& a, const Crossing& b) { return a.x < b.x; });
        int winding = entering;
        for (size_t i = 0; i < m; ++i) {
            bool before = inside(rule, winding);
            winding += c[i].dir;
            bool after = inside(rule, winding);
            if (before != after) addStep(c[i].x, after ? step : -step);
        }
    }
}

// Kept apart from emitRow, whose cell loop it would crowd. Bounded by the ranges, which the pieces that touched
// them were counted for: not counted again.
[[gnu::noinline]] void CoverageRasterizer::orderRanges(Range* r, size_t n) {
    StableOrder::sort(r, n, [](const Range& a, const Range& b) { return a.lo < b.lo; });
}

// Inlined: called for every area added, mostly merging into the last range.
[[gnu::always_inline]] inline void CoverageRasterizer::touch(int lo, int hi) {
    if (!touched_.empty()) {
        Range& last = touched_.back();
        if (lo <= last.hi + 1 && hi >= last.lo - 1) {
            last.lo = std::min(last.lo, lo);
            last.hi = std::max(last.hi, hi);
            return;
        }
    }
    touched_.push_back({lo, hi});
}

// The area right of the line from (xTop, top) to (xBottom, bottom) of the row, pixel by pixel, times d, as
// differences between neighbouring pixels.
[[gnu::always_inline]] inline void CoverageRasterizer::addArea(double xTop, double xBottom, double d) {
    double* acc = cells_.data();
    double x0 = std::min(xTop, xBottom), x1 = std::max(xTop, xBottom);
    // x is never negative here (edges are pressed onto the clip's sides): truncation is the floor.
    int x0i = static_cast<int>(x0), x1i = static_cast<int>(x1);
    x1i += x1i < x1;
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

// weight times the part of each pixel right of x, as differences between neighbouring pixels.
void CoverageRasterizer::addStep(double x, double weight) {
    double* acc = cells_.data();
    int i = static_cast<int>(x);  // x ≥ 0
    double f = x - i;
    acc[i] += weight * (1 - f);
    acc[i + 1] += weight * f;
    touch(i, i + 1);
}

template <typename Out>
void CoverageRasterizer::emitRow(int y, Out& sink) {
    if (touched_.empty()) return;
    // Between the touched cells the coverage holds: only they need a look.
    Range* r = touched_.data();
    size_t n = touched_.size();
    orderRanges(r, n);
    // Locals: the span and pixel stores could alias the members.
    const int left = clip_.x0, width = clip_.x1 - left;
    // A local: the pixel stores cannot touch it.
    typename Out::Row target{};
    const bool direct = sink.begin(y, target);
    // Spans only where the row is not painted straight away.
    if (!direct && spans_.size() < static_cast<size_t>(width) + 1) spans_.resize(static_cast<size_t>(width) + 1);
    CoverageSpan* out = spans_.data();
    int count = 0;
    double* acc = cells_.data();
    // Twice over, painting or not: the choice stays out of the loop.
    auto cellsToRuns = [&](auto painting) {
        auto run = [&](int x0, int x1, int alpha) {
            if constexpr (painting) target.paint(left + x0, left + x1, static_cast<unsigned>(alpha));
            else out[count++] = {left + x0, left + x1, static_cast<uint8_t>(alpha)};
        };
        double cover = 0;
        int runStart = r[0].lo, runAlpha = 0, done = r[0].lo;
        for (size_t k = 0; k < n; ++k) {
            int last = std::min(r[k].hi, width - 1);
            for (int x = std::max(r[k].lo, done); x <= last; ++x) {
                // Touched cells are seldom zero: no test for them.
                cover += acc[x];
                acc[x] = 0;
                int alpha = alphaOf(cover);
                if (alpha == runAlpha) continue;
                if (runAlpha > 0) run(runStart, x, runAlpha);
                runStart = x;
                runAlpha = alpha;
            }
            // Cells past the clip's right side take no part but must be clear for the next row.
            if (r[k].hi >= width)
                for (int x = std::max({r[k].lo, done, width}); x <= r[k].hi; ++x) acc[x] = 0;
            done = std::max(done, r[k].hi + 1);
        }
        // Past the last touched cell the coverage holds to the clip's right side.
        if (runAlpha > 0 && width > runStart) run(runStart, width, runAlpha);
    };
    if (direct) cellsToRuns(std::true_type{});
    else cellsToRuns(std::false_type{});
    touched_.clear();
    if (count > 0) sink.row(y, out, count);
}

}  // namespace platform
