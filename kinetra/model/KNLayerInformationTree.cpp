// KNLayerInformation: building the layer tree (drawing layer, proxy, masks, static layers, children),
// composing the transform, and the parenting walk.
#include <unordered_set>

#include "kinetra/model/KNLayerInformation.h"
#include "kinetra/model/KNProperty.h"
#include "kinetra/model/KNPropertyEvaluatorSupport.h"
#include "kinetra/model/KNString.h"
#include "kinetra/model/KNValueTransformer.h"
#include "kinetra/render/KTLayer.h"
#include "kinetra/render/KTLayerProxy.h"
#include "kinetra/render/KTMaskLayer.h"
#include "kinetra/render/KTShapeLayer.h"
#include "kinetra/render/KTTextLayer.h"
#include "platform/foundation/Log.h"

namespace {

constexpr KNPropertyIdentifier kParent = 5;
constexpr long long kSubtractiveMaskMode = 2;

// Mask numbers start at 1 and the first name has no suffix: 1 gives "MaskAtom", 2 gives
// "MaskAtom1", 3 gives "MaskAtom2".
std::string maskAtomName(int number) { return number == 1 ? "MaskAtom" : "MaskAtom" + std::to_string(number - 1); }

// False for a null layer and for one that is not a mask layer, which ends the climb in
// addInternalMasks at the top of the masks.
bool isAdditive(const std::shared_ptr<platform::Layer>& layer) {
    auto* mask = dynamic_cast<KTMaskLayer*>(layer.get());
    return mask && mask->additive();
}

}  // namespace

// Makes the proxy first, because the geometry and mask steps build on it. A drawing layer already
// present is taken for the host's, so this runs once per model: a second call would mistake the
// layer made by the first for a host's.
void KNLayerInformation::determineLayerType() {
    layerProxy_ = KTLayerProxy::create();
    layerProxy_->setLayerInformation(this);
    if (layer_) {
        layerType_ = KNLayerTypeHost;
        adoptHostGeometry();
    } else {
        KNProperty* typeProperty = propertyNamed("LayerType");
        auto* type = typeProperty ? dynamic_cast<KNString*>(typeProperty->getObjValue()) : nullptr;
        const std::string kind = type ? type->getString() : std::string();
        layerType_ = KNLayerTypePlain;
        if (kind == "shape") {
            adoptLayer(KTShapeLayer::layer());
            layerType_ = KNLayerTypeShape;
        } else if (kind == "text") {
            adoptLayer(KTTextLayer::layer());
            layerType_ = KNLayerTypeText;
        } else if (kind == "null") {
            // This kind gets no drawing layer: layer_ stays null, and the proxy serves only to
            // carry the transform.
            layerProxy_->setLayerClass(KTLayerProxy::LayerClass::TransformLayer);
        } else {
            // Reached without a "LayerType" string and for any string not tested above.
            adoptLayer(KTLayer::layer());
        }
    }
    layerProxy_->setInternalLayer(layer_);
    if (isGuide_ != hidden_ && layer_) {
        hidden_ = isGuide_;
        layer_->setHidden(isGuide_);
    }
    // The platform's layers never animate implicitly: no action table to install. The transform carries
    // the whole placement.
    if (layer_ && layerType_ != KNLayerTypeHost) {
        layer_->setAnchorPoint({0, 0});
        layer_->setPosition({0, 0});
    }
    addInternalMasks();
}

// Needs both the proxy and the drawing layer; callers check or create them first.
void KNLayerInformation::adoptHostGeometry() {
    // Synchronising the proxy with a host's layer writes the proxy's geometry into it: the proxy takes the
    // host's first, so the layer keeps its size and placement.
    layerProxy_->setBounds(layer_->bounds());
    layerProxy_->setPosition(layer_->position());
    layerProxy_->setAnchorPoint(layer_->anchorPoint());
    layerProxy_->setTransform(layer_->transform());
}

// Builds one nested mask from the numbered atoms, in order. The branch taken depends on whether
// the previous mask and the new one are additive. Additive masks unite by being drawn together as
// layer and sublayer; subtractive ones are set as the mask of what they cut. container is the
// layer that carries the latest cut.
void KNLayerInformation::addInternalMasks() {
    std::shared_ptr<KTMaskLayer> root = KTMaskLayer::layer();
    if (layer_) layer_->setMask(root);
    std::shared_ptr<KTMaskLayer> container = root;
    std::shared_ptr<KTMaskLayer> previous = root;
    KNProperty* parade = propertyNamed("MaskParade");
    for (int number = 1; parade; ++number) {
        const std::string name = maskAtomName(number);
        KNProperty* atom = knevaluators::member(parade, name);
        // Numbering must be unbroken: the first missing atom ends the list.
        if (!atom) break;
        std::shared_ptr<KTMaskLayer> mask = KTMaskLayer::layer();
        mask->setFillColor(platform::Color::white());
        tree().masks[name] = mask;
        KNProperty* mode = knevaluators::member(atom, "MaskMode");
        // A mask without a mode counts as additive, as does any mode other than the subtractive
        // one.
        mask->setAdditive(!mode || knevaluators::toInteger(knevaluators::firstComponent(mode)) != kSubtractiveMaskMode);

        // The first mask goes straight under the root whatever its mode.
        if (number == 1) {
            root->addSublayer(mask);
        } else if (previous->additive() && mask->additive()) {
            // Nesting keeps a run of additive masks in one subtree, so a later cut can be applied
            // to all of them at its top.
            previous->addSublayer(mask);
        } else if (previous->additive()) {
            // A subtractive mask cuts from the whole run of additive masks it follows.
            std::shared_ptr<KTMaskLayer> run = previous;
            // Climbs from the innermost mask of the run to the outermost. For two additive masks
            // and then a subtractive one, it goes from the second up to the first, so the cut
            // covers both.
            while (run->additive() && isAdditive(run->superlayer()))
                run = std::static_pointer_cast<KTMaskLayer>(run->superlayer());
            run->setMask(mask);
            container = run;
        } else if (mask->additive()) {
            // An additive mask after a subtractive one unites with everything before it.
            std::shared_ptr<platform::Layer> first = root->sublayers().empty() ? nullptr : root->sublayers().front();
            root->addSublayer(mask);
            if (first) mask->addSublayer(first);
        } else if (container->additive()) {
            // A layer has a single mask, so a second cut in a row needs another level. The wrapper
            // takes the container's place and its old mask, the container inside gets the new one,
            // and both cuts apply.
            std::shared_ptr<KTMaskLayer> wrapper = KTMaskLayer::layer();
            if (auto superlayer = container->superlayer()) superlayer->addSublayer(wrapper);
            // Must be read before container->setMask below replaces it.
            wrapper->setMask(container->mask());
            wrapper->addSublayer(container);
            container->setMask(mask);
            container = wrapper;
        } else {
            std::shared_ptr<KTMaskLayer> holder = KTMaskLayer::layer();
            // When the previous mask directly masks an additive layer, an empty layer takes over
            // that role and holds the previous one as a sublayer. The holder then masks that
            // sublayer. The link is weak, so a lock that fails skips this step.
            if (auto masked = previous->masked().lock(); masked && masked->additive()) {
                std::shared_ptr<KTMaskLayer> between = KTMaskLayer::layer();
                masked->setMask(between);
                between->addSublayer(previous);
            }
            previous->setMask(holder);
            holder->addSublayer(mask);
        }
        previous = mask;
    }
    // The root stays only if at least one atom was found; otherwise the layer is left unmasked, as
    // an empty mask would show nothing of it. tree_ is tested directly so that a layer without
    // masks makes no tree parts.
    if (layer_) layer_->setMask(tree_ && tree_->masks.count("MaskAtom") ? root : nullptr);
}

// Attaches the drawing layers of the whole subtree. The static layers must be in place beforehand,
// since they decide what wraps each child.
void KNLayerInformation::addChildren() {
    if (!family_) return;
    for (const auto& child : family_->children) {
        std::shared_ptr<platform::Layer> wrapped = child->layer_;
        // Wraps from the inside out: static layers A then B give B around A around the drawing
        // layer. Those without an internal layer add no level here; updateTransform folds their
        // transforms into the proxy instead.
        for (const auto& staticLayer : child->staticLayers()) {
            if (!staticLayer->hasInteralLayer()) continue;
            std::shared_ptr<platform::Layer> outer = staticLayer->internalLayer();
            if (wrapped) outer->addSublayer(wrapped);
            wrapped = outer;
        }
        std::shared_ptr<KTLayerProxy> top = child->getTopStaticLayer();
        // A child whose top static layer is a mask is not drawn as a sublayer. A layer without a
        // drawing layer attaches nothing, yet the walk still goes on below it.
        if (!(top && top->isMask()) && layer_ && wrapped) layer_->addSublayer(wrapped);
        child->addChildren();
    }
}

// Null until determineLayerType has made the proxy.
std::shared_ptr<KTLayerProxy> KNLayerInformation::getTopStaticLayer() const {
    // Each static layer is added around the one before: the last one added is the top.
    if (!layerProxy_ || staticLayers().empty()) return layerProxy_;
    return staticLayers().back();
}

std::shared_ptr<KTLayerProxy> KNLayerInformation::addStaticLayerAsTransform(bool transformLayer) {
    std::shared_ptr<KTLayerProxy> proxy = KTLayerProxy::create();
    proxy->setIsCoreAnimation(isCoreAnimation());
    proxy->setLayerClass(transformLayer ? KTLayerProxy::LayerClass::TransformLayer : KTLayerProxy::LayerClass::Layer);
    proxy->setPosition({0, 0});
    proxy->setAnchorPoint({0, 0});
    proxy->setLayerInformation(this);
    // Must come before the push_back: afterwards getTopStaticLayer would return the new proxy, and
    // it would be added to itself.
    proxy->addSublayer(getTopStaticLayer());
    tree().staticLayers.push_back(proxy);
    return proxy;
}

// A top without an internal layer only has its class set, so the layer it makes later is of that
// class. A top whose internal layer is not a KTLayer gets a new static layer around it. A KTLayer
// is left as it is.
void KNLayerInformation::ensureTopLayerIsNotProxy() {
    std::shared_ptr<KTLayerProxy> top = getTopStaticLayer();
    if (!top) return;
    if (!top->hasInteralLayer())
        top->setLayerClass(KTLayerProxy::LayerClass::Layer);
    else if (!dynamic_cast<KTLayer*>(top->internalLayer().get()))
        addStaticLayerAsTransform(false);
}

namespace {

std::uint64_t composedTransforms = 0;

}  // namespace

std::uint64_t KNLayerInformation::transformsComposed() { return composedTransforms; }

void KNLayerInformation::updateTransformIfNecessary() {
    // A layer already composing its transform is not composed again from inside: parenting that loops
    // back would otherwise recurse without end.
    if (!transformDirty_ || composingTransform_) return;
    // Ancestors first: each pushes its transform into this layer's static layers when it composes, and a
    // push after this layer composed would compose it again (once per ancestor, each time over the whole
    // chain).
    composingTransform_ = true;
    // While the flag is set, an ancestor that composes and reaches this layer through its static
    // child layers returns at once. This layer then composes once, after the loop, with every
    // ancestor's transform in place.
    for (const auto& staticLayer : staticLayers())
        if (KNLayerInformation* ancestor = staticLayer->parentLayerInformation()) ancestor->updateTransformIfNecessary();
    composingTransform_ = false;
    if (!transformDirty_) return;
    updateTransform();
    transformDirty_ = false;
}

// Called directly, it composes whether or not the layer is dirty and leaves that mark alone. It
// does nothing before the proxy exists or while this layer is already composing.
void KNLayerInformation::updateTransform() {
    if (!layerProxy_ || composingTransform_) return;
    composingTransform_ = true;
    ++composedTransforms;
    const StaticLayers& children = staticChildLayers();
    if (isCoreAnimation()) {
        // Nothing is composed for baked content: the proxy's own geometry is handed to each static
        // child layer part by part.
        for (const auto& child : children) {
            child->setAnchorPoint(layerProxy_->anchorPoint());
            child->setPosition(layerProxy_->position());
            child->setBounds(layerProxy_->bounds());
            child->setTransform(layerProxy_->transform());
        }
    } else {
        platform::Transform3D transform = getBaseTransform();
        // Starts from the base transform and appends the static layers in the order they were
        // added: base, then P1, then P2. One with an internal layer is skipped, because it wraps
        // the drawing layer in the tree and would otherwise apply twice.
        for (const auto& staticLayer : staticLayers())
            if (!staticLayer->hasInteralLayer())
                transform = KNValueTransformer::KNTransformConcat(transform, staticLayer->baseTransform());
        layerProxy_->setTransform(transform);
        for (const auto& child : children) child->setTransform(layerProxy_->transform());
    }
    // Every descendant has this transform before any of them composes, so none composes twice for it.
    for (const auto& child : children)
        if (KNLayerInformation* model = child->layerInformation()) model->updateTransformIfNecessary();
    // Lowered only after the child models are done, so parenting that loops back here ends at the
    // check at the top.
    composingTransform_ = false;
}

// An empty result means no parent property or one without a value, which keeps it distinct from an
// ID of 0.
brisk::optional<std::int32_t> KNLayerInformation::getParentID() const {
    KNProperty* parent = propertyWithID(kParent);
    if (!parent || !parent->getValue()->has_value()) return {};
    return static_cast<std::int32_t>(knevaluators::toInteger(knevaluators::firstComponent(parent)));
}

std::vector<KNLayerInformation*> KNLayerInformation::getParentingChain(const LayersByID& layersByID) const {
    std::vector<KNLayerInformation*> chain;
    // Starts with this layer, so a layer naming itself as parent gives an empty chain.
    std::unordered_set<const KNLayerInformation*> reached{this};
    for (const KNLayerInformation* current = this;;) {
        brisk::optional<std::int32_t> id = current->getParentID();
        if (!id.has_value()) break;
        auto it = layersByID.find(id.value());
        // An entry holding no model ends the walk just like an unknown ID.
        if (it == layersByID.end() || !it->second) break;
        KNLayerInformation* parent = it->second.get();
        // insert reports false for a layer already reached. If 1 names 2, 2 names 3 and 3 names 2,
        // the chain from 1 is 2, 3 and the walk stops there, keeping what it collected.
        if (!reached.insert(parent).second) {
            platform::log("Layer %d: parent %d closes a cycle of parent layers and is skipped.", layerID_,
                          parent->getLayerID());
            break;
        }
        chain.push_back(parent);
        current = parent;
    }
    return chain;
}
