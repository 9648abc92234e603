// One finger on the screen, from touch-down to lift or cancel; see Window.h for how touches are made and
// delivered. Locations are kept in window coordinates and converted on request.
#pragma once

#include <memory>
#include <vector>

#include "platform/graphics/Geometry.h"
#include "platform/ui/Responder.h"

namespace platform {

class GestureRecognizer;
class View;
class Window;

enum class TouchPhase { Began, Moved, Stationary, Ended, Cancelled };

class Touch {
public:
    Touch(int identifier, Point windowLocation, double timestamp, int tapCount);

    // The identifier the host gave the finger (unique among the touches that are down).
    int identifier() const { return identifier_; }
    TouchPhase phase() const { return phase_; }
    // Media time of the last change.
    double timestamp() const { return timestamp_; }
    // 1 for a single tap; taps close together in time and place count up (see Window.h).
    int tapCount() const { return tapCount_; }
    // The view hit at touch-down (null when the touch landed outside every view) and its window.
    std::shared_ptr<View> view() const { return view_.lock(); }
    std::shared_ptr<Window> window() const { return window_.lock(); }
    // The recognisers that receive this touch (attached to the hit view or one of its ancestors).
    std::vector<std::shared_ptr<GestureRecognizer>> gestureRecognizers() const;

    // In `view`'s bounds space; a null view means window coordinates.
    Point locationInView(const View* view) const;
    Point previousLocationInView(const View* view) const;
    Point locationInView(const std::shared_ptr<View>& view) const { return locationInView(view.get()); }
    Point previousLocationInView(const std::shared_ptr<View>& view) const {
        return previousLocationInView(view.get());
    }

private:
    friend class TouchDispatcher;
    friend class GestureRecognizer;
    Point convert(Point windowPoint, const View* view) const;

    int identifier_;
    TouchPhase phase_ = TouchPhase::Began;
    Point location_;
    Point previous_;
    double timestamp_;
    int tapCount_;
    std::weak_ptr<View> view_;
    std::weak_ptr<Window> window_;
    std::vector<std::weak_ptr<GestureRecognizer>> recognizers_;
    bool viewBegan_ = false;         // the view got touchesBegan
    bool cancelledForView_ = false;  // a recogniser took the touch from the view
    bool viewCancelSent_ = false;
};

}  // namespace platform
