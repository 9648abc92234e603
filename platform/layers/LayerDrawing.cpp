/*
 * Gives layer drawing its offscreen pictures and rounded rectangle paths. Each thread keeps one
 * reusable pixel block: beginGroup tries to build its group on that block, endGroup turns the
 * result into a pattern, and the block is free again once the last reference to its surface goes.
 * While it is taken, as in nested groups, further pictures get memory of their own. Process-wide
 * atomic counters follow allocations and the bytes of live pictures.
 */
#include "platform/layers/LayerDrawing.h"

#include <cairo.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

// Expects a standardized rect, since std::clamp needs a non-negative upper bound. A 100 × 40 rect
// with radius 30 gets 20; an infinite or NaN radius gives square corners.
double limitedRadius(const Rect& r, double radius) {
    return std::isfinite(radius) ? std::clamp(radius, 0.0, std::min(r.width(), r.height()) / 2) : 0;
}

// Requests below a quarter of the block count as much smaller; after this many in a row the block is fitted.
constexpr int kSmallRequestsBeforeShrink = 120;

std::atomic<long> allocations{0};
std::atomic<size_t> liveBytes{0}, peakBytes{0};

struct ScratchBlock {
    unsigned char* data = nullptr;
    size_t capacity = 0;
    bool taken = false;
    int smallRequests = 0;

    ~ScratchBlock() { std::free(data); }

    // Makes the block hold `bytes`, without keeping its old pixels. With a capacity of 4,000,000,
    // requests of 900,000 reuse it 119 times and the 120th in a row reallocates it to 900,000; one
    // request of 1,000,000 or more restarts the count. After a failed malloc the block is empty
    // and the next request tries again.
    bool fit(size_t bytes) {
        smallRequests = bytes < capacity / 4 ? smallRequests + 1 : 0;
        if (bytes <= capacity && smallRequests < kSmallRequestsBeforeShrink) return true;
        std::free(data);
        data = static_cast<unsigned char*>(std::malloc(bytes));
        capacity = data ? bytes : 0;
        smallRequests = 0;
        allocations.fetch_add(1, std::memory_order_relaxed);
        return data != nullptr;
    }
};

thread_local ScratchBlock scratch;

}  // namespace

// Adds the surface's bytes to the live total until it is destroyed. The byte count itself is
// stored as the user data pointer, so the destroy callback has nothing to free.
void countPicture(cairo_surface_t* surface) {
    if (cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE) return;
    static cairo_user_data_key_t key;
    const size_t bytes =
        static_cast<size_t>(cairo_image_surface_get_stride(surface)) * cairo_image_surface_get_height(surface);
    if (cairo_surface_set_user_data(surface, &key, reinterpret_cast<void*>(bytes), [](void* n) {
            liveBytes.fetch_sub(reinterpret_cast<size_t>(n), std::memory_order_relaxed);
        }) != CAIRO_STATUS_SUCCESS)
        return;
    const size_t now = liveBytes.fetch_add(bytes, std::memory_order_relaxed) + bytes;
    size_t peak = peakBytes.load(std::memory_order_relaxed);
    // A failed exchange reloads `peak`, so the loop ends as soon as this or another thread has
    // recorded a value at least as high.
    while (now > peak && !peakBytes.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

size_t picturePeakBytes() { return peakBytes.load(std::memory_order_relaxed); }
// The new peak starts from the pictures still alive, not from zero.
void resetPicturePeakBytes() { peakBytes.store(liveBytes.load(std::memory_order_relaxed), std::memory_order_relaxed); }

namespace {

// A picture of its own, counted.
cairo_surface_t* ownPicture(int width, int height) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    countPicture(surface);
    return surface;
}

}  // namespace

bool scratchPictureTaken() { return scratch.taken; }

// Returns a cleared surface the caller must destroy. `taken` is tested before fit() runs, because
// fit() may free the memory a living surface still draws into.
cairo_surface_t* scratchPictureSurface(int width, int height) {
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width);
    if (width <= 0 || height <= 0 || stride <= 0 || scratch.taken ||
        !scratch.fit(static_cast<size_t>(stride) * height))
        return ownPicture(width, height);
    // The block still holds the previous picture's pixels, or uninitialized memory after a malloc.
    std::memset(scratch.data, 0, static_cast<size_t>(stride) * height);
    cairo_surface_t* surface =
        cairo_image_surface_create_for_data(scratch.data, CAIRO_FORMAT_ARGB32, width, height, stride);
    // Drawn into and destroyed on this thread.
    static cairo_user_data_key_t key;
    if (cairo_surface_set_user_data(surface, &key, &scratch, [](void* block) {
            static_cast<ScratchBlock*>(block)->taken = false;
        }) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return ownPicture(width, height);
    }
    countPicture(surface);
    scratch.taken = true;
    return surface;
}

namespace {

// Returns a context on a picture just as large as the clip needs, or null when the target or clip
// doesn't suit, leaving cr's matrix as it was.
cairo_t* scratchGroup(cairo_t* cr) {
    cairo_surface_t* target = cairo_get_group_target(cr);
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS || cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE ||
        cairo_image_surface_get_format(target) != CAIRO_FORMAT_ARGB32)
        return nullptr;
    double sx, sy, ox, oy;
    cairo_surface_get_device_scale(target, &sx, &sy);
    cairo_surface_get_device_offset(target, &ox, &oy);
    // Whole-pixel offsets without scale let the group's pixels coincide with the target's.
    if (sx != 1 || sy != 1 || ox != std::floor(ox) || oy != std::floor(oy)) return nullptr;
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    cairo_identity_matrix(cr);
    cairo_rectangle_list_t* clip = cairo_copy_clip_rectangle_list(cr);
    cairo_set_matrix(cr, &m);
    // Cairo reports an error status for a clip that is not made of rectangles.
    if (clip->status != CAIRO_STATUS_SUCCESS || clip->num_rectangles == 0) {
        cairo_rectangle_list_destroy(clip);
        return nullptr;
    }
    // The clip's pixel extents within the target, in the target's user space at identity.
    double x0 = -ox, y0 = -oy, x1 = x0 + cairo_image_surface_get_width(target),
           y1 = y0 + cairo_image_surface_get_height(target);
    double cx0 = HUGE_VAL, cy0 = HUGE_VAL, cx1 = -HUGE_VAL, cy1 = -HUGE_VAL;
    for (int i = 0; i < clip->num_rectangles; ++i) {
        const cairo_rectangle_t& r = clip->rectangles[i];
        cx0 = std::min(cx0, r.x), cy0 = std::min(cy0, r.y);
        cx1 = std::max(cx1, r.x + r.width), cy1 = std::max(cy1, r.y + r.height);
    }
    // Rounds outward to whole pixels, within the target: a clip from 12.5 to 40.2 on a target 100
    // wide without offset gives 12 to 41, so 29 pixels.
    x0 = std::max(x0, std::floor(cx0)), y0 = std::max(y0, std::floor(cy0));
    x1 = std::min(x1, std::ceil(cx1)), y1 = std::min(y1, std::ceil(cy1));
    cairo_surface_t* surface =
        scratchPictureSurface(static_cast<int>(std::max(x1 - x0, 0.0)), static_cast<int>(std::max(y1 - y0, 0.0)));
    // Shifts the picture so that drawing keeps the target's coordinates: x0 lands on pixel column
    // 0.
    cairo_surface_set_device_offset(surface, -x0, -y0);
    cairo_t* group = cairo_create(surface);
    // The context holds its own reference, so the surface lives on with `group`.
    cairo_surface_destroy(surface);
    for (int i = 0; i < clip->num_rectangles; ++i) {
        const cairo_rectangle_t& r = clip->rectangles[i];
        cairo_rectangle(group, r.x, r.y, r.width, r.height);
    }
    cairo_rectangle_list_destroy(clip);
    // The rectangles were read under the identity matrix, so they must be clipped before the group
    // takes over cr's matrix.
    cairo_clip(group);
    cairo_set_source(group, cairo_get_source(cr));
    cairo_set_operator(group, cairo_get_operator(cr));
    cairo_set_antialias(group, cairo_get_antialias(cr));
    cairo_set_tolerance(group, cairo_get_tolerance(cr));
    cairo_set_fill_rule(group, cairo_get_fill_rule(cr));
    cairo_set_matrix(group, &m);
    return group;
}

}  // namespace

// Null means that cairo's own group was pushed on cr and drawing continues there; otherwise draw
// into the returned context. Either way, hand the result to endGroup.
cairo_t* beginGroup(cairo_t* cr) {
    cairo_t* group = scratchGroup(cr);
    if (!group) {
        allocations.fetch_add(1, std::memory_order_relaxed);
        cairo_push_group(cr);
        countPicture(cairo_get_group_target(cr));
    }
    return group;
}

// The caller owns the pattern. It keeps the surface alive, so a scratch block stays taken until
// the pattern is released.
cairo_pattern_t* endGroup(cairo_t* cr, cairo_t* group) {
    if (!group) return cairo_pop_group(cr);
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(cairo_get_target(group));
    cairo_destroy(group);
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    // With cr's current matrix as the pattern matrix, user coordinates map back to the group's
    // pixels, so painting under this same matrix puts the picture where it was drawn.
    cairo_pattern_set_matrix(pattern, &m);
    return pattern;
}

long pictureAllocations() { return allocations.load(std::memory_order_relaxed); }

void appendRoundedRect(cairo_t* cr, const Rect& rect, double radius) {
    Rect r = rect.standardized();
    double rad = limitedRadius(r, radius);
    if (rad <= 0) {
        cairo_rectangle(cr, r.minX(), r.minY(), r.width(), r.height());
        return;
    }
    // Without a new sub-path, cairo would join the current point to the first arc with a line. The
    // arcs' own joining lines form the straight sides.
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
