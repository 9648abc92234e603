// The host without a window, for tests and for screenshots in CI: the manual media clock, touches and
// gestures injected by points, frames rendered on request and written as PNG.
//
// Rules:
// - Constructing a host switches the process to the manual clock (starting at `startTime`); destroying it
//   resets the application (delegate and windows) and the main run loop (timers, delayed calls, queued work),
//   so the next test starts clean. Storyboard registrations are the app's and are kept.
// - Touches go to the application's key window (its main window when no window is key); with no window they
//   are dropped with a log line. Points are in window coordinates, or in `in`'s bounds space when a view is
//   given.
// - Every gesture runs the main loop after each touch event (runFor(0)), so work a handler queued has run
//   when the call returns. tap() takes no media time; drag() and pinch() move one step per frame (1/60 s of
//   media time), so a drag of n steps lasts n/60 s and recognisers see real velocities.
// - Finger identifiers: tap and drag use finger 0; pinch uses fingers 0 and 1, on a horizontal line through
//   `center`, each `distance / 2` from it.
// - All on the main thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"
#include "platform/ui/ApplicationDelegate.h"
#include "platform/ui/Touch.h"

namespace platform {

class View;
class Window;

class HeadlessHost {
public:
    static constexpr double kFrameInterval = 1.0 / 60;

    explicit HeadlessHost(double startTime = 0);
    ~HeadlessHost();
    HeadlessHost(const HeadlessHost&) = delete;
    HeadlessHost& operator=(const HeadlessHost&) = delete;

    // Application::launch with the delegate, then one pass of the main loop. False when the delegate refused.
    bool launch(std::shared_ptr<ApplicationDelegate> delegate, const LaunchOptions& options = {});
    // The window touches and frames go to (null when there is none).
    std::shared_ptr<Window> window() const;

    // --- touches ---
    void tap(Point p, const View* in = nullptr);
    void drag(Point from, Point to, int steps = 10, const View* in = nullptr);
    void pinch(Point center, double fromDistance, double toDistance, int steps = 10, const View* in = nullptr);
    // One event of fingers 0..n-1 (Window::sendTouches), then runFor(0): for gestures of one's own.
    void sendTouches(TouchPhase phase, const std::vector<Point>& points, const View* in = nullptr);

    // --- time and frames ---
    // RunLoop::main().runFor(seconds).
    void advance(double seconds);
    // n times: advance one frame interval, then render.
    void runFrames(int n);
    // Renders the window's current frame; false when nothing changed or there is no window.
    bool renderFrame();
    // The window's frame after rendering it (null without a window).
    std::shared_ptr<Image> snapshot();
    // That frame as a PNG file.
    bool snapshot(const std::string& path, Error* error = nullptr);

private:
    Point toWindow(Point p, const View* in) const;
};

}  // namespace platform
