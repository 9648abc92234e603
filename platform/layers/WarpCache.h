// The last warp of each layer drawn through a projective transform, kept for the next frame. A picture that is
// still while its opacity changes (a cross dissolve over a tilted view) would otherwise be warped again, pixel by
// pixel with bilinear filtering, in every frame and in every band it crosses.
//
// A kept warp is used only when the layer's flat picture is the same pixel for pixel and the warp's placement is
// the same to the bit, so the result is exactly what warping again gives. At most kMaxBytes of pixels are kept
// (the least recently used go first), and a layer's warp goes with the layer. Internal to the layer drawing; any
// thread (the bands draw at once).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

typedef struct _cairo_surface cairo_surface_t;

namespace platform {

class WarpCache {
public:
    static constexpr size_t kMaxBytes = 8u << 20;

    // Everything a warp depends on besides the flat picture's pixels.
    struct Placement {
        std::vector<double> numbers;
        bool operator==(const Placement&) const = default;
    };
    // Fills `target` (an ARGB32 surface of the requested size) from `flat`; false when it cannot.
    using Warp = std::function<bool(cairo_surface_t* target)>;

    static WarpCache& shared();
    // True when a warp whose flat and warped pictures hold this many pixels in all may be kept.
    static bool keeps(size_t pixels) { return pixels * 4 <= kMaxBytes / 4; }

    // The warp of `flat` (an ARGB32 image surface) at `placement` into a width × height surface, for `owner`: the
    // kept one when owner's last warp had the same flat pixels and placement, else a new one run by `warp` and
    // kept while owner lives (never kept for an empty owner). A new reference (the caller destroys it), or null
    // when the warp failed.
    cairo_surface_t* warped(const std::weak_ptr<const void>& owner, cairo_surface_t* flat, const Placement& placement,
                            int width, int height, const Warp& warp);

    // Warps run (not taken from the cache) since the start.
    long warpsRun() const;
    // Bytes of pixels kept for layers that still live.
    size_t keptBytes();
    void clear();

private:
    struct Entry;
    std::shared_ptr<const Entry> find(const std::weak_ptr<const void>& owner);
    void keep(std::shared_ptr<const Entry> entry);
    void dropGoneOwners();

    mutable std::mutex mutex_;
    std::list<std::shared_ptr<const Entry>> entries_;  // most recently used first
    size_t bytes_ = 0;
    long warpsRun_ = 0;
};

}  // namespace platform
