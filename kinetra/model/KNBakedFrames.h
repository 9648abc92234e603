// An optional list of baked frames in one allocation: the frame count, the component count shared by every
// frame, then the floats. Frames of differing sizes (a malformed file may mix them) keep an offset table
// in the same block. Reading follows brisk::optional: a disengaged list reads as empty.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "kinetra/brisk/BKValue.h"
#include "kinetra/model/KNLoadingAllocator.h"

class KNBakedFrames {
public:
    // The frames, read one at a time as values.
    class List {
    public:
        std::size_t size() const { return count_; }
        bool empty() const { return count_ == 0; }
        BKValue operator[](std::size_t i) const;
        BKValue back() const { return (*this)[count_ - 1]; }

    private:
        friend class KNBakedFrames;
        static constexpr std::uint32_t kMixedSizes = UINT32_MAX;

        const std::uint32_t* offsets() const { return reinterpret_cast<const std::uint32_t*>(this + 1); }
        const float* floats() const;
        float* floats() { return const_cast<float*>(static_cast<const List*>(this)->floats()); }
        std::size_t bytes() const;

        std::uint32_t count_ = 0;
        std::uint32_t dimension_ = 0;  // components of every frame, or kMixedSizes
    };

    KNBakedFrames() = default;
    KNBakedFrames(const std::vector<BKValue>& frames) : KNBakedFrames(frames.data(), frames.size()) {}
    KNBakedFrames(const BKValue* frames, std::size_t count);
    KNBakedFrames(const KNBakedFrames& other);
    KNBakedFrames(KNBakedFrames&&) noexcept = default;
    KNBakedFrames& operator=(KNBakedFrames other) noexcept {
        list_ = std::move(other.list_);
        return *this;
    }

    bool has_value() const { return list_ != nullptr; }
    explicit operator bool() const { return has_value(); }
    const List& value() const { return list_ ? *list_ : none(); }
    const List& operator*() const { return value(); }
    const List* operator->() const { return &value(); }
    void reset() { list_.reset(); }

private:
    // A reader's lists come from its document's arena.
    using Words = KNLoadingAllocator<std::uint32_t>;
    struct Release {
        void operator()(List* list) const { Words().deallocate(reinterpret_cast<std::uint32_t*>(list), 0); }
    };

    static const List& none();
    static std::unique_ptr<List, Release> allocate(std::size_t bytes);

    std::unique_ptr<List, Release> list_;
};
