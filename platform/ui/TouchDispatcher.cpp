/*
 * Turns the host's raw finger inputs into Touch objects and delivers them in passes. dispatch
 * first updates all touches, then hands the changed ones to gesture recognisers, then to the hit
 * views, and last drops lifted touches and flushes and resets the recognisers. A touch's view and
 * recognisers are chosen once, in begin, and stay with it until it goes up. active_ holds the
 * fingers being followed and ignored_ the ones to drop.
 */
#include "platform/ui/TouchDispatcher.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/foundation/Log.h"
#include "platform/foundation/MediaClock.h"
#include "platform/ui/Application.h"
#include "platform/ui/Event.h"
#include "platform/ui/Control.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/Window.h"

namespace platform {

// Shared by all dispatchers, and a counter rather than a flag, so a dispatch started inside
// another does not end the outer pass early.
int TouchDispatcher::passDepth_ = 0;

namespace {

// Lowers the depth on every way out of dispatch, including the early return when nothing changed.
struct PassScope {
    explicit PassScope(int& depth) : depth_(depth) { ++depth_; }
    ~PassScope() { --depth_; }
    int& depth_;
};

bool isSingleTap(const GestureRecognizer& r) {
    auto* tap = dynamic_cast<const TapGestureRecognizer*>(&r);
    return tap && tap->numberOfTapsRequired() == 1 && tap->numberOfTouchesRequired() == 1;
}

bool isUp(TouchPhase phase) { return phase == TouchPhase::Ended || phase == TouchPhase::Cancelled; }

}  // namespace

std::shared_ptr<Touch> TouchDispatcher::begin(const TouchInput& input, double now) {
    int taps = 1;
    double dx = input.location.x - lastTapLocation_.x, dy = input.location.y - lastTapLocation_.y;
    // The new touch is not in active_ yet, so empty means no other finger is down. After a single
    // tap, a touch-down 0.2 s later and (30, 20) away is about 36 points off, within 40, and gets
    // count 2. The initial lastTapTime_ of minus infinity makes the first touch count 1.
    if (active_.empty() && now - lastTapTime_ <= kTapCountInterval && std::hypot(dx, dy) <= kTapCountDistance)
        taps = lastTapCount_ + 1;
    auto touch = std::make_shared<Touch>(input.identifier, input.location, now, taps);
    auto window = std::static_pointer_cast<Window>(window_.shared_from_this());
    touch->window_ = window;
    auto hit = window->hitTest(input.location);
    touch->view_ = hit;
    bool onControl = dynamic_cast<Control*>(hit.get()) != nullptr;
    // Collects recognisers from the hit view up through its ancestors, so inner ones come first in
    // the delivery order. With no hit view the loop does not run and the touch has no recognisers.
    for (auto view = hit; view; view = view->superview()) {
        for (const auto& recognizer : view->gestureRecognizers()) {
            if (!recognizer->isEnabled()) continue;
            if (onControl && view != hit && isSingleTap(*recognizer)) continue;  // the control's own tap wins
            // A recogniser left over from an earlier gesture gets a chance to start afresh; one
            // that is still finished after this takes no new touches.
            recognizer->resetIfDone();
            if (recognizer->isFinished()) continue;
            auto delegate = recognizer->delegate();
            // The delegate is asked before the touch is recorded on either side, so a refused
            // touch never reaches the recogniser.
            if (delegate && !delegate->gestureRecognizerShouldReceiveTouch(*recognizer, *touch)) continue;
            touch->recognizers_.push_back(recognizer);
            recognizer->track(touch);
        }
    }
    return touch;
}

void TouchDispatcher::dispatch(const std::vector<TouchInput>& inputs) {
    PassScope scope(passDepth_);
    double now = MediaClock::now();
    TouchSet changed;
    for (const auto& input : inputs) {
        if (input.phase == TouchPhase::Stationary) continue;
        if (ignored_.count(input.identifier)) {
            // The lift ends the ignoring, so the identifier can be used again by a new finger.
            if (isUp(input.phase)) ignored_.erase(input.identifier);
            continue;
        }
        auto it = active_.find(input.identifier);
        // Only touch-downs are blocked. Fingers that were already down go on being delivered, so
        // their views and recognisers still get an end.
        if (input.phase == TouchPhase::Began && Application::shared().isIgnoringInteractionEvents()) {
            if (it == active_.end()) ignored_.insert(input.identifier);
            continue;
        }
        if (input.phase == TouchPhase::Began) {
            if (it != active_.end()) {
                log("Window: touch %d is already down; touch-down ignored", input.identifier);
                continue;
            }
            auto touch = begin(input, now);
            active_[input.identifier] = touch;
            changed.push_back(touch);
            continue;
        }
        if (it == active_.end()) {
            log("Window: touch %d is not down; event ignored", input.identifier);
            continue;
        }
        auto& touch = it->second;
        if (std::find(changed.begin(), changed.end(), touch) != changed.end()) continue;
        // Kept before the new location overwrites it, so that previousLocationInView gives the
        // position before this event.
        touch->previous_ = touch->location_;
        touch->location_ = input.location;
        touch->phase_ = input.phase;
        touch->timestamp_ = now;
        changed.push_back(touch);
    }
    if (changed.empty()) return;

    // Lifted touches are still in active_ here, so the event lists them too.
    TouchSet all;
    for (auto& [id, touch] : active_) all.push_back(touch);
    Event event(all, now);

    // Each recogniser is listed once, however many of its touches changed. The shared pointers
    // keep it alive for the rest of the pass.
    std::vector<std::shared_ptr<GestureRecognizer>> involved;
    for (const auto& touch : changed)
        for (const auto& r : touch->gestureRecognizers())
            if (std::find(involved.begin(), involved.end(), r) == involved.end()) involved.push_back(r);

    // Recognisers go first: one that takes a touch now marks it before the views are served, so
    // the view gets a cancel, or nothing at all, instead of this change.
    deliverToRecognizers(changed, event, involved);
    deliverToViews(changed, event);

    // Touches leave active_ only after delivery. The tap record is written when the last finger
    // ends normally; a cancelled one leaves it as it was.
    for (const auto& touch : changed) {
        if (!isUp(touch->phase_)) continue;
        active_.erase(touch->identifier_);
        if (touch->phase_ == TouchPhase::Ended && active_.empty()) {
            lastTapTime_ = now;
            lastTapLocation_ = touch->location_;
            lastTapCount_ = touch->tapCount_;
        }
    }
    // Also those a failure requirement tied to this gesture from elsewhere.
    for (auto& weak : std::exchange(GestureRecognizer::changedInPass(), {}))
        if (auto r = weak.lock())
            if (std::find(involved.begin(), involved.end(), r) == involved.end()) involved.push_back(r);
    // Actions run before the reset, while the recogniser still has the state they report.
    for (auto& r : involved) {
        r->flushActions();
        r->resetIfDone();
    }
}

void TouchDispatcher::deliverToRecognizers(const TouchSet& changed, const Event& event,
                                           const std::vector<std::shared_ptr<GestureRecognizer>>& involved) {
    static constexpr TouchPhase kOrder[] = {TouchPhase::Began, TouchPhase::Moved, TouchPhase::Ended,
                                            TouchPhase::Cancelled};
    for (auto& recognizer : involved) {
        // A recogniser can have touches in different phases in one event, such as one finger
        // landing while another lifts. It gets one call per phase, in this fixed order, with all
        // its touches of that phase.
        for (TouchPhase phase : kOrder) {
            TouchSet mine;
            for (const auto& touch : changed) {
                if (touch->phase_ != phase) continue;
                auto list = touch->gestureRecognizers();
                if (std::find(list.begin(), list.end(), recognizer) != list.end()) mine.push_back(touch);
            }
            // Checked again for each phase, since an earlier call, to this recogniser or another,
            // may have finished it.
            if (mine.empty() || recognizer->isFinished()) continue;
            ++recognizer->delivering_;
            switch (phase) {
                case TouchPhase::Began: recognizer->touchesBegan(mine, event); break;
                case TouchPhase::Moved: recognizer->touchesMoved(mine, event); break;
                case TouchPhase::Ended: recognizer->touchesEnded(mine, event); break;
                default: recognizer->touchesCancelled(mine, event); break;
            }
            --recognizer->delivering_;
            auto active = recognizer->activeTouches();
            // Once the last finger is up no touch is active, so the location is taken from the
            // touches just delivered.
            recognizer->lastLocation_ = GestureRecognizer::centroidInWindow(active.empty() ? mine : active);
            // One recogniser's change can move others too, so pending actions are flushed for the
            // whole group before the next delivery.
            for (auto& r : involved) r->flushActions();
            for (auto& weak : GestureRecognizer::changedInPass())
                if (auto r = weak.lock()) r->flushActions();
        }
    }
}

void TouchDispatcher::deliverToViews(const TouchSet& changed, const Event& event) {
    // Every touch a recogniser took is cancelled for its view, changed in this event or not.
    auto wasChanged = [&](const std::shared_ptr<Touch>& t) {
        return std::find(changed.begin(), changed.end(), t) != changed.end();
    };
    std::vector<std::shared_ptr<View>> views;
    for (const auto& touch : event.allTouches()) {
        auto view = touch->view();
        if (view && std::find(views.begin(), views.end(), view) == views.end()) views.push_back(view);
    }
    for (auto& view : views) {
        TouchSet began, moved, ended, cancelled;
        for (const auto& touch : event.allTouches()) {
            // The cancel goes out once; after that the view hears nothing more of this touch.
            if (touch->view() != view || touch->viewCancelSent_) continue;
            if (touch->cancelledForView_) {
                touch->viewCancelSent_ = true;
                // A touch taken in the same pass as its touch-down was never announced to the
                // view, so there is nothing to cancel.
                if (touch->viewBegan_) cancelled.push_back(touch);
                continue;
            }
            if (!wasChanged(touch)) continue;
            switch (touch->phase_) {
                case TouchPhase::Began:
                    touch->viewBegan_ = true;
                    began.push_back(touch);
                    break;
                case TouchPhase::Moved: moved.push_back(touch); break;
                case TouchPhase::Ended: ended.push_back(touch); break;
                case TouchPhase::Cancelled: cancelled.push_back(touch); break;
                default: break;
            }
        }
        if (!began.empty()) view->touchesBegan(began, event);
        if (!moved.empty()) view->touchesMoved(moved, event);
        if (!ended.empty()) view->touchesEnded(ended, event);
        if (!cancelled.empty()) view->touchesCancelled(cancelled, event);
    }
}

void TouchDispatcher::cancelAll() {
    ignored_.clear();
    std::vector<TouchInput> inputs;
    // The list is built first because dispatch erases from active_. Sending the cancels through
    // dispatch lets recognisers and views clean up as for a cancel from the host, at each finger's
    // last known location.
    for (auto& [id, touch] : active_) inputs.push_back({id, TouchPhase::Cancelled, touch->location_});
    if (!inputs.empty()) dispatch(inputs);
}

}  // namespace platform
