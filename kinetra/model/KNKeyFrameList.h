// The keys of a property in time order. Keys the reader makes for a property lie in one block, which the
// list holds by one shared count; keys added one by one (each its own block) are held in a heap list.
// Either is held by one shared pointer whose address is tagged with which it is: the list is two words.
// Elements act like pointers to keys, and turn into owning pointers where a caller keeps one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <vector>

#include "kinetra/model/KNKeyFrame.h"

class KNKeyFrameList {
public:
    // One key of the list; null past the end.
    class Pointer {
    public:
        Pointer(KNKeyFrame* key = nullptr) : key_(key) {}
        KNKeyFrame* get() const { return key_; }
        KNKeyFrame* operator->() const { return key_; }
        KNKeyFrame& operator*() const { return *key_; }
        explicit operator bool() const { return key_ != nullptr; }
        // Shares the count of the key's block.
        operator std::shared_ptr<KNKeyFrame>() const { return key_ ? key_->shared_from_this() : nullptr; }
        bool operator==(const Pointer&) const = default;

    private:
        KNKeyFrame* key_;
    };

    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Pointer;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = Pointer;

        Iterator() = default;
        Iterator(const KNKeyFrameList* list, std::size_t index) : list_(list), index_(index) {}
        Pointer operator*() const { return (*list_)[index_]; }
        Iterator& operator++() {
            ++index_;
            return *this;
        }
        Iterator operator++(int) {
            Iterator before = *this;
            ++index_;
            return before;
        }
        bool operator==(const Iterator& other) const { return index_ == other.index_; }

    private:
        const KNKeyFrameList* list_ = nullptr;
        std::size_t index_ = 0;
    };

    KNKeyFrameList() = default;
    KNKeyFrameList(const KNKeyFrameList& other);
    KNKeyFrameList& operator=(const KNKeyFrameList& other);
    KNKeyFrameList(KNKeyFrameList&&) noexcept = default;
    KNKeyFrameList& operator=(KNKeyFrameList&&) noexcept = default;
    ~KNKeyFrameList() = default;

    std::size_t size() const {
        if (Loose* loose = this->loose()) return loose->size();
        const KNKeyFrame::Block* block = this->block();
        return block ? block->count : 0;
    }
    bool empty() const { return size() == 0; }
    Pointer operator[](std::size_t i) const {
        if (Loose* loose = this->loose()) return (*loose)[i].get();
        return block()->keys() + i;
    }
    Pointer front() const { return (*this)[0]; }
    Pointer back() const { return (*this)[size() - 1]; }
    Iterator begin() const { return {this, 0}; }
    Iterator end() const { return {this, size()}; }

    // Appends a key as it is; linking it is the caller's.
    void push_back(std::shared_ptr<KNKeyFrame> key);
    // Appends `count` fresh keys of `property`, side by side in one block and linked after the last key;
    // returns the first of them.
    KNKeyFrame* append(KNProperty* property, std::size_t count, const std::shared_ptr<KNModelArena>& arena);
    // Takes back the last `unused` keys of the last append(), which a caller made room for but did not fill.
    void dropUnfilled(std::size_t unused);

private:
    using Loose = std::vector<std::shared_ptr<KNKeyFrame>>;
    static constexpr std::uintptr_t looseTag = 1;  // blocks and vectors are word aligned

    KNKeyFrame::Block* block() const {
        const auto address = reinterpret_cast<std::uintptr_t>(held_.get());
        return address & looseTag ? nullptr : static_cast<KNKeyFrame::Block*>(held_.get());
    }
    Loose* loose() const {
        const auto address = reinterpret_cast<std::uintptr_t>(held_.get());
        return address & looseTag ? reinterpret_cast<Loose*>(address - looseTag) : nullptr;
    }
    void holdBlock(std::shared_ptr<KNKeyFrame::Block> block);
    void holdLoose(std::shared_ptr<Loose> loose);
    // Moves the block's keys into the heap list; returns the list.
    Loose& loosen();

    // All the keys when they are one block's (untagged), else the heap list (tagged); null when empty.
    std::shared_ptr<void> held_;
};
