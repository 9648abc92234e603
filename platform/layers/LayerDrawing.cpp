#include "platform/layers/LayerDrawing.h"

#include <cairo.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

double limitedRadius(const Rect& r, double radius) {
    return std::isfinite(radius) ? std::clamp(radius, 0.0, std::min(r.width(), r.height()) / 2) : 0;
}

// Requests below a quarter of the block count as much smaller; after this many in a row the block is fitted.
constexpr int kSmallRequestsBeforeShrink = 120;

std::atomic<long> scratchAllocations{0};

struct ScratchBlock {
    unsigned char* data = nullptr;
    size_t capacity = 0;
    bool taken = false;
    int smallRequests = 0;

    ~ScratchBlock() { std::free(data); }

    bool fit(size_t bytes) {
        smallRequests = bytes < capacity / 4 ? smallRequests + 1 : 0;
        if (bytes <= capacity && smallRequests < kSmallRequestsBeforeShrink) return true;
        std::free(data);
        data = static_cast<unsigned char*>(std::malloc(bytes));
        capacity = data ? bytes : 0;
        smallRequests = 0;
        scratchAllocations.fetch_add(1, std::memory_order_relaxed);
        return data != nullptr;
    }
};

thread_local ScratchBlock scratch;

}  // namespace

cairo_surface_t* scratchPictureSurface(int width, int height) {
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width);
    if (width <= 0 || height <= 0 || stride <= 0 || scratch.taken ||
        !scratch.fit(static_cast<size_t>(stride) * height))
        return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    std::memset(scratch.data, 0, static_cast<size_t>(stride) * height);
    cairo_surface_t* surface =
        cairo_image_surface_create_for_data(scratch.data, CAIRO_FORMAT_ARGB32, width, height, stride);
    // Drawn into and destroyed on this thread.
    static cairo_user_data_key_t key;
    if (cairo_surface_set_user_data(surface, &key, &scratch, [](void* block) {
            static_cast<ScratchBlock*>(block)->taken = false;
        }) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    }
    scratch.taken = true;
    return surface;
}

long scratchPictureAllocations() { return scratchAllocations.load(std::memory_order_relaxed); }

void appendRoundedRect(cairo_t* cr, const Rect& rect, double radius) {
    Rect r = rect.standardized();
    double rad = limitedRadius(r, radius);
    if (rad <= 0) {
        cairo_rectangle(cr, r.minX(), r.minY(), r.width(), r.height());
        return;
    }
    cairo_new_sub_path(cr);
    cairo_arc(cr, r.maxX() - rad, r.minY() + rad, rad, -M_PI / 2, 0);
    cairo_arc(cr, r.maxX() - rad, r.maxY() - rad, rad, 0, M_PI / 2);
    cairo_arc(cr, r.minX() + rad, r.maxY() - rad, rad, M_PI / 2, M_PI);
    cairo_arc(cr, r.minX() + rad, r.minY() + rad, rad, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

Path roundedRectPath(const Rect& rect, double radius) {
    Rect r = rect.standardized();
    double rad = limitedRadius(r, radius);
    Path path;
    if (rad > 0) path.addRoundedRect(r, rad, rad);
    else path.addRect(r);
    return path;
}

}  // namespace platform
