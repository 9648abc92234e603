// A timer on a run loop, one-shot or repeating.
//
// Its first firing is at creation time + interval (media time). A repeating timer keeps the schedule
// first + k * interval: it never drifts by the time its callbacks take, and when it fires late (the loop
// was busy, or the timer's mode was not current) it fires once and skips to the next point of its schedule
// after now, with no catch-up burst. Repeating intervals below 0.1 ms are raised to 0.1 ms; a one-shot
// interval <= 0 means the next pass of the loop. A one-shot timer invalidates itself after its callback.
// See RunLoop.h for ordering and modes. invalidate() is safe from any thread; after it returns the timer
// never fires again and its callback (with what it captured) is released, except a callback running at
// that moment, which finishes.
#pragma once

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/RunLoopMode.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace platform {

class Timer {
public:
    // An unscheduled timer; add it with RunLoop::addTimer.
    static std::shared_ptr<Timer> create(double interval, bool repeats, std::function<void()> callback);
    // create + addTimer on `loop` (the main loop unless given).
    static std::shared_ptr<Timer> schedule(double interval, bool repeats, std::function<void()> callback,
                                           RunLoopMode mode = RunLoopMode::Default,
                                           RunLoop& loop = RunLoop::main());

    void invalidate();
    bool isValid() const;
    double interval() const { return interval_; }
    bool repeats() const { return repeats_; }

    Timer(double interval, bool repeats, std::function<void()> callback);  // use create()

private:
    friend class RunLoop;

    const double interval_;
    const bool repeats_;
    const double firstDue_;
    // Guarded by RunLoop's scheduling lock.
    std::shared_ptr<std::function<void()>> callback_;
    RunLoop* loop_ = nullptr;
    bool added_ = false;
    std::uint64_t index_ = 0;  // due_ = firstDue_ + index_ * interval_ (repeating)
    double due_ = 0.0;
    std::uint64_t seq_ = 0;
};

}  // namespace platform
