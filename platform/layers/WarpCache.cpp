/*
 * Reuses the result of a warp while its source pixels, placement and size stay the same. warped()
 * looks up the one entry kept for an owner and compares the pixels; a hit wraps the kept result in
 * a surface, a miss runs the warp and may keep copies of source and result. The list runs from the
 * latest used to the oldest, within a byte limit. The mutex guards list and counters; warps and
 * pixel comparisons run outside it, as kept entries are const.
 */
#include "platform/layers/WarpCache.h"

#include <cairo.h>

#include <algorithm>
#include <cstring>

namespace platform {

namespace {

// An image surface's pixels, row after row without padding.
std::vector<uint32_t> pixelsOf(cairo_surface_t* surface) {
    // Makes cairo finish pending drawing, so that memory holds the final pixels.
    cairo_surface_flush(surface);
    int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
    int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    std::vector<uint32_t> out(static_cast<size_t>(std::max(w, 0)) * std::max(h, 0));
    for (int y = 0; y < h; ++y)
        std::memcpy(out.data() + static_cast<size_t>(y) * w, data + static_cast<size_t>(y) * stride,
                    static_cast<size_t>(w) * 4);
    return out;
}

bool samePixels(cairo_surface_t* surface, int w, int h, const std::vector<uint32_t>& kept) {
    if (cairo_image_surface_get_width(surface) != w || cairo_image_surface_get_height(surface) != h) return false;
    cairo_surface_flush(surface);
    int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    for (int y = 0; y < h; ++y)
        if (std::memcmp(kept.data() + static_cast<size_t>(y) * w, data + static_cast<size_t>(y) * stride,
                        static_cast<size_t>(w) * 4) != 0)
            return false;
    return true;
}

// Compares control blocks, not addresses: a new object at a gone owner's address does not match.
bool same(const std::weak_ptr<const void>& a, const std::weak_ptr<const void>& b) {
    return !a.owner_before(b) && !b.owner_before(a);
}

}  // namespace

struct WarpCache::Entry {
    std::weak_ptr<const void> owner;
    int flatWidth = 0, flatHeight = 0;
    std::vector<uint32_t> flat;
    Placement placement;
    int width = 0, height = 0;
    std::vector<uint32_t> warped;

    // bytes_ adds and subtracts this, so it must not change while the entry is listed. A 100 by
    // 100 source with a 200 by 50 result takes 80,000 bytes.
    size_t bytes() const { return (flat.size() + warped.size()) * 4; }
};

WarpCache& WarpCache::shared() {
    static WarpCache* cache = new WarpCache;  // drawn into until the process ends
    return *cache;
}

// The caller owns the returned surface and must only read it, since on a hit it shows the entry's
// own pixels. Null when the warp fails.
cairo_surface_t* WarpCache::warped(const std::weak_ptr<const void>& owner, cairo_surface_t* flat,
                                   const Placement& placement, int width, int height, const Warp& warp) {
    auto kept = find(owner);
    if (kept && kept->placement == placement && kept->width == width && kept->height == height &&
        samePixels(flat, kept->flatWidth, kept->flatHeight, kept->flat)) {
        // A surface of its own over the kept pixels, holding the entry: the bands read them at once.
        auto* holder = new std::shared_ptr<const Entry>(kept);
        cairo_surface_t* surface = cairo_image_surface_create_for_data(
            reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(kept->warped.data())), CAIRO_FORMAT_ARGB32, width,
            height, width * 4);
        static cairo_user_data_key_t key;
        // The holder is freed with the surface, so the pixels outlive the entry's removal from the
        // list.
        cairo_surface_set_user_data(surface, &key, holder,
                                    [](void* p) { delete static_cast<std::shared_ptr<const Entry>*>(p); });
        return surface;
    }
    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    // For a positive width this also catches a surface that cairo failed to create, whose stride
    // is 0.
    if (cairo_image_surface_get_stride(target) != width * 4 || !warp(target)) {
        cairo_surface_destroy(target);
        return nullptr;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++warpsRun_;
    }
    auto entry = std::make_shared<Entry>();
    entry->owner = owner;
    entry->flatWidth = cairo_image_surface_get_width(flat);
    entry->flatHeight = cairo_image_surface_get_height(flat);
    entry->placement = placement;
    entry->width = width;
    entry->height = height;
    const size_t pixels =
        static_cast<size_t>(entry->flatWidth) * entry->flatHeight + static_cast<size_t>(width) * height;
    // An entry whose owner is gone could not be found again, so the copying is spared.
    if (!owner.expired() && keeps(pixels)) {
        entry->flat = pixelsOf(flat);
        entry->warped = pixelsOf(target);
        keep(std::move(entry));
    }
    return target;
}

std::shared_ptr<const WarpCache::Entry> WarpCache::find(const std::weak_ptr<const void>& owner) {
    std::lock_guard<std::mutex> lock(mutex_);
    dropGoneOwners();
    if (owner.expired()) return nullptr;
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const auto& e) { return same(e->owner, owner); });
    if (it == entries_.end()) return nullptr;
    // Moves the hit to the front, away from the end where keep() makes room.
    entries_.splice(entries_.begin(), entries_, it);
    return entries_.front();
}

void WarpCache::keep(std::shared_ptr<const Entry> entry) {
    std::lock_guard<std::mutex> lock(mutex_);
    dropGoneOwners();
    // Replaces the owner's earlier entry, also when two threads missed at once and both warped.
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (same((*it)->owner, entry->owner)) {
            bytes_ -= (*it)->bytes();
            it = entries_.erase(it);
        } else {
            ++it;
        }
    }
    bytes_ += entry->bytes();
    entries_.push_front(std::move(entry));
    // The longest unused go first; an entry larger than the limit by itself goes too, leaving the
    // list empty.
    while (bytes_ > kMaxBytes && !entries_.empty()) {
        bytes_ -= entries_.back()->bytes();
        entries_.pop_back();
    }
}

// Call with mutex_ held. A weak owner does not report its end, so the pixels stay until a call
// comes here.
void WarpCache::dropGoneOwners() {
    for (auto it = entries_.begin(); it != entries_.end();) {
        if ((*it)->owner.expired()) {
            bytes_ -= (*it)->bytes();
            it = entries_.erase(it);
        } else {
            ++it;
        }
    }
}

long WarpCache::warpsRun() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return warpsRun_;
}

size_t WarpCache::keptBytes() {
    std::lock_guard<std::mutex> lock(mutex_);
    dropGoneOwners();
    return bytes_;
}

// Surfaces already handed out keep their pixels through their holders.
void WarpCache::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.clear();
    bytes_ = 0;
}

}  // namespace platform
