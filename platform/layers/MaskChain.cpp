#include "platform/layers/MaskChain.h"

#include "platform/layers/Layer.h"

namespace platform {

MaskChain::Step MaskChain::next(const Layer& layer, const Layer& src, double opacity) {
    // A clip to bounds or copies would change what the sublayer draws; a translucent layer without a mask is a
    // group painted at its opacity, which is not a product of alphas. A mask beside the sublayer is taken in
    // as a picture of its own: only one that draws alone, so that chains never nest in chains.
    const Layer* mask = layer.mask().get();
    const bool sublayerGoesOn = src.drawsOwnPlane() && !src.masksToBounds() && !src.asReplicator() &&
                                layer.sublayers().size() == 1 && layer.sublayers().front() &&
                                (mask ? !mask->mask() && mask->sublayers().empty() : opacity >= 1);
    if (sublayerGoesOn) return Step::Sublayer;
    return mask ? Step::Mask : Step::Ends;
}

}  // namespace platform
