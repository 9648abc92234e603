/*
 * Each call makes a new shared handle named DeviceRGB.
 */
#include "platform/graphics/ColorSpace.h"

namespace platform {

std::shared_ptr<ColorSpace> ColorSpace::createDeviceRGB() {
    return std::shared_ptr<ColorSpace>(new ColorSpace("DeviceRGB"));
}

}  // namespace platform
