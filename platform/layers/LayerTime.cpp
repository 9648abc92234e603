// Layer's local time and its animation list.
#include <cmath>

#include "platform/foundation/Log.h"
#include "platform/foundation/MediaClock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/layers/Animation.h"
#include "platform/layers/AnimationEngine.h"
#include "platform/layers/Layer.h"

namespace platform {

namespace {

// Kept per thread and not owned: an observer set on one thread hears nothing of changes made on
// another.
thread_local Layer::ChangeObserver* tChangeObserver = nullptr;

}  // namespace

// A value that is not finite is dropped and the old one stays. Zero is accepted, and convertTime
// has a case for it.
void Layer::setSpeed(double s) {
    if (std::isfinite(s)) speed_ = s;
}

void Layer::setBeginTime(double t) {
    if (std::isfinite(t)) beginTime_ = t;
}

void Layer::setTimeOffset(double t) {
    if (std::isfinite(t)) timeOffset_ = t;
}

std::shared_ptr<Layer> Layer::timeParent(const Layer* layer) {
    // A mask is in no sublayer list, but it plays in its owner's time.
    std::shared_ptr<Layer> up = layer->superlayer_.lock();
    return up ? up : layer->maskOwner_.lock();
}

// Goes by way of media time, so the two layers need no common ancestor; a null `from` means t is
// media time already. With speed 2, begin time 10 and offset 1, media time 13 comes down as (13 −
// 10) × 2 + 1 = 7, and 7 goes back up to 13. A speed of 0 cannot be inverted, so every t goes up
// to the begin time.
double Layer::convertTime(double t, const Layer* from) const {
    // Up from `from` to media time…
    for (const Layer* l = from; l; l = timeParent(l).get())
        t = l->speed_ != 0 ? (t - l->timeOffset_) / l->speed_ + l->beginTime_ : l->beginTime_;
    // …and down to this layer, root first.
    std::vector<const Layer*> chain;
    for (const Layer* l = this; l; l = timeParent(l).get()) chain.push_back(l);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        t = (t - (*it)->beginTime_) * (*it)->speed_ + (*it)->timeOffset_;
    return t;
}

double Layer::localTime() const { return convertTime(MediaClock::now(), nullptr); }

void Layer::addAnimation(const std::shared_ptr<Animation>& animation, const std::string& key) {
    if (!animation) return;
    std::shared_ptr<Animation> copy = animation->copy();
    // Checked before the list is touched: a refused animation leaves the one under its key
    // playing, and its own completion still hears false.
    if (!copy->prepare()) {
        log("Layer: animation on \"%s\" has values that cannot be played; not added", key.c_str());
        postCancelled({AnimationSlot{key, copy, 0, false}});
        return;
    }
    double begin = copy->beginTime();
    // A begin time of 0 or one that is not finite means now, fixed here in the layer's local time.
    AnimationSlot slot{key, copy, begin != 0 && std::isfinite(begin) ? begin : localTime(), false};
    std::vector<AnimationSlot> replaced;
    // A named animation takes the place of the one under its key, so the first match is enough;
    // unnamed ones add up side by side.
    if (!key.empty()) {
        for (auto it = animations_.begin(); it != animations_.end(); ++it) {
            if (it->key != key) continue;
            replaced.push_back(std::move(*it));
            animations_.erase(it);
            break;
        }
    }
    animations_.push_back(std::move(slot));
    postCancelled(std::move(replaced));
    if (auto self = weak_from_this().lock()) AnimationEngine::main().track(self);
    markChanged();
}

void Layer::removeAnimation(const std::string& key) {
    for (auto it = animations_.begin(); it != animations_.end(); ++it) {
        // An empty key matches nothing, so unnamed animations cannot be removed here.
        if (it->key != key || key.empty()) continue;
        AnimationSlot removed = std::move(*it);
        animations_.erase(it);
        postCancelled({std::move(removed)});
        markChanged();
        return;
    }
}

void Layer::removeAllAnimations() {
    if (animations_.empty()) return;
    postCancelled(std::move(animations_));
    animations_.clear();
    markChanged();
}

std::shared_ptr<const Animation> Layer::animationForKey(const std::string& key) const {
    for (const auto& slot : animations_)
        if (!key.empty() && slot.key == key) return slot.animation;
    return nullptr;
}

std::vector<std::string> Layer::animationKeys() const {
    std::vector<std::string> keys;
    for (const auto& slot : animations_)
        if (!slot.key.empty()) keys.push_back(slot.key);
    return keys;
}

void Layer::postCancelled(std::vector<AnimationSlot> slots) {
    for (auto& slot : slots) {
        if (slot.ended || !slot.animation || !slot.animation->completion()) continue;
        // Handed to the main run loop rather than called directly, since a completion may itself
        // change the list being edited. The lambda holds the completion, as the slots are gone on
        // return.
        RunLoop::main().performAfter(0, [completion = slot.animation->completion()] { completion(false); },
                                     RunLoopMode::Common);
    }
}

// Returns the observer it replaces so that the caller can put it back afterwards.
Layer::ChangeObserver* Layer::setChangeObserver(ChangeObserver* observer) {
    ChangeObserver* previous = tChangeObserver;
    tChangeObserver = observer;
    return previous;
}

void Layer::willChange(const char* key) {
    if (tChangeObserver && *tChangeObserver) (*tChangeObserver)(*this, key);
}

}  // namespace platform
