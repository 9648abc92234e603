/*
 * Gives drawing threads the outline of a shape, built by whichever thread claims it first in a
 * frame. A lookup hashes the key, picks a shard and finds or adds the entry under that shard's
 * lock, then builds or waits outside the lock through the entry's atomic state. Raising the frame
 * stamp empties the tables, and a Scope ties a thread to its band.
 */
#include "platform/layers/SharedOutlines.h"

#include <cstring>
#include <thread>

namespace platform {

namespace {

struct Band {
    SharedOutlines* outlines = nullptr;
    int top = 0, bottom = 0;
};

thread_local Band band;

// Folds the high bits down: a round number such as 1.0 has only zeros in its low 52 bits, and low
// bits choose the shard and slot.
size_t bitsOf(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return static_cast<size_t>(bits ^ (bits >> 29));
}

}  // namespace

size_t SharedOutlines::KeyHash::operator()(const Key& k) const {
    size_t h = std::hash<const void*>()(k.shape);
    for (double v : {k.ctm.a, k.ctm.b, k.ctm.c, k.ctm.d, k.ctm.tx, k.ctm.ty, k.tolerance})
        h = h * 1000003u ^ bitsOf(v);
    return h;
}

// Call it only while no band draws: entries are handed out again, and frame_ changes outside the
// locks.
void SharedOutlines::reset() {
    for (Shard& shard : shards_) {
        std::lock_guard lock(shard.mutex);
        // The shapes a part holds change from frame to frame (the key holds their transform), so the pool
        // gives up one spare entry a frame: a fresh entry would grow its outline's storage again.
        if (shard.pool.size() > shard.used) shard.pool.pop_back();
        shard.used = 0;
    }
    ++frame_;
}

SharedOutlines::Entry* SharedOutlines::entryFor(Shard& shard, const Key& key, size_t hash) {
    // The low bits chose the shard.
    const size_t home = hash >> 12;
    size_t mask = shard.slots.size() - 1, i = 0;
    if (!shard.slots.empty())
        for (i = home & mask; shard.slots[i].frame == frame_; i = (i + 1) & mask)
            if (shard.slots[i].key == key) return shard.slots[i].entry;
    // Half the slots stay free, so a probe ends at one. With 16 slots the eighth entry fits (2 * 8
    // = 16) and the ninth doubles the table (18 > 16).
    if (2 * (shard.used + 1) > shard.slots.size()) {
        // Grows, keeping this frame's slots.
        std::vector<Slot> old(std::max<size_t>(16, 2 * shard.slots.size()));
        old.swap(shard.slots);
        mask = shard.slots.size() - 1;
        auto freeSlot = [&](size_t from) {
            while (shard.slots[from & mask].frame == frame_) ++from;
            return from & mask;
        };
        for (const Slot& slot : old)
            if (slot.frame == frame_) shard.slots[freeSlot(KeyHash()(slot.key) >> 12)] = slot;
        i = freeSlot(home);
    }
    // The pool holds pointers, so entries stay in place as it grows and references already given
    // out remain valid.
    if (shard.used == shard.pool.size()) shard.pool.push_back(std::make_unique<Entry>());
    Entry* entry = shard.pool[shard.used++].get();
    entry->state.store(0, std::memory_order_relaxed);
    shard.slots[i] = {key, entry, frame_};
    return entry;
}

const ShapeOutline& SharedOutlines::outline(const void* shape, const AffineTransform& ctm, double tolerance,
                                            const std::function<void(ShapeOutline&)>& build) {
    Key key{shape, ctm, tolerance};
    size_t hash = KeyHash()(key);
    Shard& shard = shards_[(hash >> 7) % kShards];
    Entry* entry;
    {
        std::lock_guard lock(shard.mutex);
        entry = entryFor(shard, key, hash);
    }
    for (int spins = 0;; ++spins) {
        int state = entry->state.load(std::memory_order_acquire);
        if (state == 2) return entry->outline;
        if (state == 0 && entry->state.compare_exchange_weak(state, 1, std::memory_order_acquire)) {
            try {
                // The outline still holds what an earlier frame or a failed build left, so build
                // must overwrite all of it.
                build(entry->outline);
            } catch (...) {
                // Reopens the entry, so that a waiting thread can try the build itself.
                entry->state.store(0, std::memory_order_release);
                throw;
            }
            entry->state.store(2, std::memory_order_release);
            return entry->outline;
        }
        // Sleeping on a lock would cost a wake-up; a builder held up by the scheduler gets the core back.
        if (spins < 256) {
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        } else {
            std::this_thread::yield();
        }
    }
}

SharedOutlines* SharedOutlines::current(int* top, int* bottom) {
    *top = band.top;
    *bottom = band.bottom;
    return band.outlines;
}

SharedOutlines::Scope::Scope(SharedOutlines& outlines, int top, int bottom) { band = {&outlines, top, bottom}; }

// Clears the band instead of restoring an earlier one: scopes must not nest on a thread.
SharedOutlines::Scope::~Scope() { band = {}; }

}  // namespace platform
