// Recognises a swipe: numberOfTouchesRequired fingers (default 1) travelling at least kMinimumDistance
// points in one of the allowed directions (default Right) within kMaximumDuration seconds of touch-down,
// keeping within half that travel across it. Recognised during the move, as soon as that holds. It fails
// when the travel goes the wrong way that far, when time runs out first, when the fingers lift first, or when
// more fingers go down than required. locationInView is where the swipe started (centroid at touch-down).
#pragma once

#include <memory>

#include "platform/ui/GestureRecognizer.h"

namespace platform {

enum SwipeDirection : unsigned {
    SwipeDirectionRight = 1u << 0,
    SwipeDirectionLeft = 1u << 1,
    SwipeDirectionUp = 1u << 2,
    SwipeDirectionDown = 1u << 3,
};

class SwipeGestureRecognizer : public GestureRecognizer {
public:
    static constexpr double kMinimumDistance = 50;
    static constexpr double kMaximumDuration = 0.5;

    static std::shared_ptr<SwipeGestureRecognizer> create();

    unsigned direction() const { return direction_; }
    void setDirection(unsigned direction) { direction_ = direction; }
    int numberOfTouchesRequired() const { return touchesRequired_; }
    void setNumberOfTouchesRequired(int n) { touchesRequired_ = n < 1 ? 1 : n; }

    Point locationInView(const View* view) const override;

    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;
    void reset() override;

protected:
    SwipeGestureRecognizer() = default;

private:
    // Recognises or fails once the fingers have travelled far enough.
    void evaluate(const TouchSet& fingers, double now);

    unsigned direction_ = SwipeDirectionRight;
    int touchesRequired_ = 1;
    bool started_ = false;
    double startTime_ = 0;
    Point start_;  // centroid at touch-down, window coordinates
};

}  // namespace platform
