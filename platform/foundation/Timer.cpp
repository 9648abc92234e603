#include "platform/foundation/Timer.h"

#include "platform/foundation/MediaClock.h"

#include <algorithm>

namespace platform {
namespace {
constexpr double kShortestRepeat = 0.0001;
}

Timer::Timer(double interval, bool repeats, std::function<void()> callback)
    : interval_(repeats ? std::max(interval, kShortestRepeat) : std::max(interval, 0.0)),
      repeats_(repeats),
      firstDue_(MediaClock::now() + interval_),
      callback_(std::make_shared<std::function<void()>>(std::move(callback))) {}

std::shared_ptr<Timer> Timer::create(double interval, bool repeats, std::function<void()> callback) {
    return std::make_shared<Timer>(interval, repeats, std::move(callback));
}

std::shared_ptr<Timer> Timer::schedule(double interval, bool repeats, std::function<void()> callback,
                                       RunLoopMode mode, RunLoop& loop) {
    auto timer = create(interval, repeats, std::move(callback));
    loop.addTimer(timer, mode);
    return timer;
}

void Timer::invalidate() {
    // Both may hold the last references (to this timer, to what the callback captured): they are destroyed
    // after the lock is released, and nothing touches this timer after that.
    std::map<RunLoop::Key, RunLoop::Entry>::node_type entry;
    std::shared_ptr<std::function<void()>> callback;
    std::lock_guard<std::mutex> lock(RunLoop::schedulingLock());
    callback = std::move(callback_);
    if (loop_) {
        entry = loop_->entries_.extract(RunLoop::Key{due_, seq_});
        loop_ = nullptr;
    }
}

bool Timer::isValid() const {
    std::lock_guard<std::mutex> lock(RunLoop::schedulingLock());
    return callback_ != nullptr;
}

}  // namespace platform
