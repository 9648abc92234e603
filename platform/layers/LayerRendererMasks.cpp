// The alpha a layer is masked with. A mask's own mask, a holder's one sublayer, and a layer's one sublayer drawn
// over its own picture (the way chains of masks and mattes nest) would each hold a group while the next is
// drawn: a chain of n links held n such surfaces at once. The chain is walked first (MaskChain says where it
// goes on), then folded from its far end into one picture of alpha. Each link's picture is drawn as the nested
// groups drew it (same clip, matrix and group extents) and taken in by pixman with the operator and 8-bit
// arithmetic the nested drawing composited with, so the alpha is the same to the bit.
#include <cairo.h>
#include <pixman.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/graphics/RowStrips.h"
#include "platform/layers/DrawingCharges.h"
#include "platform/layers/Layer.h"
#include "platform/layers/LayerDrawing.h"
#include "platform/layers/LayerGeometry.h"
#include "platform/layers/LayerRenderer.h"
#include "platform/layers/MaskChain.h"

namespace platform {

namespace {

std::atomic<long> linksFolded{0};
// About what a pixel of a link folded into the chain's alpha takes, in the meter's units (a strip's work).
constexpr double kFoldUnits = 1;

// The pixels of a group's pattern (or of a folded alpha placed as one), read at the coordinates of the context it
// was pushed on (at identity).
class GroupPixels {
public:
    explicit GroupPixels(cairo_pattern_t* pattern) {
        cairo_surface_t* surface = nullptr;
        if (!pattern || cairo_pattern_get_surface(pattern, &surface) != CAIRO_STATUS_SUCCESS ||
            cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE ||
            cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32)
            return;
        double sx, sy, ox, oy;
        cairo_surface_get_device_scale(surface, &sx, &sy);
        cairo_surface_get_device_offset(surface, &ox, &oy);
        if (sx != 1 || sy != 1 || ox != std::floor(ox) || oy != std::floor(oy)) return;
        cairo_surface_flush(surface);
        surface_ = surface;
        ox_ = static_cast<int>(ox);
        oy_ = static_cast<int>(oy);
    }
    bool readable() const { return surface_ != nullptr; }
    // Composites the pixels from device (left, top) onward over the whole of `target` with `op`; outside the
    // picture they are clear.
    void composite(pixman_op_t op, cairo_surface_t* target, int left, int top) const {
        pixman_image_t* src = bitsOf(surface_);
        pixman_image_t* dst = bitsOf(target);
        const int width = cairo_image_surface_get_width(target);
        RowStrips::rows(0, cairo_image_surface_get_height(target), width * kFoldUnits, [&](int y, int rows) {
            pixman_image_composite32(op, src, nullptr, dst, left + ox_, top + oy_ + y, 0, 0, 0, y, width, rows);
        });
        pixman_image_unref(src);
        pixman_image_unref(dst);
    }

private:
    static pixman_image_t* bitsOf(cairo_surface_t* surface) {
        return pixman_image_create_bits(PIXMAN_a8r8g8b8, cairo_image_surface_get_width(surface),
                                        cairo_image_surface_get_height(surface),
                                        reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(surface)),
                                        cairo_image_surface_get_stride(surface));
    }
    cairo_surface_t* surface_ = nullptr;
    int ox_ = 0, oy_ = 0;
};

void clear(cairo_surface_t* surface) {
    cairo_surface_flush(surface);
    std::memset(cairo_image_surface_get_data(surface), 0,
                static_cast<size_t>(cairo_image_surface_get_stride(surface)) * cairo_image_surface_get_height(surface));
}

// The pixels of folded alpha kept per thread between frames: a mask drawn every frame at one size takes the same
// block again instead of a fresh, cleared picture. A picture over a block counts among the layer drawing's
// pictures while it is taken, as the scratch block does.
class FoldedPictures {
public:
    ~FoldedPictures() {
        for (Block& block : blocks_) std::free(block.data);
    }
    // A picture of the size for the caller to fill whole; null when none can be had.
    cairo_surface_t* take(int width, int height) {
        const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width);
        if (stride <= 0) return nullptr;
        Block* found = nullptr;
        for (Block& block : blocks_)
            if (block.data && !block.taken && block.width == width && block.height == height) found = &block;
        if (!found) {
            // Free blocks of other sizes are let go: a mask drawn at a new size is drawn at it from now on.
            for (Block& block : blocks_)
                if (!block.taken) {
                    std::free(block.data);
                    block = Block{};
                    if (!found) found = &block;
                }
            if (found) found->data = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(stride) * height));
            if (!found || !found->data) {
                cairo_surface_t* own = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
                countPicture(own);
                return own;
            }
            found->width = width, found->height = height;
        }
        cairo_surface_t* surface =
            cairo_image_surface_create_for_data(found->data, CAIRO_FORMAT_ARGB32, width, height, stride);
        static cairo_user_data_key_t key;
        if (cairo_surface_set_user_data(surface, &key, &found->taken, [](void* taken) {
                *static_cast<bool*>(taken) = false;
            }) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(surface);
            return nullptr;
        }
        found->taken = true;
        countPicture(surface);
        return surface;
    }
    static FoldedPictures& ofThisThread() {
        thread_local FoldedPictures pictures;
        return pictures;
    }

private:
    struct Block {
        unsigned char* data = nullptr;
        int width = 0, height = 0;
        bool taken = false;  // a picture over it lives; its place stays put while it does
    };
    // A few, for masks within masks.
    Block blocks_[4];
};

}  // namespace

long LayerRenderer::maskPicturesFolded() { return linksFolded.load(std::memory_order_relaxed); }

cairo_pattern_t* LayerRenderer::maskAlpha(const Layer& mask, const Transform3D& base, double opacity) {
    struct Link {
        const Layer* layer;
        const Layer* src;
        Transform3D m;
        double opacity;
        MaskChain::Step step;
        bool clipped;  // a clip of its own saved over cr_'s
    };
    std::vector<Link> links;
    auto leave = [&](const Link& link) {
        if (!link.clipped) return;
        cairo_restore(cr_);
        --clipsOver_;
    };
    auto group = [&](auto draw) {
        cairo_t* outer = pushGroup();
        draw();
        return popGroup(outer);
    };
    auto sublayerDrawn = [&](const Layer& sublayer) {
        double o = 0;
        return drawnRenderLayer(sublayer, 1, &o) && reachesDrawnPixels(sublayer);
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
    bool farDrawn = true;
    // Gives up the clips of the links from `from` up to the first: a spent budget ends the chain.
    auto leaveFrom = [&](size_t from) {
        for (size_t i = from; i-- > 0;) leave(links[i]);
        return nullptr;
    };
    for (;;) {
        if (tab_.spent()) return leaveFrom(links.size());
        double o = 0;
        const Layer* src = drawnRenderLayer(*layer, layerOpacity, &o);
        Transform3D m;
        cairo_matrix_t unused;
        bool drawn = src && reachesDrawnPixels(*layer) && isFinite(m = Transform3D::concat(layerToParentPlane(*src), layerBase));
        MaskChain::Step step = MaskChain::Step::Ends;
        if (drawn && src->drawsOwnPlane() && mapsPlaneAffinely(m)) {
            step = MaskChain::next(*layer, *src, o);
            if (step == MaskChain::Step::Sublayer && !sublayerDrawn(*layer->sublayers().front()))
                step = layer->mask() ? MaskChain::Step::Mask : MaskChain::Step::Ends;
        }
        if (step != MaskChain::Step::Ends) {
            // As drawPlane draws a masked layer: in its extent, its mask drawn at its opacity.
            const bool clipped = layer->mask() != nullptr;
            drawn = step == MaskChain::Step::Mask || cairoMatrix(m, &unused);
            if (drawn && clipped) {
                cairo_save(cr_);
                ++clipsOver_;
                drawn = clipToDevice(deviceExtent(*layer, m));
                if (!drawn) leave({layer, src, m, o, step, true});
            }
            if (drawn) {
                links.push_back({layer, src, m, o, step, clipped});
                if (step == MaskChain::Step::Mask) {
                    layer = layer->mask().get();
                    layerBase = Transform3D::concat(flattening(), m);
                    layerOpacity = o;
                } else {
                    layerBase =
                        Transform3D::concat(sublayerTransformAboutAnchor(*src), Transform3D::concat(flattening(), m));
                    layer = layer->sublayers().front().get();
                    layerOpacity = 1;
                }
                continue;
            }
        }
        if (!drawn) {
            // Nothing reaches the group from here on: the chain ends clear at the last layer that draws its own
            // picture under its sublayer's.
            farDrawn = false;
            while (!links.empty() && links.back().step != MaskChain::Step::Sublayer) {
                leave(links.back());
                links.pop_back();
            }
            if (links.empty()) return nullptr;
        }
        break;
    }
    const int left = static_cast<int>(std::floor(x1)), top = static_cast<int>(std::floor(y1));
    const int width = static_cast<int>(std::ceil(x2)) - left, height = static_cast<int>(std::ceil(y2)) - top;
    const double foldedPixels = std::max(0, width) * static_cast<double>(std::max(0, height));
    // Each link is charged its picture and the pixels it composites into the folded alpha before it draws them.
    auto charge = [&](const Layer& link, bool ownPicture) {
        return DrawingCharges::link(tab_, link, ownPicture ? clipPixels() : 0, foldedPixels);
    };
    if (farDrawn && !links.empty() && !charge(*layer, true)) return leaveFrom(links.size());
    cairo_pattern_t* far = farDrawn ? group([&] { drawLayer(*layer, layerBase, layerOpacity); }) : nullptr;
    if (links.empty()) return far;

    cairo_surface_t* folded = nullptr;
    if ((!far || GroupPixels(far).readable()) && width > 0 && height > 0)
        folded = FoldedPictures::ofThisThread().take(width, height);
    if (!folded) {
        // Pictures that cannot be read (not ours): the chain is drawn nested, as it always may be.
        if (far) cairo_pattern_destroy(far);
        for (auto link = links.rbegin(); link != links.rend(); ++link) leave(*link);
        return group([&] { drawLayer(mask, base, opacity); });
    }
    // The far end's alpha, then each link from the deepest up, each in the clip it drew in.
    auto fold = [&](cairo_pattern_t* picture, pixman_op_t op) {
        GroupPixels(picture).composite(op, folded, left, top);
        linksFolded.fetch_add(1, std::memory_order_relaxed);
        cairo_pattern_destroy(picture);
    };
    if (far)
        fold(far, PIXMAN_OP_SRC);
    else
        clear(folded);
    for (auto link = links.rbegin(); link != links.rend(); ++link) {
        const bool drawsOwn = link->step == MaskChain::Step::Mask || !link->src->drawnExtent().isNull();
        const std::shared_ptr<Layer>& own = link->step == MaskChain::Step::Sublayer ? link->layer->mask() : nullptr;
        if ((drawsOwn && !charge(*link->layer, true)) || (own && !charge(*own, false))) {
            cairo_surface_destroy(folded);
            return leaveFrom(static_cast<size_t>(links.rend() - link));
        }
        if (link->step == MaskChain::Step::Mask) {
            fold(group([&] { drawBody(*link->layer, *link->src, link->m); }), PIXMAN_OP_IN);
        } else {
            // Its own picture under what its sublayer drew, then its mask taken in.
            if (drawsOwn)
                fold(group([&] { drawBody(*link->layer, *link->src, link->m, false); }), PIXMAN_OP_OVER_REVERSE);
            if (own) {
                cairo_pattern_t* alpha = maskAlpha(*own, Transform3D::concat(flattening(), link->m), link->opacity);
                if (alpha && GroupPixels(alpha).readable())
                    fold(alpha, PIXMAN_OP_IN);
                else {
                    if (alpha) cairo_pattern_destroy(alpha);
                    clear(folded);
                }
            }
        }
        leave(*link);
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
