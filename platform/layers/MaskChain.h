// Where a chain of masks goes on. The renderer draws a mask and what nests below it link by link, from the far
// end up, into the one picture of alpha the masked layer holds; the render budget counts that chain as the one
// picture. Both ask here.
#pragma once

namespace platform {

class Layer;

class MaskChain {
public:
    enum class Step {
        Ends,      // the layer is drawn whole, as any other layer: the chain's far end
        Mask,      // on into the layer's mask; the layer's body is taken in as a product
        Sublayer,  // on into its one sublayer; its own drawing goes under it, its mask (a lone layer) taken in after
    };
    // The step from `layer` (drawn as `src`, its render layer, in its own plane) at `opacity`, its inherited
    // opacity times its own.
    static Step next(const Layer& layer, const Layer& src, double opacity);
};

}  // namespace platform
