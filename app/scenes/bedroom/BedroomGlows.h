// The toys' glow pictures: object id and image (iPads; "_iPhone" appended on iPhones). Each lies where the
// room picture shows its toy (BedroomViewController::objectFrame). Data only.
#pragma once

#include <array>

struct BedroomGlow {
    int objectId;
    const char* image;
};

namespace bedroom {
// By object id (index id − 1).
extern const std::array<BedroomGlow, 22> kGlows;
// The stacking order, the aeroplane on top.
extern const std::array<int, 22> kGlowStacking;
}  // namespace bedroom
