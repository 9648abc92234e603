/*
 * Counts taps across several touch-down and lift rounds. Touch-down opens a tap and counts its
 * fingers, moves check each finger's drift, and the lift of the last finger closes the tap. That
 * lift recognises the gesture, fails it, or starts a timer that fails it unless another touch-down
 * stops the timer first. The state of the whole series lasts until reset.
 */
#include "platform/ui/TapGestureRecognizer.h"

#include <cmath>

#include "platform/foundation/Timer.h"
#include "platform/ui/Touch.h"

namespace platform {

namespace {

double distance(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

}  // namespace

std::shared_ptr<TapGestureRecognizer> TapGestureRecognizer::create() {
    return std::shared_ptr<TapGestureRecognizer>(new TapGestureRecognizer());
}

TapGestureRecognizer::~TapGestureRecognizer() { stopTimer(); }

void TapGestureRecognizer::stopTimer() {
    if (timer_) timer_->invalidate();
    timer_.reset();
}

// Another tap recogniser cannot prevent this one, whatever its tap count; other kinds of
// recogniser can.
bool TapGestureRecognizer::canBePreventedByGestureRecognizer(const GestureRecognizer& other) const {
    return dynamic_cast<const TapGestureRecognizer*>(&other) == nullptr;
}

void TapGestureRecognizer::touchesBegan(const TouchSet& touches, const Event&) {
    stopTimer();
    Point where = centroidInWindow(touches);
    // Fingers of one tap may land in separate events. Only the first of them opens the tap and is
    // checked against the first tap's place; the rest just add to the count.
    if (!tapInProgress_) {
        tapInProgress_ = true;
        fingersInTap_ = 0;
        if (tapsDone_ == 0) firstTapLocation_ = where;
        else if (distance(where, firstTapLocation_) > kAllowableDistance) {
            setState(State::Failed);
            return;
        }
    }
    for (const auto& t : touches) starts_[t.get()] = t->locationInView(nullptr);
    fingersInTap_ += static_cast<int>(touches.size());
    if (fingersInTap_ > touchesRequired_) setState(State::Failed);
}

void TapGestureRecognizer::touchesMoved(const TouchSet& touches, const Event&) {
    for (const auto& t : touches) {
        auto it = starts_.find(t.get());
        // Drift is measured from each finger's own touch-down, not from its last position, so many
        // small moves add up.
        if (it != starts_.end() && distance(t->locationInView(nullptr), it->second) > kAllowableMovement) {
            setState(State::Failed);
            return;
        }
    }
}

void TapGestureRecognizer::touchesEnded(const TouchSet&, const Event&) {
    // Fingers may lift one by one; the tap is judged when none is left.
    if (!activeTouches().empty()) return;
    tapInProgress_ = false;
    if (fingersInTap_ != touchesRequired_) {
        setState(State::Failed);
        return;
    }
    if (++tapsDone_ >= tapsRequired_) {
        setState(State::Recognized);
        return;
    }
    std::weak_ptr<GestureRecognizer> weak = weak_from_this();
    // For a double tap, the first lift makes tapsDone_ 1, which is below 2, so the wait starts
    // here. Locking weak keeps the recogniser alive while the callback uses this.
    timer_ = Timer::schedule(kMaximumTapInterval, false, [this, weak] {
        if (auto self = weak.lock()) {
            timer_.reset();
            if (state() == State::Possible) setState(State::Failed);
        }
    }, RunLoopMode::Common);
}

void TapGestureRecognizer::touchesCancelled(const TouchSet&, const Event&) { setState(State::Failed); }

void TapGestureRecognizer::reset() {
    stopTimer();
    tapsDone_ = 0;
    fingersInTap_ = 0;
    tapInProgress_ = false;
    starts_.clear();
    GestureRecognizer::reset();
}

}  // namespace platform
