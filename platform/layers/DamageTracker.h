// Which pixels of a frame a tree's changes touch, for the compositor's partial redraw. Internal.
//
// Each walk runs the tree's layout and display pass and records, per visible layer, the device box of what
// the layer itself paints (its drawn extent under its full transform, every replica included) and its
// revision. A layer is damaged when it changed, an ancestor changed (opacity, masks and the like reach the
// whole subtree), its mask changed, or its box moved: then its old and new boxes are redrawn. Layers that
// are gone or no longer visible damage their old boxes. Boxes ignore clipping, so damage errs on the large
// side; a box that cannot be known (behind the eye) damages the whole frame.
//
// The walk also keeps, per layer, the box of its whole subtree (its own box and its sublayers' subtree boxes)
// so that drawing the same frame can skip subtrees that miss the pixels being drawn.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/graphics/Geometry.h"
#include "platform/graphics/Transform3D.h"
#include "platform/layers/FrameMeter.h"

namespace platform {

class Layer;

class DamageTracker {
public:
    // base maps the root's parent space to the frame's pixels; frame is the pixel rectangle. With a meter, each
    // layer's placements are charged as copies walked, and a spent meter ends the walk with the whole frame
    // damaged.
    std::vector<Rect> collect(Layer& root, const Transform3D& base, const Rect& frame, FrameMeter* meter = nullptr);
    void reset();
    // From the last collect(): the device box of everything the layer and its sublayers paint (null when
    // nothing), or nothing when the walk did not reach the layer. It only reads (the layer's slot and the
    // records), so the band workers call it while the tree's thread waits for them and no walk runs.
    std::optional<Rect> subtreeBox(const Layer& layer) const;
    // From the last collect(): the device box of what each layer paints itself (non-null ones).
    std::vector<Rect> paintedBoxes() const;

private:
    struct Record {
        // The layer the record belongs to, only compared (never followed): a layer's slot names a record of
        // this tracker only while the record names it back. A layer made later at the same address starts
        // without a slot.
        const Layer* layer = nullptr;
        uint64_t revision = 0;
        uint64_t treeRevision = 0;
        uint64_t maskRevision = 0;
        Rect box;
        Rect subtreeBox;
        uint64_t pass = 0;
        bool paints = false;  // box is not null
        // What damage(box) adds (null: nothing), worked out under the frame of walk epoch boxDamageFrame (0:
        // not yet): a moving layer's new box is its old one in the next walk.
        Rect boxDamage;
        uint64_t boxDamageFrame = 0;
    };

    // The placements of one layer: one in the common case (kept inline), more under replicators.
    class Placements {
    public:
        // The first placement is left unset until pushed: two of these are made per layer per walk.
        Placements() {}
        // The pushed copy, valid until the next push or pop.
        Transform3D& push(const Transform3D& m);
        // Drops the last placement.
        void pop();
        const Transform3D* begin() const { return count_ == 1 ? &one_ : many_.data(); }
        const Transform3D* end() const { return begin() + count_; }
        size_t size() const { return count_; }
        bool empty() const { return count_ == 0; }
        void resize(size_t n);

    private:
        union {
            Transform3D one_;
        };
        std::vector<Transform3D> many_;
        size_t count_ = 0;
    };

    // Returns the layer's subtree box. On a stack segment of its own where the thread's runs short (chains of
    // masks and sublayers thousands deep, see DeepStack).
    Rect visit(Layer& layer, const Placements& bases, bool ancestorChanged, double inheritedOpacity);
    Rect visitHere(Layer& layer, const Placements& bases, bool ancestorChanged, double inheritedOpacity);
    // Runs the layer's layout and display code, its own picture drawn where the bases show it in the frame
    // (see LayerPicture); then its render layer when it is visible, as LayerRenderer::visibleRenderLayer.
    const Layer* displayed(Layer& layer, const Placements& bases, double inheritedOpacity, double* opacity);
    // The sublayers of a layer being visited, in order, with their subtree boxes united into `subtree` (null
    // when subtreeNull).
    void visitSublayers(Layer& layer, const Placements& bases, bool changed, double opacity, Rect& subtree,
                        bool subtreeNull);
    // The layer's record of this tracker, or null.
    const Record* recordOf(const Layer& layer) const;
    // The index of the layer's record, made when it has none; `made` tells which.
    uint32_t slotFor(Layer& layer, bool* made);
    // Before a layer's layout or display code runs: it may take any layer out of the tree, so every layer
    // the walk stands in is held until the walk leaves it.
    void holdPath();
    void damage(const Rect& r);
    // The rectangle damage(r) adds, or null.
    Rect damageOf(const Rect& r) const;
    // damage(record.box), from what the record keeps when it can.
    void damageBox(const Record& record);

    std::vector<Record> records_;
    std::vector<uint32_t> freeSlots_;
    // The layers the walk stands in, root first, and strong references to the first of them (taken only when
    // layout or display code runs). The walk otherwise reads the sublayer lists in place, without copies.
    std::vector<Layer*> path_;
    std::vector<std::shared_ptr<Layer>> held_;
    // How many layers ran layout or display code so far: a sublayer list may have changed when it moved.
    uint64_t callbacks_ = 0;
    std::vector<Rect> damage_;
    FrameMeter::Tab* tab_ = nullptr;  // while a walk runs
    Rect frame_;
    Rect frameStandardized_;
    bool frameUsable_ = false;  // neither null nor NaN
    uint64_t pass_ = 0;
    // Counts the frames the walks were given, a new one each time it differs from the last.
    uint64_t frameEpoch_ = 0;
};

}  // namespace platform
