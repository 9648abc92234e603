// Localized texts from a strings table in the bundle: the property list "<table>.plist" in
// AppContainer::bundlePath(), a dictionary of key → text ("Localizable" is the default table). A key that
// the table lacks, or whose value is not text, gives the key itself; a missing or malformed table is logged
// once and gives keys. Tables are read on first use and kept; reload() forgets them (tests, a new bundle).
#pragma once

#include <string>

namespace platform {

class LocalizedStrings {
public:
    static constexpr const char* kDefaultTable = "Localizable";

    static std::string localizedString(const std::string& key, const std::string& table = kDefaultTable);
    static void reload();
};

}  // namespace platform
