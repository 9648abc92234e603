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
    for (uint32_t slot = 0; slot < records_.size(); ++slot) {
        Record& record = records_[slot];
        if (!record.layer || record.pass == pass_) continue;
        damage(record.box);
        record = Record();
        freeSlots_.push_back(slot);
    }
    return std::move(damage_);
}

void DamageTracker::reset() {
    records_.clear();
    freeSlots_.clear();
}

const DamageTracker::Record* DamageTracker::recordOf(const Layer& layer) const {
    const uint32_t slot = layer.damageSlot_;
    return slot < records_.size() && records_[slot].layer == &layer ? &records_[slot] : nullptr;
}

uint32_t DamageTracker::slotFor(Layer& layer, bool* made) {
    *made = !recordOf(layer);
    if (!*made) return layer.damageSlot_;
    uint32_t slot;
    if (freeSlots_.empty()) {
        slot = static_cast<uint32_t>(records_.size());
        records_.emplace_back();
    } else {
        slot = freeSlots_.back();
        freeSlots_.pop_back();
    }
    records_[slot].layer = &layer;
    layer.damageSlot_ = slot;
    return slot;
}

std::optional<Rect> DamageTracker::subtreeBox(const Layer& layer) const {
    const Record* record = recordOf(layer);
    if (!record || record->pass != pass_) return std::nullopt;
    return record->subtreeBox;
}

void DamageTracker::damage(const Rect& r) {
    if (r.isNull() || !std::isfinite(r.width()) || !std::isfinite(r.height())) return;
    // A pixel of margin for antialiased edges; then whole pixels, within the frame. The same steps as
    // r.insetBy(-2, -2).integral().intersection(frame_) kept only when it has an area, on the numbers in place:
    // thousands of rectangles a frame come here.
    double x = r.origin.x, y = r.origin.y, w = r.size.width, h = r.size.height;
    if (w < 0) x += w, w = -w;
    if (h < 0) y += h, h = -h;
    x += -2, y += -2, w -= 2 * -2, h -= 2 * -2;
    const double x0 = std::floor(x), y0 = std::floor(y);
    const double x1 = std::ceil(x + w), y1 = std::ceil(y + h);
    const double width = x1 - x0, height = y1 - y0;
    if (std::isnan(x0) || std::isnan(y0) || std::isnan(width) || std::isnan(height)) return;
    if (frame_.isNull()) return;
    const Rect f = frame_.standardized();
    if (std::isnan(f.origin.x) || std::isnan(f.origin.y) || std::isnan(f.size.width) || std::isnan(f.size.height))
        return;
    const double left = std::max(x0, f.origin.x), top = std::max(y0, f.origin.y);
    const double right = std::min(x0 + width, f.origin.x + f.size.width);
    const double bottom = std::min(y0 + height, f.origin.y + f.size.height);
    // Anything else is null or flat: no area to redraw.
    if (right > left && bottom > top) damage_.push_back({left, top, right - left, bottom - top});
}

void DamageTracker::holdPath() {
    ++callbacks_;
    for (size_t i = held_.size(); i < path_.size(); ++i) held_.push_back(path_[i]->weak_from_this().lock());
}

Rect DamageTracker::visit(Layer& layer, const Placements& bases, bool ancestorChanged, double inheritedOpacity) {
    // Leaves the path on every return; a reference taken for this layer is let go last, as the visit ends.
    struct Step {
        DamageTracker& tracker;
        size_t depth;
        ~Step() {
            tracker.path_.pop_back();
            if (tracker.held_.size() > depth) tracker.held_.pop_back();
        }
    } step{*this, path_.size()};
    path_.push_back(&layer);
    if (layer.needsLayout_ || layer.needsDisplay_) holdPath();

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
    bool made = false;
    // An index, not a reference: the records may move while the sublayers are visited.
    const uint32_t slot = slotFor(layer, &made);
    Record& record = records_[slot];
    bool changed = ancestorChanged || made || record.revision != layer.revision() || record.maskRevision != maskRevision;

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
    if (!made && (changed || !(record.box == box))) damage(record.box);
    if (made || !(record.box == box)) damage(box);
    bool subtreeChanged = record.treeRevision != layer.treeRevision();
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
    visitSublayers(layer, childBases, changed, plane ? 1 : opacity, subtree);
    // Placements left out may land anywhere.
    if (cutShort) subtree = frame_;
    if (mask) {
        Placements maskBases;
        for (const Transform3D& m : placements) maskBases.push(flattened(m));
        visit(*mask, maskBases, changed, 1);
    }
    records_[slot].subtreeBox = subtree;
    return subtree;
}

void DamageTracker::visitSublayers(Layer& layer, const Placements& bases, bool changed, double opacity, Rect& subtree) {
    const std::vector<std::shared_ptr<Layer>>& sublayers = layer.sublayers();
    for (size_t i = 0; i < sublayers.size(); ++i) {
        Layer* sublayer = sublayers[i].get();
        const uint64_t callbacks = callbacks_;
        subtree = subtree.unionWith(visit(*sublayer, bases, changed, opacity));
        // Without layout or display code run, nothing can have changed the list (the layer itself is held
        // once any has run). A list that moved where the walk stands is finished on a copy, and the whole
        // frame is redrawn: which layers the walk missed or met twice is not known.
        if (callbacks == callbacks_ || (i < sublayers.size() && sublayers[i].get() == sublayer)) continue;
        damage(frame_);
        auto at = std::find_if(sublayers.begin(), sublayers.end(),
                               [sublayer](const std::shared_ptr<Layer>& l) { return l.get() == sublayer; });
        const auto from = at != sublayers.end() ? at + 1 : sublayers.begin() + static_cast<long>(std::min(i, sublayers.size()));
        const std::vector<std::shared_ptr<Layer>> rest(from, sublayers.end());
        for (const auto& later : rest) subtree = subtree.unionWith(visit(*later, bases, changed, opacity));
        return;
    }
}

}  // namespace platform
