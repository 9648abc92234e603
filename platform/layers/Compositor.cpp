#include "platform/layers/Compositor.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/foundation/Thread.h"
#include "platform/layers/AnimationEngine.h"
#include "platform/layers/Layer.h"
#include "platform/layers/LayerRenderer.h"

namespace platform {

Compositor::~Compositor() {
    if (surface_) cairo_surface_destroy(surface_);
}

bool Compositor::render(Layer& root, Size size, double scale) {
    if (isMainThread()) AnimationEngine::main().update();
    bool sizeOk = std::isfinite(size.width) && std::isfinite(size.height) && std::isfinite(scale) && scale > 0;
    int w = sizeOk && size.width > 0 ? static_cast<int>(std::ceil(size.width * scale - 1e-9)) : 0;
    int h = sizeOk && size.height > 0 ? static_cast<int>(std::ceil(size.height * scale - 1e-9)) : 0;
    w = std::min(w, 16384);
    h = std::min(h, 16384);
    if (valid_ && lastRoot_ == &root && lastRevision_ == root.treeRevision() && lastSize_ == size &&
        lastScale_ == scale)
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
    }
    if (!surface_) {
        // Still run the display pass so the tree's state matches a drawn frame.
        LayerRenderer::displayTree(root);
        damage_.reset();
    } else {
        Transform3D base = Transform3D::scale(scale, scale, 1);
        std::vector<Rect> damage = damage_.collect(root, base, Rect(0, 0, w, h));
        double area = 0;
        for (const Rect& r : damage) area += r.width() * r.height();
        if (area > 0.6 * w * h) full = true;
        if (!full && damage.empty()) {
            lastRevision_ = root.treeRevision();
            return false;
        }
        cairo_t* cr = cairo_create(surface_);
        if (!full) {
            for (const Rect& r : damage) cairo_rectangle(cr, r.minX(), r.minY(), r.width(), r.height());
            cairo_clip(cr);
        }
        cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
        cairo_paint(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        LayerRenderer renderer(cr, Rect(0, 0, w, h));
        renderer.drawTree(root, base);
        cairo_destroy(cr);
        cairo_surface_flush(surface_);
    }
    valid_ = true;
    lastRoot_ = &root;
    lastRevision_ = root.treeRevision();
    lastSize_ = size;
    lastScale_ = scale;
    return true;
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
