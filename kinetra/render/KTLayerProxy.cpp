/*
 * Keeps a layer's geometry in plain fields so that the real layer can be made late or not at all.
 * Each geometry setter compares, stores, forwards to the real layer if there is one, then marks
 * the model dirty. The first request through internalLayer() makes the layer, and
 * syncInternalLayer() replays the stored values onto it. Base transforms are not stored here but
 * read from and written to the layer models.
 */
#include "kinetra/render/KTLayerProxy.h"

#include "kinetra/model/KNLayerInformation.h"
#include "kinetra/render/KTLayer.h"
#include "kinetra/render/KTTransformLayer.h"

std::shared_ptr<KTLayerProxy> KTLayerProxy::create() { return std::shared_ptr<KTLayerProxy>(new KTLayerProxy()); }

void KTLayerProxy::geometryChanged() {
    if (layerInformation_) layerInformation_->setChildrenDirty(true);
}

void KTLayerProxy::setTransform(const platform::Transform3D& transform) {
    if (transform == transform_) return;
    transform_ = transform;
    // Tests the field rather than calling internalLayer(), so a geometry change never makes a
    // layer.
    if (internalLayer_) internalLayer_->setTransform(transform);
    geometryChanged();
}

void KTLayerProxy::setPosition(platform::Point position) {
    if (position == position_) return;
    position_ = position;
    if (internalLayer_) internalLayer_->setPosition(position);
    geometryChanged();
}

void KTLayerProxy::setAnchorPoint(platform::Point anchorPoint) {
    if (anchorPoint == anchorPoint_) return;
    anchorPoint_ = anchorPoint;
    if (internalLayer_) internalLayer_->setAnchorPoint(anchorPoint);
    geometryChanged();
}

void KTLayerProxy::setBounds(const platform::Rect& bounds) {
    if (bounds == bounds_) return;
    bounds_ = bounds;
    if (internalLayer_) internalLayer_->setBounds(bounds);
    geometryChanged();
}

platform::Transform3D KTLayerProxy::baseTransform() const {
    if (parentLayerInformation_) return parentLayerInformation_->getBaseTransform();
    if (layerInformation_) return layerInformation_->getBaseTransform();
    return platform::Transform3D::identity();
}

// Writes to the proxy's own model even when a parent model is set; baseTransform() still answers
// from the parent then.
void KTLayerProxy::setBaseTransform(const platform::Transform3D& transform) {
    if (layerInformation_) layerInformation_->setBaseTransform(transform);
}

void KTLayerProxy::updateTransform() {
    if (layerInformation_) layerInformation_->updateTransform();
}

std::shared_ptr<LayerProtocol> KTLayerProxy::superlayer() const {
    if (auto proxy = superlayer_.lock()) return proxy;
    return internalLayer_ ? LayerProtocol::forLayer(internalLayer_->superlayer()) : nullptr;
}

void KTLayerProxy::addSublayer(const std::shared_ptr<KTLayerProxy>& sublayer) {
    sublayer_ = sublayer;
    if (!sublayer) return;
    // Needs the proxy to be owned by a shared_ptr, which create() ensures. The link up is weak and
    // the link down strong, so the pair forms no ownership cycle.
    sublayer->setSuperlayer(shared_from_this());
    // The model's flag decides here, not the proxy's own isCoreAnimation_.
    if (layerInformation_ && layerInformation_->isCoreAnimation()) internalLayer()->addSublayer(sublayer->internalLayer());
}

std::shared_ptr<platform::Layer> KTLayerProxy::internalLayer() {
    // The layer class is read only here: changing it later does not affect a layer already made.
    if (!internalLayer_) {
        // The platform's layers never animate implicitly, so a new layer needs no action table.
        if (layerClass_ == LayerClass::TransformLayer)
            internalLayer_ = KTTransformLayer::layer();
        else
            internalLayer_ = KTLayer::layer();
        // The field is already set, so a call that comes back through the parent finds this layer
        // instead of making a second.
        syncInternalLayer();
        if (layerInformation_) layerInformation_->updateTransformIfNecessary();
    }
    return internalLayer_;
}

void KTLayerProxy::setInternalLayer(std::shared_ptr<platform::Layer> layer) {
    internalLayer_ = std::move(layer);
    // With null this does nothing; the stored geometry stays, and the next internalLayer() call
    // makes a fresh layer.
    syncInternalLayer();
}

void KTLayerProxy::syncInternalLayer() {
    // Held for the whole step: making the parent's layer may reach back into this proxy.
    std::shared_ptr<platform::Layer> layer = internalLayer_;
    if (!layer) return;
    if (auto* transformLayer = dynamic_cast<KTTransformLayer*>(layer.get()))
        transformLayer->setLayerInformation(layerInformation_);
    // Called for its effect alone; the returned layer is not used.
    if (layerInformation_ && !layer->superlayer())
        if (KNLayerInformation* parent = layerInformation_->getParent()) parent->getOrMakeLayer();
    layer->setBounds(bounds_);
    layer->setPosition(position_);
    layer->setAnchorPoint(anchorPoint_);
    layer->setTransform(transform_);
}

void KTLayerProxy::setParentLayerInformation(KNLayerInformation* information) {
    parentLayerInformation_ = information;
    if (!information) return;
    // A one-time copy that makes no layer for the ancestor: without one, the geometry stays as it
    // was. Clearing the link also keeps values copied earlier.
    if (std::shared_ptr<platform::Layer> layer = information->getLayer()) {
        setBounds(layer->bounds());
        setAnchorPoint(layer->anchorPoint());
        setPosition(layer->position());
        setTransform(layer->transform());
    }
}
