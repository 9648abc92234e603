// Makes a host's layer follow a layer of a playing animation. The host layer keeps its place in the host's
// tree; only its transform is driven: from the moment of binding it repeats the animation layer's rotation,
// scale and movement relative to the pose the animation layer had then.
//
// The followed transform of animation layer P for host layer C: rotation by P's world rotation about z, then
// scale by P's world scale, then translation by (centre of P's bounds in C's superlayer) − C's position.
// The binding keeps the inverse of that transform at binding time; each frame C's transform becomes that
// inverse followed by the transform now (the identity at binding time).
//
// While the followed layer has gone, or its pose cannot be inverted (scale 0) or mapped, the host layer
// stays where it is; a binding made at such a pose takes its reference from the first usable pose.
// Main thread only.
#pragma once

#include <memory>

#include "platform/graphics/Transform3D.h"

namespace platform {
class Layer;
}

class KTSyncedLayer {
public:
    // setChild with the host layer, then setParent with the animation layer.
    static std::shared_ptr<KTSyncedLayer> syncedLayerWithLayer(std::shared_ptr<platform::Layer> layer,
                                                               const std::shared_ptr<platform::Layer>& parent);

    // Each stores the layer and takes the offset again.
    void setChild(std::shared_ptr<platform::Layer> child);
    void setParent(const std::shared_ptr<platform::Layer>& parent);
    const std::shared_ptr<platform::Layer>& child() const { return child_; }
    std::shared_ptr<platform::Layer> parent() const { return parent_.lock(); }
    const platform::Transform3D& offsetTransform() const { return offsetTransform_; }

    // The inverse of the followed transform now, when both layers are set.
    void determineOffset();
    // Moves the host layer; run once per frame by the player.
    void syncParentToChild();
    // The followed transform of `parent` for the binding's host layer.
    platform::Transform3D transformFromLayer(const platform::Layer& parent) const;
    static platform::Transform3D transformFromLayer(const platform::Layer& parent, const platform::Layer& child);

private:
    KTSyncedLayer() = default;
    // The followed transform when it is finite.
    static bool followedTransform(const platform::Layer& parent, const platform::Layer& child,
                                  platform::Transform3D* out);

    platform::Transform3D offsetTransform_;
    bool hasOffset_ = false;
    std::weak_ptr<platform::Layer> parent_;
    std::shared_ptr<platform::Layer> child_;
};
