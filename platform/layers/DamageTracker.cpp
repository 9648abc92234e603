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

// flattening() · m, for a finite m: the z row dropped.
Transform3D flattened(const Transform3D& m) {
    Transform3D f = m;
    f.m31 = f.m32 = f.m33 = f.m34 = 0;
    return f;
}

}  // namespace

void DamageTracker::Placements::push(const Transform3D& m) {
    if (count_ == 0) {
        one_ = m;
    } else {
        if (count_ == 1) many_.assign(1, one_);
        many_.push_back(m);
    }
    ++count_;
}

void DamageTracker::Placements::resize(size_t n) {
    if (n >= count_) return;
    if (n == 1 && count_ > 1) one_ = many_.front();
    if (n > 1) many_.resize(n);
    count_ = n;
}

std::vector<Rect> DamageTracker::collect(Layer& root, const Transform3D& base, const Rect& frame) {
    ++pass_;
    damage_.clear();
    frame_ = frame;
    Placements bases;
    bases.push(base);
    visit(root, bases, false, 1);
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

Rect DamageTracker::visit(Layer& layer, const Placements& bases, bool ancestorChanged, double inheritedOpacity) {
    double opacity = 0;
    const Layer* visible = LayerRenderer::visibleRenderLayer(layer, inheritedOpacity, &opacity);
    if (!visible) return Rect::null();
    const Layer& src = *visible;
    Transform3D local = layerToParentPlane(src);
    Placements placements;
    for (const Transform3D& base : bases) {
        Transform3D m = Transform3D::concat(local, base);
        if (isFinite(m)) placements.push(m);
    }
    if (placements.empty()) return Rect::null();

    bool plane = src.drawsOwnPlane();
    std::shared_ptr<Layer> mask = plane ? layer.mask() : nullptr;
    uint64_t maskRevision = mask ? mask->treeRevision() : 0;
    // Records stay where they are while the map grows (only collect() erases), so one look-up serves the
    // whole visit. A record whose layer is gone belonged to an earlier layer at the same address.
    auto [found, inserted] = records_.try_emplace(&layer);
    Record& record = found->second;
    bool known = !inserted && !record.layer.expired();
    bool changed =
        ancestorChanged || !known || record.revision != layer.revision() || record.maskRevision != maskRevision;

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
    if (!inserted && (changed || !(record.box == box))) damage(record.box);
    if (!known || !(record.box == box)) damage(box);
    bool subtreeChanged = record.treeRevision != layer.treeRevision();
    if (!known) record.layer = layer.weak_from_this();
    record.revision = layer.revision();
    record.treeRevision = layer.treeRevision();
    record.maskRevision = maskRevision;
    record.box = box;
    record.subtreeBox = box;
    record.pass = pass_;

    const Transform3D& sublayerTransform = src.sublayerTransform();
    bool aboutAnchor = !sublayerTransform.isIdentity();
    Transform3D about = aboutAnchor ? sublayerTransformAboutAnchor(src) : Transform3D();
    Placements childBases;
    const std::type_info& type = typeid(src);
    if (record.type != &type) {
        record.type = &type;
        record.replicator = dynamic_cast<const ReplicatorLayer*>(&src) != nullptr;
    }
    const auto* replicator = record.replicator ? static_cast<const ReplicatorLayer*>(&src) : nullptr;
    for (const Transform3D& m : placements) {
        Transform3D flat = plane ? flattened(m) : m;
        Transform3D childBase = aboutAnchor ? Transform3D::concat(about, flat) : flat;
        if (!replicator) {
            childBases.push(childBase);
            continue;
        }
        for (long i = 0; i < replicator->instanceCount() && childBases.size() <= kMaxPlacements; ++i)
            if (replicator->colorOfInstance(i).alpha > 0)
                childBases.push(Transform3D::concat(replicator->transformOfInstance(i), childBase));
    }
    bool cutShort = childBases.size() > kMaxPlacements;
    if (cutShort) {
        childBases.resize(kMaxPlacements);
        if (changed || subtreeChanged) damage(frame_);
    }
    Rect subtree = box;
    const size_t first = walked_.size();
    walked_.insert(walked_.end(), layer.sublayers().begin(), layer.sublayers().end());
    const size_t last = walked_.size();
    for (size_t i = first; i < last; ++i)
        subtree = subtree.unionWith(visit(*walked_[i], childBases, changed, plane ? 1 : opacity));
    walked_.resize(first);
    // Placements left out may land anywhere.
    if (cutShort) subtree = frame_;
    if (mask) {
        Placements maskBases;
        for (const Transform3D& m : placements) maskBases.push(flattened(m));
        visit(*mask, maskBases, changed, 1);
    }
    record.subtreeBox = subtree;
    return subtree;
}

}  // namespace platform
