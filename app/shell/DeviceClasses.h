// The four device classes, the seven layout factors worked out once at launch, and the mapping of a
// class's fixed design coordinates to screen points. Pure functions of a device profile, so every class
// can be checked without the device.
//
// Rules:
// - Classes, tested in this order: iPad Pro (1366 by 1024 points, design used unchanged, key "2732"),
//   other iPads (1024 by 768 design, "2048"), the 6-Plus class of large iPhones (1920 by 1080 design,
//   "1920"), other iPhones (1136 by 640 design, "1136").
// - isIpadPro, and deviceClass and layoutFactors that use it, must run on the main thread (elsewhere they
//   fail the assertion "isMainThread"). isiPad is not cached here: the caller keeps its answer.
// - The factors are computed in double precision and stored as float; a factor a class does not use is 0.
#pragma once

#include "platform/graphics/Geometry.h"
#include "platform/ui/DeviceProfile.h"

enum class DeviceClass { IpadPro, Ipad, SixPlus, Iphone };

struct LayoutFactors {
    float scaleForIphone = 0;
    float scaleForIphoneHeight = 0;
    float iphoneXWidth = 0;
    float ipad11Y = 0;
    float scaleForIphone1920 = 0;
    float scaleForIphoneHeight1920 = 0;
    float iphoneXWidth1920 = 0;
};

class DeviceClasses {
public:
    static bool isiPad(const platform::DeviceProfile& device);
    static bool isIpadPro(const platform::DeviceProfile& device);
    // Only meaningful when isiPad is false.
    static bool iPhone6PlusDevice(const platform::DeviceProfile& device);

    static DeviceClass deviceClass(const platform::DeviceProfile& device);
    // "2732", "2048", "1920" or "1136": the suffix that selects a class's media.
    static const char* resolutionKey(DeviceClass deviceClass);

    // The launch-time computation of the seven factors.
    static LayoutFactors layoutFactors(const platform::DeviceProfile& device);

    // Design coordinates of the class to screen points. Offsets move points, never sizes.
    static platform::Point designToScreen(DeviceClass deviceClass, const LayoutFactors& f, platform::Point design);
    static platform::Size designToScreen(DeviceClass deviceClass, const LayoutFactors& f, platform::Size design);
};
