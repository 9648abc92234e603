// Recognises dragging: between minimumNumberOfTouches (default 1) and maximumNumberOfTouches (default no
// limit) fingers whose centroid moved at least kHysteresis points from where it started. translation is
// the centroid's movement since touch-down (or since setTranslation), velocity its rate in points per
// second of media time over the last move (0 until a move takes time). Ended when the fingers lift after it
// began; it fails when they lift before or when the finger count leaves the allowed range before it began.
#pragma once

#include <limits>
#include <memory>

#include "platform/ui/GestureRecognizer.h"

namespace platform {

class PanGestureRecognizer : public GestureRecognizer {
public:
    static constexpr double kHysteresis = 10;

    static std::shared_ptr<PanGestureRecognizer> create();

    int minimumNumberOfTouches() const { return minTouches_; }
    void setMinimumNumberOfTouches(int n) { minTouches_ = n < 1 ? 1 : n; }
    int maximumNumberOfTouches() const { return maxTouches_; }
    void setMaximumNumberOfTouches(int n) { maxTouches_ = n < 1 ? 1 : n; }

    // Vectors in `view`'s space (null: window).
    Point translationInView(const View* view) const;
    void setTranslation(Point translation, const View* view);
    Point velocityInView(const View* view) const;

    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;
    void reset() override;

protected:
    PanGestureRecognizer() = default;

private:
    Point centroid() const;  // window coordinates, touches down
    // A window vector in `view`'s space.
    Point toView(Point vector, const View* view) const;
    // Restarts the reference point after the set of fingers changed, keeping the translation.
    void rebase();

    int minTouches_ = 1;
    int maxTouches_ = std::numeric_limits<int>::max();
    bool tracking_ = false;
    Point origin_;          // centroid minus translation (window coordinates)
    Point lastCentroid_;
    double lastTime_ = 0;
    Point velocity_;        // window space, points per second
};

}  // namespace platform
