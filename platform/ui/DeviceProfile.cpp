/*
 * Holds a fixed table of screens and an atomic pointer to the entry in use. Choosing a profile
 * also hands its scale to DisplayScale, so layout and drawing follow the same device. The table is
 * const once built, which keeps the pointers given out by find and current valid.
 */
#include "platform/ui/DeviceProfile.h"

#include <atomic>

#include "platform/foundation/Log.h"
#include "platform/graphics/DisplayScale.h"

namespace platform {
namespace {

constexpr auto Pad = UserInterfaceIdiom::Pad;
constexpr auto Phone = UserInterfaceIdiom::Phone;

// The first call picks the default profile and sets its scale. The result of find is dereferenced
// unchecked, so kDefaultName must stay in the table.
std::atomic<const DeviceProfile*>& currentSlot() {
    static std::atomic<const DeviceProfile*> slot{[] {
        const DeviceProfile* profile = DeviceProfile::find(DeviceProfile::kDefaultName);
        DisplayScale::setMain(profile->scale);
        return profile;
    }()};
    return slot;
}

}  // namespace

// In a new row nativeScale is the portrait pixel width over the short side of bounds:
// iphone-8-zoomed has 750 / 320 = 2.34375, although its layout scale is 2.
const std::vector<DeviceProfile>& DeviceProfile::all() {
    // name, idiom, bounds (landscape points), scale, nativeScale, nativeBounds (portrait pixels)
    static const std::vector<DeviceProfile> profiles = {
        {"ipad-pro-12.9", Pad, {1366, 1024}, 2, 2, {2048, 2732}},
        {"ipad-pro-13-m4", Pad, {1376, 1032}, 2, 2, {2064, 2752}},
        {"ipad", Pad, {1024, 768}, 2, 2, {1536, 2048}},
        {"ipad-pro-10.5", Pad, {1112, 834}, 2, 2, {1668, 2224}},
        {"ipad-pro-11", Pad, {1194, 834}, 2, 2, {1668, 2388}},
        {"ipad-pro-11-m4", Pad, {1210, 834}, 2, 2, {1668, 2420}},
        {"ipad-air", Pad, {1180, 820}, 2, 2, {1640, 2360}},
        {"ipad-mini-6", Pad, {1133, 744}, 2, 2, {1488, 2266}},
        {"iphone-4s", Phone, {480, 320}, 2, 2, {640, 960}},
        {"iphone-se", Phone, {568, 320}, 2, 2, {640, 1136}},
        {"iphone-8-zoomed", Phone, {568, 320}, 2, 2.34375, {750, 1334}},
        {"iphone-8", Phone, {667, 375}, 2, 2, {750, 1334}},
        {"iphone-8-plus", Phone, {736, 414}, 3, 2.608, {1080, 1920}},
        {"iphone-8-plus-zoomed", Phone, {667, 375}, 3, 2.88, {1080, 1920}},
        {"iphone-x", Phone, {812, 375}, 3, 3, {1125, 2436}},
        {"iphone-xr", Phone, {896, 414}, 2, 2, {828, 1792}},
        {"iphone-xs-max", Phone, {896, 414}, 3, 3, {1242, 2688}},
        {"iphone-12", Phone, {844, 390}, 3, 3, {1170, 2532}},
        {"iphone-12-pro-max", Phone, {926, 428}, 3, 3, {1284, 2778}},
        {"iphone-14-pro", Phone, {852, 393}, 3, 3, {1179, 2556}},
        {"iphone-14-pro-max", Phone, {932, 430}, 3, 3, {1290, 2796}},
        {"iphone-16-pro", Phone, {874, 402}, 3, 3, {1206, 2622}},
        {"iphone-16-pro-max", Phone, {956, 440}, 3, 3, {1320, 2868}},
    };
    return profiles;
}

const DeviceProfile* DeviceProfile::find(std::string_view name) {
    for (const auto& profile : all())
        if (profile.name == name) return &profile;
    return nullptr;
}

bool DeviceProfile::setCurrent(std::string_view name) {
    const DeviceProfile* profile = find(name);
    if (!profile) {
        // A string_view need not end in a null character, so its length is passed along with the
        // pointer.
        log("DeviceProfile: unknown device \"%.*s\", keeping \"%s\"", static_cast<int>(name.size()), name.data(),
            current().name.c_str());
        return false;
    }
    // The slot must be touched before the scale is set. If this is its first use, its initializer
    // sets the default scale 2, and the next line then replaces it, for example with 3 for
    // iphone-x. In the reverse order the default would win.
    currentSlot().store(profile);
    DisplayScale::setMain(profile->scale);
    return true;
}

const DeviceProfile& DeviceProfile::current() { return *currentSlot().load(); }

}  // namespace platform
