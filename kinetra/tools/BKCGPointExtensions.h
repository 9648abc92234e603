// Point rotation and angle functions.
#pragma once

#include "platform/graphics/Geometry.h"

// Signed angle in radians from a to b (of their directions); magnitudes below the single-precision
// epsilon are 0.
double cgpAngleSigned(platform::Point a, platform::Point b);
// atan2 of b minus atan2 of a, in double.
double cgpAngleSigned2(platform::Point a, platform::Point b);
// v turned about pivot (cosine and sine taken in single precision).
platform::Point cgpRotateByAngle(platform::Point v, platform::Point pivot, double angle);
platform::Point cgpRotatePoint(platform::Point v, double angle);
platform::Point cgpRotatePointWithCosAndSin(platform::Point v, double c, double s);
