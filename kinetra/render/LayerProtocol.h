// Anything that can take a place in the animation's layer tree: the platform's layers and the layer proxies
// that stand in for layers not made yet. Transform code reads geometry through this interface only.
#pragma once

#include <memory>

#include "platform/graphics/Geometry.h"
#include "platform/graphics/Transform3D.h"

namespace platform {
class Layer;
}

class LayerProtocol {
public:
    virtual ~LayerProtocol();

    // The transform that the layer contributes of its own: a platform layer's transform, a proxy's model
    // base transform.
    virtual platform::Transform3D baseTransform() const = 0;
    virtual platform::Transform3D transform() const = 0;
    virtual void setTransform(const platform::Transform3D& transform) = 0;
    virtual platform::Point position() const = 0;
    virtual void setPosition(platform::Point position) = 0;
    virtual platform::Point anchorPoint() const = 0;
    virtual void setAnchorPoint(platform::Point anchorPoint) = 0;
    virtual platform::Rect bounds() const = 0;
    virtual void setBounds(const platform::Rect& bounds) = 0;
    virtual platform::Rect frame() const = 0;
    virtual void setFrame(const platform::Rect& frame) = 0;
    // Null at the top of the tree.
    virtual std::shared_ptr<LayerProtocol> superlayer() const = 0;
    // The object that takes the place; two views of one layer have the same identity.
    virtual const void* identity() const = 0;

    // A platform layer seen through the interface (null for no layer).
    static std::shared_ptr<LayerProtocol> forLayer(std::shared_ptr<platform::Layer> layer);
};
