// Sorted index of a property group's members with the interface of std::map the model's callers use: find,
// at, operator[], count, erase, size and iteration in key order. The entries live in one block instead of
// one tree node each, which keeps loading and freeing a document cheap; the block starts with its size, so
// an index without entries (every leaf property has two) takes one word. Blocks made while a reader loads
// come from its document's arena (see KNModelArena::loading).
//
// Lookups take any key that compares with the stored keys, so that a name index keyed by compact names is
// searched with a string without making a key.
//
// append() adds an entry in file order without searching; the index sorts itself on the next access, a later
// entry with the same key replacing the earlier one as std::map's operator[] would. A group filled in key
// order never sorts.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "kinetra/model/KNModelArena.h"

template <class Key, class Value>
class KNPropertyIndex {
public:
    using key_type = Key;
    using mapped_type = Value;
    using value_type = std::pair<Key, Value>;
    using size_type = std::size_t;
    using iterator = value_type*;
    using const_iterator = const value_type*;

    KNPropertyIndex() = default;
    // As a map's: of equal keys the first is kept.
    KNPropertyIndex(std::initializer_list<value_type> entries) {
        for (const value_type& entry : entries)
            if (!count(entry.first)) (*this)[entry.first] = entry.second;
    }
    KNPropertyIndex(const KNPropertyIndex& other) {
        other.settled();
        if (other.empty()) return;
        grow(other.size());
        std::uninitialized_copy(other.begin(), other.end(), entries());
        block_->size = other.block_->size;
    }
    KNPropertyIndex(KNPropertyIndex&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
    KNPropertyIndex& operator=(KNPropertyIndex other) noexcept {
        std::swap(block_, other.block_);
        return *this;
    }
    ~KNPropertyIndex() { release(); }

    void reserve(size_type n) {
        if (n > capacity()) grow(n);
    }

    // Files an entry without searching: O(1) now, the sort is paid once by the next access.
    template <class K, class V>
    void append(K&& key, V&& value) {
        const bool outOfOrder = !empty() && !(entries()[block_->size - 1].first < key);
        emplaceBack(std::forward<K>(key), std::forward<V>(value));
        if (outOfOrder) block_->pending = true;
    }

    iterator begin() { return settled(); }
    iterator end() { return settled() + rawSize(); }
    const_iterator begin() const { return settled(); }
    const_iterator end() const { return settled() + rawSize(); }
    size_type size() const { return end() - begin(); }
    bool empty() const { return rawSize() == 0; }

    template <class K>
    iterator find(const K& key) {
        auto it = lowerBound(key);
        return it != end() && !(key < it->first) ? it : end();
    }
    template <class K>
    const_iterator find(const K& key) const {
        return const_cast<KNPropertyIndex*>(this)->find(key);
    }

    template <class K>
    size_type count(const K& key) const {
        return find(key) != end() ? 1 : 0;
    }
    template <class K>
    bool contains(const K& key) const {
        return count(key) != 0;
    }

    template <class K>
    Value& at(const K& key) {
        auto it = find(key);
        if (it == end()) throw std::out_of_range("KNPropertyIndex::at");
        return it->second;
    }
    template <class K>
    const Value& at(const K& key) const {
        return const_cast<KNPropertyIndex*>(this)->at(key);
    }

    template <class K>
    Value& operator[](const K& key) {
        auto it = lowerBound(key);
        if (it == end() || key < it->first) it = emplaceAt(it, Key(key), Value());
        return it->second;
    }

    // Adds the entries whose keys are not present yet; present keys keep their values.
    template <class It>
    void insert(It first, It last) {
        for (; first != last; ++first) {
            auto it = lowerBound(first->first);
            if (it == end() || first->first < it->first) emplaceAt(it, first->first, first->second);
        }
    }

    template <class K>
        requires(!std::is_convertible_v<const K&, const_iterator>)
    size_type erase(const K& key) {
        auto it = find(key);
        if (it == end()) return 0;
        erase(const_iterator(it));
        return 1;
    }
    iterator erase(const_iterator position) {
        iterator at = begin() + (position - begin());
        std::move(at + 1, end(), at);
        truncate(rawSize() - 1);
        return at;
    }

    void clear() {
        if (!block_) return;
        truncate(0);
        block_->pending = false;
    }

    // Sorts what append() left in file order; the reader calls it once a group is complete so that later
    // lookups only read.
    void settle() const { settled(); }

private:
    // Two words, so that entries of one or two words' alignment follow without a gap.
    struct Header {
        KNModelArena* arena = nullptr;  // the block's, if it was made in one
        std::uint32_t size = 0;
        std::uint32_t capacity : 31 = 0;
        std::uint32_t pending : 1 = 0;
    };
    static constexpr std::size_t entriesOffset =
        (sizeof(Header) + alignof(value_type) - 1) / alignof(value_type) * alignof(value_type);
    static_assert(alignof(value_type) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);

    value_type* entries() const {
        return block_ ? std::launder(reinterpret_cast<value_type*>(reinterpret_cast<char*>(block_) + entriesOffset))
                      : nullptr;
    }
    size_type rawSize() const { return block_ ? block_->size : 0; }
    size_type capacity() const { return block_ ? block_->capacity : 0; }

    // A block for at least n entries, the present ones moved over.
    void grow(size_type n) {
        const std::size_t bytes = entriesOffset + n * sizeof(value_type);
        KNModelArena* arena = KNModelArena::loading();
        void* memory = arena ? arena->allocateRecord(bytes, std::max(alignof(Header), alignof(value_type))) : ::operator new(bytes);
        Header* block = new (memory) Header{arena, 0, static_cast<std::uint32_t>(n), 0};
        if (block_) {
            value_type* from = entries();
            value_type* to =
                std::launder(reinterpret_cast<value_type*>(static_cast<char*>(memory) + entriesOffset));
            std::uninitialized_move(from, from + block_->size, to);
            block->size = block_->size;
            block->pending = block_->pending;
            release();
        }
        block_ = block;
    }

    template <class... Args>
    void emplaceBack(Args&&... args) {
        if (rawSize() == capacity()) {
            // Made before the move, as the arguments may name an entry.
            value_type entry(std::forward<Args>(args)...);
            grow(std::max<size_type>(4, 2 * capacity()));
            new (entries() + block_->size) value_type(std::move(entry));
        } else {
            new (entries() + block_->size) value_type(std::forward<Args>(args)...);
        }
        ++block_->size;
    }

    // Inserts at a position of the sorted entries.
    template <class... Args>
    iterator emplaceAt(iterator position, Args&&... args) {
        const std::ptrdiff_t offset = position - entries();
        emplaceBack(std::forward<Args>(args)...);
        iterator at = entries() + offset;
        std::rotate(at, end() - 1, end());
        return at;
    }

    void truncate(size_type n) {
        std::destroy(entries() + n, entries() + block_->size);
        block_->size = static_cast<std::uint32_t>(n);
    }

    void release() {
        if (!block_) return;
        std::destroy(entries(), entries() + block_->size);
        if (block_->arena) {
            block_->arena->releaseRecord();  // the memory goes with the arena
        } else {
            ::operator delete(block_);
        }
        block_ = nullptr;
    }

    template <class K>
    iterator lowerBound(const K& key) {
        value_type* first = settled();
        return std::lower_bound(first, first + rawSize(), key,
                                [](const value_type& entry, const K& k) { return entry.first < k; });
    }

    value_type* settled() const {
        if (block_ && block_->pending) sortKeepingLast();
        return entries();
    }

    void sortKeepingLast() const {
        const auto before = [](const value_type& a, const value_type& b) { return a.first < b.first; };
        value_type* first = entries();
        value_type* last = first + block_->size;
        // A group's few members sort in place by insertion, each moved once into its hole; stable_sort would
        // take a buffer from the heap.
        if (block_->size <= smallGroup) {
            for (value_type* it = first + 1; it < last; ++it) {
                if (!before(*it, *(it - 1))) continue;
                value_type moving = std::move(*it);
                value_type* hole = it;
                do {
                    *hole = std::move(*(hole - 1));
                    --hole;
                } while (hole != first && before(moving, *(hole - 1)));
                *hole = std::move(moving);
            }
        } else {
            std::stable_sort(first, last, before);
        }
        // Of equal keys the last appended wins, as with repeated assignments through operator[].
        value_type* out = first;
        for (value_type* it = first; it != last; ++it) {
            value_type* next = std::next(it);
            if (next != last && !(it->first < next->first)) continue;
            if (out != it) *out = std::move(*it);
            ++out;
        }
        const_cast<KNPropertyIndex*>(this)->truncate(out - first);
        block_->pending = false;
    }

    static constexpr std::size_t smallGroup = 32;

    Header* block_ = nullptr;
};
