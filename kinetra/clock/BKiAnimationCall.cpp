#include "kinetra/clock/BKiAnimationCall.h"

#include <algorithm>
#include <thread>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/MediaClock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/layers/DisplayLink.h"

namespace {
// 1/60 s as the single-precision constant that a constant step has always used.
constexpr double kConstantTimeStep = static_cast<double>(1.0f / 60.0f);
}  // namespace

// What the clock and one clock thread share. The thread's loop is set while the thread runs it.
struct BKiAnimationCall::ClockThread {
    std::atomic<bool> cancelled{false};
    platform::RunLoop* loop = nullptr;  // guarded by the clock's lock
};

std::shared_ptr<BKiAnimationCall> BKiAnimationCall::animationCallWithDuration(double duration, Callback onCall) {
    return animationCallWithDuration(duration, 0.0, std::move(onCall));
}

std::shared_ptr<BKiAnimationCall> BKiAnimationCall::animationCallWithDuration(double duration, double delay,
                                                                              Callback onCall) {
    return std::shared_ptr<BKiAnimationCall>(new BKiAnimationCall(duration, delay, std::move(onCall), nullptr, {}));
}

std::shared_ptr<BKiAnimationCall> BKiAnimationCall::animationCallWithDuration(double duration, const void* target,
                                                                              Callback selector) {
    return std::shared_ptr<BKiAnimationCall>(new BKiAnimationCall(duration, 0.0, {}, target, std::move(selector)));
}

BKiAnimationCall::BKiAnimationCall(double duration, double delay, Callback block, const void* target,
                                   Callback selector)
    : selector_(std::move(selector)),
      duration_(duration),
      block_(std::move(block)),
      delay_(delay),
      originalDelay_(delay),
      target_(target) {}

BKiAnimationCall::~BKiAnimationCall() { cancel(); }

bool BKiAnimationCall::linkOnMainLoop() const { return !useSeparateThread_ || platform::MediaClock::isManual(); }

double BKiAnimationCall::progress() const {
    if (duration_ <= 0) return speed_ < 0 ? 0.0 : 1.0;
    return std::min(elapsed_ / duration_, 1.0);
}

void BKiAnimationCall::reset() {
    elapsed_ = 0;
    delay_ = originalDelay_;
    started_ = false;
}

void BKiAnimationCall::setPaused(bool paused) {
    if (paused == paused_) return;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (!paused && displayLink_ && displayLink_->isPaused()) {
        lastTime_ = platform::MediaClock::now();
    } else if (!displayLink_) {
        started_ = false;
        if (linkOnMainLoop()) {
            makeMainLoopLink();
        } else if (!thread_) {
            thread_ = std::make_shared<ClockThread>();
            std::thread(threadBody, shared_from_this(), thread_).detach();
        }
    }
    paused_ = paused;
    if (displayLink_) displayLink_->setPaused(paused);
}

void BKiAnimationCall::makeMainLoopLink() {
    // The link holds the clock until it is invalidated, as the display link of the platform always has.
    std::shared_ptr<BKiAnimationCall> self = shared_from_this();
    displayLink_ = platform::DisplayLink::create([self](platform::DisplayLink& link) { self->run(&link); });
    displayLink_->setFrameInterval(frameInterval_);
    displayLink_->addToRunLoop(platform::RunLoop::main(), platform::RunLoopMode::Common);
    lastTime_ = platform::MediaClock::now();
}

void BKiAnimationCall::threadBody(std::shared_ptr<BKiAnimationCall> self, std::shared_ptr<ClockThread> thread) {
    platform::RunLoop& loop = platform::RunLoop::current();
    std::shared_ptr<platform::DisplayLink> link;
    {
        std::lock_guard<std::recursive_mutex> guard(self->lock_);
        // A cancel that came before the thread got here leaves nothing to make.
        if (!thread->cancelled) {
            BKiAnimationCall* clock = self.get();
            link = platform::DisplayLink::create([clock](platform::DisplayLink& fired) {
                const platform::DisplayLink* origin = &fired;
                platform::DispatchQueue::main().sync([clock, origin] { clock->run(origin); });
            });
            link->setFrameInterval(self->frameInterval_);
            // Made in the clock's current pause state: a pause that came while the thread started holds.
            link->setPaused(self->paused_);
            link->addToRunLoop(loop, platform::RunLoopMode::Common);
            self->displayLink_ = link;
            thread->loop = &loop;
        }
    }
    while (link && !thread->cancelled) loop.run();
    std::lock_guard<std::recursive_mutex> guard(self->lock_);
    if (link) link->invalidate();
    // A start after the cancel may already have a link of its own.
    if (self->displayLink_ == link) self->displayLink_.reset();
    thread->loop = nullptr;
}

void BKiAnimationCall::cancel() {
    std::shared_ptr<platform::DisplayLink> link;
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        target_ = nullptr;
        link = std::move(displayLink_);
        displayLink_.reset();
        if (link) link->invalidate();
        if (thread_) {
            thread_->cancelled = true;
            // A paused link fires nothing, so the thread's loop must be woken to see the cancel.
            if (thread_->loop) thread_->loop->stop();
            thread_.reset();
        }
        paused_ = true;
    }
    // Released outside the lock: a main-loop link holds the clock, so this may be its last reference.
    link.reset();
}

void BKiAnimationCall::run(const platform::DisplayLink* origin) {
    std::shared_ptr<BKiAnimationCall> keep = shared_from_this();
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        if (paused_ || displayLink_.get() != origin) return;
    }
    const double now = platform::MediaClock::now();
    if (!started_) {
        started_ = true;
        lastTime_ = now;
    }
    dt_ = useConstantTimeStep_ ? kConstantTimeStep : speed_ * (now - lastTime_);
    lastTime_ = now;
    if (delay_ > 0) {
        delay_ -= dt_;
        return;
    }
    elapsed_ = std::min(elapsed_ + dt_, duration_);
    if (target_) {
        if (selector_) selector_(*this);
    } else if (block_) {
        block_(*this);
    }
    endReached(progress());
}

void BKiAnimationCall::endReached(double progress) {
    if (frequency_ == 1) return;
    if (progress >= 1) {
        if (frequency_ > 3) return;
        if (onEnd_) onEnd_();
        if (frequency_ == 0 && speed_ > 0) cancel();
        if (frequency_ == 2) reset();
        if (frequency_ == 3) speed_ = -speed_;
    } else if (progress <= 0 && speed_ < 0) {
        if (frequency_ == 0) cancel();
        if (frequency_ == 3) speed_ = -speed_;
    }
}
