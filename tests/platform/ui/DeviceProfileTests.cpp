/*
 * Checks the table of device profiles for consistent sizes and unique names, and the switching of
 * the current profile by name. Lookups hand out entries of one table, and an unknown name changes
 * nothing but the log.
 */
#include "platform/ui/DeviceProfile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "platform/foundation/Log.h"

using platform::DeviceProfile;

TEST(DeviceProfile, EveryProfileDescribesAConsistentScreen) {
    std::set<std::string> names;
    for (const auto& p : DeviceProfile::all()) {
        SCOPED_TRACE(p.name);
        EXPECT_TRUE(names.insert(p.name).second) << "duplicate name";
        EXPECT_GT(p.bounds.width, p.bounds.height);              // landscape points
        EXPECT_GT(p.nativeBounds.height, p.nativeBounds.width);  // portrait pixels
        // The physical pixels cover the points at the native scale; zoomed screens round the long side.
        EXPECT_NEAR(p.bounds.height * p.nativeScale, p.nativeBounds.width, 1.0);
        // The long side gets a wider tolerance than the short one, 3 pixels against 1, because of
        // that rounding.
        EXPECT_NEAR(p.bounds.width * p.nativeScale, p.nativeBounds.height, 3.0);
        EXPECT_TRUE(p.scale == 2 || p.scale == 3);
    }
}

TEST(DeviceProfile, TheHostPicksTheCurrentProfileByName) {
    // The default can only be observed before the first switch.
    EXPECT_EQ(DeviceProfile::current().name, "ipad");
    EXPECT_EQ(DeviceProfile::current().bounds, platform::Size(1024, 768));

    ASSERT_TRUE(DeviceProfile::setCurrent("iphone-x"));
    EXPECT_EQ(DeviceProfile::current().nativeBounds, platform::Size(1125, 2436));
    // Compares addresses: the current profile is the table's own entry, not a copy.
    EXPECT_EQ(&DeviceProfile::current(), DeviceProfile::find("iphone-x"));

    platform::LogCapture log;
    EXPECT_FALSE(DeviceProfile::setCurrent("ipad-42"));
    EXPECT_TRUE(log.contains("unknown device \"ipad-42\""));
    // The refused name leaves the earlier choice in force.
    EXPECT_EQ(DeviceProfile::current().name, "iphone-x");
    EXPECT_EQ(DeviceProfile::find(""), nullptr);
}
