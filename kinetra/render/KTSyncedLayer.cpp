/*
 * Drives one layer's transform from another layer's pose by comparing the pose now with the pose
 * at binding time. Setting either layer runs determineOffset, which stores the inverse of the
 * followed transform once both layers are there and the pose can be inverted. From then on
 * syncParentToChild combines that inverse with the current followed transform and writes the
 * result to the child. While hasOffset_ is false, a sync first tries to take the reference again.
 */
#include "kinetra/render/KTSyncedLayer.h"

#include <cmath>

#include "kinetra/tools/LayerExtras.h"
#include "platform/layers/Layer.h"

std::shared_ptr<KTSyncedLayer> KTSyncedLayer::syncedLayerWithLayer(std::shared_ptr<platform::Layer> layer,
                                                                   const std::shared_ptr<platform::Layer>& parent) {
    std::shared_ptr<KTSyncedLayer> binding(new KTSyncedLayer());
    // No parent is set yet, so this call leaves the offset untaken and the setParent call below
    // takes it.
    binding->setChild(std::move(layer));
    binding->setParent(parent);
    return binding;
}

void KTSyncedLayer::setChild(std::shared_ptr<platform::Layer> child) {
    child_ = std::move(child);
    determineOffset();
}

void KTSyncedLayer::setParent(const std::shared_ptr<platform::Layer>& parent) {
    parent_ = parent;
    determineOffset();
}

// The matrix is written to *out even when this returns false, so callers must test the result
// before using it.
bool KTSyncedLayer::followedTransform(const platform::Layer& parent, const platform::Layer& child,
                                      platform::Transform3D* out) {
    *out = transformFromLayer(parent, child);
    const platform::Transform3D& m = *out;
    for (double v : {m.m11, m.m12, m.m13, m.m14, m.m21, m.m22, m.m23, m.m24, m.m31, m.m32, m.m33, m.m34, m.m41, m.m42,
                     m.m43, m.m44})
        if (!std::isfinite(v)) return false;
    return true;
}

platform::Transform3D KTSyncedLayer::transformFromLayer(const platform::Layer& parent,
                                                        const platform::Layer& child) {
    const platform::Transform3D rotation = platform::Transform3D::rotation(LayerExtras::worldRotationZ(parent), 0, 0, 1);
    const double s = LayerExtras::worldScale(parent);
    const platform::Transform3D scale = platform::Transform3D::scale(s, s, 1);
    const platform::Rect bounds = parent.bounds();
    std::shared_ptr<platform::Layer> space = child.superlayer();
    // The centre is converted into the space the child's position is given in, so the two can be
    // subtracted: centre (120, 80) and position (100, 50) give a translation of (20, 30).
    const platform::Point centre =
        parent.convertPoint({bounds.size.width / 2, bounds.size.height / 2}, space ? space.get() : nullptr);
    const platform::Point position = child.position();
    const platform::Transform3D translation =
        platform::Transform3D::translation(centre.x - position.x, centre.y - position.y, 0);
    return platform::Transform3D::concat(platform::Transform3D::concat(rotation, scale), translation);
}

platform::Transform3D KTSyncedLayer::transformFromLayer(const platform::Layer& parent) const {
    return child_ ? transformFromLayer(parent, *child_) : platform::Transform3D();
}

void KTSyncedLayer::determineOffset() {
    std::shared_ptr<platform::Layer> parent = parent_.lock();
    // Cleared before the checks, so an early return leaves the binding without a reference and the
    // next sync tries again.
    hasOffset_ = false;
    if (!child_ || !parent) return;
    platform::Transform3D followed;
    if (!followedTransform(*parent, *child_, &followed)) return;
    bool invertible = false;
    platform::Transform3D inverse = followed.inverted(&invertible);
    if (!invertible) return;
    offsetTransform_ = inverse;
    hasOffset_ = true;
}

void KTSyncedLayer::syncParentToChild() {
    std::shared_ptr<platform::Layer> parent = parent_.lock();
    if (!child_ || !parent) return;
    if (!hasOffset_) {
        determineOffset();
        if (!hasOffset_) return;
    }
    platform::Transform3D followed;
    // A parent scaled to 0 still gives finite numbers, so it needs its own test; otherwise the
    // child would collapse.
    if (!followedTransform(*parent, *child_, &followed) || LayerExtras::worldScale(*parent) == 0) return;
    child_->setTransform(platform::Transform3D::concat(offsetTransform_, followed));
}
