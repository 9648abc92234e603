#include "platform/layers/LayerRenderer.h"

#include <cairo.h>

#include <algorithm>
#include <climits>
#include <atomic>
#include <cmath>
#include <optional>
#include <utility>

#include "platform/graphics/CairoDrawing.h"
#include "platform/graphics/RowStrips.h"
#include "platform/layers/DamageTracker.h"
#include "platform/layers/DeepStack.h"
#include "platform/layers/DrawingCharges.h"
#include "platform/layers/Layer.h"
#include "platform/layers/LayerDrawing.h"
#include "platform/layers/LayerGeometry.h"
#include "platform/layers/PlaneWarp.h"
#include "platform/layers/ReplicatorLayer.h"
#include "platform/layers/WarpCache.h"

namespace platform {

namespace {

constexpr int kMaxOffscreen = 4096;
// About what a pixel of a picture painted back at its own size takes (a group with an alpha or a mask), in the
// meter's units: strips of it are cut by this much work.
constexpr double kPaintedBackUnits = 2;
// A picture composited at once up to this much work (about 8 ms of one core).
constexpr double kWholePictureUnits = 8'000'000;
std::atomic<long> flatPixelsDrawn{0};

bool hasArea(const Rect& r) {
    return std::isfinite(r.minX()) && std::isfinite(r.minY()) && std::isfinite(r.width()) &&
           std::isfinite(r.height()) && r.width() > 0 && r.height() > 0;
}

// The device box of r under m (null where part of it lies behind the eye).
Rect mappedBox(const Rect& r, const Transform3D& m) {
    const Point in[4] = {r.origin, {r.maxX(), r.minY()}, {r.maxX(), r.maxY()}, {r.minX(), r.maxY()}};
    return boundsOfPoints(in, [&](Point p) { return mapPlanePoint(m, p); });
}

Rect corners(const Rect& r, const Transform3D& m, Point (&out)[4]) {
    Point in[4] = {r.origin, {r.maxX(), r.minY()}, {r.maxX(), r.maxY()}, {r.minX(), r.maxY()}};
    for (int k = 0; k < 4; ++k) out[k] = mapPlanePoint(m, in[k]);
    return mappedBox(r, m);
}

// Premultiplied pixels times a colour, component by component.
void multiplyPixels(cairo_surface_t* surface, const Color& c) {
    if (cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE) return;
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
    int stride = cairo_image_surface_get_stride(surface);
    unsigned fr = static_cast<unsigned>(std::lround(c.red * c.alpha * 256)),
             fg = static_cast<unsigned>(std::lround(c.green * c.alpha * 256)),
             fb = static_cast<unsigned>(std::lround(c.blue * c.alpha * 256)),
             fa = static_cast<unsigned>(std::lround(c.alpha * 256));
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * stride);
        for (int x = 0; x < w; ++x) {
            uint32_t p = row[x];
            if (!p) continue;
            uint32_t a = ((p >> 24) * fa) >> 8, r = (((p >> 16) & 0xFF) * fr) >> 8,
                     g = (((p >> 8) & 0xFF) * fg) >> 8, b = ((p & 0xFF) * fb) >> 8;
            row[x] = (a << 24) | (r << 16) | (g << 8) | b;
        }
    }
    cairo_surface_mark_dirty(surface);
}

// Counts a clip or group of the renderer's over the context's known clip while it lives.
struct ClipOver {
    int& count;
    explicit ClipOver(int& n) : count(n) { ++count; }
    ~ClipOver() { --count; }
};

bool wholePixels(const Rect& r) {
    auto whole = [](double v) { return std::isfinite(v) && v == std::floor(v) && std::fabs(v) < (1 << 30); };
    return whole(r.minX()) && whole(r.minY()) && whole(r.maxX()) && whole(r.maxY());
}

// The union of the rectangles within the extent as disjoint rectangles; empty where one is not whole pixels.
std::vector<Rect> disjointPixels(const std::vector<Rect>& rects, const Rect& extent) {
    std::vector<cairo_rectangle_int_t> pixels;
    for (const Rect& r : rects) {
        Rect part = r.intersection(extent);
        if (part.isNull() || part.isEmpty()) continue;
        if (!wholePixels(part)) return {};
        pixels.push_back({static_cast<int>(part.minX()), static_cast<int>(part.minY()),
                          static_cast<int>(part.width()), static_cast<int>(part.height())});
    }
    cairo_region_t* region = cairo_region_create_rectangles(pixels.data(), static_cast<int>(pixels.size()));
    std::vector<Rect> out;
    if (cairo_region_status(region) == CAIRO_STATUS_SUCCESS)
        for (int i = 0; i < cairo_region_num_rectangles(region); ++i) {
            cairo_rectangle_int_t r;
            cairo_region_get_rectangle(region, i, &r);
            out.emplace_back(r.x, r.y, r.width, r.height);
        }
    cairo_region_destroy(region);
    return out;
}

}  // namespace

// Walked with a stack of its own: a chain of layers may be as deep as the tree. Each layer's extent is kept for
// the rest of the draw, since every translucent or masked layer above it asks again.
Rect LayerRenderer::extentOf(const Layer& top) {
    struct Frame {
        const Layer* layer;
        const Layer* src;
        size_t next;
        Rect extent;
    };
    std::vector<Frame> stack;
    Rect known;
    // False when the layer's extent is known at once (then in `known`).
    auto enter = [&](const Layer& layer) {
        if (auto it = extents_.find(&layer); it != extents_.end()) {
            known = it->second;
            return false;
        }
        const Layer& src = layer.renderLayer();
        if (src.masksToBounds()) {
            known = extents_[&layer] = src.bounds().standardized();
            return false;
        }
        stack.push_back({&layer, &src, 0, src.drawnExtent()});
        return true;
    };
    // Adds a sublayer's extent (inner, in its bounds space) to its parent's.
    auto add = [this](Frame& parent, const Layer& sub, const Rect& inner) {
        if (!hasArea(inner)) return;
        const Layer& s = sub.renderLayer();
        const Layer& src = *parent.src;
        Point mapped[4];
        Rect box = corners(inner, layerToParentSpace(s, src), mapped);
        if (box.isNull()) return;
        if (const ReplicatorLayer* rep = src.asReplicator()) {
            long n = std::min(rep->instanceCount(), ReplicatorLayer::kMaxDrawnInstances);
            if (!tab_.charge(FrameMeter::Cost::Copies, static_cast<double>(n), &src)) n = 1;
            ReplicatorLayer::InstanceSteps steps(*rep);
            steps.skip();
            for (long i = 1; i < n; ++i) {
                Rect r = corners(box, steps.next(), mapped);
                if (!r.isNull()) box = box.unionWith(r);
            }
        }
        parent.extent = hasArea(parent.extent) ? parent.extent.unionWith(box) : box;
    };
    if (!enter(top)) return known;
    for (;;) {
        Frame& frame = stack.back();
        const auto& subs = frame.layer->sublayers();
        if (frame.next < subs.size()) {
            const Layer& sub = *subs[frame.next++];
            if (sub.renderLayer().isHidden() || enter(sub)) continue;
            add(frame, sub, known);
            continue;
        }
        const Layer& done = *frame.layer;
        known = extents_[&done] = frame.extent;
        stack.pop_back();
        if (stack.empty()) return known;
        add(stack.back(), done, known);
    }
}

Rect LayerRenderer::deviceExtent(const Layer& layer, const Transform3D& m) {
    Rect extent = extentOf(layer);
    if (!hasArea(extent)) return Rect::zero();
    Point quad[4];
    return corners(extent, m, quad);
}

LayerRenderer::LayerRenderer(cairo_t* cr, const Rect& extent, const DamageTracker* boxes, std::vector<Rect> drawn,
                             bool clippedToDrawn, FrameMeter* meter)
    : cr_(cr), extent_(extent), tab_(meter), reach_(extent), boxes_(boxes), drawn_(std::move(drawn)) {
    for (const Rect& r : drawn_) {
        drawnTop_ = std::min(drawnTop_, r.minY());
        drawnBottom_ = std::max(drawnBottom_, r.maxY());
    }
    if (!drawn_.empty()) {
        double top = std::max(extent_.minY(), drawnTop_), bottom = std::min(extent_.maxY(), drawnBottom_);
        reach_ = Rect(extent_.minX(), top, extent_.width(), std::max(0.0, bottom - top));
    }
    if (clippedToDrawn) knownClip_ = disjointPixels(drawn_, extent_);
}

long LayerRenderer::pixelsWarped() { return PlaneWarp::pixelsWarped(); }

long LayerRenderer::flatPicturePixels() { return flatPixelsDrawn.load(std::memory_order_relaxed); }

void LayerRenderer::displayTree(Layer& root) {
    DeepStack::run([&root] {
        root.layoutIfNeeded();
        root.displayIfNeeded();
        for (const auto& sub : std::vector<std::shared_ptr<Layer>>(root.sublayers())) displayTree(*sub);
        if (auto mask = root.mask()) displayTree(*mask);
    });
}

void LayerRenderer::drawTree(const Layer& root, const Transform3D& base) { drawLayer(root, base, 1); }

void LayerRenderer::drawLayer(const Layer& layer, const Transform3D& base, double inheritedOpacity) {
    DeepStack::run([&] { drawLayerHere(layer, base, inheritedOpacity); });
}

bool LayerRenderer::cairoMatrix(const Transform3D& m, cairo_matrix_t* matrix) {
    double w = m.m44;
    cairo_matrix_init(matrix, m.m11 / w, m.m12 / w, m.m21 / w, m.m22 / w, m.m41 / w, m.m42 / w);
    double det = matrix->xx * matrix->yy - matrix->xy * matrix->yx;
    return std::isfinite(det) && std::fabs(det) >= 1e-12 && std::isfinite(matrix->x0) && std::isfinite(matrix->y0);
}

bool LayerRenderer::setMatrix(const Transform3D& m) {
    cairo_matrix_t matrix;
    if (!cairoMatrix(m, &matrix)) return false;
    cairo_set_matrix(cr_, &matrix);
    return true;
}

cairo_t* LayerRenderer::pushGroup() {
    cairo_t* group = beginGroup(cr_);
    if (!group) return nullptr;
    std::swap(cr_, group);
    return group;
}

cairo_pattern_t* LayerRenderer::popGroup(cairo_t* outer) {
    if (!outer) return endGroup(cr_, nullptr);
    cairo_t* group = std::exchange(cr_, outer);
    return endGroup(cr_, group);
}

bool LayerRenderer::clipToDevice(const Rect& device) {
    if (device.isNull()) return true;  // unknown extent: keep the clip as it is
    Rect visible = device.insetBy(-1, -1).intersection(extent_);
    if (!hasArea(visible)) return false;
    cairo_matrix_t saved;
    cairo_get_matrix(cr_, &saved);
    cairo_identity_matrix(cr_);
    cairo_new_path(cr_);
    Rect pixels = visible.integral();
    cairo_rectangle(cr_, pixels.minX(), pixels.minY(), pixels.width(), pixels.height());
    cairo_clip(cr_);
    cairo_set_matrix(cr_, &saved);
    double x1, y1, x2, y2;
    cairo_clip_extents(cr_, &x1, &y1, &x2, &y2);
    return x2 > x1 && y2 > y1;
}

const Layer* LayerRenderer::visibleRenderLayer(Layer& layer, double inheritedOpacity, double* opacity) {
    layer.layoutIfNeeded();
    layer.displayIfNeeded();
    return drawnRenderLayer(layer, inheritedOpacity, opacity);
}

const Layer* LayerRenderer::drawnRenderLayer(const Layer& layer, double inheritedOpacity, double* opacity) {
    const Layer& src = layer.renderLayer();
    *opacity = std::min(1.0, src.opacity() * inheritedOpacity);
    return !src.isHidden() && *opacity > 0 ? &src : nullptr;
}

bool LayerRenderer::reachesDrawnPixels(const Layer& layer) const {
    if (!boxes_) return true;
    std::optional<Rect> box = boxes_->subtreeBox(layer);
    if (!box) return true;
    if (box->isNull()) return false;
    // The damage margin: antialiased edges reach past the boxes.
    Rect near = box->insetBy(-2, -2);
    if (near.origin.y > drawnBottom_ || near.origin.y + near.size.height < drawnTop_) return false;
    return std::any_of(drawn_.begin(), drawn_.end(), [&](const Rect& r) { return boxesMeet(near, r); });
}

void LayerRenderer::drawLayerHere(const Layer& layer, const Transform3D& base, double inheritedOpacity) {
    if (tab_.spent()) return;
    double opacity = 0;
    const Layer* visible = drawnRenderLayer(layer, inheritedOpacity, &opacity);
    if (!visible || !reachesDrawnPixels(layer)) return;
    const Layer& src = *visible;
    Transform3D m = Transform3D::concat(layerToParentPlane(src), base);
    if (!isFinite(m)) return;
    if (!src.drawsOwnPlane()) {
        // Sublayers share this layer's 3D space: back to front by the depth of their centres.
        Transform3D sub = sublayerTransformAboutAnchor(src);
        Transform3D childBase = Transform3D::concat(sub, m);
        std::vector<std::pair<double, const Layer*>> order;
        for (const auto& child : layer.sublayers()) {
            const Layer& c = child->renderLayer();
            Point centre = c.bounds().standardized().center();
            Point3 p = Transform3D::concat(layerToParentPlane(c), sub).apply(Point3{centre.x, centre.y, 0});
            order.emplace_back(std::isfinite(p.z) ? p.z : 0, child.get());
        }
        std::stable_sort(order.begin(), order.end(), [](auto& a, auto& b) { return a.first < b.first; });
        for (auto& [z, child] : order) drawLayer(*child, childBase, opacity);
        return;
    }
    if (!mapsPlaneAffinely(m)) {
        drawProjective(layer, src, m, opacity);
        return;
    }
    drawPlane(layer, src, m, opacity);
}

void LayerRenderer::drawPlane(const Layer& layer, const Layer& src, const Transform3D& m, double opacity) {
    const std::shared_ptr<Layer>& mask = layer.mask();
    if (!(opacity < 1 || mask)) {
        drawBody(layer, src, m);
        return;
    }
    cairo_save(cr_);
    ClipOver over(clipsOver_);
    const Rect device = deviceExtent(layer, m);
    // The layer's picture, and its mask's.
    if (!clipToDevice(device) || !DrawingCharges::picture(tab_, layer, device, reach_) ||
        (mask && !DrawingCharges::picture(tab_, *mask, device, reach_))) {
        cairo_restore(cr_);
        return;
    }
    // The mask lies in this layer's bounds space; the group opacity scales its alpha. It is drawn first, so that
    // the layer's picture is not held while a chain of masks below is drawn.
    cairo_pattern_t* alpha = mask ? maskAlpha(*mask, Transform3D::concat(flattening(), m), opacity) : nullptr;
    if (!mask || alpha) {
        cairo_t* outer = pushGroup();
        drawBody(layer, src, m);
        cairo_pattern_t* content = popGroup(outer);
        cairo_set_source(cr_, content);
        RowStrips::draw(cr_, Rect::null(), kPaintedBackUnits, 0, [&] {
            if (alpha)
                cairo_mask(cr_, alpha);
            else
                cairo_paint_with_alpha(cr_, opacity);
        });
        cairo_pattern_destroy(content);
    }
    if (alpha) cairo_pattern_destroy(alpha);
    cairo_restore(cr_);
}

// Every layer sets its own matrix and leaves the rest of the state as it found it, so only a clip of its own
// needs a save: Cairo's save and restore go through pools that the band threads contend for.
void LayerRenderer::drawBody(const Layer& layer, const Layer& src, const Transform3D& m, bool withSublayers) {
    if (!setMatrix(m)) return;
    const Rect painted = src.drawnExtent();
    const Rect device = painted.isNull() ? Rect::zero() : mappedBox(painted, m);
    if (!DrawingCharges::drawing(tab_, src, m, device, reach_, extent_.height())) return;
    Rect b = src.bounds().standardized();
    bool area = hasArea(b);
    std::optional<KnownClip> known(std::in_place, cr_, knownClip());
    if (area && src.backgroundColor() && src.backgroundColor()->alpha > 0 &&
        !fillSolidDirect(cr_, roundedRectPath(b, src.cornerRadius()), FillRule::Winding, *src.backgroundColor())) {
        cairo_new_path(cr_);
        appendRoundedRect(cr_, b, src.cornerRadius());
        setCairoColor(cr_, *src.backgroundColor());
        cairo_fill(cr_);
    }
    bool clipped = src.masksToBounds();
    bool narrowed = false;
    std::vector<Rect> outerClip;  // the known clip outside this layer's, when it narrowed it
    if (clipped) {
        if (!area) return;
        cairo_save(cr_);
        cairo_new_path(cr_);
        appendRoundedRect(cr_, b, src.cornerRadius());
        cairo_clip(cr_);
        // A square-cornered, unrotated layer on whole pixels narrows the known clip; any other stands over it.
        cairo_matrix_t cm;
        cairo_get_matrix(cr_, &cm);
        Rect device = Rect(cm.xx * b.minX() + cm.x0, cm.yy * b.minY() + cm.y0, cm.xx * b.width(), cm.yy * b.height())
                          .standardized();
        narrowed = knownClip() && !(src.cornerRadius() > 0) && cm.xy == 0 && cm.yx == 0 && wholePixels(device);
        if (narrowed) {
            outerClip = knownClip_;
            knownClip_.clear();
            for (const Rect& r : outerClip)
                if (Rect part = r.intersection(device); !part.isNull() && !part.isEmpty()) knownClip_.push_back(part);
        } else {
            ++clipsOver_;
        }
        known.reset();
        known.emplace(cr_, knownClip());
    }
    if (area) drawContents(src, m);
    cairo_new_path(cr_);
    src.renderContent(cr_);
    known.reset();
    if (withSublayers && !layer.sublayers().empty()) {
        Transform3D childBase =
            Transform3D::concat(sublayerTransformAboutAnchor(src), Transform3D::concat(flattening(), m));
        if (src.asReplicator())
            drawReplicas(layer, childBase);
        else
            drawSublayers(layer, childBase, 1);
    }
    if (clipped) {
        cairo_restore(cr_);
        if (narrowed)
            knownClip_ = std::move(outerClip);
        else
            --clipsOver_;
    }
}

void LayerRenderer::drawContents(const Layer& src, const Transform3D& m) {
    auto image = src.contents();
    if (!image || image->width() <= 0 || image->height() <= 0) return;
    Rect dest = src.contentsDestination();
    if (!hasArea(dest)) return;
    cairo_surface_t* surface = image->createCairoSurface();
    cairo_save(cr_);
    cairo_translate(cr_, dest.minX(), dest.minY());
    cairo_scale(cr_, dest.width() / image->width(), dest.height() / image->height());
    cairo_set_source_surface(cr_, surface, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr_), CAIRO_FILTER_GOOD);
    cairo_pattern_set_extend(cairo_get_source(cr_), CAIRO_EXTEND_PAD);
    // Turned, scaled or filtered down, one picture may cover a large frame at many nanoseconds a pixel. Cairo
    // picks how it rasterizes and rounds the filter's matrix by what it composites at once, so a picture cut into
    // strips may differ by a level or two in a few rows: only one far larger than any ordinary frame's is cut,
    // about the middle of the box Cairo composites it in.
    const double units = std::max(1.0, DrawingCharges::samplesPerPixel(src, m)) *
                         FrameMeter::weight(FrameMeter::Cost::PixelsFiltered);
    auto fill = [&] {
        cairo_new_path(cr_);
        cairo_rectangle(cr_, 0, 0, image->width(), image->height());
    };
    RowStrips::draw(cr_, mappedBox(dest, m), units, kWholePictureUnits, [&] {
        fill();
        cairo_fill(cr_);
    }, [&] {
        fill();
        cairo_matrix_t matrix;
        cairo_get_matrix(cr_, &matrix);
        cairo_identity_matrix(cr_);
        double x0, y0, x1, y1;
        cairo_fill_extents(cr_, &x0, &y0, &x1, &y1);
        cairo_set_matrix(cr_, &matrix);
        cairo_new_path(cr_);
        return Rect(x0, y0, x1 - x0, y1 - y0);
    });
    cairo_restore(cr_);
    cairo_surface_destroy(surface);
}

void LayerRenderer::drawSublayers(const Layer& layer, const Transform3D& childBase, double opacity) {
    const std::vector<std::shared_ptr<Layer>>& subs = layer.sublayers();
    bool zOrdered = std::any_of(subs.begin(), subs.end(), [](auto& l) { return l->renderLayer().zPosition() != 0; });
    if (!zOrdered) {
        for (const auto& sub : subs) drawLayer(*sub, childBase, opacity);
        return;
    }
    std::vector<const Layer*> ordered;
    for (const auto& sub : subs) ordered.push_back(sub.get());
    std::stable_sort(ordered.begin(), ordered.end(), [](const Layer* a, const Layer* b) {
        return a->renderLayer().zPosition() < b->renderLayer().zPosition();
    });
    for (const Layer* sub : ordered) drawLayer(*sub, childBase, opacity);
}

void LayerRenderer::drawReplicas(const Layer& layer, const Transform3D& childBase) {
    const Layer& src = layer.renderLayer();
    const auto& rep = static_cast<const ReplicatorLayer&>(src);
    long n = rep.drawnInstanceEnd();
    ReplicatorLayer::InstanceSteps steps(rep);
    for (long i = 0; i < n && !tab_.spent(); ++i) {
        Color color = rep.colorOfInstance(i);
        if (!(color.alpha > 0)) {
            steps.skip();
            continue;
        }
        Transform3D base = Transform3D::concat(steps.next(), childBase);
        bool white = color.red >= 1 && color.green >= 1 && color.blue >= 1;
        if (white && color.alpha >= 1) {
            drawSublayers(layer, base, 1);
            continue;
        }
        cairo_save(cr_);
        ClipOver over(clipsOver_);
        Rect device = Rect::null();
        for (const auto& sub : layer.sublayers()) {
            const Layer& s = sub->renderLayer();
            Rect r = deviceExtent(*sub, Transform3D::concat(layerToParentPlane(s), base));
            device = device.unionWith(r);
        }
        if (!clipToDevice(device) || !DrawingCharges::picture(tab_, layer, device, reach_)) {
            cairo_restore(cr_);
            continue;
        }
        cairo_t* outer = pushGroup();
        drawSublayers(layer, base, 1);
        cairo_pattern_t* group = popGroup(outer);
        cairo_surface_t* surface = nullptr;
        if (!white && cairo_pattern_get_surface(group, &surface) == CAIRO_STATUS_SUCCESS) {
            multiplyPixels(surface, color);
            color.alpha = 1;
        }
        cairo_set_source(cr_, group);
        RowStrips::draw(cr_, Rect::null(), kPaintedBackUnits, 0, [&] { cairo_paint_with_alpha(cr_, color.alpha); });
        cairo_pattern_destroy(group);
        cairo_restore(cr_);
    }
}

bool LayerRenderer::partInClip(Part* part) const {
    double cx0, cy0, cx1, cy1;
    cairo_save(cr_);
    cairo_identity_matrix(cr_);
    cairo_clip_extents(cr_, &cx0, &cy0, &cx1, &cy1);
    cairo_restore(cr_);
    part->x0 = std::max(part->x0, static_cast<int>(std::floor(cx0)));
    part->y0 = std::max(part->y0, static_cast<int>(std::floor(cy0)));
    part->x1 = std::min(part->x1, static_cast<int>(std::ceil(cx1)));
    part->y1 = std::min(part->y1, static_cast<int>(std::ceil(cy1)));
    return part->x1 > part->x0 && part->y1 > part->y0;
}

double LayerRenderer::clipPixels() const {
    Part part{INT_MIN / 2, INT_MIN / 2, INT_MAX / 2, INT_MAX / 2};
    return partInClip(&part) ? double(part.x1 - part.x0) * (part.y1 - part.y0) : 0;
}

void LayerRenderer::drawProjective(const Layer& layer, const Layer& src, const Transform3D& m, double opacity) {
    Rect extent = extentOf(layer);
    if (!hasArea(extent)) return;
    Point quad[4];
    Rect device = corners(extent, m, quad);
    // A plane reaching behind the eye is drawn where it lies in front: its device pixels are bounded by the
    // part in front, and only they are painted (the warp maps the other pixels to the part behind).
    std::vector<Point> front;
    if (device.isNull()) {
        front = visiblePlanePart(extent, m, extent_.insetBy(-1, -1));
        if (front.empty()) return;
        device = Rect::null();
        for (Point p : front) device = device.unionWith(Rect(p.x, p.y, 0, 0));
    }
    Rect visible = device.intersection(extent_);
    if (!hasArea(visible)) return;
    double area = 0;
    for (int k = 0; k < 4; ++k) area += quad[k].x * quad[(k + 1) % 4].y - quad[(k + 1) % 4].x * quad[k].y;
    // Behind the eye the corners give no area: the picture is kept at its own size.
    if (!front.empty()) area = 2 * extent.width() * extent.height();
    double s = std::sqrt(std::fabs(area) / 2 / (extent.width() * extent.height()));
    s = std::clamp(std::isfinite(s) ? s : 1.0, 1.0 / 64, 16.0);
    s = std::min({s, kMaxOffscreen / extent.width(), kMaxOffscreen / extent.height()});
    int w = std::max(1, static_cast<int>(std::ceil(extent.width() * s)));
    int h = std::max(1, static_cast<int>(std::ceil(extent.height() * s)));

    int x0 = static_cast<int>(std::floor(visible.minX())), y0 = static_cast<int>(std::floor(visible.minY()));
    int x1 = static_cast<int>(std::ceil(visible.maxX())), y1 = static_cast<int>(std::ceil(visible.maxY()));
    // A picture too large to keep is warped only where it reaches the clip (a band, the damage): the same pixels
    // there, for the share of the work those pixels need. Its flat picture is drawn only where that warp reads
    // it, into a picture whose other pixels stay clear and untouched (fresh pages cost nothing until written).
    Part part{x0, y0, x1, y1};
    if (!WarpCache::keeps(static_cast<size_t>(w) * h + static_cast<size_t>(x1 - x0) * (y1 - y0)) &&
        !partInClip(&part))
        return;
    const bool whole = part.x0 == x0 && part.y0 == y0 && part.x1 == x1 && part.y1 == y1;
    const PlaneWarp::Box read =
        whole ? PlaneWarp::Box{0, 0, w, h}
              : PlaneWarp::sourceRead(extent, s, m, {part.x0, part.y0, part.x1, part.y1}, w, h);
    if (read.x1 <= read.x0 || read.y1 <= read.y0) return;
    const Rect flat(read.x0, read.y0, read.x1 - read.x0, read.y1 - read.y0);

    if (!DrawingCharges::warp(tab_, layer, flat.width(), flat.height(), double(part.x1 - part.x0) * (part.y1 - part.y0)))
        return;
    cairo_surface_t* offscreen =
        whole ? scratchPictureSurface(w, h) : cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(offscreen);
    if (!whole) {
        cairo_rectangle(cr, flat.minX(), flat.minY(), flat.width(), flat.height());
        cairo_clip(cr);
        flatPixelsDrawn.fetch_add(static_cast<long>(flat.width() * flat.height()), std::memory_order_relaxed);
    } else {
        flatPixelsDrawn.fetch_add(static_cast<long>(w) * h, std::memory_order_relaxed);
    }
    LayerRenderer inner(cr, flat, nullptr, {}, false, tab_.meter());
    inner.drawPlane(layer, src,
                    Transform3D::concat(Transform3D::translation(-extent.minX(), -extent.minY(), 0),
                                        Transform3D::scale(s, s, 1)),
                    1);
    cairo_destroy(cr);

    cairo_surface_t* warped = nullptr;
    if (whole) {
        WarpCache::Placement placement{{extent.minX(), extent.minY(), extent.width(), extent.height(), s, double(x0),
                                        double(y0), m.m11, m.m12, m.m14, m.m21, m.m22, m.m24, m.m41, m.m42, m.m44}};
        warped = WarpCache::shared().warped(layer.weak_from_this(), offscreen, placement, x1 - x0, y1 - y0,
                                            [&](cairo_surface_t* t) { return PlaneWarp::warp(offscreen, extent, s, m, t, x0, y0); });
    } else {
        warped = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, part.x1 - part.x0, part.y1 - part.y0);
        if (!PlaneWarp::warp(offscreen, extent, s, m, warped, x0, y0, part.x0 - x0, part.y0 - y0)) {
            cairo_surface_destroy(warped);
            warped = nullptr;
        }
    }
    if (warped) {
        cairo_save(cr_);
        cairo_identity_matrix(cr_);
        if (!front.empty()) {
            cairo_new_path(cr_);
            for (Point p : front) cairo_line_to(cr_, p.x, p.y);
            cairo_close_path(cr_);
            cairo_clip(cr_);
        }
        cairo_set_source_surface(cr_, warped, part.x0, part.y0);
        RowStrips::draw(cr_, Rect(part.x0, part.y0, part.x1 - part.x0, part.y1 - part.y0), kPaintedBackUnits, 0,
                        [&] { cairo_paint_with_alpha(cr_, opacity); });
        cairo_restore(cr_);
    }
    cairo_surface_destroy(warped);
    cairo_surface_destroy(offscreen);
}

}  // namespace platform
