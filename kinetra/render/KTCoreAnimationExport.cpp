// KTCoreAnimation: the export of the layer models into animation groups on the layers.
#include <algorithm>
#include <utility>

#include "kinetra/model/KNLayerInformation.h"
#include "kinetra/model/KNProperty.h"
#include "kinetra/model/KTAnimationInformation.h"
#include "kinetra/render/KNCoreAnimationBuilder.h"
#include "kinetra/render/KTCoreAnimation.h"
#include "kinetra/render/KTCoreAnimationBuildDelegate.h"
#include "kinetra/render/KTLayerProxy.h"
#include "kinetra/render/KTMaskLayer.h"
#include "kinetra/render/KNShapeMergePath.h"
#include "kinetra/render/KNTurnExport.h"
#include "kinetra/render/KTShapeLayer.h"
#include "kinetra/render/KTShapePathLayer.h"
#include "kinetra/tools/BKCATimeManager.h"
#include "platform/foundation/MediaClock.h"
#include "platform/layers/AnimationGroup.h"
#include "platform/layers/KeyframeAnimation.h"
#include "platform/layers/ReplicatorLayer.h"

namespace {

// The visibility animation runs on a time line this long; its key times are seconds × 1e-8.
constexpr double kVisibilityDuration = 100000000.0;
// Out points this close to the end count as the end (single-precision 0.005 widened).
constexpr double kEndTolerance = 0.004999999888241291;

// A missing property, a null one and one without a value all read as 0, so a layer without an in
// point counts as shown from the start.
double firstComponent(const KNPropertyGroup::PropertiesByName& properties, const std::string& name) {
    auto it = properties.find(name);
    if (it == properties.end() || !it->second || !it->second->getValue()->has_value()) return 0;
    return it->second->getValue()->value().get(0);
}

void addGroup(const std::shared_ptr<platform::Layer>& layer, const std::shared_ptr<platform::AnimationGroup>& group) {
    // A path layer hands the animations of its shape's keys on to its shape sublayer.
    if (auto* pathLayer = dynamic_cast<KTShapePathLayer*>(layer.get())) pathLayer->addAnimation(group);
    else layer->addAnimation(group);
}

constexpr KNPropertyIdentifier kRepeater = 97;
constexpr KNPropertyIdentifier kRepeaterTransform = 99;

KNProperty* memberWithID(KNPropertyGroup& group, KNPropertyIdentifier identifier) {
    const KNPropertyGroup::PropertiesByID& members = std::as_const(group).getPropertiesByID();
    auto it = members.find(identifier);
    return it != members.end() ? it->second.get() : nullptr;
}

// An animation that is not a property animation gives an empty path, which matches neither a
// transform path nor "instanceCount".
std::string keyPathOf(const platform::Animation& animation) {
    const auto* property = dynamic_cast<const platform::PropertyAnimation*>(&animation);
    return property ? property->keyPath() : std::string();
}

// The animations of a repeater add onto its model instance, which holds the still parts of the transform.
void setStillInstanceTransform(platform::ReplicatorLayer& replicator, KNProperty& animated) {
    KNProperty* repeater = nullptr;
    // The climb starts at the animated property itself and stops at the nearest ancestor that is a
    // repeater. Ancestors that are not properties are passed over, and without a repeater the
    // replicator keeps the transform it has.
    for (KNPropertyGroup* group = &animated; group && !repeater; group = group->getParentContainer())
        if (KNProperty* property = KNProperty::asProperty(group); property && property->getIdentifier() == kRepeater)
            repeater = property;
    if (!repeater) return;
    if (KNProperty* transform = memberWithID(*repeater, kRepeaterTransform))
        replicator.setInstanceTransform(KNCoreAnimationBuilder::buildInstanceTransform(transform->getProperties()));
}

// An animated count adds onto a model of no copies.
void clearAnimatedCount(platform::ReplicatorLayer& replicator, const platform::AnimationGroup& group) {
    const auto& animations = group.animations();
    if (std::any_of(animations.begin(), animations.end(),
                    [](const auto& animation) { return animation && keyPathOf(*animation) == "instanceCount"; }))
        replicator.setInstanceCount(0);
}

}  // namespace

const std::vector<std::string>& KTCoreAnimation::transformPaths() {
    static const std::vector<std::string> paths = {
        "transform.rotation.x", "transform.rotation.y",    "transform.rotation.z",    "transform.scale.x",
        "transform.scale.y",    "position",                "position.x",              "position.y",
        "transform.translation.x", "transform.translation.y", "transform.translation.z", "anchorPoint"};
    return paths;
}

// Works layer by layer: still values first, then the collected animations as one group on the
// layer. Only when all layers are done does the player add its own monitor animation and hand
// itself to a time manager. A second call, or one without information, returns at once and changes
// nothing.
void KTCoreAnimation::buildWithInformation(const std::shared_ptr<KTAnimationInformation>& information) {
    if (animationInformation() || !information) return;
    KTAnimation::buildWithInformation(information);
    if (!animationInformation()) return;  // refused: its layers are not in the tree
    startTime_ = platform::MediaClock::now();
    const auto& layers = information->layers();
    // The export skips the entry at index 0, but the closing loop over the transforms includes it.
    for (size_t i = 1; i < layers.size(); ++i) {
        if (!layers[i]) continue;
        KNLayerInformation& layer = *layers[i];
        // The layer has to exist before the steps below, which read both its proxy and the layer
        // itself.
        layer.getOrMakeLayer();
        auto& properties = layer.getProperties();
        auto transformGroup = properties.find("TransformGroup");
        KNProperty* group = transformGroup != properties.end() ? transformGroup->second.get() : nullptr;
        if (group && layer.getLayerProxy()) setStaticPropertiesForLayer(*layer.getLayerProxy(), group->getProperties());

        Animations animations;
        if (auto visibility = buildVisibilityAnimation(properties)) animations.push_back(visibility);
        // A shape layer's contents animate sublayers of their own, so here only the direct members
        // of its transform group and its masks are grabbed, and processShapeLayer exports the
        // rest. Other layers are walked whole from the layer down.
        if (layer.getLayerType() == KNLayerTypeShape) {
            if (group) grabPropertiesForLayer(layer, *group, animations, false);
            auto masks = properties.find("MaskParade");
            if (masks != properties.end() && masks->second) grabPropertiesForLayer(layer, *masks->second, animations, true);
            processShapeLayer(layer);
        } else {
            grabPropertiesForLayer(layer, layer, animations, true);
        }
        // The whole turn joins the same list, so it ends up in the same group as the layer's other
        // animations and is offered to the delegate with them.
        if (group && KNTurnExport::isTurnedWhole(group->getProperties())) {
            auto turn = KNTurnExport::wholeTurn(group->getProperties(), frameRate());
            animations.insert(animations.end(), turn.begin(), turn.end());
        }
        addAnimationGroupFromAnimations(animations, layer);
    }
    for (const auto& layer : layers)
        if (layer) layer->updateTransformIfNecessary();
    buildMonitorAnimation();
    // The time manager comes last, when the layers carry their animations. shared_from_this needs
    // a shared_ptr that already owns the player, so this cannot run from a constructor.
    timeManager_ = std::make_shared<BKCATimeManager>(startTime_, maxTime());
    timeManager_->setTimeManagedRootLayer(shared_from_this());
}

// Gives null when there is no out point, or when the layer is shown from 0 to the end. Otherwise
// the values hold "hidden" as 1 and shown as 0, one for each key time.
std::shared_ptr<platform::KeyframeAnimation> KTCoreAnimation::buildVisibilityAnimation(
    KNPropertyGroup::PropertiesByName& properties) {
    auto outPoint = properties.find("outPoint");
    if (outPoint == properties.end() || !outPoint->second) return nullptr;
    const double out = firstComponent(properties, "outPoint");
    const double in = std::max(firstComponent(properties, "inPoint"), 0.0);
    // With an animation of 10 s, an out point of 9.996 s counts as lasting to the end, while one
    // of 9.9 s gets a key that hides the layer.
    const double end = animationDuration() - kEndTolerance;
    if (in == 0 && out >= end) return nullptr;
    auto animation = platform::KeyframeAnimation::create("hidden");
    // Discrete mode steps from value to value. Interpolation would pass through fractions, which
    // mean nothing for a flag.
    animation->setCalculationMode("discrete");
    animation->setFillMode(platform::FillMode::Both);
    animation->setRemovedOnCompletion(false);
    animation->setBeginTime(0);
    animation->setDuration(kVisibilityDuration);
    // Key times are fractions of the duration, so 2 s becomes 2 / 100000000 = 0.00000002.
    const double scale = 1.0 / kVisibilityDuration;
    if (in > 0 && out >= end) {
        animation->setValues({1.0, 0.0, 0.0});
        animation->setKeyTimes({0, in * scale, out * scale});
    } else if (in > 0) {
        // With in at 2 s and out at 5 s the layer is hidden from 0, shown from 2 s and hidden
        // again from 5 s to the end of the long time line.
        animation->setValues({1.0, 0.0, 1.0, 1.0});
        animation->setKeyTimes({0, in * scale, out * scale, 1.0});
    } else {
        // Here in is 0 and out lies before the end, as the other combinations were handled above:
        // shown from 0, hidden from out on.
        animation->setValues({0.0, 1.0, 1.0});
        animation->setKeyTimes({0, out * scale, 1.0});
    }
    return animation;
}

// Walks a property tree and appends the animations of its time-varying members to the array. A
// property that does not vary adds nothing itself, but with recursive set its children are still
// visited. Mask shapes are the exception: their animations never enter the array and go to
// addMaskAnimation.
void KTCoreAnimation::grabPropertiesForLayer(KNLayerInformation& layer, KNPropertyGroup& container,
                                             Animations& array, bool recursive) {
    // A copy: sampling a mask's times may not change the list, but nothing here relies on that.
    const KNPropertyGroup::PropertyList properties = container.getPropertyList();
    for (const auto& property : properties) {
        if (!property) continue;
        if (property->isTimeVarying()) {
            if (auto builder = KNCoreAnimationBuilder::createKNCoreAnimationBuilderFromProperty(property)) {
                // One property can yield several animations, so the builder is asked until it
                // returns null.
                while (auto animation = builder->grabAnimation()) {
                    if (property->getName() == "MaskShape") addMaskAnimation(layer, *property, animation);
                    else array.push_back(animation);
                }
            }
        }
        if (recursive) grabPropertiesForLayer(layer, *property, array, true);
    }
}

// Finds the mask layer under the name of the shape's parent property, puts one common box in front
// of every path of the animation and adds the result to that mask layer. On each early return the
// animation is dropped, because the caller has not put it in its array.
void KTCoreAnimation::addMaskAnimation(KNLayerInformation& layer, KNProperty& property,
                                       const std::shared_ptr<platform::KeyframeAnimation>& animation) {
    KNProperty* atom = KNProperty::asProperty(property.getParentContainer());
    if (!atom) return;
    auto found = layer.getMasks().find(atom->getName());
    if (found == layer.getMasks().end() || !found->second) return;
    const std::shared_ptr<KTMaskLayer> mask = found->second;
    // Only a shape layer knows the area its paths cover.
    const std::shared_ptr<KTShapeLayer> shape = std::dynamic_pointer_cast<KTShapeLayer>(layer.getLayer());
    if (!shape) return;

    // The box is what the shape draws at the key times: only the properties that draw it move there (never
    // the masks, or a layer of many masks would evaluate all of them at every key of each), and they come
    // back, with the transform, where the export found them.
    const std::vector<std::shared_ptr<KNProperty>> contents = layer.contentProperties();
    const std::shared_ptr<KTLayerProxy>& proxy = layer.getLayerProxy();
    const platform::Transform3D transform = proxy ? proxy->transform() : platform::Transform3D();
    const platform::Point anchor = proxy ? proxy->anchorPoint() : platform::Point();
    const platform::Point position = proxy ? proxy->position() : platform::Point();
    // The order matters: the contents move to time t, then the merged paths are rebuilt from them,
    // and only then does the bounding box describe that time.
    const auto drawnAt = [&](double t) {
        KNLayerInformation::setTimeOfProperties(contents, t);
        for (const auto& merge : shape->getMergeShapes())
            if (merge) merge->updateShapes();
        return shape->boundingBox();
    };
    // The null rectangle marks that nothing has been measured yet. Starting from an empty
    // rectangle at the origin could stretch the box to include the origin.
    platform::Rect box = platform::Rect::null();
    for (double k : animation->keyTimes()) {
        // Key times are fractions of the animation's duration: with a begin time of 1 s, a
        // duration of 4 s and a key at 0.5 the shape is measured at 1 + 4 × 0.5 = 3 s.
        const platform::Rect drawn = drawnAt(animation->beginTime() + animation->duration() * k);
        box = box.isNull() ? drawn : box.unionWith(drawn);
    }
    // The returned box is not needed here. The call moves the contents back to the layer's own
    // time, and the saved transform values are written after it so that they have the last word.
    drawnAt(layer.getTime());
    if (proxy) {
        proxy->setPosition(position);
        proxy->setAnchorPoint(anchor);
        proxy->setTransform(transform);
    }
    if (box.isNull()) box = platform::Rect();

    std::vector<platform::LayerValue> values;
    // Every value gets the same box, so the rectangle stands still while the mask path moves. A
    // value that is not a path becomes the box alone, which keeps the number of values in step
    // with the key times.
    for (const platform::LayerValue& value : animation->values()) {
        platform::Path boxed;
        boxed.addRect(box);
        if (const auto* path = std::get_if<platform::Path>(&value)) boxed.append(*path);
        values.push_back(std::move(boxed));
    }
    animation->setValues(std::move(values));
    // This group goes straight to the mask layer, so the build delegate is not asked about it.
    mask->addAnimation(buildGroupFromAnimations({animation}));
}

// Each record pairs a layer inside the shape with the animated properties that influence it. Their
// animations form one group for that layer, apart from the group buildWithInformation adds to the
// shape layer itself.
void KTCoreAnimation::processShapeLayer(KNLayerInformation& layer) {
    const std::shared_ptr<KTShapeLayer> shape = std::dynamic_pointer_cast<KTShapeLayer>(layer.getLayer());
    if (!shape) return;
    for (KTShapeExportRecord& record : shape->grabBaseShapesAndInfluencingAnimatedProperties()) {
        if (!record.layer || record.animatedProperties.empty()) continue;
        record.layer->setPosition({0, 0});
        // The container of the first animated property supplies the still transform. The
        // containers of the record's other properties are not looked at.
        if (KNPropertyGroup* container = record.animatedProperties.front()->getParentContainer()) {
            if (std::shared_ptr<LayerProtocol> target = LayerProtocol::forLayer(record.layer))
                setStaticPropertiesForLayer(*target, container->getProperties());
        }
        auto* replicator = dynamic_cast<platform::ReplicatorLayer*>(record.layer.get());
        if (replicator) setStillInstanceTransform(*replicator, *record.animatedProperties.front());
        Animations animations;
        for (const auto& property : record.animatedProperties) {
            auto builder = KNCoreAnimationBuilder::createKNCoreAnimationBuilderFromProperty(property);
            if (!builder) continue;
            while (auto animation = builder->grabAnimation()) animations.push_back(animation);
        }
        auto group = submitToDelegate(animations, record.layer, record.name);
        if (!group) continue;
        addGroup(record.layer, group);
        // Looks at the group the delegate answered with, not at the collected animations: if the
        // delegate drops the count animation, the replicator keeps its still count instead of
        // showing no copies.
        if (replicator) clearAnimatedCount(*replicator, *group);
    }
}

void KTCoreAnimation::setStaticPropertiesForLayer(LayerProtocol& target,
                                                  KNPropertyGroup::PropertiesByName& transformGroup) {
    auto anchor = transformGroup.find("AnchorPoint");
    if (anchor == transformGroup.end()) anchor = transformGroup.find("VectorAnchor");
    // A time-varying anchor is left to its animation.
    if (anchor != transformGroup.end() && anchor->second && !anchor->second->isTimeVarying()) {
        const platform::Rect bounds = target.bounds();
        const brisk::optional<BKValue>* value = anchor->second->getValue();
        // The anchor is stored in points but a layer takes it as a fraction of its bounds: 50 in a
        // layer 200 wide becomes 0.25. Empty bounds are skipped, as the division would be by zero.
        if (bounds.width() > 0 && bounds.height() > 0 && value->has_value())
            target.setAnchorPoint({value->value().get(0) / bounds.width(), value->value().get(1) / bounds.height()});
    }
    target.setTransform(KNCoreAnimationBuilder::buildBaseTransform(transformGroup));
}

// Adds the group to the layer, then gives its static child layers the part that moves, so that
// they travel with it.
void KTCoreAnimation::addAnimationGroupFromAnimations(const Animations& animations, KNLayerInformation& layer) {
    auto name = layer.getInformation().find("Name");
    const std::shared_ptr<platform::Layer> target = layer.getLayer();
    std::shared_ptr<platform::AnimationGroup> group =
        submitToDelegate(animations, target, name != layer.getInformation().end() ? name->second : std::string());
    if (!group || !target) return;
    addGroup(target, group);
    if (layer.getStaticChildLayers().empty()) return;
    Animations moving;
    // The filter reads the delegate's answer, so its changes reach the children too. Paths outside
    // transformPaths, such as "hidden", are not passed on.
    for (const auto& animation : group->animations()) {
        const std::vector<std::string>& paths = transformPaths();
        if (animation && std::find(paths.begin(), paths.end(), keyPathOf(*animation)) != paths.end())
            moving.push_back(animation);
    }
    if (moving.empty()) return;
    for (const auto& child : layer.getStaticChildLayers()) {
        if (!child) continue;
        // Copying the group keeps its duration and fill mode, even where the animation that set
        // the duration has been filtered out. Each child gets a copy of its own.
        auto copy = std::static_pointer_cast<platform::AnimationGroup>(group->copy());
        copy->setAnimations(moving);
        child->internalLayer()->addAnimation(copy);
    }
}

// Returns the group to add, or null when there is nothing to add. An empty list returns before the
// delegate is asked, and without a delegate the group passes unchanged.
std::shared_ptr<platform::AnimationGroup> KTCoreAnimation::submitToDelegate(
    const Animations& animations, const std::shared_ptr<platform::Layer>& layer, const std::string& name) {
    if (animations.empty()) return nullptr;
    std::shared_ptr<platform::AnimationGroup> group = buildGroupFromAnimations(animations);
    std::shared_ptr<KTCoreAnimationBuildDelegate> delegate = buildDelegate_.lock();
    if (!delegate) return group;
    std::shared_ptr<platform::AnimationGroup> answer = delegate->shouldAddAnimations(group, layer, name);
    return answer && !answer->animations().empty() ? answer : nullptr;
}

// A group cuts its animations off at its own duration, so it has to last as long as the one that
// ends latest. Filling both ways and staying after completion keep the first and last values in
// force when the time is moved outside the range.
std::shared_ptr<platform::AnimationGroup> KTCoreAnimation::buildGroupFromAnimations(const Animations& animations) {
    auto group = platform::AnimationGroup::create();
    group->setAnimations(animations);
    group->setDuration(timeFromAnimations(animations));
    group->setFillMode(platform::FillMode::Both);
    group->setBeginTime(0);
    group->setRemovedOnCompletion(false);
    group->setRepeatCount(0);
    return group;
}

// The latest end counts, not the longest duration: 1 s + 4 s beside 0 s + 4.5 s gives 5 s. Null
// entries are skipped, and an empty list gives 0.
double KTCoreAnimation::timeFromAnimations(const Animations& animations) {
    double longest = 0;
    for (const auto& animation : animations)
        if (animation) longest = std::max(longest, animation->beginTime() + animation->duration());
    return longest;
}

// The value runs from 0 to maxTime in maxTime seconds, so it equals the time in seconds: 3 s into
// 10 s it is 3.
void KTCoreAnimation::buildMonitorAnimation() {
    auto monitor = platform::KeyframeAnimation::create("monitor");
    monitor->setValues({0.0, maxTime()});
    monitor->setKeyTimes({0, 1});
    monitor->setDuration(maxTime());
    monitor->setFillMode(platform::FillMode::Both);
    monitor->setRemovedOnCompletion(false);
    monitor->setBeginTime(0);
    addAnimation(monitor);
}
