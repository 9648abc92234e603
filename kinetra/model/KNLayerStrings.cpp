/*
 * Keeps a layer's entries sorted in one vector, so each lookup is a binary search by bytes that
 * builds no temporary string. The const find is the shared lookup behind the mutable one and at;
 * operator[] searches for itself because it needs the insertion point.
 */
#include "kinetra/model/KNLayerStrings.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace {

bool keyBefore(const KNLayerStrings::Entry& entry, std::string_view key) { return std::string_view(entry.first) < key; }

}  // namespace

std::string& KNLayerStrings::operator[](std::string key) {
    auto at = std::lower_bound(entries_.begin(), entries_.end(), std::string_view(key), keyBefore);
    if (at != entries_.end() && at->first == key) return at->second;
    // The search stopped at the first key not below this one, so inserting there keeps the order
    // that later searches rely on.
    return entries_.emplace(at, std::move(key), std::string())->second;
}

KNLayerStrings::iterator KNLayerStrings::find(std::string_view key) {
    // Turns the const result into an offset; a missing key gives size(), hence end().
    return entries_.begin() + (std::as_const(*this).find(key) - entries_.cbegin());
}

KNLayerStrings::const_iterator KNLayerStrings::find(std::string_view key) const {
    auto at = std::lower_bound(entries_.begin(), entries_.end(), key, keyBefore);
    return at != entries_.end() && at->first == key ? at : entries_.end();
}

const std::string& KNLayerStrings::at(std::string_view key) const {
    auto entry = find(key);
    if (entry == end()) throw std::out_of_range("no layer entry " + std::string(key));
    return entry->second;
}
