/*
 * Holds one finger's current and previous window positions and converts them to a view's space
 * when asked. The view, window and recognisers are held weakly, so a touch does not keep them
 * alive.
 */
#include "platform/ui/Touch.h"

#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace platform {

// Both positions start out equal, so a new touch shows no movement.
Touch::Touch(int identifier, Point windowLocation, double timestamp, int tapCount)
    : identifier_(identifier), location_(windowLocation), previous_(windowLocation), timestamp_(timestamp),
      tapCount_(tapCount) {}

std::vector<std::shared_ptr<GestureRecognizer>> Touch::gestureRecognizers() const {
    std::vector<std::shared_ptr<GestureRecognizer>> out;
    // Recognisers destroyed since touch-down are left out.
    for (const auto& weak : recognizers_)
        if (auto r = weak.lock()) out.push_back(std::move(r));
    return out;
}

Point Touch::convert(Point windowPoint, const View* view) const {
    if (!view) return windowPoint;
    auto window = window_.lock();
    // If the touch's window is gone, null is passed, and View then converts from the view's own
    // window.
    return view->convertPointFromView(windowPoint, window.get());
}

Point Touch::locationInView(const View* view) const { return convert(location_, view); }

Point Touch::previousLocationInView(const View* view) const { return convert(previous_, view); }

}  // namespace platform
