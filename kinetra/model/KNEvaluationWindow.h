// The evaluation-window step of properties and layers. Inside the window every time is evaluated; outside,
// one more evaluation is allowed each time the time leaves the window on a side (the flag of that side is
// spent and comes back when the time returns), so idle stretches cost one comparison.
#pragma once

#include <utility>

namespace knwindow {

// True when the time is to be evaluated.
inline bool step(double t, const std::pair<float, float>& window, bool& beforeWindow, bool& afterWindow) {
    if (t < window.first) {
        afterWindow = true;
        if (!beforeWindow) return false;
        beforeWindow = false;
        return true;
    }
    if (t <= window.second) {
        beforeWindow = true;
        afterWindow = true;
        return true;
    }
    beforeWindow = true;
    if (!afterWindow) return false;
    afterWindow = false;
    return true;
}

}  // namespace knwindow
