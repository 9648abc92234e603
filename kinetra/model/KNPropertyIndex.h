// Sorted index of a property group's members with the interface of std::map the model's callers use: find,
// at, operator[], count, erase, size and iteration in key order. The entries live in one vector instead of
// one tree node each, which keeps loading and freeing a document cheap.
//
// append() adds an entry in file order without searching; the index sorts itself on the next access, a later
// entry with the same key replacing the earlier one as std::map's operator[] would. A group filled in key
// order never sorts.
#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <stdexcept>
#include <utility>
#include <vector>

template <class Key, class Value>
class KNPropertyIndex {
public:
    using key_type = Key;
    using mapped_type = Value;
    using value_type = std::pair<Key, Value>;
    using size_type = std::size_t;
    using iterator = typename std::vector<value_type>::iterator;
    using const_iterator = typename std::vector<value_type>::const_iterator;

    KNPropertyIndex() = default;

    void reserve(size_type n) { entries_.reserve(n); }

    // Files an entry without searching: O(1) now, the sort is paid once by the next access.
    template <class K, class V>
    void append(K&& key, V&& value) {
        if (!pending_ && !entries_.empty() && !(entries_.back().first < key)) pending_ = true;
        entries_.emplace_back(std::forward<K>(key), std::forward<V>(value));
    }

    iterator begin() { return settled().begin(); }
    iterator end() { return settled().end(); }
    const_iterator begin() const { return settled().begin(); }
    const_iterator end() const { return settled().end(); }
    size_type size() const { return settled().size(); }
    bool empty() const { return entries_.empty(); }

    iterator find(const Key& key) {
        auto it = lowerBound(key);
        return it != entries_.end() && !(key < it->first) ? it : entries_.end();
    }
    const_iterator find(const Key& key) const { return const_cast<KNPropertyIndex*>(this)->find(key); }

    size_type count(const Key& key) const { return find(key) != end() ? 1 : 0; }
    bool contains(const Key& key) const { return count(key) != 0; }

    Value& at(const Key& key) {
        auto it = find(key);
        if (it == entries_.end()) throw std::out_of_range("KNPropertyIndex::at");
        return it->second;
    }
    const Value& at(const Key& key) const { return const_cast<KNPropertyIndex*>(this)->at(key); }

    Value& operator[](const Key& key) {
        auto it = lowerBound(key);
        if (it == entries_.end() || key < it->first) it = entries_.emplace(it, key, Value());
        return it->second;
    }

    // Adds the entries whose keys are not present yet; present keys keep their values.
    template <class It>
    void insert(It first, It last) {
        for (; first != last; ++first) {
            auto it = lowerBound(first->first);
            if (it == entries_.end() || first->first < it->first) entries_.emplace(it, first->first, first->second);
        }
    }

    size_type erase(const Key& key) {
        auto it = find(key);
        if (it == entries_.end()) return 0;
        entries_.erase(it);
        return 1;
    }
    iterator erase(const_iterator position) { return entries_.erase(position); }

    void clear() {
        entries_.clear();
        pending_ = false;
    }

    // Sorts what append() left in file order; the reader calls it once a group is complete so that later
    // lookups only read.
    void settle() const { settled(); }

private:
    iterator lowerBound(const Key& key) {
        std::vector<value_type>& entries = settled();
        return std::lower_bound(entries.begin(), entries.end(), key,
                                [](const value_type& entry, const Key& k) { return entry.first < k; });
    }

    std::vector<value_type>& settled() const {
        if (pending_) sortKeepingLast();
        return entries_;
    }

    void sortKeepingLast() const {
        const auto before = [](const value_type& a, const value_type& b) { return a.first < b.first; };
        // A group's few members sort in place; stable_sort would take a buffer from the heap.
        if (entries_.size() <= smallGroup) {
            for (auto it = entries_.begin(); it != entries_.end(); ++it)
                std::rotate(std::upper_bound(entries_.begin(), it, *it, before), it, std::next(it));
        } else {
            std::stable_sort(entries_.begin(), entries_.end(), before);
        }
        // Of equal keys the last appended wins, as with repeated assignments through operator[].
        auto out = entries_.begin();
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            auto next = std::next(it);
            if (next != entries_.end() && !(it->first < next->first)) continue;
            if (out != it) *out = std::move(*it);
            ++out;
        }
        entries_.erase(out, entries_.end());
        pending_ = false;
    }

    static constexpr std::size_t smallGroup = 32;

    mutable std::vector<value_type> entries_;
    mutable bool pending_ = false;
};
