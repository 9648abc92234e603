#include "platform/layers/DamageTracker.h"

#include <algorithm>
#include <cmath>

#include "platform/layers/Layer.h"
#include "platform/layers/LayerGeometry.h"
#include "platform/layers/LayerRenderer.h"
#include "platform/layers/ReplicatorLayer.h"

namespace platform {

namespace {

// Beyond this many placements of one layer (nested replicas) its box is the whole frame.
constexpr size_t kMaxPlacements = 64;

Rect mappedBox(const Rect& r, const Transform3D& m) {
    Rect s = r.standardized();
    Point corners[4] = {s.origin, {s.maxX(), s.minY()}, {s.minX(), s.maxY()}, {s.maxX(), s.maxY()}};
    return boundsOfPoints(corners, [&](Point p) { return mapPlanePoint(m, p); });
}

}  // namespace

std::vector<Rect> DamageTracker::collect(Layer& root, const Transform3D& base, const Rect& frame) {
    ++pass_;
    damage_.clear();
    frame_ = frame;
    visit(root, {base}, false, 1);
    for (auto it = records_.begin(); it != records_.end();) {
        if (it->second.pass != pass_) {
            damage(it->second.box);
            it = records_.erase(it);
        } else {
            ++it;
        }
    }
    return std::move(damage_);
}

std::optional<Rect> DamageTracker::subtreeBox(const Layer& layer) const {
    auto found = records_.find(&layer);
    if (found == records_.end() || found->second.pass != pass_) return std::nullopt;
    return found->second.subtreeBox;
}

std::vector<Rect> DamageTracker::paintedBoxes() const {
    std::vector<Rect> boxes;
    boxes.reserve(records_.size());
    for (const auto& [layer, record] : records_)
        if (record.pass == pass_ && !record.box.isNull()) boxes.push_back(record.box);
    return boxes;
}

void DamageTracker::damage(const Rect& r) {
    if (r.isNull() || !std::isfinite(r.width()) || !std::isfinite(r.height())) return;
    // A pixel of margin for antialiased edges.
    Rect visible = r.insetBy(-2, -2).integral().intersection(frame_);
    if (!visible.isNull() && !visible.isEmpty()) damage_.push_back(visible);
}

Rect DamageTracker::visit(Layer& layer, const std::vector<Transform3D>& bases, bool ancestorChanged,
                          double inheritedOpacity) {
    double opacity = 0;
    const Layer* visible = LayerRenderer::visibleRenderLayer(layer, inheritedOpacity, &opacity);
    if (!visible) return Rect::null();
    const Layer& src = *visible;
    Transform3D local = layerToParentPlane(src);
    std::vector<Transform3D> placements;
    for (const Transform3D& base : bases) {
        Transform3D m = Transform3D::concat(local, base);
        if (isFinite(m)) placements.push_back(m);
    }
    if (placements.empty()) return Rect::null();

    bool plane = src.drawsOwnPlane();
    std::shared_ptr<Layer> mask = plane ? layer.mask() : nullptr;
    uint64_t maskRevision = mask ? mask->treeRevision() : 0;
    auto found = records_.find(&layer);
    bool known = found != records_.end() && found->second.layer.lock().get() == &layer;
    bool changed = ancestorChanged || !known || found->second.revision != layer.revision() ||
                   found->second.maskRevision != maskRevision;

    Rect box = Rect::null();
    if (plane) {
        Rect extent = src.drawnExtent();
        for (const Transform3D& m : placements) {
            if (extent.isNull()) break;  // paints nothing itself
            Rect r = mappedBox(extent, m);
            if (r.isNull()) {
                box = frame_;  // behind the eye: where it lands is unknown
                break;
            }
            box = box.unionWith(r);
        }
    }
    if (found != records_.end() && (changed || !(found->second.box == box))) damage(found->second.box);
    if (!known || !(found->second.box == box)) damage(box);
    Record& record = records_[&layer];
    bool subtreeChanged = record.treeRevision != layer.treeRevision();
    record = Record{layer.weak_from_this(), layer.revision(), layer.treeRevision(), maskRevision, box, box, pass_};

    Transform3D about = sublayerTransformAboutAnchor(src);
    std::vector<Transform3D> childBases;
    const auto* replicator = dynamic_cast<const ReplicatorLayer*>(&src);
    for (const Transform3D& m : placements) {
        Transform3D childBase = Transform3D::concat(about, plane ? Transform3D::concat(flattening(), m) : m);
        if (!replicator) {
            childBases.push_back(childBase);
            continue;
        }
        for (long i = 0; i < replicator->instanceCount() && childBases.size() <= kMaxPlacements; ++i)
            if (replicator->colorOfInstance(i).alpha > 0)
                childBases.push_back(Transform3D::concat(replicator->transformOfInstance(i), childBase));
    }
    bool cutShort = childBases.size() > kMaxPlacements;
    if (cutShort) {
        childBases.resize(kMaxPlacements);
        if (changed || subtreeChanged) damage(frame_);
    }
    Rect subtree = box;
    std::vector<std::shared_ptr<Layer>> subs = layer.sublayers();
    for (const auto& sub : subs) subtree = subtree.unionWith(visit(*sub, childBases, changed, plane ? 1 : opacity));
    // Placements left out may land anywhere.
    if (cutShort) subtree = frame_;
    if (mask) {
        std::vector<Transform3D> maskBases;
        for (const Transform3D& m : placements) maskBases.push_back(Transform3D::concat(flattening(), m));
        visit(*mask, maskBases, changed, 1);
    }
    // The record may have moved while the sublayers were walked.
    records_[&layer].subtreeBox = subtree;
    return subtree;
}

}  // namespace platform
