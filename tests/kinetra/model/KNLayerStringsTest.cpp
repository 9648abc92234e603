/*
 * Checks that string entries iterate in byte order with one entry per key, and that lookups leave
 * the container unchanged while operator[] on a missing key inserts an empty string.
 */
#include "kinetra/model/KNLayerStrings.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

TEST(KNLayerStrings, EntriesKeepByteOrderAndOneEntryPerKey) {
    KNLayerStrings strings;
    strings["comment"] = "note";
    strings["Name"] = "Kitten";
    strings["a"] = "first";
    strings["Name"] = "Purr";  // replaces, as a map would
    std::vector<std::string> keys;
    for (const auto& [key, value] : strings) keys.push_back(key);
    // Uppercase N (0x4E) sorts before lowercase a (0x61), so Name comes first.
    EXPECT_EQ(keys, (std::vector<std::string>{"Name", "a", "comment"}));
    EXPECT_EQ(strings.size(), 3u);
    EXPECT_EQ(strings.at("Name"), "Purr");
    EXPECT_EQ(strings.find("comment")->second, "note");
    EXPECT_EQ(strings.count("a"), 1u);
}

TEST(KNLayerStrings, MissingKeysAreNotAddedByReading) {
    KNLayerStrings strings;
    strings["Name"] = "";
    const KNLayerStrings& reading = strings;
    // A prefix and an extension of the stored Name must both miss.
    EXPECT_EQ(strings.find("Nam"), strings.end());
    EXPECT_EQ(reading.find("Names"), reading.end());
    EXPECT_EQ(strings.count("ID"), 0u);
    EXPECT_THROW(reading.at("ID"), std::out_of_range);
    EXPECT_EQ(strings.size(), 1u);
    EXPECT_EQ(strings["ID"], "");
    EXPECT_EQ(strings.size(), 2u);
}

}  // namespace
