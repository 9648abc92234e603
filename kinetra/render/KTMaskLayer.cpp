/*
 * Makes mask layers and links a mask back to the layer it masks.
 */
#include "kinetra/render/KTMaskLayer.h"

std::shared_ptr<KTMaskLayer> KTMaskLayer::layer() { return std::shared_ptr<KTMaskLayer>(new KTMaskLayer()); }

void KTMaskLayer::setMask(std::shared_ptr<platform::Layer> mask) {
    platform::ShapeLayer::setMask(mask);
    // The back link is weak, so the pair forms no ownership cycle.
    if (auto maskLayer = std::dynamic_pointer_cast<KTMaskLayer>(mask))
        maskLayer->setMasked(std::static_pointer_cast<KTMaskLayer>(shared_from_this()));
}
