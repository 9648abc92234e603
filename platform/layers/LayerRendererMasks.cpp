// The alpha a layer is masked with. A mask's own mask (and a holder's one sublayer with a mask of its own, the way
// chains of masks and mattes nest) would each hold a group while the next is drawn: a chain of n links held n
// such surfaces at once. The chain is walked first, then folded from its far end into one surface of alpha.
// Each link's picture is drawn as the nested groups drew it (same clip, matrix and group extents) and taken in
// with the same 8-bit product Cairo's masking takes, so the alpha is the same to the bit.
#include <cairo.h>

#include <cmath>
#include <vector>

#include "platform/layers/Layer.h"
#include "platform/layers/LayerDrawing.h"
#include "platform/layers/LayerGeometry.h"
#include "platform/layers/LayerRenderer.h"

namespace platform {

namespace {

// The pixels of a group's pattern, read at the coordinates of the context it was pushed on (at identity).
class GroupPixels {
public:
    explicit GroupPixels(cairo_pattern_t* pattern) {
        cairo_surface_t* surface = nullptr;
        if (cairo_pattern_get_surface(pattern, &surface) != CAIRO_STATUS_SUCCESS ||
            cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE ||
            cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32)
            return;
        double sx, sy, ox, oy;
        cairo_surface_get_device_scale(surface, &sx, &sy);
        cairo_surface_get_device_offset(surface, &ox, &oy);
        if (sx != 1 || sy != 1 || ox != std::floor(ox) || oy != std::floor(oy)) return;
        cairo_surface_flush(surface);
        data_ = cairo_image_surface_get_data(surface);
        stride_ = cairo_image_surface_get_stride(surface);
        width_ = cairo_image_surface_get_width(surface);
        height_ = cairo_image_surface_get_height(surface);
        ox_ = static_cast<int>(ox);
        oy_ = static_cast<int>(oy);
    }
    bool readable() const { return data_ != nullptr; }
    // The alpha of the row's pixels from x0, 0 outside the picture.
    void alphas(int x0, int y, int count, unsigned char* out) const {
        const int row = y + oy_;
        for (int i = 0; i < count; ++i) {
            const int column = x0 + i + ox_;
            out[i] = row >= 0 && row < height_ && column >= 0 && column < width_
                         ? static_cast<unsigned char>(
                               reinterpret_cast<const uint32_t*>(data_ + static_cast<size_t>(row) * stride_)[column] >> 24)
                         : 0;
        }
    }

private:
    const unsigned char* data_ = nullptr;
    int stride_ = 0, width_ = 0, height_ = 0, ox_ = 0, oy_ = 0;
};

// The 8-bit product (rounded as a·b/255) that masking takes.
inline unsigned char times(unsigned a, unsigned b) {
    const unsigned t = a * b + 0x80;
    return static_cast<unsigned char>((t + (t >> 8)) >> 8);
}

}  // namespace

bool LayerRenderer::passesThrough(const Layer& layer, const Layer& src) {
    return src.drawsOwnPlane() && !src.masksToBounds() && !src.asReplicator() && src.drawnExtent().isNull() &&
           !src.contents() && layer.sublayers().size() == 1 && !layer.mask();
}

cairo_pattern_t* LayerRenderer::maskAlpha(const Layer& mask, const Transform3D& base, double opacity) {
    struct Link {
        const Layer* layer;
        const Layer* src;
        Transform3D m;
    };
    std::vector<Link> links;
    auto leaveLinks = [&] {
        for (size_t i = 0; i < links.size(); ++i) cairo_restore(cr_);
        clipsOver_ -= static_cast<int>(links.size());
    };
    auto group = [&](auto draw) {
        cairo_t* outer = pushGroup();
        draw();
        return popGroup(outer);
    };
    // The pixels the mask may cover: the clip it is drawn in, at identity.
    double x1, y1, x2, y2;
    cairo_save(cr_);
    cairo_identity_matrix(cr_);
    cairo_clip_extents(cr_, &x1, &y1, &x2, &y2);
    cairo_restore(cr_);

    // Down the chain, each link's clip applied over the last, to its far end: a layer drawn as any other.
    const Layer* layer = &mask;
    Transform3D layerBase = base;
    double layerOpacity = opacity;
    for (;;) {
        double o = 0;
        const Layer* src = drawnRenderLayer(*layer, layerOpacity, &o);
        Transform3D m;
        cairo_matrix_t unused;
        bool drawn = src && reachesDrawnPixels(*layer) && isFinite(m = Transform3D::concat(layerToParentPlane(*src), layerBase));
        if (drawn && src->drawsOwnPlane() && mapsPlaneAffinely(m)) {
            if (layer->mask()) {
                // As drawPlane draws a masked layer: its body in its extent, times its mask's alpha.
                cairo_save(cr_);
                ++clipsOver_;
                links.push_back({layer, src, m});
                drawn = clipToDevice(deviceExtent(*layer, m));
                if (drawn) {
                    layer = layer->mask().get();
                    layerBase = Transform3D::concat(flattening(), m);
                    layerOpacity = o;
                    continue;
                }
            } else if (o >= 1 && passesThrough(*layer, *src)) {
                // A holder that paints nothing of its own draws its one sublayer into the same group.
                drawn = cairoMatrix(m, &unused);
                if (drawn) {
                    layerBase =
                        Transform3D::concat(sublayerTransformAboutAnchor(*src), Transform3D::concat(flattening(), m));
                    layer = layer->sublayers().front().get();
                    layerOpacity = 1;
                    continue;
                }
            }
        }
        if (!drawn) {
            // Nothing reaches the group: a mask that covers nothing.
            leaveLinks();
            return nullptr;
        }
        break;
    }
    cairo_pattern_t* far = group([&] { drawLayer(*layer, layerBase, layerOpacity); });
    if (links.empty()) return far;

    const int left = static_cast<int>(std::floor(x1)), top = static_cast<int>(std::floor(y1));
    const int width = static_cast<int>(std::ceil(x2)) - left, height = static_cast<int>(std::ceil(y2)) - top;
    cairo_surface_t* folded = nullptr;
    if (GroupPixels(far).readable() && width > 0 && height > 0) {
        folded = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
        countPicture(folded);
        if (cairo_surface_status(folded) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(folded);
            folded = nullptr;
        }
    }
    if (!folded) {
        // Pictures that cannot be read (not ours): the chain is drawn nested, as it always may be.
        cairo_pattern_destroy(far);
        leaveLinks();
        return group([&] { drawLayer(mask, base, opacity); });
    }
    // The far end's alpha, then each link's body from the deepest up, each in the clip it drew in.
    unsigned char* data = cairo_image_surface_get_data(folded);
    const int stride = cairo_image_surface_get_stride(folded);
    std::vector<unsigned char> row(static_cast<size_t>(width));
    auto fold = [&](cairo_pattern_t* picture, bool first) {
        const GroupPixels pixels(picture);
        for (int y = 0; y < height; ++y) {
            auto* out = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * stride);
            pixels.alphas(left, top + y, width, row.data());
            for (int x = 0; x < width; ++x)
                out[x] = static_cast<uint32_t>(first ? row[x] : times(row[x], out[x] >> 24)) << 24;
        }
        cairo_pattern_destroy(picture);
    };
    fold(far, true);
    for (auto link = links.rbegin(); link != links.rend(); ++link) {
        fold(group([&] { drawBody(*link->layer, *link->src, link->m); }), false);
        cairo_restore(cr_);
        --clipsOver_;
    }
    cairo_surface_mark_dirty(folded);
    cairo_surface_set_device_offset(folded, -left, -top);
    cairo_pattern_t* alpha = cairo_pattern_create_for_surface(folded);
    cairo_surface_destroy(folded);
    // Placed as a group popped now is: for the transform of cr_, which the walk left as it found it.
    cairo_matrix_t matrix;
    cairo_get_matrix(cr_, &matrix);
    cairo_pattern_set_matrix(alpha, &matrix);
    return alpha;
}

}  // namespace platform
