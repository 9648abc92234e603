/*
 * Collects named layers and groups them on demand. Added layers wait with their names given as
 * offsets; settling sorts them, rebuilds the character and layer blocks and makes entries that
 * point into both. Waiting layers and entries never exist together, since adding to a settled
 * index first turns its entries back into waiting layers. Results of a lookup therefore hold only
 * until the next change.
 */
#include "kinetra/model/KTLayersByName.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

namespace {

bool nameBefore(const KTLayersByName::value_type& entry, std::string_view name) { return entry.first < name; }

}  // namespace

KTLayersByName::KTLayersByName(const KTLayersByName& other)
    : names_(other.names_), added_(other.added_), layers_(other.layers_) {
    // Copied entries would point into the other index's blocks, so they are rebuilt for this one.
    pointEntriesLike(other);
}

// The parameter is already a copy or a moved value, so assigning an index to itself also works.
KTLayersByName& KTLayersByName::operator=(KTLayersByName other) noexcept {
    // Swapped blocks keep their addresses, so the entries stay valid.
    names_.swap(other.names_);
    added_.swap(other.added_);
    layers_.swap(other.layers_);
    entries_.swap(other.entries_);
    return *this;
}

void KTLayersByName::pointEntriesLike(const KTLayersByName& other) {
    entries_.clear();
    entries_.reserve(other.entries_.size());
    for (const value_type& entry : other.entries_) {
        entries_.push_back({std::string_view(names_.data() + (entry.first.data() - other.names_.data()), entry.first.size()),
                            Layers(layers_.data() + (entry.second.data() - other.layers_.data()), entry.second.size())});
    }
}

// The name must not be a view into this index, whose characters may move during the insertion.
void KTLayersByName::add(std::string_view name, std::shared_ptr<KNLayerInformation> layer) {
    // The entries point into names_, which may move as it grows: what was settled joins the added layers
    // first, by offsets. Of one name those go ahead of the new ones.
    if (!entries_.empty()) {
        std::vector<Added> settled;
        settled.reserve(layers_.size() + added_.size() + 1);
        for (const value_type& entry : entries_) {
            const auto offset = static_cast<std::uint32_t>(entry.first.data() - names_.data());
            for (const auto& held : entry.second)
                settled.push_back({offset, static_cast<std::uint32_t>(entry.first.size()), held});
        }
        // Layers still waiting follow the settled ones, so the stable sort keeps the order of
        // adding within a name.
        for (Added& added : added_) settled.push_back(std::move(added));
        added_ = std::move(settled);
        entries_.clear();
        layers_.clear();
    }
    const auto offset = static_cast<std::uint32_t>(names_.size());
    names_.insert(names_.end(), name.begin(), name.end());
    added_.push_back({offset, static_cast<std::uint32_t>(name.size()), std::move(layer)});
}

void KTLayersByName::settle() const {
    if (added_.empty()) return;
    std::vector<Added> all = std::move(added_);
    added_.clear();
    // Reads the names through their old offsets, so names_ must stay in place until the runs are
    // built.
    std::stable_sort(all.begin(), all.end(), [this](const Added& a, const Added& b) {
        return nameAt(a.offset, a.length) < nameAt(b.offset, b.length);
    });

    // One run of layers per name; the entries point into the finished blocks.
    struct Run {
        std::uint32_t offset, length, first, count;
    };
    std::vector<Run> runs;
    std::vector<char> names;
    std::vector<std::shared_ptr<KNLayerInformation>> layers;
    layers.reserve(all.size());
    // Adding b:L1, a:L2, b:L3 sorts to a:L2, b:L1, b:L3. The names become "ab", the layers L2, L1,
    // L3, and the runs {0,1,0,1} and {1,1,1,2}.
    for (std::size_t i = 0; i < all.size(); ++i) {
        const std::string_view name = nameAt(all[i].offset, all[i].length);
        // The last name is located by offset each time, as the new block may move while it grows.
        if (runs.empty() || name != std::string_view(names.data() + runs.back().offset, runs.back().length)) {
            runs.push_back({static_cast<std::uint32_t>(names.size()), all[i].length,
                            static_cast<std::uint32_t>(i), 0});
            names.insert(names.end(), name.begin(), name.end());
        }
        ++runs.back().count;
        layers.push_back(std::move(all[i].layer));
    }
    // From here nameAt() reads the new block, which the offsets in the runs refer to.
    names_ = std::move(names);
    layers_ = std::move(layers);
    entries_.clear();
    entries_.reserve(runs.size());
    for (const Run& run : runs)
        entries_.push_back({nameAt(run.offset, run.length), Layers(layers_.data() + run.first, run.count)});
}

KTLayersByName::const_iterator KTLayersByName::find(std::string_view name) const {
    const std::vector<value_type>& all = settled();
    auto it = std::lower_bound(all.begin(), all.end(), name, nameBefore);
    return it != all.end() && it->first == name ? it : all.end();
}

// The span points into layers_ and does not own the layers; adding or clearing ends its validity.
KTLayersByName::Layers KTLayersByName::at(std::string_view name) const {
    auto it = find(name);
    if (it == end()) throw std::out_of_range("no layer named " + std::string(name));
    return it->second;
}

// All four go together: waiting offsets or entries left behind would refer to characters that are
// gone.
void KTLayersByName::clear() {
    names_.clear();
    added_.clear();
    layers_.clear();
    entries_.clear();
}
