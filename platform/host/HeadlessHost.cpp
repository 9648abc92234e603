/*
 * Drives the shared Application and the main RunLoop by hand and keeps no state of its own.
 * Gestures are sequences of sendTouches() calls, with advance() moving media time between steps.
 * Touches, frames and snapshots each look up the window anew, so a change of key window takes
 * effect at the next call.
 */
#include "platform/host/HeadlessHost.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/MediaClock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace platform {
namespace {

Point lerp(Point a, Point b, double t) { return a + (b - a) * t; }

}  // namespace

HeadlessHost::HeadlessHost(double startTime) { MediaClock::useManual(startTime); }

HeadlessHost::~HeadlessHost() {
    // Reset last, so that work queued on the loop while the application is torn down goes too.
    Application::shared().reset();
    RunLoop::main().reset();
}

bool HeadlessHost::launch(std::shared_ptr<ApplicationDelegate> delegate, const LaunchOptions& options) {
    bool ok = Application::shared().launch(std::move(delegate), options);
    RunLoop::main().runFor(0);
    return ok;
}

std::shared_ptr<Window> HeadlessHost::window() const {
    auto& app = Application::shared();
    if (auto key = app.keyWindow()) return key;
    return app.mainWindow();
}

Point HeadlessHost::toWindow(Point p, const View* in) const { return in ? in->convertPointToView(p, nullptr) : p; }

void HeadlessHost::sendTouches(TouchPhase phase, const std::vector<Point>& points, const View* in) {
    auto w = window();
    if (!w) {
        log("HeadlessHost: no window; touches dropped");
        return;
    }
    std::vector<Point> inWindow;
    inWindow.reserve(points.size());
    // Converted afresh for each event, so if `in` moves during a gesture, later points follow its
    // new position.
    for (Point p : points) inWindow.push_back(toWindow(p, in));
    w->sendTouches(phase, inWindow);
    RunLoop::main().runFor(0);
}

void HeadlessHost::tap(Point p, const View* in) {
    sendTouches(TouchPhase::Began, {p}, in);
    sendTouches(TouchPhase::Ended, {p}, in);
}

void HeadlessHost::drag(Point from, Point to, int steps, const View* in) {
    // With 0 steps the loop below would send no Moved event at all.
    if (steps < 1) steps = 1;
    sendTouches(TouchPhase::Began, {from}, in);
    for (int i = 1; i <= steps; ++i) {
        advance(kFrameInterval);
        // From x = 0 to 100 in 4 steps, the moves land on 25, 50, 75 and 100; Ended then repeats
        // 100 with no further time passing.
        sendTouches(TouchPhase::Moved, {lerp(from, to, double(i) / steps)}, in);
    }
    sendTouches(TouchPhase::Ended, {to}, in);
}

void HeadlessHost::pinch(Point center, double fromDistance, double toDistance, int steps, const View* in) {
    if (steps < 1) steps = 1;
    // The left finger comes first, so it is finger 0: a centre at x = 100 and a distance of 40
    // give 80 and 120.
    auto fingers = [center](double distance) -> std::vector<Point> {
        return {{center.x - distance / 2, center.y}, {center.x + distance / 2, center.y}};
    };
    sendTouches(TouchPhase::Began, fingers(fromDistance), in);
    for (int i = 1; i <= steps; ++i) {
        advance(kFrameInterval);
        sendTouches(TouchPhase::Moved, fingers(fromDistance + (toDistance - fromDistance) * i / steps), in);
    }
    sendTouches(TouchPhase::Ended, fingers(toDistance), in);
}

void HeadlessHost::advance(double seconds) { RunLoop::main().runFor(seconds); }

void HeadlessHost::runFrames(int n) {
    for (int i = 0; i < n; ++i) {
        // Time moves first, so the frame shows what timers due in this interval have changed.
        advance(kFrameInterval);
        renderFrame();
    }
}

bool HeadlessHost::renderFrame() {
    auto w = window();
    return w && w->renderFrame();
}

std::shared_ptr<Image> HeadlessHost::snapshot() {
    auto w = window();
    if (!w) return nullptr;
    // The result is ignored: false can mean just that nothing changed, and the picture is still
    // wanted.
    w->renderFrame();
    return w->snapshot();
}

bool HeadlessHost::snapshot(const std::string& path, Error* error) {
    auto image = snapshot();
    if (!image) {
        setError(error, "HeadlessHost", 1, "no window to snapshot");
        return false;
    }
    if (!image->writePNG(path)) {
        setError(error, "HeadlessHost", 2, "cannot write " + path);
        return false;
    }
    return true;
}

}  // namespace platform
