// KNLayerInformation: identity, links, visibility and the per-frame step. The tree building and transform
// composition are in KNLayerInformationTree.cpp.
#include "kinetra/model/KNLayerInformation.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "kinetra/model/KNEvaluationWindow.h"
#include "kinetra/model/KNHostValues.h"
#include "kinetra/model/KNModelArena.h"
#include "kinetra/model/KNProperty.h"
#include "kinetra/model/KNPropertyKinds.h"
#include "kinetra/model/KNString.h"
#include "kinetra/model/KTAnimationInformation.h"
#include "kinetra/render/KTAnimation.h"
#include "kinetra/render/KTLayerProtocol.h"
#include "kinetra/render/KTLayerProxy.h"
#include "kinetra/render/KTShapeLayer.h"
#include "kinetra/render/KTTextLayer.h"
#include "platform/layers/Layer.h"

namespace {

constexpr KNPropertyIdentifier kOutPoint = 7;
constexpr KNPropertyIdentifier kInPoint = 8;

// Clears the layer's back pointer only while it still names this model, so a layer since bound to
// another model keeps that binding. The cast gives null for a null layer and for one that does not
// implement KTLayerProtocol, and both are left alone.
void forgetModel(const std::shared_ptr<platform::Layer>& layer, KNLayerInformation* model) {
    auto* layerProtocol = dynamic_cast<KTLayerProtocol*>(layer.get());
    if (layerProtocol && layerProtocol->layerInformation() == model) layerProtocol->setLayerInformation(nullptr);
}

// A proxy can name the model as its own, as the parent it follows, or through its internal layer.
// Each link is tested separately, since a proxy may belong to one model and have another as its
// parent.
void forgetModel(const std::shared_ptr<KTLayerProxy>& proxy, KNLayerInformation* model) {
    if (!proxy) return;
    if (proxy->layerInformation() == model) proxy->setLayerInformation(nullptr);
    if (proxy->parentLayerInformation() == model) proxy->setParentLayerInformation(nullptr);
    // Asked before internalLayer(), which makes a layer on demand: the destructor must not create
    // one just to clear it.
    if (proxy->hasInteralLayer()) forgetModel(proxy->internalLayer(), model);
}

}  // namespace

std::shared_ptr<KNLayerInformation> KNLayerInformation::createKNLayerInformation() {
    // The constructor is protected, so make_shared and allocate_shared cannot call it. The local
    // subclass has a public one and adds nothing else.
    struct Made : KNLayerInformation {};
    // A reader's layers live in its document's arena, like their properties.
    if (KNModelArena* arena = KNModelArena::loading()) return std::allocate_shared<Made>(KNArenaAllocator<Made>(arena));
    return std::make_shared<Made>();
}

KNHostValues& KNLayerInformation::ensureHostValues() {
    if (!hostValues_) hostValues_ = std::make_unique<KNHostValues>();
    return *hostValues_;
}

KNLayerInformation::~KNLayerInformation() {
    // The layers may outlive the model inside a host's tree: they must not reach back into it.
    forgetModel(layer_, this);
    forgetModel(layerProxy_, this);
    // The const accessors return an empty list when there are no tree parts. getStaticLayers()
    // would allocate a Tree in the middle of destruction.
    for (const auto& proxy : staticLayers()) forgetModel(proxy, this);
    for (const auto& proxy : staticChildLayers()) forgetModel(proxy, this);
}

// Without tree parts this refers to a shared default transform, the same value a new Tree starts
// with, so reading it never allocates and the result does not change when the Tree is made.
const platform::Transform3D& KNLayerInformation::getBaseTransform() const {
    static const platform::Transform3D identity;
    return tree_ ? tree_->baseTransform : identity;
}

const KNLayerInformation::StaticLayers& KNLayerInformation::staticLayers() const {
    static const StaticLayers none;
    return tree_ ? tree_->staticLayers : none;
}

const KNLayerInformation::StaticLayers& KNLayerInformation::staticChildLayers() const {
    static const StaticLayers none;
    return tree_ ? tree_->staticChildLayers : none;
}

// Null stands both for an identifier the layer lacks and for an entry holding no property, so
// callers need a single test. The pointer is borrowed from the group.
KNProperty* KNLayerInformation::propertyWithID(KNPropertyIdentifier identifier) const {
    auto it = getPropertiesByID().find(identifier);
    return it == getPropertiesByID().end() ? nullptr : it->second.get();
}

KNProperty* KNLayerInformation::propertyNamed(const std::string& name) const {
    auto it = getProperties().find(name);
    return it == getProperties().end() ? nullptr : it->second.get();
}

void KNLayerInformation::setIsGuide(bool isGuide) {
    // Recorded even without a drawing layer: setLayer and determineLayerType apply the flag once
    // there is one.
    isGuide_ = isGuide;
    if (isGuide != hidden_ && layer_) {
        hidden_ = isGuide;
        layer_->setHidden(isGuide);
    }
}

// hidden_ mirrors the state last sent to the drawing layer, so an unchanged value costs no call.
// Without a drawing layer the request is dropped and hidden_ stays as it was.
void KNLayerInformation::setLayerHidden(bool hidden) {
    if (hidden == hidden_ || !layer_) return;
    hidden_ = hidden;
    layer_->setHidden(hidden);
}

// Null only when there is neither a drawing layer nor a proxy to supply one. The internal layer is
// adopted once; later calls return it directly.
std::shared_ptr<platform::Layer> KNLayerInformation::getOrMakeLayer() {
    if (!layer_ && layerProxy_) {
        adoptLayer(layerProxy_->internalLayer());
        layerProxy_->syncInternalLayer();
    }
    return layer_;
}

void KNLayerInformation::setLayer(std::shared_ptr<platform::Layer> layer) {
    adoptLayer(std::move(layer));
    // Must come before setInternalLayer, or the proxy's old geometry would be written over the
    // host's. Before the proxy exists there is nothing to fill, and determineLayerType takes the
    // geometry when it makes one.
    if (layerProxy_ && layer_) adoptHostGeometry();
    if (layerProxy_) layerProxy_->setInternalLayer(layer_);
    if (isGuide_ != hidden_ && layer_) {
        hidden_ = isGuide_;
        layer_->setHidden(isGuide_);
    }
}

// shapeLayer_ is a plain pointer into the object layer_ owns, so both change together here. It is
// null for a null layer or one of another kind.
void KNLayerInformation::adoptLayer(std::shared_ptr<platform::Layer> layer) {
    layer_ = std::move(layer);
    shapeLayer_ = dynamic_cast<KTShapeLayer*>(layer_.get());
}

KNLayerInformation::Children& KNLayerInformation::getChildren() {
    // Asking for the children makes the record even when there are none, which is why addChildren
    // tests family_ itself.
    if (!family_) family_.reset(KNSideRecord::make<Family>());
    return family_->children;
}

void KNLayerInformation::setParent(KNLayerInformation* parent) {
    if (parent) {
        // The parent's list owns the child and parent_ is a plain pointer back, so the two form no
        // ownership cycle. The model must already be held by a shared_ptr for shared_from_this to
        // work.
        parent->getChildren().push_back(std::static_pointer_cast<KNLayerInformation>(shared_from_this()));
        parent_ = parent;
        return;
    }
    if (!parent_) return;
    auto& siblings = parent_->getChildren();
    auto it = std::find_if(siblings.begin(), siblings.end(), [this](const auto& c) { return c.get() == this; });
    if (it != siblings.end()) {
        if (layer_) layer_->removeFromSuperlayer();
    }
    parent_ = nullptr;
    // Erasing may release the last reference to this model: nothing of it is touched afterwards.
    if (it != siblings.end()) siblings.erase(it);
}

// Searches the siblings once and keeps the position. A search that finds nothing returns 0 but
// leaves index_ at -1, so the next call searches again.
int KNLayerInformation::getIndex() {
    if (index_ >= 0) return index_;
    if (!parent_) return 0;
    const auto& siblings = parent_->getChildren();
    for (size_t i = 0; i < siblings.size(); ++i) {
        if (siblings[i].get() == this) {
            index_ = static_cast<int>(i);
            return index_;
        }
    }
    return 0;
}

std::string KNLayerInformation::getName() const {
    KNProperty* name = propertyNamed("Name");
    auto* string = name ? dynamic_cast<KNString*>(name->getObjValue()) : nullptr;
    return string ? string->getString() : std::string();
}

// The animation is held weakly: once it is gone, or before one is set, the answer is false.
bool KNLayerInformation::isCoreAnimation() const {
    std::shared_ptr<KTAnimation> animation = getAnimation();
    return animation && animation->isCoreAnimation();
}

// Marks only this layer's own transform. Nothing is composed until updateTransformIfNecessary
// runs, and the models of the static child layers are reached from there.
void KNLayerInformation::setChildrenDirty(bool) { transformDirty_ = true; }

// The points are read on the first call and kept, so later calls compare plain floats. With in 1
// and out 2, t = 1.9996 floors to 1.999 and is visible, while t = 2.0004 floors to 2.0 and is
// hidden.
bool KNLayerInformation::isVisibleAtTime(double t) {
    if (!pointsCached_) {
        pointsCached_ = true;
        KNProperty* in = propertyWithID(kInPoint);
        inPoint_ = in ? in->getValue()->value().get(0) : 0.0f;
        if (KNProperty* out = propertyWithID(kOutPoint)) {
            outPoint_ = static_cast<float>(out->getValue()->value().get(0));
            // An out point within 5 ms of the document's end hides nothing, as the baked player's keys show it.
            const std::shared_ptr<KTAnimation> animation = getAnimation();
            const double duration = animation ? animation->animationDuration() : 0;
            // For a duration of 10, an out point of 9.99 counts, but 9.996 is past 9.995 and is
            // ignored. Without a known duration every out point counts.
            hasOutPoint_ = !(duration > 0) || static_cast<double>(outPoint_) < duration - static_cast<double>(0.005f);
        }
    }
    const float milliseconds = std::floor(static_cast<float>(t) * 1000.0f);
    const float time = milliseconds * 0.001f;
    // Visible in [in point, out point), as the baked player's visibility keys show it.
    return time >= inPoint_ && (!hasOutPoint_ || time < outPoint_);
}

// True until determineEvaluationTimes has stored a window, so the first setTime evaluates whatever
// its time.
bool KNLayerInformation::needsEvaluationForTime(double t) {
    return !evaluationWindow_.has_value() || knwindow::step(t, evaluationWindow_.value(), beforeWindow_, afterWindow_);
}

// The layer's window is the union of its properties' windows: 1 to 3 and 2 to 5 give 1 to 5.
// Properties without a window yet are asked to find theirs first, since value() needs one.
void KNLayerInformation::determineEvaluationTimes() {
    float start = FLT_MAX;
    float end = FLT_MIN;
    if (flattened_) {
        for (const auto& property : flattenedProperties_) {
            if (!property->getEvaluationWindow().has_value()) property->determineEvaluationTimes();
            const auto& window = property->getEvaluationWindow().value();
            start = std::min(start, window.first);
            end = std::max(end, window.second);
        }
    }
    evaluationWindow_ = std::pair<float, float>(start, end);
}

// The group itself is tested before its members, which puts parents first. A property that does
// not vary is left out, but the walk still goes below it because its members may vary. Null
// members end their branch.
void KNLayerInformation::flattenContainer(KNPropertyGroup* group, std::vector<std::shared_ptr<KNProperty>>& list) {
    if (!group) return;
    if (KNProperty* property = KNProperty::asProperty(group); property && property->isTimeVarying())
        list.push_back(std::static_pointer_cast<KNProperty>(property->shared_from_this()));
    for (const auto& member : group->getPropertyList()) flattenContainer(member.get(), list);
}

namespace {

// Per thread, so that models evaluated on other threads neither race on it nor show in a test's count.
thread_local std::uint64_t timesSet = 0;

// Searches the members at any depth and stops at the first hit. The group passed in is not tested
// itself.
bool holdsExpression(const KNPropertyGroup& group) {
    for (const auto& member : group.getPropertyList())
        if (member && (member->hasExpression() || holdsExpression(*member))) return true;
    return false;
}

}  // namespace

// Decided once, the first time an evaluated layer is found hidden, then kept. So the static child
// layers, the masked layer and the expressions must be in place by then.
bool KNLayerInformation::mayRestWhileHidden() {
    if (restWhileHidden_ == Rest::Unknown) {
        bool allowed = staticChildLayers().empty() && !getMaskedLayer();
        const std::shared_ptr<KTAnimation> animation = getAnimation();
        // A baked Core Animation player samples the layer's values at other times.
        const KTAnimationInformation* information =
            animation && !animation->isCoreAnimation() ? animation->animationInformation().get() : nullptr;
        // A missing animation, one that bakes for Core Animation and one without information all
        // end up here and refuse the rest.
        if (!information) allowed = false;
        // Every layer of the animation is searched, not just this one, because an expression
        // elsewhere may read this layer's values.
        for (size_t i = 0; allowed && information && i < information->layers().size(); ++i)
            if (const auto& layer = information->layers()[i]) allowed = !holdsExpression(*layer);
        restWhileHidden_ = allowed ? Rest::Allowed : Rest::Refused;
    }
    return restWhileHidden_ == Rest::Allowed;
}

void KNLayerInformation::setTime(double t) {
    if (!isGuide_) {
        const bool hidden = !isVisibleAtTime(t);
        if (hidden != hidden_ && layer_) {
            hidden_ = hidden;
            layer_->setHidden(hidden);
        }
        // Evaluated once first: the tree is built from the first values.
        if (hidden && flattened_ && mayRestWhileHidden()) return;
    }
    // Returning here leaves time_ alone, so getTime keeps reporting the last time that was
    // evaluated.
    if (!needsEvaluationForTime(t)) return;
    if (flattened_) {
        timesSet += flattenedProperties_.size();
        for (const auto& property : flattenedProperties_) property->setTime(t);
    } else {
        // The first pass goes over all top-level properties, varying or not, so constant values
        // are set once too. Later passes visit only the flat list of varying ones.
        for (const auto& [name, property] : getProperties()) {
            if (!property) continue;
            ++timesSet;
            property->setTime(t);
        }
        std::vector<std::shared_ptr<KNProperty>> list;
        flattenContainer(this, list);
        flattenedProperties_ = std::move(list);
        flattened_ = true;
        // Drops any earlier answer of flattenedHoldExpression, which was found for a different
        // list.
        expressionsSeen_ = 0;
    }
    // Has to follow the flattening: determineEvaluationTimes reads the list only when flattened_
    // is set.
    if (!evaluationWindow_.has_value()) determineEvaluationTimes();
    time_ = t;
}

std::vector<std::shared_ptr<KNProperty>> KNLayerInformation::contentProperties() {
    std::vector<std::shared_ptr<KNProperty>> list;
    // Compared by address below, so just the top-level mask group and all it holds are skipped.
    // Without one this is null and no property matches.
    const KNProperty* masks = propertyNamed("MaskParade");
    for (const auto& property : getPropertyList())
        if (property && property.get() != masks) flattenContainer(property.get(), list);
    return list;
}

void KNLayerInformation::setTimeOfProperties(const std::vector<std::shared_ptr<KNProperty>>& properties, double t) {
    timesSet += properties.size();
    for (const auto& property : properties)
        if (property) property->setTime(t);
}

std::uint64_t KNLayerInformation::propertyTimesSet() { return timesSet; }

void KNLayerInformation::forcePropagateValuesToLayer() {
    for (const auto& [name, property] : getProperties())
        if (property) property->forcePropagateValue();
}

bool KNLayerInformation::flattenedHoldExpression() {
    // The added one keeps 0 free to mean not searched yet. With no expression made the stamp is 1,
    // so the first call searches; later calls reuse the answer until another expression raises the
    // count.
    const std::uint32_t stamp = KNProperty::expressionsMade() + 1;
    if (expressionsSeen_ != stamp) {
        flattenedExpression_ = std::any_of(flattenedProperties_.begin(), flattenedProperties_.end(),
                                           [](const auto& property) { return property->hasExpression(); });
        expressionsSeen_ = stamp;
    }
    return flattenedExpression_;
}

void KNLayerInformation::evaluateExpressions(bool force) {
    // Before the first evaluating setTime there is no flat list, so the pass does nothing.
    if (!flattened_ || !flattenedHoldExpression()) return;
    // Without an expression the call only returns a copy of the value: skipped.
    for (const auto& property : flattenedProperties_)
        if (property->hasExpression()) property->evaluateExpression(force);
}

// Same gate as evaluateExpressions, but unforced and limited to properties whose identifier is
// among those of the layer transform.
void KNLayerInformation::evaluateTransformExpressions() {
    if (!flattened_ || !flattenedHoldExpression()) return;
    const auto& identifiers = KNPropertyKinds::transformExpressionIdentifiers();
    for (const auto& property : flattenedProperties_)
        if (property->hasExpression() &&
            std::find(identifiers.begin(), identifiers.end(), property->getIdentifier()) != identifiers.end())
            property->evaluateExpression(false);
}

void KNLayerInformation::propertiesUpdated() {
    if (layerType_ == KNLayerTypeText) {
        // The animators whose properties changed this frame are applied once, together.
        if (auto* text = dynamic_cast<KTTextLayer*>(layer_.get())) text->propertiesUpdated();
        return;
    }
    if (layerType_ != KNLayerTypeShape) return;
    if (shapeLayer_) shapeLayer_->propertiesUpdated();
}
