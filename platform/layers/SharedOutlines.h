// The outlines of shape layers shared by the bands of one frame: a shape that band edges cut is flattened and
// stroked once, by the first band that draws it, and every band draws the same polylines, so the bands give
// the pixels of one pass. The compositor keeps one, emptied before each frame drawn in bands, and installs it
// on each band's thread, with the band's rows, for the band's drawing. It keeps the storage of the last
// frame's outlines.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/graphics/AffineTransform.h"
#include "platform/graphics/Polyline.h"

namespace platform {

// A shape's geometry under one transform and tolerance, in its user space.
struct ShapeOutline {
    std::vector<Polyline> path;     // flattened
    std::vector<Polyline> trimmed;  // the stretch of it that a cut stroke keeps
    std::vector<Polyline> stroke;   // the area of a solid stroke
    bool hasStroke = false;         // `stroke` was built
};

class SharedOutlines {
public:
    // Forgets the outlines, keeping the storage of about as many as the last frames built for the next frame.
    void reset();
    // The outline of `shape` under `ctm` at `tolerance`: the first call builds it with `build` while calls
    // for the same outline on other threads wait for it awake (a build takes microseconds). It stays until
    // reset().
    const ShapeOutline& outline(const void* shape, const AffineTransform& ctm, double tolerance,
                                const std::function<void(ShapeOutline&)>& build);

    // The outlines of the calling thread's band and the band's first and last-plus-one pixel rows; null
    // outside a band.
    static SharedOutlines* current(int* top, int* bottom);
    class Scope {
    public:
        Scope(SharedOutlines& outlines, int top, int bottom);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
    };

private:
    struct Key {
        const void* shape;
        AffineTransform ctm;
        double tolerance;
        bool operator==(const Key& k) const { return shape == k.shape && ctm == k.ctm && tolerance == k.tolerance; }
    };
    struct KeyHash {
        size_t operator()(const Key& k) const;
    };
    struct Entry {
        std::atomic<int> state{0};  // 0: not built, 1: being built, 2: built
        ShapeOutline outline;
    };
    // The entries in parts of their own, so that threads looking up different outlines seldom meet on a lock.
    // Each part finds its entries in an open table whose slots count only when stamped with the current
    // frame: emptying it is a new stamp, and a frame allocates nothing once the table and pool have grown.
    struct Slot {
        Key key{};
        Entry* entry = nullptr;
        uint64_t frame = 0;
    };
    struct Shard {
        std::mutex mutex;
        std::vector<Slot> slots;                   // a power of two in size, at most half in use
        std::vector<std::unique_ptr<Entry>> pool;  // the frame's entries are the first `used`
        size_t used = 0;
    };
    // The entry of `key` in `shard` (locked), added when missing.
    Entry* entryFor(Shard& shard, const Key& key, size_t hash);
    uint64_t frame_ = 1;
    static constexpr size_t kShards = 32;

    Shard shards_[kShards];
};

}  // namespace platform
