#include "kinetra/model/BKRemap.h"

#include <cmath>

namespace {

// Upper bound first, then the lower bound, ignoring a NaN operand: NaN comes out as the upper bound.
double clamp01(double v) { return std::fmax(std::fmin(v, 1.0), 0.0); }

struct Cubic {
    double a, b, c, d;  // a·t³ + b·t² + c·t + d

    static Cubic general(double p0, double p1, double p2, double p3) {
        return {-p0 + 3.0 * p1 - 3.0 * p2 + p3, 3.0 * p0 - 6.0 * p1 + 3.0 * p2, 3.0 * (p1 - p0), p0};
    }
    // From (0, 0) to (1, 1); these sums round differently from the general form, which decides where the
    // solver lands when the slope vanishes at an end.
    static Cubic timing(double c1, double c2) { return {1.0 + 3.0 * c1 - 3.0 * c2, 3.0 * c2 - 6.0 * c1, 3.0 * c1, 0.0}; }
    double at(double t) const { return ((a * t + b) * t + c) * t + d; }
    double slope(double t) const { return (3.0 * a * t + 2.0 * b) * t + c; }
};

double solveCurve(double x, const Cubic& cx, const Cubic& cy) {
    double t = x;
    // At most ten steps; a NaN step continues from 0 (lower bound first here). A step that leaves t where it
    // was is a fixed point: the remaining steps would repeat it, so stopping there gives the same t. A step
    // back to the t of two steps before is a cycle of two (common near the root): the remaining steps
    // alternate, so the tenth is known from their count.
    double beforePrevious = -1.0;  // no step reaches it: steps stay in [0, 1]
    for (int i = 0; i < 10; ++i) {
        double next = t - (cx.at(t) - x) * (1.0 / cx.slope(t));
        next = next > 0.0 ? next : 0.0;  // std::fmax(next, 0.0) without the library call; NaN becomes 0
        next = next < 1.0 ? next : 1.0;
        const double previous = t;
        t = next;
        if (t == previous) break;
        if (t == beforePrevious) {
            // Steps i + 1 .. 9 remain; an odd count of them ends on previous.
            if ((9 - i) % 2 == 1) t = previous;
            break;
        }
        beforePrevious = previous;
    }
    return cy.at(t);
}

double bezier(double p0, double p1, double p2, double p3, double t) {
    const double u = 1.0 - t;
    return u * u * u * p0 + 3.0 * u * u * t * p1 + 3.0 * u * t * t * p2 + t * t * t * p3;
}

double bezierSlope(double p0, double p1, double p2, double p3, double t) {
    const double u = 1.0 - t;
    return 3.0 * u * u * (p1 - p0) + 6.0 * u * t * (p2 - p1) + 3.0 * t * t * (p3 - p2);
}

}  // namespace

double BKRemap::lerp(double a, double b, double t) { return std::fma(b - a, t, a); }

double BKRemap::remapValue(double v, double a, double b, double c, double d) {
    if (b - a == 0.0) return 0.0;
    return (d - c) * (v - a) / (b - a) + c;
}

double BKRemap::remapValueClamp(double v, double a, double b, double c, double d) {
    return std::fmax(std::fmin(remapValue(v, a, b, c, d), d), c);
}

double BKRemap::remapValueTo01(double v, double a, double b) {
    if (b - a == 0.0) return 0.0;
    return (v - a) / (b - a);
}

double BKRemap::remapValueTo01Clamp(double v, double a, double b) { return clamp01(remapValueTo01(v, a, b)); }

double BKRemap::interpolateHermite1D(double m0, double p0, double p1, double m1, double t) {
    const double t2 = t * t;
    const double t3 = t2 * t;
    const double h00 = 2.0 * t3 - 3.0 * t2 + 1.0;
    const double h10 = t3 - 2.0 * t2 + t;
    const double h01 = -2.0 * t3 + 3.0 * t2;
    const double h11 = t3 - t2;
    return h00 * p0 + h10 * m0 + h01 * p1 + h11 * m1;
}

BKRemap::Point BKRemap::interpolateHermite2D(Point m0, Point p0, Point p1, Point m1, double t) {
    return {interpolateHermite1D(m0.x, p0.x, p1.x, m1.x, t), interpolateHermite1D(m0.y, p0.y, p1.y, m1.y, t)};
}

BKRemap::Point BKRemap::cubicBezierPointAtPercentage(Point p0, Point p1, Point p2, Point p3, double t) {
    return {bezier(p0.x, p1.x, p2.x, p3.x, t), bezier(p0.y, p1.y, p2.y, p3.y, t)};
}

Vec3 BKRemap::cubicBezierPointAtPercentage(const Vec3& p0, const Vec3& p1, const Vec3& p2, const Vec3& p3,
                                           double t) {
    return {static_cast<float>(bezier(p0.x, p1.x, p2.x, p3.x, t)),
            static_cast<float>(bezier(p0.y, p1.y, p2.y, p3.y, t)),
            static_cast<float>(bezier(p0.z, p1.z, p2.z, p3.z, t))};
}

BKValue BKRemap::cubicBezierPointAtPercentage(const BKValue& p0, const BKValue& p1, const BKValue& p2,
                                              const BKValue& p3, double t) {
    const double u = 1.0 - t;
    return ((p0 * (u * u * u) + ((p1 * 3.0) * (u * u)) * t) + ((p2 * 3.0) * u) * (t * t)) + p3 * (t * t * t);
}

BKRemap::Point BKRemap::bezierTangentAtPoint(Point p0, Point p1, Point p2, Point p3, double t) {
    return {bezierSlope(p0.x, p1.x, p2.x, p3.x, t), bezierSlope(p0.y, p1.y, p2.y, p3.y, t)};
}

Vec3 BKRemap::bezierTangentAtPoint(const Vec3& p0, const Vec3& p1, const Vec3& p2, const Vec3& p3, double t) {
    return {static_cast<float>(bezierSlope(p0.x, p1.x, p2.x, p3.x, t)),
            static_cast<float>(bezierSlope(p0.y, p1.y, p2.y, p3.y, t)),
            static_cast<float>(bezierSlope(p0.z, p1.z, p2.z, p3.z, t))};
}

std::pair<double, double> BKRemap::cubicBezierRange(double p0, double p1, double p2, double p3) {
    double low = std::fmin(p0, p3), high = std::fmax(p0, p3);
    if (!(std::isfinite(p0) && std::isfinite(p1) && std::isfinite(p2) && std::isfinite(p3)))
        return {std::nan(""), std::nan("")};
    auto take = [&](double t) {
        if (!(t > 0.0 && t < 1.0)) return;
        const double v = bezier(p0, p1, p2, p3, t);
        low = std::fmin(low, v), high = std::fmax(high, v);
    };
    // The slope over 3: a·t² + 2b·t + c with a, b, c the differences of the control values.
    const double d0 = p1 - p0, d1 = p2 - p1, d2 = p3 - p2;
    const double a = d0 - 2.0 * d1 + d2, b = d1 - d0, c = d0;
    const double scale = std::fmax(std::fabs(d0), std::fmax(std::fabs(d1), std::fabs(d2)));
    if (std::fabs(a) <= 1e-12 * scale) {
        if (b != 0.0) take(-c / (2.0 * b));
        return {low, high};
    }
    const double discriminant = b * b - a * c;
    if (discriminant < 0.0) return {low, high};
    // The root of larger size first, the other from their product, so neither loses its digits to cancellation.
    const double q = -(b + std::copysign(std::sqrt(discriminant), b));
    take(q / a);
    if (q != 0.0) take(c / q);
    return {low, high};
}

double BKRemap::bezierYForX(double x, Point p0, Point p1, Point p2, Point p3) {
    return solveCurve(x, Cubic::general(p0.x, p1.x, p2.x, p3.x), Cubic::general(p0.y, p1.y, p2.y, p3.y));
}

double BKRemap::bezierValueForX(double x, Point c1, Point c2) {
    return solveCurve(x, Cubic::timing(c1.x, c2.x), Cubic::timing(c1.y, c2.y));
}

double BKRemap::easeBezierIn(double x) { return bezierValueForX(x, {0.9, 0.0}, {0.8, 0.6}); }
double BKRemap::easeBezierInStrong(double x) { return bezierValueForX(x, {0.9, 0.01}, {0.99, 0.6}); }
double BKRemap::easeBezierOut(double x) { return bezierValueForX(x, {0.2, 0.4}, {0.1, 1.0}); }
double BKRemap::easeBezierOutStrong(double x) { return bezierValueForX(x, {0.0, 0.4}, {0.1, 1.0}); }

double BKRemap::easeBezierInOut(double x, double strength) {
    return bezierValueForX(x, {strength, 0.0}, {1.0 - strength, 1.0});
}

double BKRemap::easeInOutSin(double x) {
    const float angle = static_cast<float>((x - 0.5) * M_PI);
    return std::sin(angle) * 0.5f + 0.5f;
}

double BKRemap::retimeAndEase(double v, double a, double b, bkEase ease) {
    const double p = remapValueTo01Clamp(v, a, b);
    switch (ease) {
        case bkEaseOut: return easeBezierOut(p);
        case bkEaseIn: return easeBezierIn(p);
        case bkEaseInStrong: return bezierValueForX(p, {0.9, 0.0}, {0.96, 0.3});
        case bkEaseInOutStrong: return bezierValueForX(p, {0.9, 0.0}, {0.1, 1.0});
        default: return p;
    }
}

double BKRemap::splitFactorForNumber(long i, long n, double o, double t) {
    const float countLessOne = static_cast<float>(n - 1);
    return clamp01(t * (countLessOne * (1.0 - o) + 1.0) - static_cast<double>(i) * (1.0 - o));
}

double BKRemap::softClampUndershoot(double v, double limit, double s, double k) {
    if (v >= limit) return v;
    const double w = s / k;
    const double p = clamp01((limit - v) / w);
    return limit + (w * k) * ((1.0 - p) * (1.0 - p) - 1.0);
}

double BKRemap::softClampOvershoot(double v, double limit, double s, double k) {
    const double w = s / k;
    const double q = std::fmax(v - limit, 0.0) / w;
    if (q <= 0.0) return v;
    const double p = clamp01(q);
    return limit + (w * k) * (1.0 - (1.0 - p) * (1.0 - p));
}

double BKRemap::softClampValueRangeToRangeAndPercentage(double v, double lo, double hi, double s, double k) {
    return softClampOvershoot(softClampUndershoot(v, lo, s, k), hi, s, k);
}

double BKRemap::softClampZeroOneValueToPercentage(double v, double s) {
    const auto edge = [](double x) { return bezierValueForX(x, {0.2, 0.4}, {0.5, 1.0}); };
    if (v < 0.0) return -s * edge(-v);
    if (v > 1.0) return 1.0 + s * edge(v - 1.0);
    return v;
}
