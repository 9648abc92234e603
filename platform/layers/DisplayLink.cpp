/*
 * Turns a repeating run-loop timer into refresh callbacks. addToRunLoop creates the timer, whose
 * ticks go to refresh, which drops those that are paused or between frame intervals and stamps the
 * media time before calling back. invalidate marks the link dead and stops the timer; a mutex
 * orders these two across threads.
 */
#include "platform/layers/DisplayLink.h"

#include <mutex>

#include "platform/foundation/MediaClock.h"
#include "platform/foundation/Timer.h"

namespace platform {

namespace {
std::atomic<double> gRefreshInterval{1.0 / 60};
std::mutex gTimerMutex;  // guards timer_ between addToRunLoop and invalidate on different threads
}  // namespace

std::shared_ptr<DisplayLink> DisplayLink::create(Callback callback) {
    return std::shared_ptr<DisplayLink>(new DisplayLink(std::move(callback)));
}

void DisplayLink::setRefreshRate(double hz) {
    if (hz > 0 && hz < 1e6) gRefreshInterval = 1.0 / hz;
}

double DisplayLink::refreshInterval() { return gRefreshInterval; }

void DisplayLink::addToRunLoop(RunLoop& loop, RunLoopMode mode) {
    std::lock_guard lock(gTimerMutex);
    if (timer_ || !valid_) return;
    duration_ = gRefreshInterval;
    timestamp_ = MediaClock::now();
    // The timer's callback keeps the link alive until invalidate() releases it.
    auto self = shared_from_this();
    timer_ = Timer::create(duration_, true, [self] { self->refresh(); });
    loop.addTimer(timer_, mode);
}

void DisplayLink::invalidate() {
    std::shared_ptr<Timer> timer;
    {
        std::lock_guard lock(gTimerMutex);
        valid_ = false;
        // timer_ stays set; the copy lets the timer be invalidated after the lock is released.
        timer = timer_;
    }
    if (timer) timer->invalidate();
}

void DisplayLink::setFrameInterval(int n) { frameInterval_ = n < 1 ? 1 : n; }

void DisplayLink::refresh() {
    if (!valid_ || paused_) return;
    ++refreshes_;
    // With a frame interval of 3, refreshes 3, 6 and 9 reach the callback.
    if (refreshes_ % frameInterval_ != 0) return;
    timestamp_ = MediaClock::now();
    if (callback_) callback_(*this);
}

}  // namespace platform
