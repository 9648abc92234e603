/*
 * Wraps the current device profile's sizes as rectangles at a default Point() origin and passes
 * its scales through unchanged.
 */
#include "platform/ui/Screen.h"

namespace platform {

Rect Screen::bounds() const { return Rect(Point(), DeviceProfile::current().bounds); }
double Screen::scale() const { return DeviceProfile::current().scale; }
Rect Screen::nativeBounds() const { return Rect(Point(), DeviceProfile::current().nativeBounds); }
double Screen::nativeScale() const { return DeviceProfile::current().nativeScale; }

}  // namespace platform
