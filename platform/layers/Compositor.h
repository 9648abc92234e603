// The software compositor: renders a layer tree into a premultiplied ARGB32 frame (0xAARRGGBB words,
// top row first) of size × scale pixels (each rounded up; zero, negative or non-finite sizes give an empty
// frame). The root layer is placed by its own geometry in a space of `size` points.
//
// Layers whose full transform maps their plane affinely are drawn by Cairo under that transform (exact); their
// solid fills (shapes, backgrounds) go straight into the frame through our own coverage rasterizer where the
// clip and target allow it (see fillSolidDirect), Cairo filling the rest.
// A layer with a projective transform (perspective) is drawn, with its sublayers, into a surface of its own
// at about the resolution it covers on screen, which pixman then composites through the projective mapping.
// Layers with non-finite or singular transforms, and parts behind the eye of a perspective, are not drawn.
//
// On the main thread, render() first brings the animations to the current media time (AnimationEngine), so
// the frame shows the layers' presentation values at that time.
//
// Only dirty work is redone: render() returns false at once, keeping the frame, when neither the tree (its
// revision, see Layer) nor the size, scale or root changed since the last render. Otherwise only the pixels
// that the changed layers covered before or cover now are cleared and drawn again (see DamageTracker),
// unless they are most of the frame.
//
// The frame is drawn in horizontal bands, up to one per CPU the calling thread may run on (fewer where the
// redrawn pixels or the work are too little to pay for a band), on worker threads that only read the tree
// while render() waits for them; with one CPU it is drawn on the calling thread. Subtrees
// that reach none of a band's redrawn pixels are skipped. Band edges split the redrawn rows' work evenly, where
// few layers cross them (see BandEdges; a shape's outline is built once, see SharedOutlines); the calling
// thread's band takes more where workers start later (see BandBalance). The bands give the same pixels as one
// pass.
//
// Every drawing of a frame, on every band, is charged to one FrameMeter before it is drawn; once the frame's
// budget is spent nothing more of it is drawn, the innermost FrameMeter::Listener among the layers around
// the drawing it refused hears so once (on the calling thread, after the bands), and the next frame is drawn
// whole.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/Transform3D.h"
#include "platform/layers/BandBalance.h"
#include "platform/layers/DamageTracker.h"
#include "platform/layers/FrameMeter.h"

typedef struct _cairo_surface cairo_surface_t;

namespace platform {

class Layer;
class SharedOutlines;

class Compositor {
public:
    Compositor();
    ~Compositor();
    Compositor(const Compositor&) = delete;
    Compositor& operator=(const Compositor&) = delete;

    // True when it drew a new frame.
    bool render(Layer& root, Size size, double scale = 1);
    // The next render draws even when nothing changed.
    void invalidate() { valid_ = false; }
    // Bands per frame; 0 (the default): up to one per CPU the calling thread may run on, as the frame's work allows.
    void setBandCount(int bands) {
        bandCount_ = std::max(0, bands);
        balance_.reset();
    }

    // The budget of each frame (FrameMeter::kFrameBudget unless set), and the meter of the last frame drawn.
    void setFrameBudget(int64_t units) { frameBudget_ = units; }
    const FrameMeter& meter() const { return meter_; }

    int width() const { return width_; }
    int height() const { return height_; }
    size_t bytesPerRow() const;
    const uint32_t* pixels() const;
    // 0 outside the frame.
    uint32_t pixel(int x, int y) const;
    // Frames drawn so far (render() calls that returned true), and the pixel rectangles the last of them
    // drew: the whole frame or its damage. Pixels outside them are as the frame before left them, so a
    // copy of each frame in turn may take only these.
    uint64_t framesDrawn() const { return framesDrawn_; }
    const std::vector<Rect>& lastDrawn() const { return lastDrawn_; }
    // A copy of the frame (null when it is empty).
    std::shared_ptr<Image> snapshot() const;

    // One-off rendering of a tree.
    static std::shared_ptr<Image> renderImage(Layer& root, Size size, double scale = 1);
    static bool writePNG(Layer& root, Size size, double scale, const std::string& path, Error* error = nullptr);

private:
    // Clears and draws the pixels of `drawn` (the whole frame or its damage).
    void drawBands(const Layer& root, const Transform3D& base, const std::vector<Rect>& drawn);
    // Tells the listener around the layer where the meter stopped the frame.
    void reportStop(const Layer& root) const;

    cairo_surface_t* surface_ = nullptr;
    int bandCount_ = 0;
    int lastBands_ = 0;
    int width_ = 0;
    int height_ = 0;
    bool valid_ = false;
    const Layer* lastRoot_ = nullptr;
    uint64_t lastRevision_ = 0;
    Size lastSize_;
    double lastScale_ = 0;
    DamageTracker damage_;
    uint64_t framesDrawn_ = 0;
    std::vector<Rect> lastDrawn_;
    std::unique_ptr<SharedOutlines> outlines_;  // of the shapes that band edges cut
    BandBalance balance_;                       // only where the bands are not set
    FrameMeter meter_;
    int64_t frameBudget_ = FrameMeter::kFrameBudget;
    bool stopped_ = false;  // the last frame was not drawn whole
    bool clear_ = false;    // the frame's pixels are all clear (a new frame, not drawn into yet)
};

}  // namespace platform
