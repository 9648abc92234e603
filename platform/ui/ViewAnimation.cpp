#include "platform/ui/ViewAnimation.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/layers/AnimationGroup.h"
#include "platform/layers/BasicAnimation.h"
#include "platform/layers/Compositor.h"
#include "platform/layers/KeyframeAnimation.h"
#include "platform/layers/Layer.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewSnapshot.h"

namespace platform {

namespace {

constexpr unsigned kCurveMask = 3u << 16;
constexpr unsigned kTransitionMask = 7u << 20;

TimingFunction curveOf(unsigned options) {
    switch (options & kCurveMask) {
        case AnimationOptionCurveEaseIn: return TimingFunction::named("easeIn");
        case AnimationOptionCurveEaseOut: return TimingFunction::named("easeOut");
        case AnimationOptionCurveLinear: return TimingFunction::named("linear");
        default: return TimingFunction::named("easeInEaseOut");
    }
}

void completeLater(double delay, ViewAnimation::Completion completion) {
    if (!completion) return;
    RunLoop::main().performAfter(std::isfinite(delay) && delay > 0 ? delay : 0,
                                 [completion = std::move(completion)] { completion(true); }, RunLoopMode::Common);
}

// Calls the completion once every animation it was handed to has ended.
struct Countdown {
    int remaining = 0;
    bool finished = true;
    ViewAnimation::Completion completion;

    static Animation::Completion arm(const std::shared_ptr<Countdown>& c) {
        ++c->remaining;
        return [c](bool finished) {
            c->finished = c->finished && finished;
            if (--c->remaining == 0 && c->completion) c->completion(c->finished);
        };
    }
};

struct Change {
    std::weak_ptr<Layer> layer;
    std::string key;
    LayerValue from;
};

// Adds `animation` to `layer`, starting after `delay` with the start shown while waiting.
void start(Layer& layer, const std::shared_ptr<Animation>& animation, double delay, const std::string& key) {
    if (std::isfinite(delay) && delay > 0) {
        animation->setBeginTime(layer.localTime() + delay);
        animation->setFillMode(FillMode::Backwards);
    }
    layer.addAnimation(animation, key);
}

// The cross dissolve pictures still standing over their layers (main thread only).
struct Dissolve {
    std::weak_ptr<Layer> layer;
    std::weak_ptr<Layer> picture;
};
std::vector<Dissolve>& dissolves() {
    static std::vector<Dissolve> all;
    return all;
}

bool standsWhere(const Layer& picture, const Layer& layer) {
    return picture.superlayer() == layer.superlayer() && picture.position() == layer.position() &&
           picture.anchorPoint() == layer.anchorPoint() && picture.bounds().size == layer.bounds().size &&
           picture.transform() == layer.transform();
}

// Takes the pictures of earlier cross dissolves of `layer` off the screen and returns stand-ins for them in the
// layer's bounds space, each at the opacity it shows now, lowest first: a dissolve that starts while others run
// takes over from what is shown, as a later animation takes over a key. Pictures no longer where the layer
// stands are left to finish.
std::vector<std::shared_ptr<Layer>> takeOverDissolves(Layer& layer) {
    auto& all = dissolves();
    std::erase_if(all, [](const Dissolve& d) { return d.layer.expired() || d.picture.expired(); });
    std::vector<std::shared_ptr<Layer>> taken;
    for (const auto& d : all) {
        auto picture = d.picture.lock();
        if (d.layer.lock().get() == &layer && standsWhere(*picture, layer)) taken.push_back(picture);
    }
    std::shared_ptr<Layer> superlayer = layer.superlayer();
    auto order = [&](const std::shared_ptr<Layer>& l) {
        const auto& subs = superlayer->sublayers();
        return std::find(subs.begin(), subs.end(), l) - subs.begin();
    };
    std::sort(taken.begin(), taken.end(), [&](const auto& a, const auto& b) { return order(a) < order(b); });
    std::vector<std::shared_ptr<Layer>> standIns;
    const Rect bounds = layer.bounds();
    for (const auto& picture : taken) {
        auto standIn = Layer::create();
        standIn->setContents(picture->contents());
        standIn->setBounds({{0, 0}, bounds.size});
        standIn->setPosition({bounds.width() / 2, bounds.height() / 2});
        standIn->setOpacity(picture->renderLayer().opacity());
        standIns.push_back(standIn);
        // Off the screen before its animation goes: without it the picture would show at full opacity.
        picture->removeFromSuperlayer();
        picture->removeAnimation("transition");
    }
    std::erase_if(all, [](const Dissolve& d) {
        auto picture = d.picture.lock();
        return !picture || !picture->superlayer();
    });
    return standIns;
}

}  // namespace

void ViewAnimation::animate(double duration, double delay, unsigned options, const std::function<void()>& changes,
                            Completion completion) {
    std::vector<Change> recorded;
    Layer::ChangeObserver observer = [&recorded](Layer& layer, const char* key) {
        for (const auto& c : recorded)
            if (c.key == key && c.layer.lock().get() == &layer) return;
        recorded.push_back({layer.weak_from_this(), key, layer.renderLayer().value(key)});
    };
    bool animated = std::isfinite(duration) && duration > 0;
    Layer::ChangeObserver* previous = Layer::setChangeObserver(animated ? &observer : nullptr);
    if (changes) changes();
    Layer::setChangeObserver(previous);

    auto countdown = std::make_shared<Countdown>();
    countdown->completion = std::move(completion);
    std::vector<std::pair<std::shared_ptr<Layer>, std::shared_ptr<Animation>>> started;
    for (const auto& c : recorded) {
        auto layer = c.layer.lock();
        if (!layer) continue;
        LayerValue to = layer->value(c.key);
        if (to == c.from) continue;
        auto a = BasicAnimation::create(c.key);
        a->setFromValue(c.from);
        a->setToValue(to);
        a->setDuration(duration);
        a->setTimingFunction(curveOf(options));
        a->setCompletion(Countdown::arm(countdown));
        start(*layer, a, delay, c.key);
    }
    if (countdown->remaining == 0) completeLater(delay, std::move(countdown->completion));
}

void ViewAnimation::transition(const std::shared_ptr<View>& view, double duration, unsigned options,
                               const std::function<void()>& changes, Completion completion) {
    std::shared_ptr<Layer> layer = view ? view->layer() : nullptr;
    std::shared_ptr<Layer> superlayer = layer ? layer->superlayer() : nullptr;
    if ((options & kTransitionMask) == AnimationOptionTransitionNone) {
        // No effect: the changes animate as in animate().
        animate(duration, 0, options, changes, std::move(completion));
        return;
    }
    bool animated = std::isfinite(duration) && duration > 0 && superlayer;
    if (!animated) {
        if (changes) changes();
        completeLater(0, std::move(completion));
        return;
    }

    unsigned kind = options & kTransitionMask;
    bool dissolve = kind == AnimationOptionTransitionCrossDissolve || kind == AnimationOptionTransitionCurlUp ||
                    kind == AnimationOptionTransitionCurlDown;
    // A picture of the view as it is shown, on a layer that stands where the view stands.
    auto picture = Layer::create();
    Rect bounds = layer->bounds();
    std::vector<std::shared_ptr<Layer>> earlier;
    if (dissolve) earlier = takeOverDissolves(*layer);
    picture->setContents(ViewSnapshot::layerImage(*layer, std::max(1.0, layer->contentsScale()), earlier));
    picture->setBounds({{0, 0}, bounds.size});
    picture->setAnchorPoint(layer->anchorPoint());
    picture->setPosition(layer->position());
    picture->setTransform(layer->transform());
    superlayer->insertSublayerAbove(picture, layer.get());

    if (changes) changes();

    // The picture's own animation holds this completion: a strong reference here would be a cycle that keeps
    // the picture and its pixels alive for good. The superlayer owns the picture.
    auto countdown = std::make_shared<Countdown>();
    countdown->completion = [weakPicture = std::weak_ptr<Layer>(picture),
                             completion = std::move(completion)](bool finished) {
        if (auto shown = weakPicture.lock()) shown->removeFromSuperlayer();
        if (completion) completion(finished);
    };
    TimingFunction curve = curveOf(options);
    if (dissolve) {
        dissolves().push_back({layer, picture});
        auto fade = BasicAnimation::create("opacity");
        fade->setFromValue(1.0);
        fade->setToValue(0.0);
        fade->setDuration(duration);
        fade->setTimingFunction(curve);
        fade->setFillMode(FillMode::Forwards);
        fade->setRemovedOnCompletion(false);
        fade->setCompletion(Countdown::arm(countdown));
        picture->addAnimation(fade, "transition");
        return;
    }
    bool aboutX = kind == AnimationOptionTransitionFlipFromTop || kind == AnimationOptionTransitionFlipFromBottom;
    double sign = kind == AnimationOptionTransitionFlipFromLeft || kind == AnimationOptionTransitionFlipFromTop ? 1 : -1;
    std::string keyPath = aboutX ? "transform.rotation.x" : "transform.rotation.y";
    // The picture turns away in the first half and is then hidden; the view turns in during the second.
    auto away = KeyframeAnimation::create(keyPath);
    away->setValues({0.0, sign * M_PI / 2, sign * M_PI / 2});
    away->setKeyTimes({0, 0.5, 1});
    auto gone = KeyframeAnimation::create("hidden");
    gone->setValues({0.0, 1.0});
    gone->setKeyTimes({0, 0.5, 1});
    gone->setCalculationMode("discrete");
    auto awayGroup = AnimationGroup::create();
    awayGroup->setAnimations({away, gone});
    auto in = KeyframeAnimation::create(keyPath);
    in->setValues({-sign * M_PI / 2, -sign * M_PI / 2, 0.0});
    in->setKeyTimes({0, 0.5, 1});
    auto unseen = KeyframeAnimation::create("opacity");
    unseen->setValues({0.0, layer->opacity()});
    unseen->setKeyTimes({0, 0.5, 1});
    unseen->setCalculationMode("discrete");
    auto inGroup = AnimationGroup::create();
    inGroup->setAnimations({in, unseen});
    for (auto& [target, group] : {std::pair{picture, awayGroup}, std::pair{layer, inGroup}}) {
        for (auto& child : group->animations()) {
            child->setDuration(duration);
            auto* p = dynamic_cast<PropertyAnimation*>(child.get());
            p->setAdditive(p->keyPath() == keyPath);
        }
        group->setDuration(duration);
        group->setTimingFunction(curve);
        group->setCompletion(Countdown::arm(countdown));
        target->addAnimation(group, "transition");
    }
}

}  // namespace platform
