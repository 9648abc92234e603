/*
 * Sorts a device into a class by idiom, scale and size, and computes the factors designToScreen
 * applies to that class's coordinates. The class and factors given to designToScreen must come
 * from the same profile, since a factor left at 0 would collapse coordinates to 0. Phone widths
 * are compared as landscape widths, so bounds must be in landscape.
 */
#include "app/shell/DeviceClasses.h"

#include <cfloat>
#include <cmath>

#include "platform/foundation/Assert.h"
#include "platform/foundation/Thread.h"

using platform::DeviceProfile;
using platform::Point;
using platform::Size;
using platform::UserInterfaceIdiom;

bool DeviceClasses::isiPad(const DeviceProfile& device) { return device.idiom == UserInterfaceIdiom::Pad; }

// Native pixels over native scale do not follow the interface's rotation: 2048 by 2732 at scale 2
// is 1024 by 1366. Doubles of this size lie further apart than DBL_EPSILON, so the tolerance
// amounts to exact equality.
bool DeviceClasses::isIpadPro(const DeviceProfile& device) {
    PF_ASSERT_MSG(platform::isMainThread(), "isMainThread");
    double width = device.nativeBounds.width / device.nativeScale;
    double height = device.nativeBounds.height / device.nativeScale;
    return std::fabs(width - 1024) < DBL_EPSILON && std::fabs(height - 1366) < DBL_EPSILON && isiPad(device);
}

bool DeviceClasses::iPhone6PlusDevice(const DeviceProfile& device) {
    double width = device.bounds.width;
    return device.scale > 2.9 && width != 812 && width != 852;
}

// The order matters: an iPad Pro also passes isiPad, and iPhone6PlusDevice does not look at the
// idiom.
DeviceClass DeviceClasses::deviceClass(const DeviceProfile& device) {
    if (isIpadPro(device)) return DeviceClass::IpadPro;
    if (isiPad(device)) return DeviceClass::Ipad;
    if (iPhone6PlusDevice(device)) return DeviceClass::SixPlus;
    return DeviceClass::Iphone;
}

const char* DeviceClasses::resolutionKey(DeviceClass deviceClass) {
    switch (deviceClass) {
        case DeviceClass::IpadPro: return "2732";
        case DeviceClass::Ipad: return "2048";
        case DeviceClass::SixPlus: return "1920";
        case DeviceClass::Iphone: break;
    }
    return "1136";
}

LayoutFactors DeviceClasses::layoutFactors(const DeviceProfile& device) {
    LayoutFactors f;
    const double W = device.bounds.width;
    const double H = device.bounds.height;
    const double s = device.scale;
    const double n = device.nativeScale;
    const double nativeHeight = device.nativeBounds.height;

    if (device.idiom != UserInterfaceIdiom::Phone) {
        if (isIpadPro(device)) return f;
        f.scaleForIphone = static_cast<float>(W / 1024);
        if (nativeHeight == 2266) {
            f.ipad11Y = 48;
            f.scaleForIphoneHeight = f.scaleForIphone;
        }
        struct Rule {
            bool matches;
            float ipad11Y;
        };
        // A match scales both axes by the width and shifts the design up: at W 1180 the scale is
        // about 1.152 and design row 28 lands at y 0. Without a match the height gets its own
        // scale.
        const Rule rules[] = {{nativeHeight == 2420, 31}, {W == 1194, 27}, {W == 1180, 28}, {W == 1133, 48}};
        for (const Rule& rule : rules) {
            if (rule.matches) {
                f.ipad11Y = rule.ipad11Y;
                f.scaleForIphoneHeight = f.scaleForIphone;
                return f;
            }
        }
        f.scaleForIphoneHeight = static_cast<float>(H / 768);
        return f;
    }

    auto set = [&f](double sI, double sIH, double x = 0, double s1920 = 0, double x1920 = 0) {
        f.scaleForIphone = static_cast<float>(sI);
        f.scaleForIphoneHeight = static_cast<float>(sIH);
        f.iphoneXWidth = static_cast<float>(x);
        f.scaleForIphone1920 = static_cast<float>(s1920);
        f.scaleForIphoneHeight1920 = static_cast<float>(s1920);
        f.iphoneXWidth1920 = static_cast<float>(x1920);
    };
    const double P = W * s;
    // The scale cancels out, leaving points per design row: H 430 gives about 0.398.
    const double height1920 = H * s / 1080 / s;
    // Widths with their own factors come before the general large-iPhone test, which several would
    // also pass. For 2208 at scale 3, 1.15 / 3 makes 1920 design units 736 points wide. For 2436,
    // 1136 units become 667 points and the 123.5 offset 72.5, centring them in 812.
    if (P == 1136) set(1 / s, 1 / s);
    else if (P == 1334) set(1.17429577 / s, 1.171875 / s);
    else if (P == 2001) set(1 / n, 1 / n, 0, 1 / n);
    else if (P == 2436) set(0.58714789, 0.5859375, 123.5);
    else if (P == 2556) set(0.61470789, 0.6134975, 125);
    else if (P == 2796) set(2 / s, 2 / s, 242, height1920, 210);
    else if (P == 2622) set(1.365625 / s, 1.116666666666667 / s, 248, height1920, 214);
    else if (P == 2868) set(1.49375 / s, 1.222222222222222 / s, 246, height1920, 214);
    else if (P == 2208) set(1.15 / s, 1.15 / s, 0, 1.15 / s);
    else if (P == 960) set(1 / s, 1 / s);
    else if (iPhone6PlusDevice(device)) set(1.15 / s, 1.15 / s, 240, height1920, 208);
    else {
        // At scale 2 this equals H / 640: a height of 414 gives 0.646875, so 640 design rows fill
        // it.
        double factor = H * s / 640 * 0.5;
        set(factor, factor, 123.5);
    }
    return f;
}

// The offsets are in design units, so they are applied before scaling.
Point DeviceClasses::designToScreen(DeviceClass deviceClass, const LayoutFactors& f, Point p) {
    switch (deviceClass) {
        case DeviceClass::IpadPro: return p;
        case DeviceClass::Ipad: return {p.x * f.scaleForIphone, (p.y - f.ipad11Y) * f.scaleForIphoneHeight};
        case DeviceClass::SixPlus:
            return {(p.x + f.iphoneXWidth1920) * f.scaleForIphone1920, p.y * f.scaleForIphoneHeight1920};
        case DeviceClass::Iphone: break;
    }
    return {(p.x + f.iphoneXWidth) * f.scaleForIphone, p.y * f.scaleForIphoneHeight};
}

Size DeviceClasses::designToScreen(DeviceClass deviceClass, const LayoutFactors& f, Size s) {
    switch (deviceClass) {
        case DeviceClass::IpadPro: return s;
        case DeviceClass::Ipad: return {s.width * f.scaleForIphone, s.height * f.scaleForIphoneHeight};
        case DeviceClass::SixPlus: return {s.width * f.scaleForIphone1920, s.height * f.scaleForIphoneHeight1920};
        case DeviceClass::Iphone: break;
    }
    return {s.width * f.scaleForIphone, s.height * f.scaleForIphoneHeight};
}
