/*
 * Presents a platform layer through the LayerProtocol interface by forwarding each call, so reads
 * and writes reach the layer itself and no geometry is cached. Climbing the tree goes through
 * forLayer again, which wraps each superlayer in a new adapter until a missing one gives null.
 */
#include "kinetra/render/LayerProtocol.h"

#include "platform/layers/Layer.h"

namespace {

// Shares ownership of the layer, which therefore lives at least as long as this view of it.
class PlatformLayerConformity : public LayerProtocol {
public:
    explicit PlatformLayerConformity(std::shared_ptr<platform::Layer> layer) : layer_(std::move(layer)) {}

    platform::Transform3D baseTransform() const override { return layer_->transform(); }
    platform::Transform3D transform() const override { return layer_->transform(); }
    void setTransform(const platform::Transform3D& transform) override { layer_->setTransform(transform); }
    platform::Point position() const override { return layer_->position(); }
    void setPosition(platform::Point position) override { layer_->setPosition(position); }
    platform::Point anchorPoint() const override { return layer_->anchorPoint(); }
    void setAnchorPoint(platform::Point anchorPoint) override { layer_->setAnchorPoint(anchorPoint); }
    platform::Rect bounds() const override { return layer_->bounds(); }
    void setBounds(const platform::Rect& bounds) override { layer_->setBounds(bounds); }
    platform::Rect frame() const override { return layer_->frame(); }
    void setFrame(const platform::Rect& frame) override { layer_->setFrame(frame); }
    std::shared_ptr<LayerProtocol> superlayer() const override { return forLayer(layer_->superlayer()); }
    // The layer's address, not the adapter's: superlayer() makes a new adapter at each call, so
    // comparing adapter pointers would not recognise the same layer.
    const void* identity() const override { return layer_.get(); }

private:
    std::shared_ptr<platform::Layer> layer_;
};

}  // namespace

LayerProtocol::~LayerProtocol() = default;

std::shared_ptr<LayerProtocol> LayerProtocol::forLayer(std::shared_ptr<platform::Layer> layer) {
    if (!layer) return nullptr;
    return std::make_shared<PlatformLayerConformity>(std::move(layer));
}
