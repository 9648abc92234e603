// KTShapePathLayer: measuring path values by arc length and cutting them at a fraction of their length
// (the trim offset).
#include <cmath>

#include "kinetra/model/BKRemap.h"
#include "kinetra/render/KTShapePathLayer.h"

using platform::Point;

namespace {

// Segments begin every six numbers. A segment needs its two control points; its end point is the next pair,
// or the start point when the value ends with the control points.
struct Segments {
    const BKValue& v;
    int count() const { return v.size(); }
    bool hasSegment(int i) const { return i + 5 < count() && (i + 7 < count() || i + 6 == count()); }
    bool hasEndPoint(int i) const { return i + 7 < count(); }
    Point point(int i) const { return {v[i], v[i + 1]}; }
    Point endPoint(int i) const { return hasEndPoint(i) ? point(i + 6) : point(0); }
};

void push(std::vector<float>& numbers, Point p) {
    numbers.push_back(static_cast<float>(p.x));
    numbers.push_back(static_cast<float>(p.y));
}

}  // namespace

KTPathMeasurement KTShapePathLayer::calculateMeasurementsForBezierPath(const BKValue& path) {
    KTPathMeasurement measurement;
    const Segments segments{path};
    if (segments.count() < 2) return measurement;
    double running = 0.0;
    Point previous = segments.point(0);
    for (int i = 0; segments.hasSegment(i); i += 6) {
        const Point p0 = segments.point(i), p1 = segments.point(i + 2), p2 = segments.point(i + 4);
        const Point p3 = segments.endPoint(i);
        const auto sample = [&](double t) {
            const Point p = BKRemap::cubicBezierPointAtPercentage(p0, p1, p2, p3, t);
            const float dx = static_cast<float>(p.x - previous.x), dy = static_cast<float>(p.y - previous.y);
            const float squared = dx * dx + dy * dy;
            running += squared == 0.0f ? 0.0f : std::sqrt(squared);
            measurement.samples.push_back({static_cast<float>(running), static_cast<float>(t), i});
            previous = p;
        };
        for (double t = 0.0; t < 1.0; t += 0.1) sample(t);
        // A closing segment without its end point also samples its very end.
        if (!segments.hasEndPoint(i)) sample(1.0);
    }
    measurement.length = running;
    for (KTPathSample& s : measurement.samples)
        s.fraction = running > 0.0 ? static_cast<float>(s.fraction / running) : 0.0f;
    return measurement;
}

std::optional<std::pair<KTPathSample, KTPathSample>> KTShapePathLayer::referenceIndexFromShape(
    const BKValue&, const KTPathMeasurement& measurement, float offset) {
    const std::vector<KTPathSample>& samples = measurement.samples;
    if (samples.size() < 2) return std::nullopt;
    const float f = offset - std::floor(offset);
    std::pair<KTPathSample, KTPathSample> around{samples.back(), samples.front()};
    for (size_t i = 1; i < samples.size(); ++i) {
        if (samples[i].fraction > f && samples[i - 1].fraction <= f) {
            around = {samples[i - 1], samples[i]};
            break;
        }
    }
    if (around.first.fraction == 1.0f) around = {samples[0], samples[1]};
    return around;
}

std::array<Point, 5> KTShapePathLayer::splitBezierPathAtPercentage(Point p0, Point p1, Point p2, Point p3,
                                                                   double t) {
    const auto lerp = [t](Point a, Point b) { return Point{(1 - t) * a.x + t * b.x, (1 - t) * a.y + t * b.y}; };
    const Point q0 = lerp(p0, p1), q1 = lerp(p1, p2), q2 = lerp(p2, p3);
    const Point r0 = lerp(q0, q1), r1 = lerp(q1, q2);
    return {q0, r0, lerp(r0, r1), r1, q2};
}

std::vector<BKValue> KTShapePathLayer::offsetShape(const BKValue& path, const KTPathMeasurement& measurement,
                                                   float offset) {
    // A path of one point or of no length has no fractions to cut at: nothing is drawn.
    if (!(measurement.length > 0.0) || !std::isfinite(measurement.length)) return {};
    const auto around = referenceIndexFromShape(path, measurement, offset);
    const Segments segments{path};
    if (!around || !segments.hasSegment(static_cast<int>(around->first.segment))) return {};
    const KTPathSample& lower = around->first;
    const KTPathSample& upper = around->second;
    const float f = offset - std::floor(offset);
    const double upperParameter = upper.parameter < lower.parameter ? upper.parameter + 1.0 : upper.parameter;
    const float mapped = static_cast<float>(
        BKRemap::remapValue(f, lower.fraction, upper.fraction, lower.parameter, upperParameter));
    const float t = mapped - std::floor(mapped);

    const int i = static_cast<int>(lower.segment);
    const Point p3 = segments.endPoint(i);
    const auto cut = splitBezierPathAtPercentage(segments.point(i), segments.point(i + 2), segments.point(i + 4), p3, t);

    std::vector<float> first;
    push(first, cut[2]);
    push(first, cut[3]);
    push(first, cut[4]);
    push(first, p3);
    for (int j = i + 6; segments.hasSegment(j); j += 6) {
        push(first, segments.point(j + 2));
        push(first, segments.point(j + 4));
        // Written out: a closing segment would otherwise close to the cut instead of the path's start.
        push(first, segments.endPoint(j));
    }
    std::vector<float> second;
    for (int j = 0; j <= i + 1; ++j) second.push_back(path[j]);
    push(second, cut[0]);
    push(second, cut[1]);
    push(second, cut[2]);
    return {BKValue(first), BKValue(second)};
}
