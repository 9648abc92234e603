#include "platform/layers/PlaneWarp.h"

#include <cairo.h>
#include <pixman.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cmath>

#include "platform/foundation/WorkClock.h"

namespace platform {

namespace {

std::atomic<long> warpedPixels{0};

// The map from device pixels (from (x0, y0)) to the pixels of the layer's extent at scale s, through the plane
// mapping m; false when there is none. Scaled as a whole (the same projective map) so that w is 1 at the origin.
bool deviceToSourceF(const Rect& extent, double s, const Transform3D& m, int x0, int y0, pixman_f_transform* total) {
    pixman_f_transform h{};
    h.m[0][0] = m.m11, h.m[0][1] = m.m21, h.m[0][2] = m.m41;
    h.m[1][0] = m.m12, h.m[1][1] = m.m22, h.m[1][2] = m.m42;
    h.m[2][0] = m.m14, h.m[2][1] = m.m24, h.m[2][2] = m.m44;
    pixman_f_transform inverse, shift, toSource, step;
    if (!pixman_f_transform_invert(&inverse, &h)) return false;
    pixman_f_transform_init_translate(&shift, x0, y0);
    pixman_f_transform_init_identity(&toSource);
    toSource.m[0][0] = s, toSource.m[0][2] = -extent.minX() * s;
    toSource.m[1][1] = s, toSource.m[1][2] = -extent.minY() * s;
    pixman_f_transform_multiply(&step, &inverse, &shift);
    pixman_f_transform_multiply(total, &toSource, &step);
    double w = total->m[2][2];
    if (!(std::fabs(w) > 1e-12) || !std::isfinite(w)) return false;
    for (auto& row : total->m)
        for (double& v : row) v /= w;
    return true;
}

// The pixel of the picture at (x, y); clear outside it.
inline uint32_t pixelAt(const unsigned char* data, int stride, int width, int height, int64_t x, int64_t y) {
    if (x < 0 || y < 0 || x >= width || y >= height) return 0;
    return reinterpret_cast<const uint32_t*>(data + y * stride)[x];
}

// The four premultiplied pixels weighed by the sample's place past the top left one (in 128ths, as pixman's
// bilinear filter weighs them), each channel rounded down.
inline uint32_t bilinear(uint32_t tl, uint32_t tr, uint32_t bl, uint32_t br, int distx, int disty) {
    const uint64_t dx = static_cast<uint64_t>(distx) << 1, dy = static_cast<uint64_t>(disty) << 1;
    const uint64_t xy = dx * dy, xiy = dx * (256 - dy), ixy = (256 - dx) * dy, ixiy = (256 - dx) * (256 - dy);
    // Alpha and blue, then red and green, two channels a word apart in one sum each.
    uint64_t f = (tl & 0xff0000ffull) * ixiy + (tr & 0xff0000ffull) * xiy + (bl & 0xff0000ffull) * ixy +
                 (br & 0xff0000ffull) * xy;
    uint64_t r = f & 0x0000ff0000ff0000ull;
    auto spread = [](uint64_t p) { return ((p << 16) & 0x000000ff00000000ull) | (p & 0x0000ff00ull); };
    f = spread(tl) * ixiy + spread(tr) * xiy + spread(bl) * ixy + spread(br) * xy;
    r |= ((f >> 16) & 0x000000ff00000000ull) | (f & 0xff000000ull);
    return static_cast<uint32_t>(r >> 16);
}

}  // namespace

// Each pixel's place in the flat picture is worked out in doubles from the whole warp's origin: the same in
// any band, and exact where pixman's 16.16 matrix rounds the small perspective terms by several percent.
// Sampling is pixman's bilinear filter (a pixel's centre, 16.16 places, 7-bit weights, clear outside).
bool PlaneWarp::warp(cairo_surface_t* source, const Rect& extent, double s, const Transform3D& m,
                     cairo_surface_t* target, int x0, int y0, int dx, int dy) {
    pixman_f_transform t;
    if (!deviceToSourceF(extent, s, m, x0, y0, &t)) return false;

    cairo_surface_flush(source);
    cairo_surface_flush(target);
    const unsigned char* src = cairo_image_surface_get_data(source);
    const int sw = cairo_image_surface_get_width(source), sh = cairo_image_surface_get_height(source);
    const int sstride = cairo_image_surface_get_stride(source);
    unsigned char* dst = cairo_image_surface_get_data(target);
    const int width = cairo_image_surface_get_width(target), height = cairo_image_surface_get_height(target);
    const int dstride = cairo_image_surface_get_stride(target);
    // Each row's work is counted on the thread's clock (a few nanoseconds a pixel): a warp past the time its
    // thread's work may take stops, and leaves nothing to keep.
    WorkClock::Counter& work = WorkClock::here();
    for (int j = 0; j < height; ++j) {
        if (!work.spend(4 * static_cast<int64_t>(width))) {
            warpedPixels.fetch_add(static_cast<long>(width) * j, std::memory_order_relaxed);
            cairo_surface_mark_dirty(target);
            return false;
        }
        auto* row = reinterpret_cast<uint32_t*>(dst + static_cast<size_t>(j) * dstride);
        const double py = dy + j + 0.5;
        const double rx = t.m[0][1] * py + t.m[0][2], ry = t.m[1][1] * py + t.m[1][2], rw = t.m[2][1] * py + t.m[2][2];
        for (int i = 0; i < width; ++i) {
            const double px = dx + i + 0.5;
            const double w = t.m[2][0] * px + rw;
            row[i] = 0;
            if (!(w > 0)) continue;  // behind the eye
            const double u = (t.m[0][0] * px + rx) / w, v = (t.m[1][0] * px + ry) / w;
            if (!(u > -1 && u < sw + 1 && v > -1 && v < sh + 1)) continue;
            // The top left neighbour of the sample and the sample's place past it, in 16.16.
            const int64_t fu = static_cast<int64_t>(std::floor(u * 65536)) - 32768,
                          fv = static_cast<int64_t>(std::floor(v * 65536)) - 32768;
            const int64_t ux = fu >> 16, vy = fv >> 16;
            row[i] = bilinear(pixelAt(src, sstride, sw, sh, ux, vy), pixelAt(src, sstride, sw, sh, ux + 1, vy),
                              pixelAt(src, sstride, sw, sh, ux, vy + 1), pixelAt(src, sstride, sw, sh, ux + 1, vy + 1),
                              static_cast<int>((fu >> 9) & 127), static_cast<int>((fv >> 9) & 127));
        }
    }
    warpedPixels.fetch_add(static_cast<long>(width) * height, std::memory_order_relaxed);
    cairo_surface_mark_dirty(target);
    return true;
}

PlaneWarp::Box PlaneWarp::sourceRead(const Rect& extent, double s, const Transform3D& m, const Box& part, int width,
                                     int height) {
    const Box whole{0, 0, width, height};
    pixman_f_transform total;
    if (!deviceToSourceF(extent, s, m, part.x0, part.y0, &total)) return whole;
    double u0 = HUGE_VAL, v0 = HUGE_VAL, u1 = -HUGE_VAL, v1 = -HUGE_VAL;
    // A projective map takes the part, all in front of the eye, to the quadrilateral of its corners.
    for (int x : {0, part.x1 - part.x0})
        for (int y : {0, part.y1 - part.y0}) {
            double p[3] = {double(x), double(y), 1}, q[3];
            for (int r = 0; r < 3; ++r) q[r] = total.m[r][0] * p[0] + total.m[r][1] * p[1] + total.m[r][2] * p[2];
            if (!(q[2] > 1e-9) || !std::isfinite(q[0]) || !std::isfinite(q[1])) return whole;
            u0 = std::min(u0, q[0] / q[2]), u1 = std::max(u1, q[0] / q[2]);
            v0 = std::min(v0, q[1] / q[2]), v1 = std::max(v1, q[1] / q[2]);
        }
    // The filter reads a pixel either side of a sample.
    const double margin = 2;
    auto clamp = [](double v, int most) { return static_cast<int>(std::clamp(v, 0.0, static_cast<double>(most))); };
    Box box{clamp(std::floor(u0 - margin), width), clamp(std::floor(v0 - margin), height),
            clamp(std::ceil(u1 + margin), width), clamp(std::ceil(v1 + margin), height)};
    return box.x1 > box.x0 && box.y1 > box.y0 ? box : Box{0, 0, 0, 0};
}

long PlaneWarp::pixelsWarped() { return warpedPixels.load(std::memory_order_relaxed); }

}  // namespace platform
