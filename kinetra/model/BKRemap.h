// Scalar interpolation of the framework: linear maps, Hermite and Bézier curves, the timing-curve solver,
// fixed eases and soft clamps. Pure functions; arithmetic in double unless stated.
#pragma once

#include <utility>

#include "kinetra/brisk/BKValue.h"
#include "kinetra/brisk/Vec3.h"
#include "platform/graphics/Geometry.h"

// Curve of retimeAndEase.
enum bkEase : int {
    bkEaseOut = 0,          // (0.2, 0.4) (0.1, 1.0)
    bkEaseIn = 1,           // (0.9, 0.0) (0.8, 0.6)
    bkEaseInStrong = 2,     // (0.9, 0.0) (0.96, 0.3)
    bkEaseInOutStrong = 3,  // (0.9, 0.0) (0.1, 1.0)
    bkEaseLinear = 4,       // any other value is linear too
};

class BKRemap {
public:
    using Point = platform::Point;
    BKRemap() = delete;

    // Linear maps; t is not clamped. An empty input range maps to 0.
    static double lerp(double a, double b, double t);
    static double remapValue(double v, double a, double b, double c, double d);
    static double remapValueClamp(double v, double a, double b, double c, double d);
    static double remapValueTo01(double v, double a, double b);
    static double remapValueTo01Clamp(double v, double a, double b);

    // Hermite: m0 and m1 are the tangents at the start and the end, p0 and p1 the values.
    static double interpolateHermite1D(double m0, double p0, double p1, double m1, double t);
    static Point interpolateHermite2D(Point m0, Point p0, Point p1, Point m1, double t);

    // Cubic Bézier points and tangents.
    static Point cubicBezierPointAtPercentage(Point p0, Point p1, Point p2, Point p3, double t);
    static Vec3 cubicBezierPointAtPercentage(const Vec3& p0, const Vec3& p1, const Vec3& p2, const Vec3& p3,
                                             double t);
    // The result has p0's size.
    static BKValue cubicBezierPointAtPercentage(const BKValue& p0, const BKValue& p1, const BKValue& p2,
                                                const BKValue& p3, double t);
    static Point bezierTangentAtPoint(Point p0, Point p1, Point p2, Point p3, double t);
    // The least and greatest value of the cubic Bézier of p0..p3 over t in [0, 1]: its ends and the points where
    // its slope vanishes. Not a number when a control value is not finite.
    static std::pair<double, double> cubicBezierRange(double p0, double p1, double p2, double p3);
    static Vec3 bezierTangentAtPoint(const Vec3& p0, const Vec3& p1, const Vec3& p2, const Vec3& p3, double t);

    // y where the curve's x equals x: ten Newton steps from t = x, t clamped after each step.
    static double bezierYForX(double x, Point p0, Point p1, Point p2, Point p3);
    // The same for the timing curve (0, 0), c1, c2, (1, 1).
    static double bezierValueForX(double x, Point c1, Point c2);

    static double easeBezierIn(double x);
    static double easeBezierInStrong(double x);
    static double easeBezierOut(double x);
    static double easeBezierOutStrong(double x);
    static double easeBezierInOut(double x, double strength);
    static double easeInOutSin(double x);  // single precision
    static double retimeAndEase(double v, double a, double b, bkEase ease);

    // Progress of item i of n whose animations overlap by the fraction o, at overall progress t.
    static double splitFactorForNumber(long i, long n, double o, double t);
    static double softClampUndershoot(double v, double limit, double s, double k);
    static double softClampOvershoot(double v, double limit, double s, double k);
    static double softClampValueRangeToRangeAndPercentage(double v, double lo, double hi, double s, double k);
    static double softClampZeroOneValueToPercentage(double v, double s);
};
