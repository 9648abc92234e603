#include "platform/layers/SharedOutlines.h"

#include <cstring>

namespace platform {

namespace {

thread_local SharedOutlines* band = nullptr;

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

void SharedOutlines::reset() {
    std::lock_guard lock(mutex_);
    entries_.clear();
    pool_.resize(used_);
    used_ = 0;
}

const ShapeOutline& SharedOutlines::outline(const void* shape, const AffineTransform& ctm, double tolerance,
                                            const std::function<void(ShapeOutline&)>& build) {
    Entry* entry;
    {
        std::lock_guard lock(mutex_);
        auto [it, added] = entries_.try_emplace(Key{shape, ctm, tolerance}, nullptr);
        if (added) {
            if (used_ == pool_.size()) pool_.push_back(std::make_unique<Entry>());
            it->second = pool_[used_++].get();
            it->second->built = false;
        }
        entry = it->second;
    }
    std::lock_guard lock(entry->building);
    if (!entry->built) {
        build(entry->outline);
        entry->built = true;
    }
    return entry->outline;
}

SharedOutlines* SharedOutlines::current() { return band; }

SharedOutlines::Scope::Scope(SharedOutlines& outlines) { band = &outlines; }

SharedOutlines::Scope::~Scope() { band = nullptr; }

}  // namespace platform
