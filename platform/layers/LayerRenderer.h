// One pass of the compositor over a tree: the display and layout pass, then drawing with Cairo (affine
// layers) and pixman (projective layers). Internal to the compositor.
//
// Drawing only reads the tree (the display and layout pass runs before it, on the tree's thread), so the
// bands of one frame may be drawn on several threads at once while the tree's thread waits for them.
#pragma once

#include <cmath>
#include <unordered_map>
#include <vector>

#include "platform/graphics/Geometry.h"
#include "platform/graphics/Transform3D.h"
#include "platform/layers/FrameMeter.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_pattern cairo_pattern_t;
typedef struct _cairo_matrix cairo_matrix_t;

namespace platform {

class DamageTracker;
class Layer;

class LayerRenderer {
public:
    // extent: the pixel rectangle of cr's target in its user space at identity. With `boxes` (the damage
    // walk of this frame, same base), subtrees whose boxes miss every rectangle of `drawn` (pixels in that
    // space) are skipped. `clippedToDrawn`: cr's clip is the union of `drawn` within the extent, which the
    // direct fills then take from here (see KnownClip) where the rectangles are whole pixels. With a meter,
    // every drawing is charged to it first, and nothing more is drawn once it is spent.
    LayerRenderer(cairo_t* cr, const Rect& extent, const DamageTracker* boxes = nullptr, std::vector<Rect> drawn = {},
                  bool clippedToDrawn = false, FrameMeter* meter = nullptr);

    // base maps the root layer's parent space to the target's pixels. The tree's display pass has run.
    void drawTree(const Layer& root, const Transform3D& base);
    static void displayTree(Layer& root);
    // Runs the layer's layout and display pass; then its render layer when it is visible (not hidden, some
    // opacity), with its opacity times the inherited one, else null.
    static const Layer* visibleRenderLayer(Layer& layer, double inheritedOpacity, double* opacity);
    // The same without the display pass.
    static const Layer* drawnRenderLayer(const Layer& layer, double inheritedOpacity, double* opacity);
    // Pixels warped through projective transforms on every thread so far.
    static long pixelsWarped();
    // Pixels of the flat pictures of tilted layers drawn, before their warps, on every thread so far.
    static long flatPicturePixels();
    // Pictures composited into the folded alpha of chains of masks on every thread so far.
    static long maskPicturesFolded();

private:
    // base maps the layer's parent space (after the parent's sublayer transform) to pixels. On a stack
    // segment of its own where the thread's runs short (see DeepStack).
    void drawLayer(const Layer& layer, const Transform3D& base, double inheritedOpacity);
    void drawLayerHere(const Layer& layer, const Transform3D& base, double inheritedOpacity);
    // Everything the layer and its sublayers may paint, in its bounds space.
    Rect extentOf(const Layer& layer);
    // Pixels the layer and its sublayers may cover under m (null when unknown: behind the eye).
    Rect deviceExtent(const Layer& layer, const Transform3D& m);
    void drawPlane(const Layer& layer, const Layer& src, const Transform3D& m, double opacity);
    // Without sublayers: only the layer's own picture.
    void drawBody(const Layer& layer, const Layer& src, const Transform3D& m, bool withSublayers = true);
    // The layer's contents under m, which cr_'s matrix is set to.
    void drawContents(const Layer& src, const Transform3D& m);
    void drawSublayers(const Layer& layer, const Transform3D& childBase, double opacity);
    void drawReplicas(const Layer& layer, const Transform3D& childBase);
    void drawProjective(const Layer& layer, const Layer& src, const Transform3D& m, double opacity);
    // Device pixels [x0, x1) × [y0, y1) of a warp.
    struct Part {
        int x0, y0, x1, y1;
    };
    // Narrows the part (the whole warp on entry) to cr_'s clip; false when nothing of it is in the clip.
    bool partInClip(Part* part) const;
    // Pixels of cr_'s clip extents: what a group pushed now holds.
    double clipPixels() const;
    // False when the layer's subtree paints none of the drawn pixels.
    bool reachesDrawnPixels(const Layer& layer) const;
    bool setMatrix(const Transform3D& m);
    // The plane part of m as Cairo takes it; false when Cairo cannot (singular, not finite).
    static bool cairoMatrix(const Transform3D& m, cairo_matrix_t* out);
    // The alpha drawPlane masks with: the mask drawn under base at the opacity in cr_'s clip, as a pattern
    // placed for cr_'s transform; null when it covers nothing. Chains of masks are folded into one picture.
    cairo_pattern_t* maskAlpha(const Layer& mask, const Transform3D& base, double opacity);
    // cairo_push_group and cairo_pop_group, into the thread's scratch block where the clip allows: cr_ is the
    // group's context until popGroup, which takes what pushGroup returned.
    cairo_t* pushGroup();
    cairo_pattern_t* popGroup(cairo_t* outer);
    // Narrows the clip to the pixels of a device rectangle so that groups stay small. False when nothing of
    // it is visible.
    bool clipToDevice(const Rect& deviceBounds);

    cairo_t* cr_;
    Rect extent_;
    FrameMeter::Tab tab_;
    Rect reach_;  // the pixels of extent_ in the rows of drawn_
    const DamageTracker* boxes_;
    std::vector<Rect> drawn_;
    // The rows drawn_ spans, for a quick answer about the many subtrees that lie above or below a band.
    double drawnTop_ = HUGE_VAL, drawnBottom_ = -HUGE_VAL;
    // cr_'s clip as disjoint rectangles, when known; and how many clips or groups of ours lie over it now.
    std::vector<Rect> knownClip_;
    int clipsOver_ = 0;
    // extentOf's answers for this draw: the tree does not change while it is drawn.
    std::unordered_map<const Layer*, Rect> extents_;
    const std::vector<Rect>* knownClip() const { return clipsOver_ == 0 && !knownClip_.empty() ? &knownClip_ : nullptr; }
};

}  // namespace platform
