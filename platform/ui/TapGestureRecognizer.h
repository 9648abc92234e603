// Recognises taps: numberOfTapsRequired taps (default 1), each made by numberOfTouchesRequired fingers
// (default 1) going down and up together.
//
// It fails when a finger moves more than kAllowableMovement points from where it went down, when more fingers
// than required go down in one tap, when a tap lifts with fewer fingers than required, when a tap starts more
// than kAllowableDistance points from the first, or when the next tap of a multi-tap does not start within
// kMaximumTapInterval seconds of media time after the previous lift (a timer in the common modes). It is
// recognised at the lift of the last tap. locationInView is the centroid of the last tap's fingers.
#pragma once

#include <map>
#include <memory>

#include "platform/ui/GestureRecognizer.h"

namespace platform {

class TapGestureRecognizer : public GestureRecognizer {
public:
    static constexpr double kAllowableMovement = 10;
    static constexpr double kAllowableDistance = 40;
    static constexpr double kMaximumTapInterval = 0.35;

    static std::shared_ptr<TapGestureRecognizer> create();
    ~TapGestureRecognizer() override;

    int numberOfTapsRequired() const { return tapsRequired_; }
    void setNumberOfTapsRequired(int n) { tapsRequired_ = n < 1 ? 1 : n; }
    int numberOfTouchesRequired() const { return touchesRequired_; }
    void setNumberOfTouchesRequired(int n) { touchesRequired_ = n < 1 ? 1 : n; }

    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;
    void reset() override;
    bool canBePreventedByGestureRecognizer(const GestureRecognizer& other) const override;

protected:
    TapGestureRecognizer() = default;

private:
    void stopTimer();

    int tapsRequired_ = 1;
    int touchesRequired_ = 1;
    int tapsDone_ = 0;
    int fingersInTap_ = 0;     // fingers that went down in the current tap
    bool tapInProgress_ = false;
    Point firstTapLocation_;   // window coordinates
    std::map<const Touch*, Point> starts_;  // where each finger went down (window coordinates)
    std::shared_ptr<Timer> timer_;
};

}  // namespace platform
