// Recognises two fingers pinching. It begins once the distance between the first two fingers down changed
// by more than kHysteresis points from where the second went down; scale is then the distance over that
// starting distance (times the scale last set), velocity the change of scale per second of media time over
// the last move (0 until two moves at different times). Ended when one of the two lifts after it began;
// it fails when they lift before, and is cancelled when a touch is cancelled after it began.
#pragma once

#include <memory>

#include "platform/ui/GestureRecognizer.h"

namespace platform {

class PinchGestureRecognizer : public GestureRecognizer {
public:
    static constexpr double kHysteresis = 5;

    static std::shared_ptr<PinchGestureRecognizer> create();

    double scale() const { return scale_; }
    // Restarts the measure from the current distance (scale continues from this value).
    void setScale(double scale);
    double velocity() const { return velocity_; }

    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;
    void reset() override;

protected:
    PinchGestureRecognizer() = default;

private:
    double currentDistance() const;

    bool measuring_ = false;
    double startDistance_ = 0;
    double baseScale_ = 1;
    double scale_ = 1;
    double velocity_ = 0;
    double lastTime_ = 0;
};

}  // namespace platform
