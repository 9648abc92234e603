// The device the app runs on, from the current device profile (DeviceProfile.h).
#pragma once

#include <string>

#include "platform/ui/DeviceProfile.h"

namespace platform {

// Its idiom and model name ("iPad" or "iPhone") and the system version the app sees.
class Device {
public:
    static Device currentDevice() { return Device(); }

    UserInterfaceIdiom userInterfaceIdiom() const;
    std::string model() const;
    // Major.minor of the system the app believes it runs on.
    static constexpr int kSystemVersionMajor = 17;
    static constexpr int kSystemVersionMinor = 0;
};

}  // namespace platform
