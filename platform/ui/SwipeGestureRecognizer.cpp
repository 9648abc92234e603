/*
 * Settles whether a touch sequence is a swipe by following the centroid of the active fingers.
 * Touch-down records where and when it began; moves and lifts both go through evaluate, which
 * leaves the state alone until there is enough travel. A sequence still undecided at a lift fails,
 * and reset clears the clock for the next one.
 */
#include "platform/ui/SwipeGestureRecognizer.h"

#include <cmath>

#include "platform/ui/Event.h"

namespace platform {

std::shared_ptr<SwipeGestureRecognizer> SwipeGestureRecognizer::create() {
    return std::shared_ptr<SwipeGestureRecognizer>(new SwipeGestureRecognizer());
}

Point SwipeGestureRecognizer::locationInView(const View* view) const { return fromWindow(start_, view); }

void SwipeGestureRecognizer::touchesBegan(const TouchSet&, const Event& event) {
    auto active = activeTouches();
    if (static_cast<int>(active.size()) > touchesRequired_) {
        setState(State::Failed);
        return;
    }
    // The clock runs from the first finger, but start_ is retaken at each touch-down, so a joining
    // finger's shift of the centroid does not count as travel.
    if (!started_) {
        started_ = true;
        startTime_ = event.timestamp();
    }
    start_ = centroidInWindow(active);
}

void SwipeGestureRecognizer::evaluate(const TouchSet& active, double now) {
    if (static_cast<int>(active.size()) < touchesRequired_) return;
    if (now - startTime_ > kMaximumDuration) {
        setState(State::Failed);
        return;
    }
    Point d = centroidInWindow(active) - start_;
    double ax = std::fabs(d.x), ay = std::fabs(d.y);
    // A move of (60, -20) gives travel 60 and across 20, within the limit of 30, so it is a right
    // swipe if direction_ allows one. At (60, 40) the drift is over 30 and the gesture fails.
    bool horizontal = ax >= ay;
    double travel = horizontal ? ax : ay;
    double across = horizontal ? ay : ax;
    if (travel < kMinimumDistance) return;
    unsigned way = horizontal ? (d.x > 0 ? SwipeDirectionRight : SwipeDirectionLeft)
                              : (d.y > 0 ? SwipeDirectionDown : SwipeDirectionUp);
    setState(across <= travel / 2 && (direction_ & way) ? State::Recognized : State::Failed);
}

void SwipeGestureRecognizer::touchesMoved(const TouchSet&, const Event& event) {
    evaluate(activeTouches(), event.timestamp());
}

void SwipeGestureRecognizer::touchesEnded(const TouchSet& touches, const Event& event) {
    // The lift's own position still counts.
    TouchSet fingers = activeTouches();
    fingers.insert(fingers.end(), touches.begin(), touches.end());
    evaluate(fingers, event.timestamp());
    // evaluate may have settled the state already, and that result must stand.
    if (state() == State::Possible) setState(State::Failed);
}

void SwipeGestureRecognizer::touchesCancelled(const TouchSet&, const Event&) { setState(State::Failed); }

void SwipeGestureRecognizer::reset() {
    started_ = false;
    startTime_ = 0;
    GestureRecognizer::reset();
}

}  // namespace platform
