#include "platform/layers/LayerPicture.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "platform/graphics/BitmapContext.h"
#include "platform/layers/DrawingCharges.h"
#include "platform/layers/Layer.h"
#include "platform/layers/LayerGeometry.h"

namespace platform {

namespace {

thread_local LayerPicture::Window* currentWindow = nullptr;

// The largest side of a picture's grid, as display always kept it.
constexpr int kMostSide = 16384;
// Cairo's good filter reads a box of at most 16 source pixels on a side around a sample.
constexpr double kFilterMost = 16;

// Pixels [x0, x1) × [y0, y1) of a grid.
struct Cells {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    int width() const { return x1 - x0; }
    int height() const { return y1 - y0; }
    double count() const { return double(width()) * height(); }
};

// The cells of a grid of w × h over `place` that `shown` (null: all) meets.
Cells cellsShown(const Rect& place, int w, int h, const Rect& shown) {
    if (shown.isNull()) return {0, 0, w, h};
    const double cx = place.width() / w, cy = place.height() / h;
    auto cell = [](double v, int most) {
        return std::isfinite(v) ? static_cast<int>(std::clamp(v, 0.0, double(most))) : (v > 0 ? most : 0);
    };
    Cells c{cell(std::floor((shown.minX() - place.minX()) / cx), w),
            cell(std::floor((shown.minY() - place.minY()) / cy), h),
            cell(std::ceil((shown.maxX() - place.minX()) / cx), w),
            cell(std::ceil((shown.maxY() - place.minY()) / cy), h)};
    if (c.x1 <= c.x0 || c.y1 <= c.y0) return {};
    return c;
}

}  // namespace

struct LayerPicture::Grid {
    int w = 0, h = 0;    // the picture's own grid
    int gw = 0, gh = 0;  // the grid drawn on: the own one, or a coarser one
    Rect place;
    Cells cells;
};

bool LayerPicture::gridFor(const Rect& b, double scale, const std::string& gravity, const Rect& shown,
                           double mostPixels, Grid* grid) {
    grid->w = static_cast<int>(std::ceil(b.width() * scale - 1e-9));
    grid->h = static_cast<int>(std::ceil(b.height() * scale - 1e-9));
    if (!(grid->w > 0 && grid->h > 0) || grid->w > kMostSide || grid->h > kMostSide) return false;
    grid->place = Layer::placeContents(gravity, b, {grid->w / scale, grid->h / scale});
    // The picture's own grid, or a coarser one where the part shown would hold too many pixels.
    grid->gw = grid->w, grid->gh = grid->h;
    grid->cells = cellsShown(grid->place, grid->gw, grid->gh, shown);
    if (mostPixels > 0 && grid->cells.count() > mostPixels) {
        const double k = std::sqrt(mostPixels / grid->cells.count());
        grid->gw = std::max(1, static_cast<int>(std::ceil(grid->w * k)));
        grid->gh = std::max(1, static_cast<int>(std::ceil(grid->h * k)));
        grid->cells = cellsShown(grid->place, grid->gw, grid->gh, shown);
    }
    return true;
}

LayerPicture::Scope::Scope(Window* window) : previous_(currentWindow) { currentWindow = window; }
LayerPicture::Scope::~Scope() { currentWindow = previous_; }

void LayerPicture::display(Layer& layer) {
    if (!currentWindow) {
        draw(layer, Window());
        return;
    }
    currentWindow->located();
    if (currentWindow->defer) {
        layer.pictureDue_ = true;
        return;
    }
    draw(layer, *currentWindow);
}

bool LayerPicture::mayBeDue(const Layer& layer) {
    return layer.pictureDue_ || (layer.rare_ && !layer.rare_->pictureShown.isNull());
}

bool LayerPicture::due(const Layer& layer, const Window& window) {
    if (layer.pictureDue_) return true;
    if (!mayBeDue(layer)) return false;
    const auto& rare = layer.rare_;
    const Rect shown = window.shown;
    if (!(rare->pictureBounds == layer.bounds_.standardized())) return true;
    if (shown.isNull()) return true;
    // Kept only where it was drawn on the grid this frame draws it on.
    Grid grid;
    if (!gridFor(rare->pictureBounds, layer.contentsScale_, layer.contentsGravity(), shown, window.mostPixels, &grid) ||
        grid.gw != rare->pictureGrid.width || grid.gh != rare->pictureGrid.height)
        return true;
    const Rect needed = shown.intersection(rare->picturePlace);
    return !(needed.isNull() || needed.isEmpty() || rare->pictureShown.contains(needed));
}

void LayerPicture::draw(Layer& layer, const Window& window) {
    layer.pictureDue_ = false;
    const Rect b = layer.bounds_.standardized();
    const double scale = layer.contentsScale_;
    Grid grid;
    if (!gridFor(b, scale, layer.contentsGravity(), window.shown, window.mostPixels, &grid)) {
        layer.setContents(nullptr);
        return;
    }
    const int w = grid.w, h = grid.h, gw = grid.gw, gh = grid.gh;
    const Rect place = grid.place;
    const Cells cells = grid.cells;
    const bool whole = gw == w && gh == h && cells.x0 == 0 && cells.y0 == 0 && cells.x1 == w && cells.y1 == h;
    if (window.tab && !DrawingCharges::ownPicture(*window.tab, layer, cells.count(), layer.pictureGradientStops())) {
        layer.pictureDue_ = true;
        return;
    }
    std::shared_ptr<const Image> image;
    if (cells.count() > 0) {
        const int cw = cells.width(), ch = cells.height();
        std::vector<uint32_t> pixels(static_cast<size_t>(cw) * ch, 0);
        auto context =
            BitmapContext::create(pixels.data(), cw, ch, static_cast<size_t>(cw) * 4, PixelFormat::ARGB32Premultiplied);
        if (!context) return;
        // Bottom-left user space of the bitmap → the layer's bounds space, y downward, the cells from (x0, y0)
        // of the grid.
        context->translateCTM(-cells.x0, ch + cells.y0);
        context->scaleCTM(gw == w ? scale : scale * gw / w, gh == h ? -scale : -scale * gh / h);
        context->translateCTM(-b.origin.x, -b.origin.y);
        layer.drawInContext(*context);
        context->flush();
        context.reset();
        // A drawing the frame's time bound stopped part-way is not the layer's picture.
        if (window.tab && window.tab->spent()) {
            layer.pictureDue_ = true;
            return;
        }
        image = Image::fromPixels(cw, ch, std::move(pixels), scale);
    }
    layer.setContents(image);
    if (!whole) {
        const double cx = place.width() / gw, cy = place.height() / gh;
        Layer::Rare& rare = layer.rare();
        rare.picturePart = Rect(place.minX() + cells.x0 * cx, place.minY() + cells.y0 * cy, cells.width() * cx,
                                cells.height() * cy);
        const Rect shown = window.shown.isNull() ? place : window.shown.intersection(place);
        rare.pictureShown = shown.isNull() ? Rect(place.origin, Size{0, 0}) : shown;
        rare.pictureBounds = b;
        rare.picturePlace = place;
        rare.pictureGrid = Size(gw, gh);
    }
    // The presentation shows the model's contents as they are now.
    if (layer.presentation_) {
        Layer::Rare& presented = layer.presentation_->rare();
        presented.contents = image;
        presented.picturePart = layer.rare_ ? layer.rare_->picturePart : Rect::null();
    }
}

Rect LayerPicture::shownPart(const Layer& src, const Transform3D& m, const Rect& frame) {
    if (!mapsPlaneAffinely(m)) return Rect::null();
    const double a = m.m11, b = m.m12, c = m.m21, d = m.m22;
    const double det = std::fabs(a * d - b * c);
    // Bounds units a device pixel spans at most, and picture pixels.
    const double span = std::sqrt(a * a + b * b + c * c + d * d) / det;
    if (!(std::isfinite(span) && span > 0)) return Rect::null();
    const double scale = src.contentsScale();
    const Point corners[4] = {frame.origin, {frame.maxX(), frame.minY()}, {frame.maxX(), frame.maxY()},
                              {frame.minX(), frame.maxY()}};
    const Rect box = boundsOfPoints(corners, [&](Point p) { return unmapPlanePoint(m, p); });
    if (box.isNull() || !std::isfinite(box.width()) || !std::isfinite(box.height())) return Rect::null();
    // Two device pixels, and the box the filter reads around a sample, in picture pixels.
    const double margin = 2 * span + (std::ceil(std::min(kFilterMost, scale * span)) + 2) / scale;
    return box.insetBy(-margin, -margin);
}

}  // namespace platform
