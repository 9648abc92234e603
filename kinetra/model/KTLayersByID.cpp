/*
 * Keeps layers in a vector of identifier and layer pairs that is searched by bisection. Appending
 * adds at the end and only notes when the order is broken; settling then sorts and removes
 * duplicates in one go, which the bisection relies on.
 */
#include "kinetra/model/KTLayersByID.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace {

bool idBefore(const KTLayersByID::value_type& entry, KTLayersByID::key_type id) { return entry.first < id; }

}  // namespace

// Of equal identifiers the first wins here, unlike with append().
KTLayersByID::KTLayersByID(std::initializer_list<value_type> entries) {
    for (const value_type& entry : entries)
        if (!count(entry.first)) (*this)[entry.first] = entry.second;
}

void KTLayersByID::append(key_type id, mapped_type layer) {
    // Strictly ascending identifiers need no sorting. An equal one also counts as disorder: 3, 5,
    // 5 must still lose a duplicate.
    if (!entries_.empty() && !(entries_.back().first < id)) pending_ = true;
    entries_.emplace_back(id, std::move(layer));
}

void KTLayersByID::settle() const {
    if (!pending_) return;
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](const value_type& a, const value_type& b) { return a.first < b.first; });
    // Of equal identifiers the last appended wins.
    auto out = entries_.begin();
    // Appending (2,a), (1,b), (2,c) sorts to (1,b), (2,a), (2,c); (2,a) is skipped since its
    // successor has the same identifier, leaving (1,b), (2,c). This needs the stable sort above.
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        auto next = it + 1;
        if (next != entries_.end() && next->first == it->first) continue;
        if (out != it) *out = std::move(*it);
        ++out;
    }
    entries_.erase(out, entries_.end());
    pending_ = false;
}

KTLayersByID::const_iterator KTLayersByID::find(key_type id) const {
    const std::vector<value_type>& all = settled();
    auto it = std::lower_bound(all.begin(), all.end(), id, idBefore);
    return it != all.end() && it->first == id ? it : all.end();
}

// Turns the const result into a mutable iterator by its distance from the start.
KTLayersByID::iterator KTLayersByID::find(key_type id) {
    return entries_.begin() + (std::as_const(*this).find(id) - entries_.cbegin());
}

const KTLayersByID::mapped_type& KTLayersByID::at(key_type id) const {
    auto it = find(id);
    if (it == end()) throw std::out_of_range("no layer with ID " + std::to_string(id));
    return it->second;
}

KTLayersByID::mapped_type& KTLayersByID::operator[](key_type id) {
    std::vector<value_type>& all = mutableSettled();
    auto it = std::lower_bound(all.begin(), all.end(), id, idBefore);
    // Inserting at the lower bound keeps the order; a new identifier starts with a null layer.
    if (it == all.end() || it->first != id) it = all.emplace(it, id, nullptr);
    return it->second;
}

void KTLayersByID::clear() {
    entries_.clear();
    pending_ = false;
}
