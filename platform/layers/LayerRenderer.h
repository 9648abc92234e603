// One pass of the compositor over a tree: the display and layout pass, then drawing with Cairo (affine
// layers) and pixman (projective layers). Internal to the compositor.
#pragma once

#include "platform/graphics/Geometry.h"
#include "platform/graphics/Transform3D.h"

typedef struct _cairo cairo_t;

namespace platform {

class Layer;

class LayerRenderer {
public:
    // extent: the pixel rectangle of cr's target in its user space at identity.
    LayerRenderer(cairo_t* cr, const Rect& extent) : cr_(cr), extent_(extent) {}

    // base maps the root layer's parent space to the target's pixels.
    void drawTree(Layer& root, const Transform3D& base);
    static void displayTree(Layer& root);
    // Runs the layer's layout and display pass; then its render layer when it is visible (not hidden, some
    // opacity), with its opacity times the inherited one, else null.
    static const Layer* visibleRenderLayer(Layer& layer, double inheritedOpacity, double* opacity);

private:
    // base maps the layer's parent space (after the parent's sublayer transform) to pixels.
    void drawLayer(Layer& layer, const Transform3D& base, double inheritedOpacity);
    void drawPlane(Layer& layer, const Layer& src, const Transform3D& m, double opacity);
    void drawBody(Layer& layer, const Layer& src, const Transform3D& m);
    void drawContents(const Layer& src);
    void drawSublayers(Layer& layer, const Transform3D& childBase, double opacity);
    void drawReplicas(Layer& layer, const Transform3D& childBase);
    void drawProjective(Layer& layer, const Layer& src, const Transform3D& m, double opacity);
    bool setMatrix(const Transform3D& m);
    // Narrows the clip to the pixels of a device rectangle so that groups stay small. False when nothing of
    // it is visible.
    bool clipToDevice(const Rect& deviceBounds);

    cairo_t* cr_;
    Rect extent_;
};

}  // namespace platform
