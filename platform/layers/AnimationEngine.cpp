#include "platform/layers/AnimationEngine.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "platform/foundation/MediaClock.h"
#include "platform/layers/AnimatedValues.h"
#include "platform/layers/Animation.h"
#include "platform/layers/DrawingCharges.h"
#include "platform/layers/FrameMeter.h"
#include "platform/layers/Layer.h"
#include "platform/layers/LayerPicture.h"

namespace platform {

AnimationEngine& AnimationEngine::main() {
    static AnimationEngine* engine = new AnimationEngine();
    return *engine;
}

void AnimationEngine::ensureHandler() {
    // RunLoop::reset() drops display handlers between tests; the token dies with the handler.
    if (!handlerAlive_.expired()) return;
    auto alive = std::make_shared<int>(0);
    handlerAlive_ = alive;
    RunLoop::main().addDisplayPassHandler([this, alive] { update(); });
}

void AnimationEngine::track(const std::shared_ptr<Layer>& layer) {
    ensureHandler();
    if (!layer) return;
    if (!trackedKeys_.insert(layer.get()).second) {
        // A layer at the address of one that is gone takes over its entry.
        for (auto* list : {&tracked_, &pending_}) {
            for (auto& t : *list) {
                if (t.key != layer.get() || !t.layer.expired()) continue;
                t = Tracked();
                t.layer = layer;
                t.key = layer.get();
            }
        }
        return;
    }
    Tracked t;
    t.layer = layer;
    t.key = layer.get();
    // Never grow the list under update(), which holds references into it.
    (updating_ ? pending_ : tracked_).push_back(std::move(t));
}

void AnimationEngine::update(FrameMeter* meter) {
    if (updating_) return;
    updating_ = true;
    double now = MediaClock::now();
    nextEnd_ = std::numeric_limits<double>::infinity();
    Completions done;
    std::vector<Tracked> kept;
    FrameMeter own;
    if (!meter) {
        own.start();
        meter = &own;
    }
    std::optional<FrameMeter::Tab> tab(std::in_place, meter);
    LayerPicture::Window window;
    window.defer = true;
    std::optional<LayerPicture::Scope> scope(std::in_place, &window);
    for (size_t i = 0; i < tracked_.size(); ++i) {
        Tracked& tracked = tracked_[i];
        std::shared_ptr<Layer> layer = tracked.layer.lock();
        if (layer && !DrawingCharges::animations(*tab, *layer, static_cast<double>(layer->animations_.size()))) {
            keepUnreached(i, kept);
            break;
        }
        if (layer && updateLayer(*layer, tracked, now, done)) kept.push_back(std::move(tracked));
        else trackedKeys_.erase(tracked.key);
    }
    tab.reset();
    scope.reset();
    // Layers that got their first animation during the walk (from display() or a completion) wait for the
    // next update.
    for (Tracked& tracked : pending_) kept.push_back(std::move(tracked));
    pending_.clear();
    tracked_ = std::move(kept);
    updating_ = false;
    scheduleWake(now);
    for (auto& completion : done) completion(true);
    // A completion may have started animations: the next pass works out their ends.
    if (!done.empty()) {
        RunLoop::main().cancelDelayedCalls(this, "animationEnd");
        RunLoop::main().performAfter(0, this, "animationEnd", [] {}, RunLoopMode::Common);
    }
}

void AnimationEngine::keepUnreached(size_t first, std::vector<Tracked>& kept) {
    for (size_t i = first; i < tracked_.size(); ++i) {
        if (tracked_[i].layer.expired()) trackedKeys_.erase(tracked_[i].key);
        else kept.push_back(std::move(tracked_[i]));
    }
}

void AnimationEngine::scheduleWake(double now) {
    // A pass at the next end, so its completion runs at that media time and not at whatever pass comes later.
    RunLoop::main().cancelDelayedCalls(this, "animationEnd");
    if (!std::isfinite(nextEnd_)) return;
    // At least a microsecond ahead: an end that rounding kept just out of reach never spins at one time.
    const double delay = std::max(nextEnd_ - now, 1e-6);
    RunLoop::main().performAfter(delay, this, "animationEnd", [] {}, RunLoopMode::Common);
}

double AnimationEngine::rateToMediaTime(const Layer& layer) {
    double rate = 1;
    for (const Layer* l = &layer; l; l = l->superlayer().get()) rate *= l->speed();
    return rate;
}

bool AnimationEngine::updateLayer(Layer& layer, Tracked& tracked, double now, Completions& done) {
    double t = layer.localTime();
    AnimatedValues values(layer);
    auto& slots = layer.animations_;
    for (size_t k = 0; k < slots.size();) {
        // Hold the animation: a completion may not run here, but prepare() never re-enters.
        std::shared_ptr<Animation> animation = slots[k].animation;
        MediaTiming::State state = animation->timing().resolve(t, slots[k].begin);
        if (state.ended && !slots[k].ended) {
            slots[k].ended = true;
            if (animation->completion()) done.push_back(animation->completion());
            if (animation->isRemovedOnCompletion()) {
                slots.erase(slots.begin() + static_cast<long>(k));
                continue;
            }
        }
        animation->apply(t, slots[k].begin, values);
        if (!slots[k].ended) {
            const MediaTiming& timing = animation->timing();
            const double speed = std::isfinite(timing.speed) ? timing.speed : 1;
            const double offset = std::isfinite(timing.timeOffset) ? timing.timeOffset : 0;
            const double rate = rateToMediaTime(layer);
            if (speed > 0 && rate > 0) {
                const double end = slots[k].begin + (timing.activeDuration() - offset) / speed;
                if (std::isfinite(end)) nextEnd_ = std::min(nextEnd_, now + (end - t) / rate);
            }
        }
        ++k;
    }

    bool redisplay = false;
    for (const auto& [key, value] : values.values()) {
        if (!layer.needsDisplayForKey(key)) continue;
        auto it = tracked.presented.find(key);
        redisplay = redisplay || it == tracked.presented.end() || !(it->second == value);
    }
    for (const auto& [key, value] : tracked.presented)
        redisplay = redisplay || (!values.values().count(key) && layer.needsDisplayForKey(key));

    present(layer, tracked, values);
    if (redisplay) {
        layer.setNeedsDisplay();
        layer.displayIfNeeded();
        // What display() drew (and any change it made) joins the presentation.
        present(layer, tracked, values);
    }
    return !slots.empty() || layer.presentation();
}

void AnimationEngine::present(Layer& layer, Tracked& tracked, const AnimatedValues& values) {
    if (values.empty()) {
        if (layer.presentation()) layer.setPresentation(nullptr);
        tracked.presented.clear();
        tracked.revision = layer.revision();
        return;
    }
    if (layer.presentation() && tracked.revision == layer.revision() && tracked.presented == values.values())
        return;
    std::shared_ptr<Layer> copy = layer.makeCopy();
    for (const auto& [key, value] : values.values()) copy->setValue(key, value);
    layer.setPresentation(std::move(copy));
    tracked.presented = values.values();
    tracked.revision = layer.revision();
}

}  // namespace platform
