// The vocabulary of kna documents: every short property key with its full match name and identifier, and
// the rule that turns a property's "n" text into a match name and identifier.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "kinetra/model/KNPropertyIdentifier.h"

struct KTShortKey {
    std::string_view shortKey;
    std::string_view matchName;
    KNPropertyIdentifier identifier;  // 1..134 in table order
};

// The result of remapping a property name: a match name, plus an identifier when the table knew the key
// (identifier 0 means none).
struct KTRemappedName {
    std::string matchName;
    KNPropertyIdentifier identifier = 0;

    bool hasIdentifier() const { return identifier != 0; }
    bool operator==(const KTRemappedName&) const = default;
};

class KTShortKeys {
public:
    static constexpr std::size_t kCount = 134;

    // The one table of the process; immutable once built, so readers on any thread may share it.
    static const KTShortKeys& shared();

    const std::array<KTShortKey, kCount>& entries() const;
    const KTShortKey* entryForShortKey(std::string_view shortKey) const;
    const KTShortKey* entryForMatchName(std::string_view matchName) const;
    const KTShortKey* entryForIdentifier(KNPropertyIdentifier identifier) const;  // nullptr for 0 and out-of-range values

    // The table's own copy of a match name, alive as long as the process, or null for a name the table does not
    // know: properties point at it instead of each holding a copy.
    const std::string* sharedMatchName(std::string_view matchName) const;
    // The table's copy of an entry's match name, and back: the entry whose copy a string is (else null).
    const std::string& sharedMatchName(const KTShortKey& entry) const {
        return matchNames_[static_cast<std::size_t>(entry.identifier - 1)];
    }
    const KTShortKey* entryOfSharedMatchName(const std::string* name) const {
        const std::less<const std::string*> before;  // a total order, also for strings elsewhere
        if (before(name, matchNames_.data()) || !before(name, matchNames_.data() + kCount)) return nullptr;
        return &entries()[static_cast<std::size_t>(name - matchNames_.data())];
    }

    // "key#…#suffix" keeps the table's name (or the first piece) followed by the last piece; a name the
    // table does not know is its own match name, without identifier.
    KTRemappedName remapName(std::string_view name) const;

private:
    // Every property of a document is looked up twice (its short key, then its match name), so the lookup is an
    // open-addressed table of entry numbers (0 for an empty slot) on a hash of the text's first and last bytes:
    // a search reads a slot and an entry's bytes, not a chain of nodes. Those bytes are kept per entry: they are
    // the whole text up to 16 bytes, so comparing them is the comparison of the texts.
    struct Ends {
        std::uint64_t first = 0, last = 0;
        std::size_t size = 0;
        bool operator==(const Ends&) const = default;
    };
    static constexpr std::size_t kSlotBits = 9;
    using Slots = std::array<std::uint8_t, std::size_t{1} << kSlotBits>;
    struct Index {
        Slots slots{};
        std::array<Ends, kCount> ends{};
    };

    KTShortKeys();
    static Ends endsOf(std::string_view text);
    static std::size_t slotOf(const Ends& ends);
    static void insert(Index& index, std::string_view text, std::size_t entry);
    static const KTShortKey* find(const Index& index, std::string_view text, std::string_view KTShortKey::*field);

    Index byShortKey_;
    Index byMatchName_;
    std::array<std::string, kCount> matchNames_;
};
