// Gesture recognisers: objects attached to a view that read its touches and report a gesture to targets.
//
// States (values as the platform numbers them): Possible 0 → Began 1 → Changed 2 → Ended 3 (continuous),
// or Possible → Recognized (= Ended 3) (discrete), or → Cancelled 4, or → Failed 5. Subclasses call setState
// from their touch handlers (or from their own timers); targets are called after each handler returns, for
// Began, every Changed, Ended/Recognized, and Cancelled after Began/Changed. Outside a touch delivery the
// targets are called inside setState.
//
// Rules of the touch pass (Window.h delivers): recognisers see touches before the views do. A touch-down
// reaches a recogniser when it is enabled, attached to the hit view or one of its ancestors, not in a
// finished state, and its delegate (if any) lets it receive the touch. Once a recogniser is done (Ended,
// Cancelled, Failed) and none of its touches is down it is reset (reset() is called, state Possible): at the
// end of the pass, or inside setState when that happens outside a pass.
//
// Leaving Possible for Began or Recognized is held back while:
// - the delegate's gestureRecognizerShouldBegin says no (the recogniser fails instead);
// - a recogniser it must wait for (requireGestureRecognizerToFail) is still Possible and has seen touches of
//   this gesture: the new state is kept and applied when that one fails; if that one recognises, this one
//   fails. A required recogniser that has seen no touch since its last reset does not hold anything back.
// When a recogniser begins or recognises, every other recogniser sharing one of its touches that is still
// Possible fails, unless either delegate lets the two recognise simultaneously or canPrevent /
// canBePrevented say otherwise (tap recognisers do not prevent each other). One that is already Began or
// Changed prevents the newcomer the same way. cancelsTouchesInView (default true): when the recogniser
// begins or recognises, its touches are cancelled for the views.
// Delegates and targets are not retained. All on the main thread.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/graphics/Geometry.h"
#include "platform/ui/Responder.h"

namespace platform {

class GestureRecognizer;
class Timer;
class Touch;
class View;
class Window;

enum class GestureRecognizerState {
    Possible = 0,
    Began = 1,
    Changed = 2,
    Ended = 3,
    Cancelled = 4,
    Failed = 5,
    Recognized = Ended,
};

class GestureRecognizerDelegate {
public:
    virtual ~GestureRecognizerDelegate() = default;
    virtual bool gestureRecognizerShouldBegin(GestureRecognizer& recognizer) {
        (void)recognizer;
        return true;
    }
    virtual bool gestureRecognizerShouldReceiveTouch(GestureRecognizer& recognizer, const Touch& touch) {
        (void)recognizer;
        (void)touch;
        return true;
    }
    virtual bool gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer(GestureRecognizer& recognizer,
                                                                                    GestureRecognizer& other) {
        (void)recognizer;
        (void)other;
        return false;
    }
};

class GestureRecognizer : public std::enable_shared_from_this<GestureRecognizer> {
public:
    using State = GestureRecognizerState;
    using Action = std::function<void(GestureRecognizer&)>;

    virtual ~GestureRecognizer();
    GestureRecognizer(const GestureRecognizer&) = delete;
    GestureRecognizer& operator=(const GestureRecognizer&) = delete;

    State state() const { return state_; }

    // --- targets ---
    // An action with no target (removeTarget(nullptr) removes it).
    void addTarget(Action action) { addAction(nullptr, std::move(action)); }
    // A method of a shared object, held weakly: once the object is gone the action does nothing.
    // The method may take the recogniser as any subclass it is.
    template <typename T, typename R>
    void addTarget(const std::shared_ptr<T>& target, void (T::*method)(R&)) {
        std::weak_ptr<T> weak = target;
        addAction(target.get(), [weak, method](GestureRecognizer& recognizer) {
            auto strong = weak.lock();
            auto* typed = dynamic_cast<R*>(&recognizer);
            if (strong && typed) ((*strong).*method)(*typed);
        });
    }
    // Removes every action of the target; null removes every action.
    void removeTarget(const void* target);

    // --- configuration ---
    std::shared_ptr<View> view() const { return view_.lock(); }
    bool isEnabled() const { return enabled_; }
    // Disabling a recogniser in the middle of a gesture cancels it (Began/Changed) or fails it, and resets it.
    void setEnabled(bool enabled);
    bool cancelsTouchesInView() const { return cancelsTouchesInView_; }
    void setCancelsTouchesInView(bool cancels) { cancelsTouchesInView_ = cancels; }
    std::shared_ptr<GestureRecognizerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<GestureRecognizerDelegate>& delegate) { delegate_ = delegate; }
    void requireGestureRecognizerToFail(const std::shared_ptr<GestureRecognizer>& other);

    // --- where ---
    // The centroid of the touches down (of the last ones, once they are up), in `view`'s space (null: window).
    virtual Point locationInView(const View* view) const;
    Point locationInView(const std::shared_ptr<View>& view) const { return locationInView(view.get()); }
    size_t numberOfTouches() const;
    Point locationOfTouch(size_t index, const View* view) const;
    Point locationOfTouch(size_t index, const std::shared_ptr<View>& view) const {
        return locationOfTouch(index, view.get());
    }

    // --- the subclass interface ---
    // Each gets only the touches of this recogniser that changed in this event. The base versions do nothing.
    virtual void touchesBegan(const TouchSet& touches, const Event& event);
    virtual void touchesMoved(const TouchSet& touches, const Event& event);
    virtual void touchesEnded(const TouchSet& touches, const Event& event);
    virtual void touchesCancelled(const TouchSet& touches, const Event& event);
    // Called by the platform when a gesture is over; subclasses clear their own state and call this one.
    virtual void reset() {}
    virtual bool canPreventGestureRecognizer(const GestureRecognizer& other) const;
    virtual bool canBePreventedByGestureRecognizer(const GestureRecognizer& other) const;

protected:
    GestureRecognizer() = default;
    // See the rules above.
    void setState(State state);
    // The touches this recogniser follows that are down, in the order they went down.
    TouchSet activeTouches() const;
    // Mean location, in window coordinates.
    static Point centroidInWindow(const TouchSet& touches);
    // A window point in `view`'s space (null: unchanged).
    Point fromWindow(Point p, const View* view) const;

private:
    friend class TouchDispatcher;
    friend class View;
    struct Target {
        const void* target;
        Action action;
    };

    void addAction(const void* target, Action action);
    // Applies a change of state now (after the checks).
    void applyState(State state);
    // Leaves Possible for `state` (Began or Recognized) unless another recogniser prevents it.
    void recognize(State state);
    std::vector<std::shared_ptr<GestureRecognizer>> sharingTouches() const;
    bool isFinished() const { return state_ == State::Ended || state_ == State::Cancelled || state_ == State::Failed; }
    // Whether a pending Began/Recognized may go ahead: 1 yes, 0 keep waiting, -1 fail.
    int failureRequirementsMet() const;
    void requirementResolved();
    void excludeOthers();
    bool preventedByActive();
    bool recognizesSimultaneously(GestureRecognizer& other);
    void flushActions();
    // Recognisers that queued actions during the current touch pass (flushed at its end).
    static std::vector<std::weak_ptr<GestureRecognizer>>& changedInPass();
    void resetIfDone();
    void resetNow();
    void attach(const std::shared_ptr<View>& view) { view_ = view; }
    // Leaves its view: a gesture under way is cancelled (targets told only when `notify`) and reset.
    void detach(bool notify = true);
    void track(const std::shared_ptr<Touch>& touch);

    State state_ = State::Possible;
    bool hasPending_ = false;
    State pending_ = State::Possible;
    bool inGesture_ = false;   // has seen a touch since its last reset
    int delivering_ = 0;       // inside a touch handler
    std::vector<State> actionQueue_;
    std::vector<Target> targets_;
    std::weak_ptr<View> view_;
    bool enabled_ = true;
    bool cancelsTouchesInView_ = true;
    std::weak_ptr<GestureRecognizerDelegate> delegate_;
    std::vector<std::weak_ptr<GestureRecognizer>> requiredToFail_;
    std::vector<std::weak_ptr<GestureRecognizer>> dependents_;
    std::vector<std::shared_ptr<Touch>> touches_;  // followed touches, up ones included until reset
    std::weak_ptr<Window> window_;
    Point lastLocation_;  // centroid at the last delivery (window coordinates)
};

}  // namespace platform
