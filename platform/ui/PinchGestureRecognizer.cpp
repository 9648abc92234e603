/*
 * Turns the distance between the first two active touches into a scale relative to the distance
 * when measuring began. Moves are ignored until two fingers are down and the distance has changed
 * enough to begin; after that they update scale and velocity and report Changed.
 */
#include "platform/ui/PinchGestureRecognizer.h"

#include <cmath>

#include "platform/ui/Event.h"
#include "platform/ui/Touch.h"

namespace platform {

std::shared_ptr<PinchGestureRecognizer> PinchGestureRecognizer::create() {
    return std::shared_ptr<PinchGestureRecognizer>(new PinchGestureRecognizer());
}

double PinchGestureRecognizer::currentDistance() const {
    auto active = activeTouches();
    if (active.size() < 2) return 0;
    Point a = active[0]->locationInView(nullptr), b = active[1]->locationInView(nullptr);
    return std::hypot(a.x - b.x, a.y - b.y);
}

void PinchGestureRecognizer::setScale(double scale) {
    baseScale_ = scale;
    scale_ = scale;
    // Restarting from the present distance makes further movement multiply the new scale: after
    // setScale(1) at distance 150, moving to 300 gives 2.
    if (measuring_) startDistance_ = currentDistance();
}

void PinchGestureRecognizer::touchesBegan(const TouchSet&, const Event& event) {
    if (measuring_ || activeTouches().size() < 2) return;
    measuring_ = true;
    startDistance_ = currentDistance();
    lastTime_ = event.timestamp();
}

void PinchGestureRecognizer::touchesMoved(const TouchSet&, const Event& event) {
    double distance = currentDistance();
    // A zero start distance would divide by zero, and a zero current distance means fewer than two
    // fingers or fingers at one point.
    if (!measuring_ || startDistance_ <= 0 || distance <= 0) return;
    double scale = baseScale_ * distance / startDistance_;
    double now = event.timestamp();
    if (state() == State::Possible) {
        // The change must exceed the threshold; spreading and closing count alike.
        if (std::fabs(distance - startDistance_) <= kHysteresis) return;
    } else if (now > lastTime_) {
        velocity_ = (scale - scale_) / (now - lastTime_);
    }
    scale_ = scale;
    lastTime_ = now;
    setState(state() == State::Possible ? State::Began : State::Changed);
}

void PinchGestureRecognizer::touchesEnded(const TouchSet&, const Event&) {
    if (activeTouches().size() >= 2) return;
    bool began = state() == State::Began || state() == State::Changed;
    // Before the pinch begins, one remaining finger leaves the state open; once begun, dropping
    // below two fingers ends it.
    if (began || activeTouches().empty()) setState(began ? State::Ended : State::Failed);
}

void PinchGestureRecognizer::touchesCancelled(const TouchSet&, const Event&) {
    bool began = state() == State::Began || state() == State::Changed;
    setState(began ? State::Cancelled : State::Failed);
}

void PinchGestureRecognizer::reset() {
    measuring_ = false;
    startDistance_ = 0;
    baseScale_ = 1;
    scale_ = 1;
    velocity_ = 0;
    lastTime_ = 0;
    GestureRecognizer::reset();
}

}  // namespace platform
