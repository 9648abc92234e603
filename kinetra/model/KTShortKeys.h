// The vocabulary of kna documents: every short property key with its full match name and identifier, and
// the rule that turns a property's "n" text into a match name and identifier.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>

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

    // "key#…#suffix" keeps the table's name (or the first piece) followed by the last piece; a name the
    // table does not know is its own match name, without identifier.
    KTRemappedName remapName(std::string_view name) const;

private:
    KTShortKeys();

    std::unordered_map<std::string_view, const KTShortKey*> byShortKey_;
    std::unordered_map<std::string_view, const KTShortKey*> byMatchName_;
    std::array<std::string, kCount> matchNames_;
};
