// Layer helpers: contents from an image, the root of a layer's tree, and a layer's rotation and scale as
// seen from that root.
#pragma once

#include <memory>

#include "platform/graphics/Image.h"

namespace platform {
class Layer;
}

// A layer class that measures against a root of its own instead of the top of its tree (the animation
// player layer names its composition layer) adopts this.
class LayerRootProvider {
public:
    virtual ~LayerRootProvider() = default;
    virtual std::shared_ptr<platform::Layer> rootLayer() const = 0;
};

class LayerExtras {
public:
    LayerExtras() = delete;

    // The platform's layers never animate a change implicitly: a setter takes effect at once, inside a
    // transaction or not. Nothing is left to switch off, so this does nothing; layer classes still call it
    // where they are made, which keeps the rule visible.
    static void removeImplicitAnimations(platform::Layer& layer);
    static void setImage(platform::Layer& layer, std::shared_ptr<const platform::Image> image);
    // The top-most ancestor; null when the layer has no superlayer. A LayerRootProvider names its own.
    static std::shared_ptr<platform::Layer> rootLayer(const platform::Layer& layer);
    // From the images of (0, 0) and (0, 1) in the root's space: the length between them, and the angle of
    // the layer's y axis (radians, positive when it points towards smaller x). A layer with no root gives
    // scale 1 and rotation −0.
    static double worldRotationZ(const platform::Layer& layer);
    static double worldScale(const platform::Layer& layer);
};
