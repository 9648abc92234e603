// A document's layers by name: for each name, every layer of that name in the order they were added. All of
// it lives in three blocks (the names' characters, the layers grouped by name, the sorted entries) instead of
// a tree node, a list and a string each. The reader adds in file order; the blocks are built once, by
// settle() or the next lookup.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

class KNLayerInformation;

class KTLayersByName {
public:
    using Layers = std::span<const std::shared_ptr<KNLayerInformation>>;
    struct value_type {
        std::string_view first;  // the name
        Layers second;           // never empty
    };
    using const_iterator = std::vector<value_type>::const_iterator;

    KTLayersByName() = default;
    KTLayersByName(const KTLayersByName& other);
    KTLayersByName(KTLayersByName&&) noexcept = default;
    KTLayersByName& operator=(KTLayersByName other) noexcept;

    void add(std::string_view name, std::shared_ptr<KNLayerInformation> layer);
    // A document's index is settled before it is handed out, so that lookups from then on only read.
    void settle() const;

    const_iterator find(std::string_view name) const;
    // std::out_of_range when missing.
    Layers at(std::string_view name) const;
    std::size_t count(std::string_view name) const { return find(name) != end() ? 1 : 0; }
    std::size_t size() const { return settled().size(); }
    bool empty() const { return added_.empty() && layers_.empty(); }
    void clear();

    const_iterator begin() const { return settled().begin(); }
    const_iterator end() const { return settled().end(); }

private:
    // A layer added since the last settle(), its name in names_.
    struct Added {
        std::uint32_t offset;
        std::uint32_t length;
        std::shared_ptr<KNLayerInformation> layer;
    };

    const std::vector<value_type>& settled() const {
        if (!added_.empty()) settle();
        return entries_;
    }
    std::string_view nameAt(std::uint32_t offset, std::uint32_t length) const {
        return std::string_view(names_.data() + offset, length);
    }
    // Entries pointing into names_ and layers_ by their positions in another index's blocks.
    void pointEntriesLike(const KTLayersByName& other);

    // A vector, not a string: a short string keeps its characters inside and moving it would move them
    // away from the entries that point at them.
    mutable std::vector<char> names_;
    mutable std::vector<Added> added_;
    mutable std::vector<std::shared_ptr<KNLayerInformation>> layers_;  // grouped by name, each in order added
    mutable std::vector<value_type> entries_;                          // sorted by name
};
