#include "platform/graphics/StrokeOutline.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace platform {

namespace {

double cross(Point a, Point b) { return a.x * b.y - a.y * b.x; }
double dot(Point a, Point b) { return a.x * b.x + a.y * b.y; }
Point operator-(Point a) { return {-a.x, -a.y}; }

// A sub-path's outline is its left offsets walked forward and its right offsets walked back, joined at each
// vertex: on the outer side of a turn by the join, on the inner side through the vertex itself. Summed as
// winding numbers that is one quad per segment plus a wedge per outer corner plus the caps, all turning the same
// way, so the inner side's loops only ever add coverage where the quads already overlap.
//
// Fewer edges where that sum allows: a miter, and a round corner too slight to differ from its miter by more
// than the tolerance, is the one point where the outer offsets meet. The inner offsets meet in one point too
// when the kite between that point and the vertex lies inside both segments' quads and overlaps no other kite
// on them: that kite is all the shortcut takes away, and two quads covered it.
class Outliner {
public:
    Outliner(const StrokeStyle& style, double tolerance);

    bool drawsNothing() const { return !(half_ > 0); }
    // Appends at out[used], reusing the storage of polylines already there.
    void add(const Polyline& line, std::vector<Polyline>& out, size_t& used);

private:
    struct Corner {
        double turn;     // sine of the angle turned, positive to the left
        double cosTurn;  // its cosine
        double meet;     // the offsets' sum times this reaches where the offset lines meet
        bool innerMeets;
    };

    void findCorners(bool isClosed);
    void open(std::vector<Point>& to);
    void closed(std::vector<Point>& to);
    void disc(Point center, std::vector<Point>& to) const;
    // One side at corner `c` of vertex `p`, walked from the offset `in` to the offset `out` (both `half_` long).
    // Inlined: passing its points through memory stalls the loop far more than the work itself.
    [[gnu::always_inline]] void side(Point p, Point in, Point out, const Corner& c, bool outer,
                                     std::vector<Point>& to) const;
    [[gnu::always_inline]] void joinLeft(size_t vertex, std::vector<Point>& to) const;
    [[gnu::always_inline]] void joinRight(size_t vertex, std::vector<Point>& to) const;
    void arc(Point p, Point from, double cosSweep, std::vector<Point>& to) const;
    void cap(Point p, Point dir, Point side, std::vector<Point>& to) const;
    Point normal(Point dir) const { return {-dir.y * half_, dir.x * half_}; }
    size_t before(size_t vertex) const { return vertex > 0 ? vertex - 1 : dirs_.size() - 1; }

    double half_;
    LineCap cap_;
    LineJoin join_;
    double miterLimitSquared_;
    double minLengthSquared_;
    // 1 + cos of the sharpest turn whose round corner may be drawn as its miter.
    double roundAsMiter_;
    int stepsPerTurn_;
    double stepCos_, stepSin_;
    // Scratch reused between calls on this thread: the sub-path's distinct points, its segments' unit directions
    // and lengths, and its corners (by vertex).
    std::vector<Point>& points_;
    std::vector<Point>& dirs_;
    std::vector<double>& lengths_;
    std::vector<Corner>& corners_;
};

template <typename T, int Tag = 0>
std::vector<T>& scratch() {
    thread_local std::vector<T> v;
    return v;
}

Outliner::Outliner(const StrokeStyle& style, double tolerance)
    : half_(std::isfinite(style.lineWidth) && style.lineWidth > 0 ? style.lineWidth / 2 : 0),
      cap_(style.cap),
      join_(style.join),
      points_(scratch<Point>()),
      dirs_(scratch<Point, 1>()),
      lengths_(scratch<double>()),
      corners_(scratch<Corner>()) {
    double limit = std::isfinite(style.miterLimit) && style.miterLimit >= 1 ? style.miterLimit : 10;
    miterLimitSquared_ = limit * limit;
    // Below this a segment has no direction worth trusting; far below what a pixel can show.
    minLengthSquared_ = (half_ * 1e-6) * (half_ * 1e-6);
    // The largest step whose chord strays at most `tolerance` from the circle, rounded to divide a whole turn
    // into an even count: half a turn is then whole steps, which `arc` relies on.
    double halfSteps = 2;
    if (tolerance < half_) halfSteps = std::ceil(std::numbers::pi / 2 / std::acos(1 - tolerance / half_));
    stepsPerTurn_ = 2 * (std::isfinite(halfSteps) ? static_cast<int>(std::clamp(halfSteps, 2.0, 2048.0)) : 2048);
    double step = 2 * std::numbers::pi / stepsPerTurn_;
    stepCos_ = std::cos(step);
    stepSin_ = std::sin(step);
    // A miter reaches 1 / cos(turn / 2) half widths out: past the round by at most the tolerance, and never for
    // a turn of more than a right angle.
    double reach = 1 + std::max(0.0, tolerance) / half_;
    roundAsMiter_ = std::isfinite(reach) ? std::max(1.0, 2 / (reach * reach)) : 1;
}

Polyline& nextPiece(std::vector<Polyline>& out, size_t& used) {
    if (used == out.size()) out.emplace_back();
    Polyline& piece = out[used++];
    piece.points.clear();
    piece.closed = true;
    return piece;
}

void Outliner::add(const Polyline& line, std::vector<Polyline>& out, size_t& used) {
    points_.clear();
    for (Point p : line.points) {
        if (!p.isFinite()) continue;
        if (!points_.empty()) {
            Point d = p - points_.back();
            if (!(dot(d, d) > minLengthSquared_)) continue;
        }
        points_.push_back(p);
    }
    if (points_.empty()) return;
    // Cairo draws a move alone as nothing, but a sub-path whose segments all have zero length as a dot.
    bool isClosed = line.closed;
    if (isClosed) {
        while (points_.size() > 1) {
            Point d = points_.back() - points_.front();
            if (dot(d, d) > minLengthSquared_) break;
            points_.pop_back();
        }
    }
    if (points_.size() == 1) {
        if (cap_ == LineCap::Round && (isClosed || line.points.size() > 1)) {
            Polyline& piece = nextPiece(out, used);
            disc(points_.front(), piece.points);
        }
        return;
    }

    size_t n = points_.size(), segments = isClosed ? n : n - 1;
    dirs_.resize(segments);
    lengths_.resize(segments);
    for (size_t i = 0; i < segments; ++i) {
        Point d = points_[i + 1 < n ? i + 1 : 0] - points_[i];
        lengths_[i] = std::sqrt(dot(d, d));
        dirs_[i] = d * (1 / lengths_[i]);
    }
    findCorners(isClosed);
    Polyline& piece = nextPiece(out, used);
    // At most three points a side per vertex; rounds add their steps.
    piece.points.reserve(6 * n + stepsPerTurn_ + 4);
    if (isClosed) closed(piece.points);
    else open(piece.points);
}

void Outliner::findCorners(bool isClosed) {
    size_t n = points_.size();
    corners_.resize(n);
    // How far back along its segment the last inner kite reaches; the first corner of a closed sub-path leaves
    // that much of the last segment to the last corner.
    double used = 0, usedAtEnd = 0;
    for (size_t v = isClosed ? 0 : 1; v < (isClosed ? n : n - 1); ++v) {
        size_t a = before(v), b = v;
        Corner& c = corners_[v];
        c.turn = cross(dirs_[a], dirs_[b]);
        c.cosTurn = dot(dirs_[a], dirs_[b]);
        // The kite reaches half_·tan(turn / 2) along each segment by its tip and half_·sin(turn) by its sides.
        // Near a U-turn the rounded sine and cosine disagree too much to trust that.
        c.meet = 1 / (1 + c.cosTurn);
        double sine = std::fabs(c.turn), reach = half_ * std::max(sine * c.meet, sine);
        double room = v + 1 == n && isClosed ? lengths_[b] - usedAtEnd : lengths_[b];
        c.innerMeets = 1 + c.cosTurn > 1e-3 && reach + used <= lengths_[a] && reach <= room;
        used = c.innerMeets ? reach : 0;
        if (v == 0) usedAtEnd = used;
    }
}

void Outliner::open(std::vector<Point>& to) {
    size_t n = points_.size();
    Point first = points_[0], last = points_[n - 1];
    Point firstSide = normal(dirs_[0]), lastSide = normal(dirs_[n - 2]);
    to.push_back(first + firstSide);
    for (size_t v = 1; v + 1 < n; ++v) joinLeft(v, to);
    to.push_back(last + lastSide);
    cap(last, dirs_[n - 2], lastSide, to);
    to.push_back(last - lastSide);
    for (size_t v = n - 2; v >= 1; --v) joinRight(v, to);
    to.push_back(first - firstSide);
    cap(first, -dirs_[0], -firstSide, to);
    to.push_back(first + firstSide);
}

// The left loop, then the right loop, bridged at the first vertex by one edge walked both ways.
void Outliner::closed(std::vector<Point>& to) {
    size_t n = points_.size();
    for (size_t v = 0; v < n; ++v) joinLeft(v, to);
    Point start = to.front();
    to.push_back(start);
    size_t right = to.size();
    joinRight(0, to);
    for (size_t v = n - 1; v >= 1; --v) joinRight(v, to);
    to.push_back(to[right]);
    to.push_back(start);
}

void Outliner::disc(Point center, std::vector<Point>& to) const {
    to.reserve(stepsPerTurn_ + 1);
    Point v{half_, 0};
    for (int k = 0; k < stepsPerTurn_; ++k) {
        to.push_back(center + v);
        v = {v.x * stepCos_ + v.y * stepSin_, v.y * stepCos_ - v.x * stepSin_};
    }
    to.push_back(to.front());
}

// A turn of exactly half a circle counts as turning right, so both sides agree on which one is outer.
inline void Outliner::joinLeft(size_t v, std::vector<Point>& to) const {
    const Corner& c = corners_[v];
    side(points_[v], normal(dirs_[before(v)]), normal(dirs_[v]), c, c.turn <= 0, to);
}

inline void Outliner::joinRight(size_t v, std::vector<Point>& to) const {
    const Corner& c = corners_[v];
    side(points_[v], -normal(dirs_[v]), -normal(dirs_[before(v)]), c, c.turn > 0, to);
}

inline void Outliner::side(Point p, Point in, Point out, const Corner& c, bool outer, std::vector<Point>& to) const {
    if (c.turn == 0 && c.cosTurn > 0) {
        to.push_back(p + in);
        return;
    }
    // Where the two offset lines meet.
    Point meet = p + (in + out) * c.meet;
    if (!outer) {
        if (c.innerMeets) {
            to.push_back(meet);
        } else {
            to.push_back(p + in);
            to.push_back(p);
            to.push_back(p + out);
        }
        return;
    }
    switch (join_) {
        case LineJoin::Miter:
            // Cairo's test: the miter's length over the width, 1 / sin(half the inner angle), within the limit.
            if (2 <= miterLimitSquared_ * (1 + c.cosTurn)) return to.push_back(meet);
            break;
        case LineJoin::Round:
            if (1 + c.cosTurn >= roundAsMiter_) return to.push_back(meet);
            to.push_back(p + in);
            arc(p, in, c.cosTurn, to);
            to.push_back(p + out);
            return;
        case LineJoin::Bevel:
            break;
    }
    to.push_back(p + in);
    to.push_back(p + out);
}

// Points p + from turned clockwise by whole steps, while the angle turned stays below the sweep (at most half a
// turn, so the cosine falls all the way).
void Outliner::arc(Point p, Point from, double cosSweep, std::vector<Point>& to) const {
    double limit = (cosSweep + 1e-9) * half_ * half_;
    Point v = from;
    for (int k = 1; k < stepsPerTurn_; ++k) {
        v = {v.x * stepCos_ + v.y * stepSin_, v.y * stepCos_ - v.x * stepSin_};
        if (dot(v, from) <= limit) return;
        to.push_back(p + v);
    }
}

// From p + side round the end to p - side, `dir` pointing out of the line.
void Outliner::cap(Point p, Point dir, Point side, std::vector<Point>& to) const {
    switch (cap_) {
        case LineCap::Butt:
            return;
        case LineCap::Square: {
            Point ahead = dir * half_;
            to.push_back(p + side + ahead);
            to.push_back(p - side + ahead);
            return;
        }
        case LineCap::Round:
            arc(p, side, -1, to);
            return;
    }
}

}  // namespace

std::vector<Polyline> strokeOutline(const std::vector<Polyline>& lines, const StrokeStyle& style, double tolerance) {
    std::vector<Polyline> out;
    strokeOutline(lines, style, tolerance, out);
    return out;
}

void strokeOutline(const std::vector<Polyline>& lines, const StrokeStyle& style, double tolerance,
                   std::vector<Polyline>& out) {
    Outliner outliner(style, tolerance);
    size_t used = 0;
    if (!outliner.drawsNothing()) {
        if (out.capacity() < lines.size()) out.reserve(lines.size());
        for (const Polyline& line : lines) outliner.add(line, out, used);
    }
    out.resize(used);
}

}  // namespace platform
