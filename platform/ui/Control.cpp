/*
 * Follows one finger at a time through a weak reference and reports its progress by running stored
 * actions whose event mask overlaps the event sent. touchesBegan claims the touch, the later
 * handlers ignore deliveries that don't contain it, and ending or cancelling releases it. The
 * highlight is updated before the actions run, so an action reading state() sees the new value.
 */
#include "platform/ui/Control.h"

#include <algorithm>

#include "platform/ui/Touch.h"

namespace platform {

Control::Control() = default;

void Control::setEnabled(bool enabled) {
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    // Cleared before the single stateDidChange call, so a subclass redraws once, with disabled set
    // and highlighted already off.
    if (!enabled) highlighted_ = false;
    stateDidChange();
}

void Control::setHighlighted(bool highlighted) {
    if (highlighted_ == highlighted) return;
    highlighted_ = highlighted;
    stateDidChange();
}

void Control::setSelected(bool selected) {
    if (selected_ == selected) return;
    selected_ = selected;
    stateDidChange();
}

unsigned Control::state() const {
    unsigned s = ControlStateNormal;
    if (highlighted_) s |= ControlStateHighlighted;
    if (!enabled_) s |= ControlStateDisabled;
    if (selected_) s |= ControlStateSelected;
    return s;
}

void Control::addAction(const void* target, Action action, unsigned events) {
    // An empty std::function would throw when called and a zero mask could never match, so neither
    // is stored.
    if (action && events) actions_.push_back({target, std::move(action), events});
}

void Control::removeTarget(const void* target, unsigned events) {
    for (auto& entry : actions_)
        if (target == nullptr || entry.target == target) entry.events &= ~events;
    // An entry goes only when no bits are left: one added for TouchDown | TouchUpInside (0x41) and
    // removed for TouchUpInside (0x40) stays with 0x01.
    std::erase_if(actions_, [](const Entry& e) { return e.events == 0; });
}

void Control::sendActionsForControlEvents(unsigned events) {
    // An action may drop the last reference to this control or edit actions_, so both the control
    // and a copy of the list are held. An action removed during the loop still runs in this send.
    auto self = shared_from_this();
    auto actions = actions_;
    for (auto& entry : actions)
        if (entry.events & events) entry.action(*this);
}

bool Control::isInside(const Touch& touch) const { return bounds().contains(touch.locationInView(this)); }

void Control::touchesBegan(const TouchSet& touches, const Event&) {
    if (!enabled_ || !tracking_.expired() || touches.empty()) return;
    tracking_ = touches.front();
    setHighlighted(true);
    // Both bits go in one call, so an action registered for both runs once on a double tap.
    sendActionsForControlEvents(touches.front()->tapCount() > 1 ? ControlEventTouchDown | ControlEventTouchDownRepeat
                                                                : ControlEventTouchDown);
}

void Control::touchesMoved(const TouchSet& touches, const Event&) {
    auto touch = tracking_.lock();
    if (!touch || std::find(touches.begin(), touches.end(), touch) == touches.end()) return;
    bool inside = isInside(*touch);
    setHighlighted(inside);
    sendActionsForControlEvents(inside ? ControlEventTouchDragInside : ControlEventTouchDragOutside);
}

void Control::touchesEnded(const TouchSet& touches, const Event&) {
    auto touch = tracking_.lock();
    if (!touch || std::find(touches.begin(), touches.end(), touch) == touches.end()) return;
    // Released before any action runs; the local `touch` keeps the object alive for the bounds
    // test below.
    tracking_.reset();
    setHighlighted(false);
    if (enabled_) sendActionsForControlEvents(isInside(*touch) ? ControlEventTouchUpInside : ControlEventTouchUpOutside);
}

void Control::touchesCancelled(const TouchSet& touches, const Event&) {
    auto touch = tracking_.lock();
    if (!touch || std::find(touches.begin(), touches.end(), touch) == touches.end()) return;
    tracking_.reset();
    setHighlighted(false);
    sendActionsForControlEvents(ControlEventTouchCancel);
}

}  // namespace platform
