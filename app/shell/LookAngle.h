// The angle in degrees at which a kitten looks from `pivot` towards a finger, as the scenes' eye frames are
// indexed: 0 when the finger is straight above the pivot, positive to its right (+90), negative to its left
// (−90), ±180 below. The finger's position is truncated to whole points and π is taken as 3.14, which the
// eye tables were made with.
#pragma once

#include <cmath>

#include "platform/graphics/Geometry.h"

inline float lookAngle(platform::Point finger, platform::Point pivot) {
    const float dx = static_cast<float>(pivot.x - std::trunc(finger.x));
    const float dy = static_cast<float>(pivot.y - std::trunc(finger.y));
    return static_cast<float>(std::atan2(-dx, dy) * 180.0 / 3.14);
}
