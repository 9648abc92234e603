/*
 * Turns progress through an animation into a value, taken from a list of values or from a point on
 * a motion path. prepare filters the list; after that valueAt picks the source, usableKeyTimes
 * supplies the stops, and locate turns progress into a segment index and a pace within it. That
 * pair feeds either the interpolation or the arc-length walk along the path. Stops and path
 * segments are worked out again on every call, so changed settings need no invalidation.
 */
#include "platform/layers/KeyframeAnimation.h"

#include <algorithm>
#include <cmath>

#include "platform/layers/AnimatedValues.h"
#include "platform/layers/AnimationValue.h"

namespace platform {

namespace {

struct Segment {
    PathElementType type;
    Point p[4];  // start, controls, end (lines and quads use the leading ones)
};

Point segmentPoint(const Segment& s, double t) {
    double u = 1 - t;
    switch (s.type) {
        case PathElementType::QuadTo:
            return {u * u * s.p[0].x + 2 * u * t * s.p[1].x + t * t * s.p[2].x,
                    u * u * s.p[0].y + 2 * u * t * s.p[1].y + t * t * s.p[2].y};
        case PathElementType::CubicTo:
            return {u * u * u * s.p[0].x + 3 * u * u * t * s.p[1].x + 3 * u * t * t * s.p[2].x + t * t * t * s.p[3].x,
                    u * u * u * s.p[0].y + 3 * u * u * t * s.p[1].y + 3 * u * t * t * s.p[2].y + t * t * t * s.p[3].y};
        default:
            return {s.p[0].x + (s.p[1].x - s.p[0].x) * t, s.p[0].y + (s.p[1].y - s.p[0].y) * t};
    }
}

// The point at `fraction` of the segment's length (curves measured over a polyline of 32 steps).
Point pointAtLength(const Segment& s, double fraction) {
    // lengths[i] is the distance covered by parameter i / 32, which lets a distance be turned back
    // into a parameter.
    constexpr int kSteps = 32;
    double lengths[kSteps + 1] = {0};
    Point prev = segmentPoint(s, 0);
    for (int i = 1; i <= kSteps; ++i) {
        Point p = segmentPoint(s, double(i) / kSteps);
        lengths[i] = lengths[i - 1] + std::hypot(p.x - prev.x, p.y - prev.y);
        prev = p;
    }
    double target = fraction * lengths[kSteps];
    // A segment without length has no pace to even out, so the fraction serves directly as the
    // parameter.
    if (lengths[kSteps] <= 0) return segmentPoint(s, fraction);
    int i = 1;
    while (i < kSteps && lengths[i] < target) ++i;
    double span = lengths[i] - lengths[i - 1];
    double local = span > 0 ? (target - lengths[i - 1]) / span : 0;
    return segmentPoint(s, (i - 1 + local) / kSteps);
}

// A MoveTo adds no segment, so the jump between sub-paths takes no time and uses up no key time. A
// Close adds one even when the sub-path already ends at its start.
std::vector<Segment> segmentsOf(const Path& path) {
    std::vector<Segment> out;
    Point current, start;
    for (const PathElement& e : path.elements()) {
        switch (e.type) {
            case PathElementType::MoveTo:
                current = start = e.points[0];
                break;
            case PathElementType::LineTo:
                out.push_back({e.type, {current, e.points[0]}});
                current = e.points[0];
                break;
            case PathElementType::QuadTo:
                out.push_back({e.type, {current, e.points[0], e.points[1]}});
                current = e.points[1];
                break;
            case PathElementType::CubicTo:
                out.push_back({e.type, {current, e.points[0], e.points[1], e.points[2]}});
                current = e.points[2];
                break;
            case PathElementType::Close:
                out.push_back({PathElementType::LineTo, {current, start}});
                current = start;
                break;
        }
    }
    return out;
}

}  // namespace

// Equal neighbouring times are accepted; a NaN or infinite time makes the whole list unusable.
bool KeyframeAnimation::keyTimesUsable(size_t count, bool discrete) const {
    const auto& k = keyTimes_;
    bool usable = k.size() == count || (discrete && k.size() == count + 1);
    for (size_t i = 0; usable && i < k.size(); ++i)
        usable = std::isfinite(k[i]) && (i == 0 || k[i] >= k[i - 1]);
    return usable;
}

std::vector<double> KeyframeAnimation::usableKeyTimes(size_t count, bool discrete) const {
    const auto& k = keyTimes_;
    std::vector<double> times;
    if (keyTimesUsable(count, discrete)) {
        for (double t : k) times.push_back(std::clamp(t, 0.0, 1.0));
        return times;
    }
    // Discrete values need an end stop too, so that the last one gets its share: 4 values give 0,
    // 0.25, 0.5, 0.75, 1, while 3 interpolated values give 0, 0.5, 1.
    size_t stops = discrete ? count + 1 : count;
    double steps = discrete ? double(count) : double(count - 1);
    for (size_t i = 0; i < stops; ++i) times.push_back(steps > 0 ? double(i) / steps : 0.0);
    return times;
}

// Needs at least two stops, since last - 1 would wrap around with one. The index is at most last -
// 1, so callers may read the entry after it.
void KeyframeAnimation::locate(const std::vector<double>& times, double unit, size_t* index, double* local) const {
    size_t last = times.size() - 1;
    if (unit <= times[0]) {
        *index = 0;
        *local = 0;
        return;
    }
    if (unit >= times[last]) {
        *index = last - 1;
        *local = 1;
        return;
    }
    // Takes the latest segment that has begun, passing over empty ones: with stops 0, 0.5, 0.5, 1
    // and unit 0.5 it ends at i = 2.
    size_t i = 0;
    while (i + 1 < last && unit >= times[i + 1]) ++i;
    double span = times[i + 1] - times[i];
    *index = i;
    *local = span > 0 ? (unit - times[i]) / span : 1;
    if (i < timingFunctions_.size()) *local = timingFunctions_[i].evaluate(*local);
}

bool KeyframeAnimation::prepare() {
    // Judged before anything is dropped, because the times must be matched against the original
    // count.
    bool keepTimes = keyTimesUsable(values_.size(), isDiscrete());
    std::vector<LayerValue> values;
    std::vector<double> times;
    for (size_t i = 0; i < values_.size(); ++i) {
        if (!AnimationValue::isFinite(values_[i])) continue;
        values.push_back(values_[i]);
        if (keepTimes) times.push_back(keyTimes_[i]);
    }
    // The extra closing time of a discrete list belongs to no value, so the loop above did not
    // carry it over.
    if (keepTimes && keyTimes_.size() > values_.size()) times.push_back(keyTimes_.back());
    if (values.size() != values_.size()) {
        values_ = std::move(values);
        // Unusable times are cleared, or they could come to fit by accident: 3 values with 2 times
        // would look valid once one value is dropped.
        keyTimes_ = keepTimes ? std::move(times) : std::vector<double>();
    }
    return true;
}

std::optional<Point> KeyframeAnimation::pointOnPath(double unit) const {
    std::vector<Segment> segments = segmentsOf(*path_);
    if (segments.empty()) return std::nullopt;
    // n segments have n + 1 boundaries. The path is always paced continuously, whatever the
    // calculation mode.
    std::vector<double> times = usableKeyTimes(segments.size() + 1, false);
    size_t index = 0;
    double local = 0;
    locate(times, unit, &index, &local);
    return pointAtLength(segments[index], local);
}

LayerValue KeyframeAnimation::valueAt(double unit) const {
    // NaN fails every comparison with the stops and would come out of locate as a NaN pace.
    if (std::isnan(unit)) unit = 0;
    if (path_) {
        auto p = pointOnPath(unit);
        return p ? LayerValue(*p) : LayerValue();
    }
    size_t n = values_.size();
    if (n == 0) return std::monostate{};
    if (n == 1) return values_[0];
    // The last value whose time has come wins, so equal times show the later one. The end stop is
    // not consulted: the final value simply holds.
    if (isDiscrete()) {
        std::vector<double> times = usableKeyTimes(n, true);
        size_t index = 0;
        for (size_t i = 0; i < n; ++i)
            if (unit >= times[i]) index = i;
        return values_[index];
    }
    std::vector<double> times = usableKeyTimes(n, false);
    size_t index = 0;
    double local = 0;
    locate(times, unit, &index, &local);
    return AnimationValue::interpolate(values_[index], values_[index + 1], local);
}

void KeyframeAnimation::applyAt(double, double unit, AnimatedValues& values) const {
    values.set(keyPath(), valueAt(unit), isAdditive());
}

}  // namespace platform
