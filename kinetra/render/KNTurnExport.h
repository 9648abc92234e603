// The baked export of a layer's angles when they turn it in depth. The layer model turns a point about z,
// then y, then x (by −x and −y), then by the orientation; the layer's "transform.rotation.x/.y/.z" parts turn
// it about x, then y, then z. One keyed angle alone (the others zero) is one rotation either way and exports
// per key. Any other keyed turn cannot be written per axis, so it is exported whole: the model's rotation
// sampled at every frame of its keyed span (and at its keys), split into the layer's three angles.
#pragma once

#include <memory>
#include <vector>

#include "kinetra/model/KNPropertyGroup.h"

namespace platform {
class KeyframeAnimation;
}

class KNTurnExport {
public:
    // Whether the identifier is one of the angles that turn a layer (x, y, z, orientation).
    static bool isAngle(int identifier);
    // Whether the transform group's angles are exported whole: some angle is keyed, and it is not one keyed
    // angle about one axis with every other angle zero.
    static bool isTurnedWhole(const KNPropertyGroup::PropertiesByName& transformGroup);
    // Additive animations of "transform.rotation.x", ".y" and ".z", in that order, for a layer whose model
    // transform holds no rotation: each adds onto the angles the one before left, so the last is always exact.
    // `rate` is the frames per second to sample at.
    static std::vector<std::shared_ptr<platform::KeyframeAnimation>> wholeTurn(
        const KNPropertyGroup::PropertiesByName& transformGroup, double rate);

    KNTurnExport() = delete;
};
