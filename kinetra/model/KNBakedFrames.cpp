/*
 * Packs frame values into one block of 32-bit words and reads them back as values. The constructor
 * measures the frames first, allocates once and then fills the block; a copy is a byte copy of
 * that block. Readers go through List, whose accessors work out addresses from the count and
 * dimension in its header, so those two fields must be set before the offsets or floats are
 * located.
 */
#include "kinetra/model/KNBakedFrames.h"

#include <cstring>
#include <new>

const float* KNBakedFrames::List::floats() const {
    const std::uint32_t* table = offsets();
    // A mixed table has count_ + 1 words, so with 3 mixed frames the floats begin 4 words past the
    // header.
    return reinterpret_cast<const float*>(dimension_ == kMixedSizes ? table + count_ + 1 : table);
}

std::size_t KNBakedFrames::List::bytes() const {
    const std::size_t values = dimension_ == kMixedSizes ? offsets()[count_] : std::size_t{count_} * dimension_;
    return static_cast<std::size_t>(reinterpret_cast<const char*>(floats() + values) -
                                    reinterpret_cast<const char*>(this));
}

BKValue KNBakedFrames::List::operator[](std::size_t i) const {
    if (dimension_ != kMixedSizes) return BKValue(floats() + i * dimension_, static_cast<int>(dimension_));
    const std::uint32_t* table = offsets();
    // The entry after the last frame holds the total, so sizes 2 and 3 give offsets 0, 2, 5 and
    // frame 1 reads 5 - 2 numbers.
    return BKValue(floats() + table[i], static_cast<int>(table[i + 1] - table[i]));
}

const KNBakedFrames::List& KNBakedFrames::none() {
    static const List empty;
    return empty;
}

std::unique_ptr<KNBakedFrames::List, KNBakedFrames::Release> KNBakedFrames::allocate(std::size_t bytes) {
    static_assert(sizeof(List) % sizeof(std::uint32_t) == 0 && alignof(List) <= alignof(std::uint32_t));
    // Rounds up to whole words; the assertion above keeps the header a whole number of them.
    void* words = Words().allocate((bytes + sizeof(std::uint32_t) - 1) / sizeof(std::uint32_t));
    return std::unique_ptr<List, Release>(new (words) List);
}

KNBakedFrames::KNBakedFrames(const BKValue* frames, std::size_t count) {
    bool mixed = false;
    std::size_t values = 0;
    for (std::size_t i = 0; i < count; ++i) {
        values += static_cast<std::size_t>(frames[i].size());
        mixed = mixed || frames[i].size() != frames[0].size();
    }
    const std::size_t table = mixed ? count + 1 : 0;
    list_ = allocate(sizeof(List) + table * sizeof(std::uint32_t) + values * sizeof(float));
    list_->count_ = static_cast<std::uint32_t>(count);
    list_->dimension_ = mixed ? List::kMixedSizes : count ? static_cast<std::uint32_t>(frames[0].size()) : 0;
    auto* offsets = const_cast<std::uint32_t*>(list_->offsets());
    float* out = list_->floats();
    std::uint32_t at = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (mixed) offsets[i] = at;
        const int n = frames[i].size();
        if (n > 0) std::memcpy(out + at, frames[i].data(), n * sizeof(float));
        at += static_cast<std::uint32_t>(n);
    }
    if (mixed) offsets[count] = at;
}

KNBakedFrames::KNBakedFrames(const KNBakedFrames& other) {
    if (!other.list_) return;
    const std::size_t bytes = other.list_->bytes();
    list_ = allocate(bytes);
    std::memcpy(static_cast<void*>(list_.get()), other.list_.get(), bytes);
}
