// The string entries of a layer record, in byte order of their keys. Most layers hold only their name, so
// the entries share one small block instead of a tree node each; a reader's block comes from its document's
// arena.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kinetra/model/KNLoadingAllocator.h"

class KNLayerStrings {
public:
    using Entry = std::pair<std::string, std::string>;
    using Entries = std::vector<Entry, KNLoadingAllocator<Entry>>;
    using iterator = Entries::iterator;
    using const_iterator = Entries::const_iterator;

    // The entry's string, added empty when missing. Adding moves the later entries: references into other
    // entries do not survive it.
    std::string& operator[](std::string key);
    iterator find(std::string_view key);
    const_iterator find(std::string_view key) const;
    // The entry's string; std::out_of_range when missing.
    const std::string& at(std::string_view key) const;
    std::size_t count(std::string_view key) const { return find(key) != end() ? 1 : 0; }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }

    iterator begin() { return entries_.begin(); }
    iterator end() { return entries_.end(); }
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }

private:
    Entries entries_;
};
