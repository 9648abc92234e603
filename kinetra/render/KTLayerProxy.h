// Stands for a layer that may not exist yet. Every layer model has one, which carries the layer's
// transform; parenting and track mattes stack further proxies (static layers) above it. A proxy keeps the
// geometry it is given and makes its real layer, the internal layer, only when something asks for it: in
// frame-driven playback most proxies never get one, the model multiplies their transforms into one.
#pragma once

#include <memory>

#include "kinetra/render/LayerProtocol.h"

class KNLayerInformation;

namespace platform {
class Layer;
}

class KTLayerProxy : public LayerProtocol, public std::enable_shared_from_this<KTLayerProxy> {
public:
    // Class of the internal layer made on demand.
    enum class LayerClass { Layer, TransformLayer };

    static std::shared_ptr<KTLayerProxy> create();

    // Geometry. A value equal to the stored one (exactly) changes nothing; a changed value is stored, passed
    // to the internal layer when there is one, and marks the layer model dirty.
    platform::Transform3D transform() const override { return transform_; }
    void setTransform(const platform::Transform3D& transform) override;
    platform::Point position() const override { return position_; }
    void setPosition(platform::Point position) override;
    platform::Point anchorPoint() const override { return anchorPoint_; }
    void setAnchorPoint(platform::Point anchorPoint) override;
    platform::Rect bounds() const override { return bounds_; }
    void setBounds(const platform::Rect& bounds) override;
    // Stored only; nothing else uses it.
    platform::Rect frame() const override { return frame_; }
    void setFrame(const platform::Rect& frame) override { frame_ = frame; }
    // The base transform of the parent layer model when one is set (a static layer of parenting carries its
    // ancestor), else of its own layer model; the identity without either.
    platform::Transform3D baseTransform() const override;
    void setBaseTransform(const platform::Transform3D& transform);
    // Composes the model's transform now.
    void updateTransform();
    // The proxy above (set by its addSublayer), else the internal layer's superlayer.
    std::shared_ptr<LayerProtocol> superlayer() const override;
    const void* identity() const override { return this; }

    // The proxy above, as recorded by its addSublayer.
    std::shared_ptr<KTLayerProxy> superlayerProxy() const { return superlayer_.lock(); }
    void setSuperlayer(const std::shared_ptr<KTLayerProxy>& superlayer) { superlayer_ = superlayer; }
    // Keeps the proxy as its one sublayer (a later call replaces it); with a baked Core Animation player the
    // internal layers are joined as well (both are made).
    void addSublayer(const std::shared_ptr<KTLayerProxy>& sublayer);
    const std::shared_ptr<KTLayerProxy>& sublayer() const { return sublayer_; }

    // Asking makes none.
    bool hasInteralLayer() const { return internalLayer_ != nullptr; }
    // Made on demand from the layer class, synchronised, then the model's transform is brought up to date.
    std::shared_ptr<platform::Layer> internalLayer();
    // Adopts a layer made elsewhere (the model's drawing layer; null allowed) and synchronises it.
    void setInternalLayer(std::shared_ptr<platform::Layer> layer);
    // Gives a transform layer its model, makes the parent model's layer first when the internal layer is
    // not in a tree yet, then copies bounds, position, anchor point and transform, in that order.
    void syncInternalLayer();

    LayerClass layerClass() const { return layerClass_; }
    void setLayerClass(LayerClass layerClass) { layerClass_ = layerClass; }
    bool isCoreAnimation() const { return isCoreAnimation_; }
    void setIsCoreAnimation(bool isCoreAnimation) { isCoreAnimation_ = isCoreAnimation; }
    // The proxy's layer serves as a track matte.
    bool isMask() const { return isMask_; }
    void setIsMask(bool isMask) { isMask_ = isMask; }
    // Kept for hosts.
    bool isBeingMasked() const { return isBeingMasked_; }
    void setIsBeingMasked(bool isBeingMasked) { isBeingMasked_ = isBeingMasked; }

    // Not owned: the model owns its proxies.
    KNLayerInformation* layerInformation() const { return layerInformation_; }
    void setLayerInformation(KNLayerInformation* information) { layerInformation_ = information; }
    KNLayerInformation* parentLayerInformation() const { return parentLayerInformation_; }
    // Records the ancestor and, when it has a drawing layer, copies that layer's bounds, anchor point,
    // position and transform through the proxy's own setters.
    void setParentLayerInformation(KNLayerInformation* information);

private:
    KTLayerProxy() = default;
    void geometryChanged();

    std::shared_ptr<KTLayerProxy> sublayer_;
    platform::Transform3D transform_;
    std::shared_ptr<platform::Layer> internalLayer_;
    bool isCoreAnimation_ = false;
    bool isMask_ = false;
    bool isBeingMasked_ = false;
    LayerClass layerClass_ = LayerClass::Layer;
    KNLayerInformation* layerInformation_ = nullptr;
    KNLayerInformation* parentLayerInformation_ = nullptr;
    std::weak_ptr<KTLayerProxy> superlayer_;
    platform::Point position_;
    platform::Point anchorPoint_;
    platform::Rect bounds_;
    platform::Rect frame_;
};
