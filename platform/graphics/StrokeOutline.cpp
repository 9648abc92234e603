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
class Outliner {
public:
    Outliner(const StrokeStyle& style, double tolerance);

    bool drawsNothing() const { return !(half_ > 0); }
    void add(const Polyline& line, std::vector<Polyline>& out);

private:
    void open(std::vector<Point>& to);
    void closed(std::vector<Point>& to);
    void disc(Point center, std::vector<Point>& to) const;
    // The two sides at vertex `p` between segment directions `in` and `out`.
    void joinLeft(Point p, Point in, Point out, std::vector<Point>& to) const;
    void joinRight(Point p, Point in, Point out, std::vector<Point>& to) const;
    // The outer corner's points strictly between p + from and p + to (both `half_` long), `cosTurn` = cos of the
    // angle turned clockwise from one to the other.
    void outerJoin(Point p, Point from, Point to, double cosTurn, std::vector<Point>& pts) const;
    void arc(Point p, Point from, double cosSweep, std::vector<Point>& to) const;
    void cap(Point p, Point dir, Point side, std::vector<Point>& to) const;
    Point normal(Point dir) const { return {-dir.y * half_, dir.x * half_}; }

    double half_;
    LineCap cap_;
    LineJoin join_;
    double miterLimitSquared_;
    double minLengthSquared_;
    int stepsPerTurn_;
    double stepCos_, stepSin_;
    // Scratch: the sub-path's distinct points and unit directions, reused between calls on this thread.
    std::vector<Point>& points_;
    std::vector<Point>& dirs_;
};

std::vector<Point>& scratchPoints() {
    thread_local std::vector<Point> v;
    return v;
}

std::vector<Point>& scratchDirs() {
    thread_local std::vector<Point> v;
    return v;
}

Outliner::Outliner(const StrokeStyle& style, double tolerance)
    : half_(std::isfinite(style.lineWidth) && style.lineWidth > 0 ? style.lineWidth / 2 : 0),
      cap_(style.cap),
      join_(style.join),
      points_(scratchPoints()),
      dirs_(scratchDirs()) {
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
}

void Outliner::add(const Polyline& line, std::vector<Polyline>& out) {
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
            Polyline& piece = out.emplace_back();
            piece.closed = true;
            disc(points_.front(), piece.points);
        }
        return;
    }

    size_t n = points_.size(), segments = isClosed ? n : n - 1;
    dirs_.resize(segments);
    for (size_t i = 0; i < segments; ++i) {
        Point d = points_[i + 1 < n ? i + 1 : 0] - points_[i];
        dirs_[i] = d * (1 / std::sqrt(dot(d, d)));
    }
    Polyline& piece = out.emplace_back();
    piece.closed = true;
    // Each vertex gives about three points a side; rounds add their steps.
    piece.points.reserve(6 * n + stepsPerTurn_ + 4);
    if (isClosed) closed(piece.points);
    else open(piece.points);
}

void Outliner::open(std::vector<Point>& to) {
    size_t n = points_.size();
    Point first = points_[0], last = points_[n - 1];
    Point firstSide = normal(dirs_[0]), lastSide = normal(dirs_[n - 2]);
    to.push_back(first + firstSide);
    for (size_t i = 1; i + 1 < n; ++i) joinLeft(points_[i], dirs_[i - 1], dirs_[i], to);
    to.push_back(last + lastSide);
    cap(last, dirs_[n - 2], lastSide, to);
    to.push_back(last - lastSide);
    for (size_t i = n - 2; i >= 1; --i) joinRight(points_[i], dirs_[i - 1], dirs_[i], to);
    to.push_back(first - firstSide);
    cap(first, -dirs_[0], -firstSide, to);
    to.push_back(first + firstSide);
}

// The left loop, then the right loop, bridged at the first vertex by one edge walked both ways.
void Outliner::closed(std::vector<Point>& to) {
    size_t n = points_.size();
    joinLeft(points_[0], dirs_[n - 1], dirs_[0], to);
    Point start = to.front();
    for (size_t i = 1; i < n; ++i) joinLeft(points_[i], dirs_[i - 1], dirs_[i], to);
    to.push_back(start);
    size_t right = to.size();
    joinRight(points_[0], dirs_[n - 1], dirs_[0], to);
    Point rightStart = to[right];
    for (size_t i = n - 1; i >= 1; --i) joinRight(points_[i], dirs_[i - 1], dirs_[i], to);
    to.push_back(rightStart);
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

// A straight-on vertex needs no join; a turn of exactly half a circle counts as turning right, so both sides
// agree on which one is outer.
void Outliner::joinLeft(Point p, Point in, Point out, std::vector<Point>& to) const {
    Point a = normal(in), b = normal(out);
    double turn = cross(in, out), cosTurn = dot(in, out);
    to.push_back(p + a);
    if (turn == 0 && cosTurn > 0) return;
    if (turn <= 0) outerJoin(p, a, b, cosTurn, to);
    else to.push_back(p);
    to.push_back(p + b);
}

void Outliner::joinRight(Point p, Point in, Point out, std::vector<Point>& to) const {
    Point a = normal(in), b = normal(out);
    double turn = cross(in, out), cosTurn = dot(in, out);
    to.push_back(p - b);
    if (turn == 0 && cosTurn > 0) return;
    if (turn > 0) outerJoin(p, -b, -a, cosTurn, to);
    else to.push_back(p);
    to.push_back(p - a);
}

void Outliner::outerJoin(Point p, Point from, Point to, double cosTurn, std::vector<Point>& pts) const {
    switch (join_) {
        case LineJoin::Bevel:
            return;
        case LineJoin::Miter:
            // Cairo's test: the miter's length over the width, 1 / sin(half the inner angle), within the limit.
            if (2 <= miterLimitSquared_ * (1 + cosTurn)) pts.push_back(p + (from + to) * (1 / (1 + cosTurn)));
            return;
        case LineJoin::Round:
            arc(p, from, cosTurn, pts);
            return;
    }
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
    Outliner outliner(style, tolerance);
    if (outliner.drawsNothing()) return out;
    out.reserve(lines.size());
    for (const Polyline& line : lines) outliner.add(line, out);
    return out;
}

}  // namespace platform
