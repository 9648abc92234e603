#include "platform/layers/DamageTracker.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/layers/DeepStack.h"
#include "platform/layers/Layer.h"
#include "platform/layers/LayerGeometry.h"
#include "platform/layers/LayerPicture.h"
#include "platform/layers/LayerRenderer.h"
#include "platform/layers/ReplicatorLayer.h"

namespace platform {

namespace {

// Beyond this many placements of one layer (nested replicas) its box is the whole frame.
constexpr size_t kMaxPlacements = 64;

Rect mappedBox(const Rect& r, const Transform3D& m) {
    const Rect s = r.standardized();
    const double x1 = s.origin.x + s.size.width, y1 = s.origin.y + s.size.height;
    const Point corners[4] = {s.origin, {x1, s.origin.y}, {s.origin.x, y1}, {x1, y1}};
    return boundsOfPoints(corners, [&](Point p) { return mapPlanePoint(m, p); });
}

// For a matrix whose first three rows are finite.
bool lastRowFinite(const Transform3D& m) {
    return std::isfinite(m.m41) & std::isfinite(m.m42) & std::isfinite(m.m43) & std::isfinite(m.m44);
}

// flattening() · m, for a finite m: the z row dropped.
void flatten(Transform3D& m) { m.m31 = m.m32 = m.m33 = m.m34 = 0; }
// True when flatten(m) would leave m as it is, bit for bit.
bool isFlat(const Transform3D& m) {
    const double row[4] = {m.m31, m.m32, m.m33, m.m34};
    return std::all_of(std::begin(row), std::end(row), [](double v) { return v == 0 && !std::signbit(v); });
}
Transform3D flattened(const Transform3D& m) {
    Transform3D f = m;
    flatten(f);
    return f;
}

}  // namespace

Transform3D& DamageTracker::Placements::push(const Transform3D& m) {
    ++count_;
    if (count_ == 1) return one_ = m;
    if (count_ == 2) many_.assign(1, one_);
    return many_.emplace_back(m);
}

void DamageTracker::Placements::pop() {
    if (count_ == 2) one_ = many_.front();
    if (count_ > 1) many_.pop_back();
    --count_;
}

void DamageTracker::Placements::resize(size_t n) {
    if (n >= count_) return;
    if (n == 1 && count_ > 1) one_ = many_.front();
    if (n > 1) many_.resize(n);
    count_ = n;
}

std::vector<Rect> DamageTracker::collect(Layer& root, const Transform3D& base, const Rect& frame, FrameMeter* meter) {
    FrameMeter::Tab tab(meter);
    tab_ = &tab;
    ++pass_;
    damage_.clear();
    // Damage kept from earlier walks holds only while the frame stays the same, bit for bit.
    if (frameEpoch_ == 0 || std::memcmp(&frame, &frame_, sizeof frame) != 0) ++frameEpoch_;
    frame_ = frame;
    frameStandardized_ = frame.standardized();
    const Rect& f = frameStandardized_;
    frameUsable_ = !frame.isNull() && !std::isnan(f.origin.x) && !std::isnan(f.origin.y) &&
                   !std::isnan(f.size.width) && !std::isnan(f.size.height);
    Placements bases;
    if (isFinite(base)) bases.push(base);
    visit(root, bases, false, 1);
    tab_ = nullptr;
    for (uint32_t slot = 0; slot < records_.size(); ++slot) {
        Record& record = records_[slot];
        if (!record.layer || record.pass == pass_) continue;
        damageBox(record);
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

std::vector<Rect> DamageTracker::paintedBoxes() const {
    std::vector<Rect> boxes;
    boxes.reserve(records_.size());
    for (const Record& record : records_)
        if (record.layer && record.pass == pass_ && record.paints) boxes.push_back(record.box);
    return boxes;
}

void DamageTracker::damage(const Rect& r) {
    if (const Rect d = damageOf(r); !d.isNull()) damage_.push_back(d);
}

void DamageTracker::damageBox(const Record& record) {
    if (record.boxDamageFrame != frameEpoch_) return damage(record.box);
    if (!record.boxDamage.isNull()) damage_.push_back(record.boxDamage);
}

Rect DamageTracker::damageOf(const Rect& r) const {
    if (r.isNull() || !std::isfinite(r.width()) || !std::isfinite(r.height())) return Rect::null();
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
    if (std::isnan(x0) || std::isnan(y0) || std::isnan(width) || std::isnan(height)) return Rect::null();
    if (!frameUsable_) return Rect::null();
    const Rect& f = frameStandardized_;
    const double left = std::max(x0, f.origin.x), top = std::max(y0, f.origin.y);
    const double right = std::min(x0 + width, f.origin.x + f.size.width);
    const double bottom = std::min(y0 + height, f.origin.y + f.size.height);
    // Anything else is null or flat: no area to redraw.
    if (right > left && bottom > top) return {left, top, right - left, bottom - top};
    return Rect::null();
}

void DamageTracker::holdPath() {
    ++callbacks_;
    for (size_t i = held_.size(); i < path_.size(); ++i) held_.push_back(path_[i]->weak_from_this().lock());
}

Rect DamageTracker::visit(Layer& layer, const Placements& bases, bool ancestorChanged, double inheritedOpacity) {
    Rect subtree;
    DeepStack::run([&] { subtree = visitHere(layer, bases, ancestorChanged, inheritedOpacity); });
    return subtree;
}

Rect DamageTracker::visitHere(Layer& layer, const Placements& bases, bool ancestorChanged, double inheritedOpacity) {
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
    const bool runsCode = layer.needsLayout_ || layer.needsDisplay_ || layer.pictureDue_ ||
                          (layer.rare_ && !layer.rare_->pictureShown.isNull());
    if (runsCode) holdPath();

    double opacity = 0;
    const Layer* visible = runsCode ? displayed(layer, bases, inheritedOpacity, &opacity)
                                    : LayerRenderer::drawnRenderLayer(layer, inheritedOpacity, &opacity);
    if (!visible) return Rect::null();
    const Layer& src = *visible;
    // The bases are finite: a layer that only moves changes their last rows alone.
    Point3 offset;
    const bool moves = layerOffsetInParent(src, &offset);
    Placements placements;
    if (moves) {
        for (const Transform3D& base : bases) {
            Transform3D& m = placements.push(base);
            translate(offset, m);
            if (!lastRowFinite(m)) placements.pop();
        }
    } else {
        const Transform3D local = layerToParentPlane(src);
        for (const Transform3D& base : bases)
            if (const Transform3D m = Transform3D::concat(local, base); isFinite(m)) placements.push(m);
    }
    if (placements.empty()) return Rect::null();
    if (!tab_->charge(FrameMeter::Cost::Copies, static_cast<double>(placements.size()), &layer)) {
        damage(frame_);
        return frame_;
    }

    bool plane = src.drawsOwnPlane();
    std::shared_ptr<Layer> mask = plane ? layer.mask() : nullptr;
    uint64_t maskRevision = mask ? mask->treeRevision() : 0;
    bool made = false;
    // An index, not a reference: the records may move while the sublayers are visited.
    const uint32_t slot = slotFor(layer, &made);
    Record& record = records_[slot];
    bool changed = ancestorChanged || made || record.revision != layer.revision() || record.maskRevision != maskRevision;

    Rect box = Rect::null();
    bool paints = false;  // box is not null
    if (plane) {
        Rect extent = src.drawnExtent();
        for (const Transform3D& m : placements) {
            if (extent.isNull()) break;  // paints nothing itself
            Rect r = mappedBox(extent, m);
            paints = true;
            if (r.isNull()) {
                box = frame_;  // behind the eye: where it lands is unknown
                break;
            }
            box = unionOfBoxes(box, r);
        }
    }
    // Most layers of a tree hold others and paint nothing themselves, now as before.
    if (paints || record.paints) {
        const bool moved = !(record.box == box);
        if (!made && (changed || moved)) damageBox(record);
        if (made || moved) {
            // Kept for the walk that next damages this box as the old one.
            record.boxDamage = damageOf(box);
            record.boxDamageFrame = frameEpoch_;
            if (!record.boxDamage.isNull()) damage_.push_back(record.boxDamage);
        }
    }
    record.paints = paints;
    bool subtreeChanged = record.treeRevision != layer.treeRevision();
    record.revision = layer.revision();
    record.treeRevision = layer.treeRevision();
    record.maskRevision = maskRevision;
    record.box = box;
    record.subtreeBox = box;
    record.pass = pass_;

    const bool aboutAnchor = !src.hasIdentitySublayerTransform();
    Placements childBases;
    const ReplicatorLayer* replicator = src.asReplicator();
    // Only finite bases are handed on: products may overflow.
    auto hand = [&childBases](const Transform3D& m) {
        if (isFinite(m)) childBases.push(m);
    };
    // A layer without sublayers hands nothing on, but a replicator may still have too many placements. Most
    // hand on their own placements unchanged: flat already, or not flattened.
    const bool handsOn = replicator || !layer.sublayers().empty();
    const bool handsOwn = handsOn && !replicator && !aboutAnchor &&
                          (!plane || std::all_of(placements.begin(), placements.end(), isFlat));
    for (const Transform3D* it = placements.begin(); handsOn && !handsOwn && it != placements.end(); ++it) {
        const Transform3D& m = *it;
        if (!replicator && !aboutAnchor) {
            Transform3D& childBase = childBases.push(m);
            if (plane) flatten(childBase);
            continue;
        }
        const Transform3D flat = plane ? flattened(m) : m;
        const Transform3D childBase = aboutAnchor ? Transform3D::concat(sublayerTransformAboutAnchor(src), flat) : flat;
        if (!replicator) {
            hand(childBase);
            continue;
        }
        // The instances drawn, each transform from the one before.
        ReplicatorLayer::InstanceSteps steps(*replicator);
        const long end = replicator->drawnInstanceEnd();
        for (long i = 0; i < end && childBases.size() <= kMaxPlacements; ++i) {
            if (replicator->colorOfInstance(i).alpha > 0)
                hand(Transform3D::concat(steps.next(), childBase));
            else
                steps.skip();
        }
    }
    bool cutShort = childBases.size() > kMaxPlacements;
    if (cutShort) {
        childBases.resize(kMaxPlacements);
        if (changed || subtreeChanged) damage(frame_);
    }
    Rect subtree = box;
    visitSublayers(layer, handsOwn ? placements : childBases, changed, plane ? 1 : opacity, subtree, !paints);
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

const Layer* DamageTracker::displayed(Layer& layer, const Placements& bases, double inheritedOpacity,
                                     double* opacity) {
    layer.layoutIfNeeded();
    struct Placed {
        DamageTracker& tracker;
        Layer& layer;
        const Placements& bases;
        double inheritedOpacity;
    } placed{*this, layer, bases, inheritedOpacity};
    LayerPicture::Window window;
    window.tab = tab_;
    window.mostPixels = std::max(4 * frame_.width() * frame_.height(), double(1 << 20));
    window.defer = true;
    // Where the frame shows the layer's own picture: the part of its bounds each placement shows. Past the
    // placements kept, or through a perspective, where is not known.
    window.context = &placed;
    window.locate = [](LayerPicture::Window& w, const void* context) {
        const Placed& p = *static_cast<const Placed*>(context);
        double ignored = 0;
        const Layer* src = LayerRenderer::drawnRenderLayer(p.layer, p.inheritedOpacity, &ignored);
        if (!src) return;
        const Transform3D local = layerToParentPlane(*src);
        bool known = p.bases.size() < kMaxPlacements;
        for (const Transform3D* it = p.bases.begin(); known && it != p.bases.end(); ++it) {
            const Transform3D m = Transform3D::concat(local, *it);
            if (!isFinite(m)) continue;
            const Rect part = LayerPicture::shownPart(*src, m, p.tracker.frame_);
            known = !part.isNull();
            w.shown = w.shown.isNull() ? part : w.shown.unionWith(part);
            w.defer = false;
        }
        if (!known) {
            w.shown = Rect::null();
            w.defer = false;
        }
    };
    {
        LayerPicture::Scope scope(&window);
        layer.displayIfNeeded();
        if (LayerPicture::mayBeDue(layer)) {
            window.located();
            if (!window.defer && LayerPicture::due(layer, window)) LayerPicture::draw(layer, window);
        }
    }
    return LayerRenderer::drawnRenderLayer(layer, inheritedOpacity, opacity);
}

void DamageTracker::visitSublayers(Layer& layer, const Placements& bases, bool changed, double opacity, Rect& subtree,
                                   bool subtreeNull) {
    const std::vector<std::shared_ptr<Layer>>& sublayers = layer.sublayers();
    for (size_t i = 0; i < sublayers.size(); ++i) {
        Layer* sublayer = sublayers[i].get();
        const uint64_t callbacks = callbacks_;
        // A visit's box is null or standardized without NaNs: what a union with null would give.
        if (subtreeNull)
            subtree = visit(*sublayer, bases, changed, opacity);
        else
            subtree = unionOfBoxes(subtree, visit(*sublayer, bases, changed, opacity));
        subtreeNull = false;
        // Without layout or display code run, nothing can have changed the list (the layer itself is held
        // once any has run). A list that moved where the walk stands is finished on a copy, and the whole
        // frame is redrawn: which layers the walk missed or met twice is not known.
        if (callbacks == callbacks_ || (i < sublayers.size() && sublayers[i].get() == sublayer)) continue;
        damage(frame_);
        auto at = std::find_if(sublayers.begin(), sublayers.end(),
                               [sublayer](const std::shared_ptr<Layer>& l) { return l.get() == sublayer; });
        const auto from = at != sublayers.end() ? at + 1 : sublayers.begin() + static_cast<long>(std::min(i, sublayers.size()));
        const std::vector<std::shared_ptr<Layer>> rest(from, sublayers.end());
        for (const auto& later : rest) subtree = unionOfBoxes(subtree, visit(*later, bases, changed, opacity));
        return;
    }
}

}  // namespace platform
