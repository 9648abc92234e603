// The simulated devices: each profile is the screen and idiom one device class reports. The host picks one
// (`--device NAME`) before the app starts; everything that asks for "the main screen" reads current().
//
// Rules:
// - `bounds` is in points in the app's landscape orientation (width is the long side); `nativeBounds` is in
//   pixels in portrait (height is the long side), as the hardware reports it; `scale` is the point-to-pixel
//   factor the layout uses, `nativeScale` the physical one (they differ on display-zoomed and downsampled
//   screens).
// - The current profile is "ipad" until setCurrent picks another. An unknown name is logged and changes
//   nothing. current() may be read from any thread; the host sets it before the app starts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/graphics/Geometry.h"

namespace platform {

enum class UserInterfaceIdiom { Phone, Pad };

struct DeviceProfile {
    std::string name;
    UserInterfaceIdiom idiom = UserInterfaceIdiom::Pad;
    Size bounds;
    double scale = 1;
    double nativeScale = 1;
    Size nativeBounds;

    static constexpr const char* kDefaultName = "ipad";

    static const std::vector<DeviceProfile>& all();
    static const DeviceProfile* find(std::string_view name);  // nullptr when unknown

    static bool setCurrent(std::string_view name);
    static const DeviceProfile& current();
};

}  // namespace platform
