/*
 * Checks how a device profile is turned into a device class, a resolution key and the factors that
 * map design coordinates to screen points. A table gives the expected results for each profile the
 * host offers, and further tests alter copies of a profile to find out which property a rule looks
 * at. The last tests send points and sizes through the mapping: the class decides which factors
 * apply, and the offsets act on points alone.
 */
#include "app/shell/DeviceClasses.h"

#include <gtest/gtest.h>

#include <thread>

using platform::DeviceProfile;
using platform::Point;
using platform::Size;

namespace {

// An unknown name is recorded as a failure, and the current profile stands in so that the caller
// still has a valid reference and the test can go on.
const DeviceProfile& profile(const char* name) {
    const DeviceProfile* p = DeviceProfile::find(name);
    EXPECT_NE(p, nullptr) << name;
    return p ? *p : DeviceProfile::current();
}

// The 1920 factors of a screen H points high at scale s, as the launch computes them.
double k1920(double H, double s) { return H * s / 1080 / s; }

// What one profile must give. sixPlus is compared only for phones, so on tablet rows it is just a
// filler.
struct Row {
    const char* name;
    bool pad, pro, sixPlus;
    DeviceClass cls;
    const char* key;
    // scaleForIphone, scaleForIphoneHeight, iphoneXWidth, ipad11Y, scaleForIphone1920,
    // scaleForIphoneHeight1920, iphoneXWidth1920
    double f[7];
};

const DeviceClass Pro = DeviceClass::IpadPro, Pad = DeviceClass::Ipad, Six = DeviceClass::SixPlus,
                  Phone = DeviceClass::Iphone;

// Rows with a non-zero ipad11Y use the width ratio for both axes and shift the picture up. For
// ipad-mini-6, 1133 / 1024 is about 1.106, which makes the 768 design rows 849.8 points high, so
// the offset of 48 design units moves part of the excess off the top.
const Row kRows[] = {
    {"ipad-pro-12.9", true, true, false, Pro, "2732", {0, 0, 0, 0, 0, 0, 0}},
    {"ipad", true, false, false, Pad, "2048", {1, 1, 0, 0, 0, 0, 0}},
    {"ipad-pro-10.5", true, false, false, Pad, "2048", {1112.0 / 1024, 834.0 / 768, 0, 0, 0, 0, 0}},
    {"ipad-pro-11", true, false, false, Pad, "2048", {1194.0 / 1024, 1194.0 / 1024, 0, 27, 0, 0, 0}},
    {"ipad-pro-11-m4", true, false, false, Pad, "2048", {1210.0 / 1024, 1210.0 / 1024, 0, 31, 0, 0, 0}},
    {"ipad-air", true, false, false, Pad, "2048", {1180.0 / 1024, 1180.0 / 1024, 0, 28, 0, 0, 0}},
    {"ipad-mini-6", true, false, false, Pad, "2048", {1133.0 / 1024, 1133.0 / 1024, 0, 48, 0, 0, 0}},
    // No tablet gets the offset 60: this one falls through to H / 768.
    {"ipad-pro-13-m4", true, false, false, Pad, "2048", {1376.0 / 1024, 1032.0 / 768, 0, 0, 0, 0, 0}},
    {"iphone-4s", false, false, false, Phone, "1136", {0.5, 0.5, 0, 0, 0, 0, 0}},
    {"iphone-se", false, false, false, Phone, "1136", {0.5, 0.5, 0, 0, 0, 0, 0}},
    {"iphone-8-zoomed", false, false, false, Phone, "1136", {0.5, 0.5, 0, 0, 0, 0, 0}},
    {"iphone-8", false, false, false, Phone, "1136", {1.17429577 / 2, 1.171875 / 2, 0, 0, 0, 0, 0}},
    {"iphone-8-plus", false, false, true, Six, "1920", {1.15 / 3, 1.15 / 3, 0, 0, 1.15 / 3, 1.15 / 3, 0}},
    {"iphone-8-plus-zoomed", false, false, true, Six, "1920", {1 / 2.88, 1 / 2.88, 0, 0, 1 / 2.88, 1 / 2.88, 0}},
    {"iphone-x", false, false, false, Phone, "1136", {0.5871478915214539, 0.5859375, 123.5, 0, 0, 0, 0}},
    {"iphone-14-pro", false, false, false, Phone, "1136", {0.614707887172699, 0.6134974956512451, 125, 0, 0, 0, 0}},
    {"iphone-xr", false, false, false, Phone, "1136", {0.646875, 0.646875, 123.5, 0, 0, 0, 0}},
    {"iphone-xs-max", false, false, true, Six, "1920", {1.15 / 3, 1.15 / 3, 240, 0, k1920(414, 3), k1920(414, 3), 208}},
    {"iphone-12", false, false, true, Six, "1920", {1.15 / 3, 1.15 / 3, 240, 0, 390.0 / 1080, 390.0 / 1080, 208}},
    {"iphone-12-pro-max", false, false, true, Six, "1920", {1.15 / 3, 1.15 / 3, 240, 0, k1920(428, 3), k1920(428, 3), 208}},
    {"iphone-14-pro-max", false, false, true, Six, "1920", {2.0 / 3, 2.0 / 3, 242, 0, k1920(430, 3), k1920(430, 3), 210}},
    {"iphone-16-pro", false, false, true, Six, "1920",
     {1.365625 / 3, 1.116666666666667 / 3, 248, 0, k1920(402, 3), k1920(402, 3), 214}},
    {"iphone-16-pro-max", false, false, true, Six, "1920",
     {1.49375 / 3, 1.222222222222222 / 3, 246, 0, k1920(440, 3), k1920(440, 3), 214}},
};

}  // namespace

TEST(DeviceClasses, EveryProfileGetsItsClassKeyAndFactors) {
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        const DeviceProfile& device = profile(row.name);
        EXPECT_EQ(DeviceClasses::isiPad(device), row.pad);
        EXPECT_EQ(DeviceClasses::isIpadPro(device), row.pro);
        if (!row.pad) {
            EXPECT_EQ(DeviceClasses::iPhone6PlusDevice(device), row.sixPlus);
        }
        DeviceClass cls = DeviceClasses::deviceClass(device);
        EXPECT_EQ(cls, row.cls);
        EXPECT_STREQ(DeviceClasses::resolutionKey(cls), row.key);

        LayoutFactors f = DeviceClasses::layoutFactors(device);
        // Must list the fields in the order of Row::f, since the two are compared by index.
        const float got[7] = {f.scaleForIphone,     f.scaleForIphoneHeight,     f.iphoneXWidth,    f.ipad11Y,
                              f.scaleForIphone1920, f.scaleForIphoneHeight1920, f.iphoneXWidth1920};
        // The expected double is narrowed to float first, which allows an exact comparison.
        for (int i = 0; i < 7; ++i) EXPECT_EQ(got[i], static_cast<float>(row.f[i])) << "factor " << i;
    }
    // The table covers every profile the host offers.
    for (const auto& device : DeviceProfile::all()) {
        bool listed = false;
        for (const Row& row : kRows) listed = listed || device.name == row.name;
        EXPECT_TRUE(listed) << device.name;
    }
}

TEST(DeviceClasses, SixPlusTestLooksAtScaleAndWidthOnly) {
    // A copy that passes the test to begin with, so each change below shows what one property
    // does.
    DeviceProfile device = profile("iphone-12");
    EXPECT_TRUE(DeviceClasses::iPhone6PlusDevice(device));
    // These widths are excluded although the scale is still high enough; iphone-x and
    // iphone-14-pro are in the plain phone class in the table.
    for (double width : {812.0, 852.0}) {
        device.bounds.width = width;
        EXPECT_FALSE(DeviceClasses::iPhone6PlusDevice(device)) << width;
    }
    // Puts the width back, so that only the scale can cause the next refusal.
    device.bounds.width = 844;
    device.scale = 2.9;
    EXPECT_FALSE(DeviceClasses::iPhone6PlusDevice(device));
}

TEST(DeviceClasses, IpadRulesAfterThe2266Offset) {
    // A 2266-pixel tablet whose width matches no later rule keeps the offset but takes H / 768.
    DeviceProfile device = profile("ipad-mini-6");
    // Only the size in points changes; the native size still selects the offset. The scales become
    // 1100 / 1024, about 1.074, and 744 / 768, about 0.969.
    device.bounds = {1100, 744};
    LayoutFactors f = DeviceClasses::layoutFactors(device);
    EXPECT_EQ(f.ipad11Y, 48);
    EXPECT_EQ(f.scaleForIphone, static_cast<float>(1100.0 / 1024));
    EXPECT_EQ(f.scaleForIphoneHeight, static_cast<float>(744.0 / 768));

    // The Pro test needs the exact native size and the pad idiom.
    DeviceProfile phoneSized = profile("ipad-pro-12.9");
    phoneSized.idiom = platform::UserInterfaceIdiom::Phone;
    EXPECT_FALSE(DeviceClasses::isIpadPro(phoneSized));
    DeviceProfile larger = profile("ipad-pro-12.9");
    // One native pixel more is enough to lose the Pro class.
    larger.nativeBounds.height += 1;
    EXPECT_FALSE(DeviceClasses::isIpadPro(larger));
}

TEST(DeviceClasses, MapsDesignCoordinatesToScreenPoints) {
    struct Case {
        const char* device;
        Point design;
        Point screen;
    };
    // The offset is added or subtracted in design units before scaling. On iphone-x, x = 0 gives
    // 123.5 * 0.5871 = 72.5. iphone-12 uses the 1920 factors: (1920 + 208) * 390 / 1080 = 768.4.
    // On ipad-mini-6, y = 48 gives (48 - 48) * 1.106 = 0.
    const Case cases[] = {
        {"iphone-x", {0, 0}, {72.5, 0}},
        {"iphone-x", {1136, 640}, {739.5, 375}},
        {"iphone-12", {0, 0}, {75.1, 0}},
        {"iphone-12", {1920, 1080}, {768.4, 390}},
        {"iphone-se", {1136, 640}, {568, 320}},
        {"iphone-8", {1136, 640}, {667, 375}},
        {"iphone-8-plus", {1920, 1080}, {736, 414}},
        {"ipad", {1024, 768}, {1024, 768}},
        {"ipad-mini-6", {512, 48}, {566.5, 0}},
        {"ipad-pro-11", {0, 27}, {0, 0}},
        {"ipad-pro-12.9", {1366, 1024}, {1366, 1024}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        const DeviceProfile& device = profile(c.device);
        // The class is passed along with the factors because the Pro's factors are all 0: its
        // points must come through unchanged and not be multiplied.
        Point p = DeviceClasses::designToScreen(DeviceClasses::deviceClass(device), DeviceClasses::layoutFactors(device),
                                                c.design);
        // The expected values are rounded to one decimal, hence the tolerance.
        EXPECT_NEAR(p.x, c.screen.x, 0.05);
        EXPECT_NEAR(p.y, c.screen.y, 0.05);
    }
}

TEST(DeviceClasses, OffsetsMoveOnlyPoints) {
    struct Case {
        const char* device;
        Size design;
        Size screen;
    };
    // The same scales without the offsets: 1136 design units on iphone-x are 667 points wide,
    // though a point at x = 1136 lands at 739.5.
    const Case cases[] = {
        {"iphone-x", {1136, 640}, {667.0, 375}},
        {"iphone-12", {1080, 1080}, {390, 390}},
        {"ipad-mini-6", {1024, 768}, {1133, 849.8}},
        {"ipad-pro-12.9", {10, 20}, {10, 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        const DeviceProfile& device = profile(c.device);
        Size s = DeviceClasses::designToScreen(DeviceClasses::deviceClass(device), DeviceClasses::layoutFactors(device),
                                               c.design);
        EXPECT_NEAR(s.width, c.screen.width, 0.05);
        EXPECT_NEAR(s.height, c.screen.height, 0.05);
    }
}

TEST(DeviceClassesDeathTest, IpadProInsistsOnTheMainThread) {
    // This style runs the test binary again for the dying part, which is the suitable way when
    // threads are involved.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            std::thread worker([] { DeviceClasses::isIpadPro(profile("ipad")); });
            worker.join();
        },
        "isMainThread");
}
