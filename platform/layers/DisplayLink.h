// A callback once per display refresh, on the run loop it is added to (the main loop, or a worker thread's
// own loop that the worker runs).
//
// Refreshes come from a repeating timer of the loop at the display's refresh interval (1/60 s unless the host
// sets another rate before links are added), so they follow media time: 60 per second of the monotonic clock
// in production, and under the manual clock one per 1/60 s that RunLoop::runFor() steps through.
// With frameInterval n the callback runs on every n-th refresh. A paused link skips refreshes without
// losing its place. The loop keeps the link alive until it is invalidated; invalidate() is safe from any
// thread, and once it returns the callback never starts again (a callback already running finishes).
#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/RunLoopMode.h"

namespace platform {

class Timer;

class DisplayLink : public std::enable_shared_from_this<DisplayLink> {
public:
    using Callback = std::function<void(DisplayLink& link)>;

    static std::shared_ptr<DisplayLink> create(Callback callback);

    // Refresh rate of the display in Hz, set by the host; rates that are not positive are ignored.
    static void setRefreshRate(double hz);
    static double refreshInterval();

    // Once per link; later calls and calls after invalidate() do nothing.
    void addToRunLoop(RunLoop& loop, RunLoopMode mode = RunLoopMode::Common);
    void invalidate();
    bool isValid() const { return valid_; }

    int frameInterval() const { return frameInterval_; }
    // Values below 1 become 1.
    void setFrameInterval(int n);
    bool isPaused() const { return paused_; }
    void setPaused(bool paused) { paused_ = paused; }

    // Media time of the refresh being handled, and the one after it.
    double timestamp() const { return timestamp_; }
    double targetTimestamp() const { return timestamp_ + duration_; }
    // The refresh interval the link runs at.
    double duration() const { return duration_; }

private:
    explicit DisplayLink(Callback callback) : callback_(std::move(callback)) {}
    void refresh();

    Callback callback_;
    std::shared_ptr<Timer> timer_;
    std::atomic<bool> valid_{true};
    std::atomic<bool> paused_{false};
    std::atomic<int> frameInterval_{1};
    long refreshes_ = 0;
    double timestamp_ = 0;
    double duration_ = 0;
};

}  // namespace platform
