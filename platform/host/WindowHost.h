// The host with a real window (SDL2). It opens a window the size of the current device profile's screen in
// points, shrunk to fit the desktop's usable area if needed (aspect kept), launches the application and
// runs the main loop on the monotonic clock until the window is closed.
//
// Frames: a repeating Common-mode timer at 60 Hz reads the window system's events and marks a frame due; a
// display pass handler then, at the end of that same pass (after every timer, display-link tick and queued
// call due at that time), renders the key window (Window::renderFrame) and, when it changed or the window
// was exposed or resized, shows it scaled to fit the window with black bars (aspect kept). The compositor's
// frame is opaque at the root, so it is copied without blending.
//
// GL: the renderer may draw with a GL context of its own on the main thread, where the app's GL contexts are
// used too, and a thread cannot hold both. The renderer's context is current only while the host draws into
// the window; whatever app context was current is set aside for that time and is current again after.
//
// Input (positions map from the window through the letterbox into points):
// - The left mouse button is finger 0. Holding Ctrl when pressing it makes a two-finger pinch: finger 0 under
//   the pointer and finger 1 mirrored through the centre of the screen, both moving until the button is up.
// - Touch screens: every finger is a touch (the lowest identifier not in use). Mouse events that the system
//   makes up from touches, and touches made up from the mouse, are turned off.
// - Losing focus or the window cancels the touches that are down.
// Lifecycle: focus lost → resignActive; focus gained → becomeActive; minimised → enterBackground; restored →
// enterForeground then becomeActive; the system's low-memory event → receiveMemoryWarning; closing the window
// → terminate, and run() returns. On an X display the window destroyed by another client counts as closed;
// the display lost terminates the app too, then ends the process from inside Xlib (see XDisplayWatch), with
// the status run() would have returned.
//
// Settings: `screenshotPath` writes, when the host quits, exactly what the window shows (read back from the
// renderer) as a PNG; `quitAfter` > 0 quits after that many seconds.
#pragma once

#include <memory>
#include <string>

#include "platform/graphics/Geometry.h"
#include "platform/ui/ApplicationDelegate.h"

namespace platform {

class WindowHost {
public:
    struct Settings {
        std::string title = "Purrwick";
        std::string screenshotPath;
        double quitAfter = 0;
    };

    explicit WindowHost(Settings settings);
    ~WindowHost();
    WindowHost(const WindowHost&) = delete;
    WindowHost& operator=(const WindowHost&) = delete;

    // Runs the app until the window closes. 0 when all went well; 1 when the window could not be opened or the
    // screenshot could not be written (logged).
    int run(std::shared_ptr<ApplicationDelegate> delegate, const LaunchOptions& options = {});

    // The window size for a screen of `points` on a desktop area of `available` (whole numbers, aspect kept,
    // never larger than `points`, at least 1 × 1).
    static Size fitWindowSize(Size points, Size available);
    // Where content of `content` size sits in an area of `area` size: as large as fits, centred.
    static Rect letterbox(Size content, Size area);

    // How many frames the window has shown so far (presents of a changed or exposed frame).
    long presentedFrames() const;

private:
    struct State;
    std::unique_ptr<State> s_;
};

}  // namespace platform
