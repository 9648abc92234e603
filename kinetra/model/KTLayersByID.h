// A document's layers by identifier, in one sorted block instead of a tree node each. The reader appends in
// file order without searching; the block is sorted once, a later layer with the same identifier replacing
// the earlier one as repeated assignments would. Lookups and iteration see the sorted entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

class KNLayerInformation;

class KTLayersByID {
public:
    using key_type = std::int32_t;
    using mapped_type = std::shared_ptr<KNLayerInformation>;
    using value_type = std::pair<key_type, mapped_type>;
    using iterator = std::vector<value_type>::iterator;
    using const_iterator = std::vector<value_type>::const_iterator;

    KTLayersByID() = default;
    // As a map's: of equal identifiers the first is kept.
    KTLayersByID(std::initializer_list<value_type> entries);

    // O(1): the sort is paid once, by settle() or the next lookup.
    void append(key_type id, mapped_type layer);
    // Sorts what append() left in file order. A document's index is settled before it is handed out, so
    // that lookups from then on only read.
    void settle() const;
    void reserve(std::size_t n) { entries_.reserve(n); }

    const_iterator find(key_type id) const;
    iterator find(key_type id);
    // std::out_of_range when missing.
    const mapped_type& at(key_type id) const;
    mapped_type& operator[](key_type id);
    std::size_t count(key_type id) const { return find(id) != end() ? 1 : 0; }
    std::size_t size() const { return settled().size(); }
    bool empty() const { return entries_.empty(); }
    void clear();

    const_iterator begin() const { return settled().begin(); }
    const_iterator end() const { return settled().end(); }
    iterator begin() { return mutableSettled().begin(); }
    iterator end() { return mutableSettled().end(); }

private:
    const std::vector<value_type>& settled() const {
        if (pending_) settle();
        return entries_;
    }
    std::vector<value_type>& mutableSettled() {
        settle();
        return entries_;
    }

    mutable std::vector<value_type> entries_;
    mutable bool pending_ = false;  // entries_ is not sorted yet
};
