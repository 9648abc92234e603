#include "platform/layers/PlaneWarp.h"

#include <cairo.h>
#include <pixman.h>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace platform {

namespace {

std::atomic<long> warpedPixels{0};

// The map from device pixels (from (x0, y0)) to the pixels of the layer's extent at scale s, through the plane
// mapping m, in the 16.16 numbers pixman samples by; false when there is none. The matrix is scaled as a whole
// (same projective map) to keep its precision: pixman divides by w in 16.16, so w is kept near 1.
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

bool deviceToSource(const Rect& extent, double s, const Transform3D& m, int x0, int y0, pixman_transform* fixed) {
    pixman_f_transform total;
    return deviceToSourceF(extent, s, m, x0, y0, &total) && pixman_transform_from_pixman_f_transform(fixed, &total);
}

}  // namespace

bool PlaneWarp::warp(cairo_surface_t* source, const Rect& extent, double s, const Transform3D& m,
                     cairo_surface_t* target, int x0, int y0, int dx, int dy) {
    pixman_transform fixed;
    if (!deviceToSource(extent, s, m, x0, y0, &fixed)) return false;

    cairo_surface_flush(source);
    cairo_surface_flush(target);
    auto bits = [](cairo_surface_t* surface) {
        return pixman_image_create_bits(PIXMAN_a8r8g8b8, cairo_image_surface_get_width(surface),
                                        cairo_image_surface_get_height(surface),
                                        reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(surface)),
                                        cairo_image_surface_get_stride(surface));
    };
    pixman_image_t* src = bits(source);
    pixman_image_t* dst = bits(target);
    pixman_image_set_transform(src, &fixed);
    pixman_image_set_filter(src, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    pixman_image_set_repeat(src, PIXMAN_REPEAT_NONE);
    const int width = cairo_image_surface_get_width(target), height = cairo_image_surface_get_height(target);
    pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, dx, dy, 0, 0, 0, 0, width, height);
    warpedPixels.fetch_add(static_cast<long>(width) * height, std::memory_order_relaxed);
    pixman_image_unref(src);
    pixman_image_unref(dst);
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
    // The filter reads a pixel either side of a sample; pixman steps its 16.16 numbers along each row.
    const double margin = 3 + 0.01 * std::max(u1 - u0, v1 - v0);
    auto clamp = [](double v, int most) { return static_cast<int>(std::clamp(v, 0.0, static_cast<double>(most))); };
    Box box{clamp(std::floor(u0 - margin), width), clamp(std::floor(v0 - margin), height),
            clamp(std::ceil(u1 + margin), width), clamp(std::ceil(v1 + margin), height)};
    return box.x1 > box.x0 && box.y1 > box.y0 ? box : Box{0, 0, 0, 0};
}

long PlaneWarp::pixelsWarped() { return warpedPixels.load(std::memory_order_relaxed); }

}  // namespace platform
