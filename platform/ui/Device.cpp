/*
 * Reads the current device profile on every call, so answers follow a profile change.
 */
#include "platform/ui/Device.h"

namespace platform {

UserInterfaceIdiom Device::userInterfaceIdiom() const { return DeviceProfile::current().idiom; }

std::string Device::model() const {
    return DeviceProfile::current().idiom == UserInterfaceIdiom::Pad ? "iPad" : "iPhone";
}

}  // namespace platform
