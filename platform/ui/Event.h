// One delivery of touches: every touch that is down (or just lifted) at that moment.
#pragma once

#include <memory>
#include <vector>

#include "platform/ui/Responder.h"

namespace platform {

class View;

class Event {
public:
    Event(TouchSet touches, double timestamp) : touches_(std::move(touches)), timestamp_(timestamp) {}

    const TouchSet& allTouches() const { return touches_; }
    // The touches whose hit view is `view`.
    TouchSet touchesForView(const View* view) const;
    double timestamp() const { return timestamp_; }

private:
    TouchSet touches_;
    double timestamp_;
};

}  // namespace platform
