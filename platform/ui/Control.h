// A view that turns touches into control events for targets (buttons, page controls).
//
// Touch tracking: a touch that goes down on an enabled control sends TouchDown (highlighted on); moving
// sends TouchDragInside/TouchDragOutside; lifting sends TouchUpInside when the touch is inside the control's
// bounds, else TouchUpOutside; a cancelled touch sends TouchCancel. Highlighted is on only while the touch is
// inside. A disabled control takes the touch (nothing behind it gets it) and sends nothing. Only the first
// finger on a control is tracked. Targets are not retained; actions run in the order added.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/View.h"

namespace platform {

enum ControlState : unsigned {
    ControlStateNormal = 0,
    ControlStateHighlighted = 1u << 0,
    ControlStateDisabled = 1u << 1,
    ControlStateSelected = 1u << 2,
};

enum ControlEvents : unsigned {
    ControlEventTouchDown = 1u << 0,
    ControlEventTouchDownRepeat = 1u << 1,
    ControlEventTouchDragInside = 1u << 2,
    ControlEventTouchDragOutside = 1u << 3,
    ControlEventTouchUpInside = 1u << 6,
    ControlEventTouchUpOutside = 1u << 7,
    ControlEventTouchCancel = 1u << 8,
    ControlEventValueChanged = 1u << 12,
    ControlEventAllEvents = 0xFFFFFFFFu,
};

class Control : public View {
public:
    using Action = std::function<void(Control& sender)>;

    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted);
    bool isSelected() const { return selected_; }
    void setSelected(bool selected);
    // The ControlState flags that hold now.
    unsigned state() const;

    void addTarget(Action action, unsigned events) { addAction(nullptr, std::move(action), events); }
    // A method of a shared object, held weakly; it may take the sender as any subclass it is.
    template <typename T, typename S>
    void addTarget(const std::shared_ptr<T>& target, void (T::*method)(S&), unsigned events) {
        std::weak_ptr<T> weak = target;
        addAction(target.get(), [weak, method](Control& sender) {
            auto strong = weak.lock();
            auto* typed = dynamic_cast<S*>(&sender);
            if (strong && typed) ((*strong).*method)(*typed);
        }, events);
    }
    // Removes the target's actions for those events (null target: every action for them).
    void removeTarget(const void* target, unsigned events);
    void sendActionsForControlEvents(unsigned events);

    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;

protected:
    Control();
    // The displayed state changed (enabled, highlighted, selected).
    virtual void stateDidChange() {}

private:
    struct Entry {
        const void* target;
        Action action;
        unsigned events;
    };
    void addAction(const void* target, Action action, unsigned events);
    bool isInside(const Touch& touch) const;

    std::vector<Entry> actions_;
    bool enabled_ = true;
    bool highlighted_ = false;
    bool selected_ = false;
    std::weak_ptr<Touch> tracking_;
};

}  // namespace platform
