/*
 * Opens its own connection to the X display and uses it to act on a window picked by exact title.
 * Both public functions share one search and differ only in the Xlib request they pass in.
 */
#include "tests/platform/host/OtherXClient.h"

#include <X11/Xlib.h>

#include <cstring>
#include <functional>

namespace hosttest {
namespace {

bool actOnWindowTitled(const std::string& title, const std::function<void(Display*, Window)>& act) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    Window root = 0, parent = 0, found = 0;
    Window* children = nullptr;
    unsigned count = 0;
    // Only direct children of the root are looked at, not windows nested deeper.
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count && !found; ++i) {
            char* name = nullptr;
            if (XFetchName(display, children[i], &name) && name) {
                if (title == name) found = children[i];
                XFree(name);
            }
        }
        if (children) XFree(children);
    }
    if (found) act(display, found);
    // Waits until the server has processed the request, so it has taken effect before the caller
    // sees true.
    XSync(display, False);
    XCloseDisplay(display);
    return found != 0;
}

}  // namespace

bool destroyWindowTitled(const std::string& title) {
    return actOnWindowTitled(title, [](Display* d, Window w) { XDestroyWindow(d, w); });
}

bool killClientOfWindowTitled(const std::string& title) {
    return actOnWindowTitled(title, [](Display* d, Window w) { XKillClient(d, w); });
}

}  // namespace hosttest
