// The responder chain: touches a view does not handle go to its next responder.
//
// A view's next responder is its view controller when the view is that controller's root view, else its
// superview; a controller's next responder is its view's superview, else its parent controller, else the
// controller that presented it; a window has none. The default handlers forward to the next responder, so a
// touch on a plain subview reaches the screen's controller. Touch sets hold only the touches of this call.
#pragma once

#include <memory>
#include <vector>

namespace platform {

class Event;
class Touch;
using TouchSet = std::vector<std::shared_ptr<Touch>>;

class Responder {
public:
    virtual ~Responder() = default;

    virtual std::shared_ptr<Responder> nextResponder() const { return nullptr; }

    virtual void touchesBegan(const TouchSet& touches, const Event& event);
    virtual void touchesMoved(const TouchSet& touches, const Event& event);
    virtual void touchesEnded(const TouchSet& touches, const Event& event);
    virtual void touchesCancelled(const TouchSet& touches, const Event& event);
};

}  // namespace platform
