// The framework's clock: a timed callback driven by the display refresh. It counts elapsed time over a
// duration from a start delay and a speed, calls its client once per tick on the main thread and, at the
// ends of the duration, acts by its frequency mode:
//
//   frequency | top end (progress >= 1)           | bottom end (progress <= 0)
//   0         | onEnd, then cancel when speed > 0  | cancel when speed < 0
//   1         | nothing; elapsed stays at duration | nothing
//   2         | onEnd, then reset                  | nothing
//   3         | onEnd, then speed = -speed         | speed = -speed when speed < 0
//
// Threads. With useSeparateThread the display link lives on a clock thread with its own run loop; each
// refresh hands one tick to the main queue synchronously, so the clock thread waits while the main thread
// runs it, and the main thread never waits for the clock thread. Without it the link is on the main loop.
// Under the manual media clock (tests) the link is always on the main loop, so RunLoop::main().runFor()
// steps the ticks one refresh at a time, in media-time order with everything else.
//
// Lifetime. A running link (and the clock thread) keeps the clock alive until cancel(); a client that owns
// its clock must let the callback hold it only weakly. cancel() also wakes a paused clock thread, which then
// tears its link down and ends. The last reference may drop on the clock thread.
//
// All public calls on the main thread. One recursive lock guards start, pause, cancel and the link's
// creation and teardown on the clock thread; the fields a tick reads are main-thread only.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace platform {
class DisplayLink;
}

class BKiAnimationCall : public std::enable_shared_from_this<BKiAnimationCall> {
public:
    using Callback = std::function<void(BKiAnimationCall& call)>;

    // Each leaves the clock paused with speed 1, frame interval 1 and frequency 0.
    static std::shared_ptr<BKiAnimationCall> animationCallWithDuration(double duration, Callback onCall);
    static std::shared_ptr<BKiAnimationCall> animationCallWithDuration(double duration, double delay, Callback onCall);
    // Target form: `selector` runs while the target is set; the target is not owned and cancel clears it.
    static std::shared_ptr<BKiAnimationCall> animationCallWithDuration(double duration, const void* target,
                                                                       Callback selector);
    ~BKiAnimationCall();
    BKiAnimationCall(const BKiAnimationCall&) = delete;
    BKiAnimationCall& operator=(const BKiAnimationCall&) = delete;

    // Starts (the first start makes the link, or the clock thread) or pauses. Resuming does not count the
    // time spent paused. An unchanged value does nothing.
    void setPaused(bool paused);
    void start() { setPaused(false); }
    bool paused() const { return paused_; }
    bool getPaused() const { return paused_; }
    // Drops the link (and ends the clock thread) and leaves the clock paused; a later start begins afresh.
    void cancel();
    // elapsed = 0, the full delay again, and the next tick takes a new reference time.
    void reset();
    // Unclamped.
    void seekToElapsedTime(double elapsed) { elapsed_ = elapsed; }
    void updateDuration(double duration) { duration_ = duration; }
    double duration() const { return duration_; }
    // elapsed / duration, at most 1. A run of duration 0 or less is at the end it is heading for: 1 with a
    // speed of 0 or more, 0 with a negative speed.
    double progress() const;

    double elapsed() const { return elapsed_; }
    double dt() const { return dt_; }
    double delay() const { return delay_; }
    double speed() const { return speed_; }
    void setSpeed(double speed) { speed_ = speed; }
    unsigned frequency() const { return frequency_; }
    void setFrequency(unsigned frequency) { frequency_ = frequency; }
    // Display refreshes per tick; read when a link is made.
    int frameInterval() const { return frameInterval_; }
    void setFrameInterval(int interval) { frameInterval_ = interval; }
    bool useSeparateThread() const { return useSeparateThread_; }
    void setUseSeparateThread(bool use) { useSeparateThread_ = use; }
    // Every tick advances by 1/60 s (held in single precision), whatever the speed.
    bool useConstantTimeStep() const { return useConstantTimeStep_; }
    void setUseConstantTimeStep(bool use) { useConstantTimeStep_ = use; }
    const std::function<void()>& onEnd() const { return onEnd_; }
    void setOnEnd(std::function<void()> onEnd) { onEnd_ = std::move(onEnd); }
    const void* target() const { return target_; }
    void setTarget(const void* target) { target_ = target; }

private:
    struct ClockThread;

    BKiAnimationCall(double duration, double delay, Callback block, const void* target, Callback selector);
    bool linkOnMainLoop() const;
    void makeMainLoopLink();
    static void threadBody(std::shared_ptr<BKiAnimationCall> self, std::shared_ptr<ClockThread> thread);
    // One tick on the main thread; `origin` is the link that fired it (ticks of a link already dropped are
    // ignored).
    void run(const platform::DisplayLink* origin);
    void endReached(double progress);

    mutable std::recursive_mutex lock_;
    double lastTime_ = 0;
    Callback selector_;
    double duration_;
    Callback block_;
    std::shared_ptr<platform::DisplayLink> displayLink_;  // guarded by lock_
    double delay_;
    double originalDelay_;
    bool started_ = false;
    std::shared_ptr<ClockThread> thread_;  // guarded by lock_
    bool paused_ = true;                   // written under lock_
    bool useConstantTimeStep_ = false;
    bool useSeparateThread_ = false;
    double dt_ = 0;
    double elapsed_ = 0;
    double speed_ = 1;
    unsigned frequency_ = 0;
    std::atomic<int> frameInterval_{1};
    std::function<void()> onEnd_;
    const void* target_;
};
