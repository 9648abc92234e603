/*
 * Picks out an event's touches by comparing hit view pointers, keeping their order.
 */
#include "platform/ui/Event.h"

#include "platform/ui/Touch.h"

namespace platform {

TouchSet Event::touchesForView(const View* view) const {
    TouchSet out;
    for (const auto& touch : touches_)
        if (touch->view().get() == view) out.push_back(touch);
    return out;
}

}  // namespace platform
