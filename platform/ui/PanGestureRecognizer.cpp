/*
 * Follows the centroid of the fingers in window coordinates and converts to a view's space when
 * asked. The translation is not stored: it is lastCentroid_ minus origin_, so setTranslation() and
 * rebase() work by moving origin_. Touches drive the state from Possible to Began once the drag is
 * long enough, then to Changed, and to an end state when the last finger lifts.
 */
#include "platform/ui/PanGestureRecognizer.h"

#include <cmath>

#include "platform/ui/Event.h"
#include "platform/ui/View.h"

namespace platform {

std::shared_ptr<PanGestureRecognizer> PanGestureRecognizer::create() {
    return std::shared_ptr<PanGestureRecognizer>(new PanGestureRecognizer());
}

Point PanGestureRecognizer::centroid() const { return centroidInWindow(activeTouches()); }

Point PanGestureRecognizer::toView(Point vector, const View* view) const {
    // Subtracting the converted window origin leaves the view's scale and rotation but drops its
    // offset, as a vector needs.
    return fromWindow(vector, view) - fromWindow(Point(), view);
}

Point PanGestureRecognizer::translationInView(const View* view) const {
    return toView(lastCentroid_ - origin_, view);
}

void PanGestureRecognizer::setTranslation(Point translation, const View* view) {
    // The window vector that `translation` in the view stands for.
    Point unit = toView(Point(1, 0), view), unitY = toView(Point(0, 1), view);
    // Inverts the 2×2 matrix whose columns are unit and unitY. In a view drawn at twice its size
    // they are (0.5, 0) and (0, 0.5), so a translation of (10, 0) becomes (20, 0) in the window. A
    // zero determinant has no inverse, and the vector is then taken as a window vector.
    double det = unit.x * unitY.y - unitY.x * unit.y;
    Point w = det != 0 ? Point((translation.x * unitY.y - unitY.x * translation.y) / det,
                               (unit.x * translation.y - translation.x * unit.y) / det)
                       : translation;
    origin_ = lastCentroid_ - w;
}

Point PanGestureRecognizer::velocityInView(const View* view) const { return toView(velocity_, view); }

// With the origin at 80 and the centroid at 100, a second finger that moves the centroid to 150
// puts the origin at 130. The translation stays 20 instead of jumping to 70.
void PanGestureRecognizer::rebase() {
    Point translation = lastCentroid_ - origin_;
    lastCentroid_ = centroid();
    origin_ = lastCentroid_ - translation;
}

void PanGestureRecognizer::touchesBegan(const TouchSet&, const Event& event) {
    int count = static_cast<int>(activeTouches().size());
    if (state() == State::Possible && count > maxTouches_) {
        setState(State::Failed);
        return;
    }
    if (!tracking_) {
        tracking_ = true;
        origin_ = lastCentroid_ = centroid();
    } else {
        rebase();
    }
    lastTime_ = event.timestamp();
}

void PanGestureRecognizer::touchesMoved(const TouchSet&, const Event& event) {
    int count = static_cast<int>(activeTouches().size());
    if (state() == State::Possible && count < minTouches_) return;
    Point c = centroid();
    double now = event.timestamp();
    // A move with no elapsed time keeps the previous velocity and avoids a division by zero.
    if (now > lastTime_) velocity_ = (c - lastCentroid_) * (1.0 / (now - lastTime_));
    lastCentroid_ = c;
    lastTime_ = now;
    if (state() == State::Possible) {
        Point t = c - origin_;
        // The distance is measured in a straight line: a move of (6, 8) is exactly 10 and begins
        // the pan.
        if (std::hypot(t.x, t.y) >= kHysteresis) setState(State::Began);
    } else if (state() == State::Began || state() == State::Changed) {
        setState(State::Changed);
    }
}

void PanGestureRecognizer::touchesEnded(const TouchSet&, const Event&) {
    // Fingers are still down, so the drag goes on from their new centroid.
    if (!activeTouches().empty()) {
        rebase();
        return;
    }
    bool began = state() == State::Began || state() == State::Changed;
    setState(began ? State::Ended : State::Failed);
}

void PanGestureRecognizer::touchesCancelled(const TouchSet&, const Event&) {
    bool began = state() == State::Began || state() == State::Changed;
    setState(began ? State::Cancelled : State::Failed);
}

void PanGestureRecognizer::reset() {
    tracking_ = false;
    origin_ = lastCentroid_ = Point();
    velocity_ = Point();
    lastTime_ = 0;
    GestureRecognizer::reset();
}

}  // namespace platform
