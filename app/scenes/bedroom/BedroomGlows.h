// The toys' glow pictures: object id, image (iPads; "_iPhone" appended on iPhones) and frame per device
// class (the iPad Pro in points, the others in their design spaces). Data only.
#pragma once

#include <array>

#include "app/shell/SceneLayout.h"
#include "platform/graphics/Geometry.h"

struct BedroomGlow {
    int objectId;
    const char* image;
    PerDeviceClass<platform::Rect> frame;
};

namespace bedroom {
// By object id (index id − 1).
extern const std::array<BedroomGlow, 22> kGlows;
// The stacking order, the aeroplane on top.
extern const std::array<int, 22> kGlowStacking;
}  // namespace bedroom
