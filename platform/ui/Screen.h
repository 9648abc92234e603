// The main screen, as the current device profile describes it (DeviceProfile::current(), read at each
// call, so a host that picks a profile before launch is seen everywhere). Bounds are in points in the app's
// landscape orientation; native bounds in pixels, portrait, as the hardware reports them.
#pragma once

#include "platform/graphics/Geometry.h"
#include "platform/ui/DeviceProfile.h"

namespace platform {

class Screen {
public:
    static Screen mainScreen() { return Screen(); }

    Rect bounds() const;
    double scale() const;
    Rect nativeBounds() const;
    double nativeScale() const;
};

}  // namespace platform
