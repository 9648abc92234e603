#include "platform/layers/Compositor.h"

#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <optional>

#include "platform/foundation/Thread.h"
#include "platform/layers/AnimationEngine.h"
#include "platform/layers/BandEdges.h"
#include "platform/layers/Layer.h"
#include "platform/layers/LayerPicture.h"
#include "platform/layers/LayerRenderer.h"
#include "platform/layers/RenderWorkers.h"
#include "platform/layers/SharedOutlines.h"

namespace platform {

namespace {

// Fewer rows than this per band cost more in per-band walks than they save.
constexpr int kMinBandRows = 16;
// Below this many redrawn pixels per band, a band costs more than it saves: each band walks the tree and
// sets up the layers it crosses, and waking its worker takes tens of microseconds. (A 512-point frame of a
// hundred shapes drew as fast in four bands as in eight, for less CPU; with 1000 shapes eight bands drew
// no faster than four for a tenth more CPU, also when the threads took the bands as they came free.)
constexpr double kMinBandPixels = 256 * 256;
// Nor below this much work per band (see BandEdges; a unit took about a third of a microsecond to draw, for
// shapes at 512 and 2048 pixels alike). A band costs its worker's wake-up, a walk of the tree and the frame's
// data fetched into another core: 0.1 to 0.2 ms of CPU on an 8-core virtual machine. The hundred shapes
// (3,500 units) drew as fast in two bands as in four, for about an eighth less CPU.
constexpr double kMinBandWork = 1500;

}  // namespace

Compositor::Compositor() = default;

Compositor::~Compositor() {
    if (surface_) cairo_surface_destroy(surface_);
}

bool Compositor::render(Layer& root, Size size, double scale) {
    // The engine's update is the frame's first charge.
    meter_.start(frameBudget_);
    if (isMainThread()) AnimationEngine::main().update(&meter_);
    const bool cutInUpdate = meter_.spent();
    bool sizeOk = std::isfinite(size.width) && std::isfinite(size.height) && std::isfinite(scale) && scale > 0;
    int w = sizeOk && size.width > 0 ? static_cast<int>(std::ceil(size.width * scale - 1e-9)) : 0;
    int h = sizeOk && size.height > 0 ? static_cast<int>(std::ceil(size.height * scale - 1e-9)) : 0;
    w = std::min(w, 16384);
    h = std::min(h, 16384);
    if (valid_ && lastRoot_ == &root && lastRevision_ == root.treeRevision() && lastSize_ == size &&
        lastScale_ == scale && !cutInUpdate)
        return false;
    bool full = !valid_ || lastRoot_ != &root || !(lastSize_ == size) || lastScale_ != scale;
    if (lastRoot_ != &root) damage_.reset();
    if (w != width_ || h != height_ || !surface_) {
        if (surface_) cairo_surface_destroy(surface_);
        surface_ = nullptr;
        width_ = w;
        height_ = h;
        full = true;
        if (w > 0 && h > 0) surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        clear_ = true;
    }
    if (!surface_) {
        // Still run the display pass so the tree's state matches a drawn frame; the layers' own pictures wait
        // for a frame that shows them.
        LayerPicture::Window later;
        later.defer = true;
        LayerPicture::Scope scope(&later);
        LayerRenderer::displayTree(root);
        damage_.reset();
    } else {
        // The bands of the last frame are the best guess for this one: their workers wake during the walk.
        if (lastBands_ > 1) RenderWorkers::shared().prepare(lastBands_);
        Transform3D base = Transform3D::scale(scale, scale, 1);
        std::vector<Rect> damage = damage_.collect(root, base, Rect(0, 0, w, h), &meter_);
        double area = 0;
        for (const Rect& r : damage) area += r.width() * r.height();
        if (area > 0.6 * w * h || stopped_) full = true;
        if (!full && damage.empty()) {
            lastBands_ = 0;
            lastRevision_ = root.treeRevision();
            return false;
        }
        lastDrawn_ = full ? std::vector<Rect>{Rect(0, 0, w, h)} : std::move(damage);
        drawBands(root, base, lastDrawn_);
        cairo_surface_flush(surface_);
        stopped_ = meter_.spent();
        if (stopped_) reportStop(root);
    }
    if (!surface_) lastDrawn_.clear();
    ++framesDrawn_;
    valid_ = true;
    lastRoot_ = &root;
    lastRevision_ = root.treeRevision();
    lastSize_ = size;
    lastScale_ = scale;
    return true;
}

void Compositor::drawBands(const Layer& root, const Transform3D& base, const std::vector<Rect>& drawn) {
    double area = 0;
    for (const Rect& r : drawn) area += r.width() * r.height();
    int wanted = bandCount_ > 0 ? bandCount_
                                : std::min(RenderWorkers::availableCPUs(), static_cast<int>(area / kMinBandPixels));
    int most = std::max(1, std::min(wanted, height_ / kMinBandRows));
    int stride = cairo_image_surface_get_stride(surface_);
    unsigned char* data = cairo_image_surface_get_data(surface_);
    const bool chosen = bandCount_ > 0;
    std::vector<int> edges = bandEdges(damage_.paintedBoxes(), drawn, width_, height_, most,
                                       chosen ? 0 : kMinBandWork, chosen ? 0 : balance_.leadShare());
    const int bands = static_cast<int>(edges.size()) - 1;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point began = Clock::now();
    auto since = [&] { return std::chrono::duration<double>(Clock::now() - began).count(); };
    std::vector<double> starts(static_cast<size_t>(bands)), ends(static_cast<size_t>(bands));
    lastBands_ = bands;
    if (bands > 1) {
        if (!outlines_) outlines_ = std::make_unique<SharedOutlines>();
        outlines_->reset();
    }
    // Each band draws through a surface of its own over the frame's pixels, clipped to its rows, so that no
    // Cairo or pixman state is shared between threads. (A surface over the band's rows alone, placed by a
    // device offset, rounds gradients differently.)
    auto drawRows = [&](int band) {
        int y0 = edges[static_cast<size_t>(band)], y1 = edges[static_cast<size_t>(band) + 1];
        std::optional<SharedOutlines::Scope> shared;
        if (bands > 1) shared.emplace(*outlines_, y0, y1);
        Rect rows(0, y0, width_, y1 - y0);
        std::vector<Rect> mine;
        for (const Rect& r : drawn)
            if (Rect part = r.intersection(rows); !part.isNull() && !part.isEmpty()) mine.push_back(part);
        if (mine.empty()) return;
        cairo_surface_t* target =
            bands > 1 ? cairo_image_surface_create_for_data(data, CAIRO_FORMAT_ARGB32, width_, height_, stride) : surface_;
        cairo_t* cr = cairo_create(target);
        bool whole = mine.size() == 1 && mine.front() == Rect(0, 0, width_, height_);
        if (!whole) {
            for (const Rect& r : mine) cairo_rectangle(cr, r.minX(), r.minY(), r.width(), r.height());
            cairo_clip(cr);
        }
        // A new frame's pixels are clear already: clearing them again would only bring in its fresh pages, a
        // large frame's far from nothing on a busy machine, outside any band's account.
        if (!clear_) {
            cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
            cairo_paint(cr);
            cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        }
        LayerRenderer renderer(cr, Rect(0, 0, width_, height_), &damage_, std::move(mine), true, &meter_);
        renderer.drawTree(root, base);
        cairo_destroy(cr);
        if (target != surface_) {
            cairo_surface_flush(target);
            cairo_surface_destroy(target);
        }
    };
    auto drawBand = [&](int band) {
        starts[static_cast<size_t>(band)] = since();
        drawRows(band);
        ends[static_cast<size_t>(band)] = since();
    };
    RenderWorkers::shared().run(bands, bands, drawBand);
    clear_ = false;
    // Cairo keeps a surface it believes untouched as cleared and skips the CLEAR of the next frame drawn
    // straight into it: the bands wrote its pixels behind its back.
    if (bands > 1) cairo_surface_mark_dirty(surface_);
    if (!chosen) balance_.learn(starts, ends);
}

void Compositor::reportStop(const Layer& root) const {
    const Layer* stop = meter_.stoppedAt();
    // A walk of its own down to the layer, masks included (a mask has no superlayer to walk up by), keeping the
    // listeners it passes.
    struct Step {
        const Layer* layer;
        FrameMeter::Listener* listener;
    };
    FrameMeter::Listener* first = nullptr;  // when the layer is not met: a stop in no layer's drawing
    std::vector<Step> stack{{&root, nullptr}};
    while (!stack.empty()) {
        Step step = stack.back();
        stack.pop_back();
        if (auto* own = dynamic_cast<FrameMeter::Listener*>(const_cast<Layer*>(step.layer))) step.listener = own;
        if (!first) first = step.listener;
        if (step.layer == stop) {
            if (step.listener) step.listener->frameStoppedAtMeter(meter_);
            return;
        }
        for (const auto& sub : step.layer->sublayers()) stack.push_back({sub.get(), step.listener});
        if (step.layer->mask()) stack.push_back({step.layer->mask().get(), step.listener});
    }
    if (first) first->frameStoppedAtMeter(meter_);
}

size_t Compositor::bytesPerRow() const {
    return surface_ ? static_cast<size_t>(cairo_image_surface_get_stride(surface_)) : 0;
}

const uint32_t* Compositor::pixels() const {
    return surface_ ? reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(surface_)) : nullptr;
}

uint32_t Compositor::pixel(int x, int y) const {
    if (!surface_ || x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
    return pixels()[static_cast<size_t>(y) * (bytesPerRow() / 4) + x];
}

std::shared_ptr<Image> Compositor::snapshot() const {
    if (!surface_) return nullptr;
    std::vector<uint32_t> copy(static_cast<size_t>(width_) * height_);
    for (int y = 0; y < height_; ++y)
        std::memcpy(copy.data() + static_cast<size_t>(y) * width_, pixels() + static_cast<size_t>(y) * (bytesPerRow() / 4),
                    static_cast<size_t>(width_) * 4);
    return Image::fromPixels(width_, height_, std::move(copy));
}

std::shared_ptr<Image> Compositor::renderImage(Layer& root, Size size, double scale) {
    Compositor compositor;
    compositor.render(root, size, scale);
    return compositor.snapshot();
}

bool Compositor::writePNG(Layer& root, Size size, double scale, const std::string& path, Error* error) {
    auto image = renderImage(root, size, scale);
    if (!image) {
        setError(error, "Compositor", 1, "empty frame");
        return false;
    }
    if (!image->writePNG(path)) {
        setError(error, "Compositor", 2, "cannot write " + path);
        return false;
    }
    return true;
}

}  // namespace platform
