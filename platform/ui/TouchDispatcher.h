// Delivers a window's touch events in one pass (rules in Window.h and GestureRecognizer.h). Internal to
// the window.
#pragma once

#include <limits>
#include <map>
#include <set>
#include <memory>
#include <vector>

#include "platform/ui/Touch.h"

namespace platform {

class Event;
class GestureRecognizer;
class Window;
struct TouchInput;

class TouchDispatcher {
public:
    static constexpr double kTapCountInterval = 0.35;
    static constexpr double kTapCountDistance = 40;

    explicit TouchDispatcher(Window& window) : window_(window) {}

    void dispatch(const std::vector<TouchInput>& inputs);
    size_t activeCount() const { return active_.size(); }
    void cancelAll();
    // True while any window is delivering an event.
    static bool inPass() { return passDepth_ > 0; }

private:
    std::shared_ptr<Touch> begin(const TouchInput& input, double now);
    void deliverToRecognizers(const TouchSet& changed, const Event& event,
                              const std::vector<std::shared_ptr<GestureRecognizer>>& involved);
    void deliverToViews(const TouchSet& changed, const Event& event);

    Window& window_;
    std::map<int, std::shared_ptr<Touch>> active_;
    // Fingers that came down while the application ignored interaction: dropped until they lift.
    std::set<int> ignored_;
    double lastTapTime_ = -std::numeric_limits<double>::infinity();
    Point lastTapLocation_;
    int lastTapCount_ = 0;
    static int passDepth_;
};

}  // namespace platform
