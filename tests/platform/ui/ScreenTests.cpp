/*
 * Switches the process-wide device profile and checks that the screen and device objects describe
 * the one in force.
 */
#include <gtest/gtest.h>

#include "platform/ui/Device.h"
#include "platform/ui/DeviceProfile.h"
#include "platform/ui/Screen.h"

using platform::Device;
using platform::DeviceProfile;
using platform::Rect;
using platform::UserInterfaceIdiom;

TEST(Screen, DescribesTheCurrentDeviceProfile) {
    struct Case {
        const char* profile;
        Rect bounds;
        Rect nativeBounds;
        const char* model;
    };
    // Bounds are landscape points and native bounds portrait pixels, so the axes swap: 1024 x 768
    // at 2 gives 1536 x 2048, and 812 x 375 at 3 gives 1125 x 2436.
    const Case cases[] = {
        {"ipad", Rect(0, 0, 1024, 768), Rect(0, 0, 1536, 2048), "iPad"},
        {"iphone-x", Rect(0, 0, 812, 375), Rect(0, 0, 1125, 2436), "iPhone"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.profile);
        ASSERT_TRUE(DeviceProfile::setCurrent(c.profile));
        const auto& p = DeviceProfile::current();
        auto screen = platform::Screen::mainScreen();
        EXPECT_EQ(screen.bounds(), c.bounds);
        EXPECT_EQ(screen.nativeBounds(), c.nativeBounds);
        EXPECT_EQ(screen.scale(), p.scale);
        EXPECT_EQ(screen.nativeScale(), p.nativeScale);
        EXPECT_EQ(Device::currentDevice().model(), c.model);
        EXPECT_EQ(Device::currentDevice().userInterfaceIdiom(), p.idiom);
    }
    // The profile outlives this test, so it is put back for those that follow.
    DeviceProfile::setCurrent("ipad");
}
