/*
 * Decides when a gesture may leave Possible and when its targets hear of it. A request enters
 * through setState, which asks the delegate and the required recognisers; recognize then settles
 * conflicts over shared touches, and applyState stores the result, queues actions and wakes
 * dependents. The queue is flushed at once outside a touch pass and later inside one. These paths
 * call shared_from_this, so a recogniser must be owned by a shared_ptr.
 */
#include "platform/ui/GestureRecognizer.h"

#include <algorithm>

#include "platform/foundation/Log.h"
#include "platform/ui/Touch.h"
#include "platform/ui/TouchDispatcher.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace platform {

namespace {

bool isDown(const Touch& t) { return t.phase() != TouchPhase::Ended && t.phase() != TouchPhase::Cancelled; }

}  // namespace

GestureRecognizer::~GestureRecognizer() = default;

void GestureRecognizer::addAction(const void* target, Action action) {
    if (action) targets_.push_back({target, std::move(action)});
}

void GestureRecognizer::removeTarget(const void* target) {
    std::erase_if(targets_, [&](const Target& t) { return target == nullptr || t.target == target; });
}

void GestureRecognizer::setEnabled(bool enabled) {
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    if (enabled) return;
    auto self = shared_from_this();
    // Targets must be flushed here, because resetNow empties the action queue. A gesture still in
    // Possible was never reported, so it is reset without a call.
    if (state_ == State::Began || state_ == State::Changed) {
        applyState(State::Cancelled);
        flushActions();
    }
    resetNow();
}

// The link is kept on both sides: requiredToFail_ is checked when this one wants to start, and
// dependents_ lets the other wake it once decided. Both are weak, so the pair can't keep each
// other alive. Requiring itself would make a recogniser wait on its own Possible state.
void GestureRecognizer::requireGestureRecognizerToFail(const std::shared_ptr<GestureRecognizer>& other) {
    if (!other || other.get() == this) return;
    requiredToFail_.push_back(other);
    other->dependents_.push_back(weak_from_this());
}

// --- where ---

TouchSet GestureRecognizer::activeTouches() const {
    TouchSet out;
    for (const auto& t : touches_)
        if (isDown(*t)) out.push_back(t);
    return out;
}

size_t GestureRecognizer::numberOfTouches() const { return activeTouches().size(); }

Point GestureRecognizer::centroidInWindow(const TouchSet& touches) {
    Point sum;
    for (const auto& t : touches) sum = sum + t->locationInView(nullptr);
    // The empty case returns early to avoid dividing by zero. Touches at (0, 0) and (10, 20) give
    // (5, 10).
    return touches.empty() ? sum : sum * (1.0 / static_cast<double>(touches.size()));
}

Point GestureRecognizer::fromWindow(Point p, const View* view) const {
    if (!view) return p;
    auto window = window_.lock();
    return view->convertPointFromView(p, window.get());
}

Point GestureRecognizer::locationInView(const View* view) const {
    auto active = activeTouches();
    return fromWindow(active.empty() ? lastLocation_ : centroidInWindow(active), view);
}

Point GestureRecognizer::locationOfTouch(size_t index, const View* view) const {
    auto active = activeTouches();
    if (index >= active.size()) {
        log("GestureRecognizer: no touch at index %zu (%zu down)", index, active.size());
        return locationInView(view);
    }
    return active[index]->locationInView(view);
}

// --- subclass interface: the base ignores touches ---

void GestureRecognizer::touchesBegan(const TouchSet&, const Event&) {}
void GestureRecognizer::touchesMoved(const TouchSet&, const Event&) {}
void GestureRecognizer::touchesEnded(const TouchSet&, const Event&) {}
void GestureRecognizer::touchesCancelled(const TouchSet&, const Event&) {}

bool GestureRecognizer::canPreventGestureRecognizer(const GestureRecognizer&) const { return true; }
bool GestureRecognizer::canBePreventedByGestureRecognizer(const GestureRecognizer&) const { return true; }

// --- states ---

void GestureRecognizer::setState(State state) {
    auto self = shared_from_this();
    bool recognizing = state == State::Began || state == State::Ended;
    // While a start is held, state_ is still Possible and targets know nothing. Began and Changed
    // add nothing, and Ended replaces the held state, so a gesture finished during the wait later
    // goes straight to Ended. Anything else drops the hold and becomes Failed.
    if (hasPending_) {
        if (state == State::Changed || state == State::Began) return;
        if (state == State::Ended) {
            pending_ = State::Ended;
            return;
        }
        hasPending_ = false;
        applyState(State::Failed);
    } else if (state_ == State::Possible && recognizing) {
        auto delegate = delegate_.lock();
        int met = failureRequirementsMet();
        // The delegate is asked once, before any waiting; requirementResolved goes directly to
        // recognize and doesn't ask again.
        if (delegate && !delegate->gestureRecognizerShouldBegin(*this)) {
            applyState(State::Failed);
        } else if (met == 0) {
            hasPending_ = true;
            pending_ = state;
            return;
        } else {
            recognize(met > 0 ? state : State::Failed);
        }
    } else {
        applyState(state);
    }
    // Inside a handler or a pass, actions and reset are left for later, so targets don't run in
    // the middle of a delivery.
    if (delivering_ == 0 && !TouchDispatcher::inPass()) {
        flushActions();
        resetIfDone();
    }
}

void GestureRecognizer::recognize(State state) {
    if (state != State::Failed && preventedByActive()) state = State::Failed;
    applyState(state);
    if (state == State::Failed) return;
    if (cancelsTouchesInView_)
        for (auto& t : touches_)
            if (t->phase() != TouchPhase::Cancelled) t->cancelledForView_ = true;
    // Runs after applyState on purpose: failing a peer can wake a recogniser waiting on it, and
    // that one must already find this one in Began to be prevented by it.
    excludeOthers();
}

void GestureRecognizer::applyState(State state) {
    State old = state_;
    state_ = state;
    // Cancelled is queued only after Began or Changed, since otherwise the targets never heard of
    // a start.
    bool wasActive = old == State::Began || old == State::Changed;
    if (state == State::Began || state == State::Changed || state == State::Ended ||
        (state == State::Cancelled && wasActive)) {
        actionQueue_.push_back(state);
        if (TouchDispatcher::inPass()) changedInPass().push_back(weak_from_this());
    }
    if (state == State::Failed || state == State::Cancelled) hasPending_ = false;
    // Dependents are woken when the outcome becomes known. Began to Ended doesn't count, as they
    // were already told at Began.
    bool decided = state == State::Failed || state == State::Cancelled ||
                   (old == State::Possible && (state == State::Began || state == State::Ended));
    if (!decided) return;
    auto dependents = dependents_;
    for (auto& weak : dependents)
        if (auto d = weak.lock()) d->requirementResolved();
}

// The list is read in order and the first entry that waits or has recognised settles the answer.
// Destroyed, failed and cancelled ones count as met, even before their reset. A Possible one
// blocks only if it has touches or holds a start of its own.
int GestureRecognizer::failureRequirementsMet() const {
    for (const auto& weak : requiredToFail_) {
        auto other = weak.lock();
        if (!other) continue;
        switch (other->state_) {
            case State::Failed:
            case State::Cancelled: break;
            case State::Possible:
                if (other->inGesture_ || other->hasPending_) return 0;
                break;
            default: return -1;
        }
    }
    return 1;
}

void GestureRecognizer::requirementResolved() {
    if (!hasPending_) return;
    int met = failureRequirementsMet();
    if (met == 0) return;
    auto self = shared_from_this();
    State state = pending_;
    // Cleared before recognize, because resetIfDone refuses to reset while a start is held.
    hasPending_ = false;
    recognize(met > 0 ? state : State::Failed);
    if (delivering_ == 0 && !TouchDispatcher::inPass()) {
        flushActions();
        resetIfDone();
    }
}

bool GestureRecognizer::recognizesSimultaneously(GestureRecognizer& other) {
    auto mine = delegate_.lock();
    auto theirs = other.delegate_.lock();
    return (mine && mine->gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer(*this, other)) ||
           (theirs && theirs->gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer(other, *this));
}

// Returns a snapshot of strong pointers, so callers can change states while touches drop
// recognisers from their lists. A recogniser sharing two touches appears once.
std::vector<std::shared_ptr<GestureRecognizer>> GestureRecognizer::sharingTouches() const {
    std::vector<std::shared_ptr<GestureRecognizer>> out;
    for (const auto& t : touches_)
        for (const auto& weak : t->recognizers_) {
            auto other = weak.lock();
            if (other && other.get() != this && std::find(out.begin(), out.end(), other) == out.end())
                out.push_back(std::move(other));
        }
    return out;
}

bool GestureRecognizer::preventedByActive() {
    for (auto& other : sharingTouches()) {
        if (other->state_ != State::Began && other->state_ != State::Changed) continue;
        if (!recognizesSimultaneously(*other) && other->canPreventGestureRecognizer(*this) &&
            canBePreventedByGestureRecognizer(*other))
            return true;
    }
    return false;
}

void GestureRecognizer::excludeOthers() {
    for (auto& other : sharingTouches()) {
        // The state is read at each step, since failing an earlier peer may have moved a later one
        // out of Possible through its dependents.
        if (other->state_ != State::Possible) continue;
        if (!recognizesSimultaneously(*other) && canPreventGestureRecognizer(*other) &&
            other->canBePreventedByGestureRecognizer(*this)) {
            other->hasPending_ = false;
            other->applyState(State::Failed);
        }
    }
}

std::vector<std::weak_ptr<GestureRecognizer>>& GestureRecognizer::changedInPass() {
    static std::vector<std::weak_ptr<GestureRecognizer>> changed;
    return changed;
}

void GestureRecognizer::flushActions() {
    auto self = shared_from_this();
    while (!actionQueue_.empty()) {
        // The entry is removed before targets run, so a nested flush started by an action doesn't
        // repeat it. The targets are copied because an action may add or remove some.
        actionQueue_.erase(actionQueue_.begin());
        auto targets = targets_;
        for (auto& target : targets) target.action(*this);
    }
}

// A gesture that ends when one of two fingers lifts stays finished until the second is up, so the
// remaining finger can't start it again.
void GestureRecognizer::resetIfDone() {
    if (hasPending_ || !isFinished()) return;
    for (const auto& t : touches_)
        if (isDown(*t)) return;
    resetNow();
}

void GestureRecognizer::resetNow() {
    auto self = shared_from_this();
    // Leaving the touches' lists stops other recognisers from weighing this one in sharingTouches.
    for (auto& t : touches_)
        std::erase_if(t->recognizers_, [&](const std::weak_ptr<GestureRecognizer>& w) { return w.lock() == self; });
    touches_.clear();
    state_ = State::Possible;
    hasPending_ = false;
    inGesture_ = false;
    actionQueue_.clear();
    // Comes last, so the subclass hook finds the base already back in Possible with no touches.
    reset();
}

void GestureRecognizer::detach(bool notify) {
    view_.reset();
    // Past this point shared_from_this is needed, and it throws once no shared_ptr owns the
    // object.
    if (weak_from_this().expired()) return;  // being destroyed with its view
    if (state_ == State::Began || state_ == State::Changed) {
        applyState(State::Cancelled);
        // Without `notify` the queued Cancelled is discarded by resetNow. Targets that are told
        // find view() null, as view_ was cleared first.
        if (notify) flushActions();
    }
    resetNow();
}

void GestureRecognizer::track(const std::shared_ptr<Touch>& touch) {
    touches_.push_back(touch);
    // From here until the reset, recognisers that require this one to fail have to wait for it.
    inGesture_ = true;
    window_ = touch->window();
}

}  // namespace platform
