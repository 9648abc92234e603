/*
 * Checks a fixed table that ties short keys to match names and integer identifiers. One pass over
 * the entries proves that lookup by short key, by match name, by identifier and by the address of
 * a shared name string lead back to the same entry object. Other tests pin sample rows, feed in
 * texts that must find nothing, and follow names through remapping and into properties. All of
 * them read one shared table and none changes it, so they can run in any order.
 */
#include "kinetra/model/KTShortKeys.h"

#include <gtest/gtest.h>

#include "kinetra/model/KNProperty.h"

#include <set>

namespace {

const KTShortKeys& table() { return KTShortKeys::shared(); }

TEST(KTShortKeys, EveryEntryRoundTripsInTableOrder) {
    std::set<std::string_view> shortKeys, matchNames;
    // Identifiers must run from 1 without gaps in table order, which leaves 0 free to mean that a
    // name has no identifier.
    int expected = 1;
    for (const KTShortKey& entry : table().entries()) {
        SCOPED_TRACE(std::string(entry.shortKey));
        EXPECT_EQ(entry.identifier, expected++);
        EXPECT_TRUE(shortKeys.insert(entry.shortKey).second) << "short key twice";
        EXPECT_TRUE(matchNames.insert(entry.matchName).second) << "match name twice";
        // Compares addresses, not contents: a lookup must return the table's own entry, so one
        // that handed back an equal copy would fail.
        EXPECT_EQ(table().entryForShortKey(entry.shortKey), &entry);
        EXPECT_EQ(table().entryForMatchName(entry.matchName), &entry);
        EXPECT_EQ(table().entryForIdentifier(entry.identifier), &entry);
        EXPECT_EQ(table().remapName(entry.shortKey), (KTRemappedName{std::string(entry.matchName), entry.identifier}));
        EXPECT_EQ(table().sharedMatchName(entry), entry.matchName);
        EXPECT_EQ(table().entryOfSharedMatchName(&table().sharedMatchName(entry)), &entry);
    }
    // With the consecutive identifiers checked above, this fixes the last one at 134. A new row
    // changes this count and also the 135 that UnknownLookupsFindNothing expects to be unused.
    EXPECT_EQ(shortKeys.size(), 134u);
}

// Pins literal rows because the round trip above would still pass if a match name were misspelt or
// two rows swapped places. A row inserted in the middle shifts the identifiers after it and fails
// here.
TEST(KTShortKeys, ExactRows) {
    struct Row { const char* shortKey; const char* matchName; int identifier; };
    const Row rows[] = {
        {"w", "Width", 1},
        {"iP", "inPoint", 8},
        {"trt", "TextRangeType2", 17},
        {"stOf", "StrokeOffset", 45},
        {"S", "VectorShape", 46},
        {"p", "Position", 54},
        {"eS", "VectorEllipseSize", 59},
        {"tS", "VectorTrimStart", 61},
        {"a", "AnchorPoint", 70},
        {"o", "Opacity", 78},
        {"maskMode", "MaskMode", 83},
        {"avgg", "VectorGraphic-G-Fill", 90},
        {"avrc", "VectorRepeaterCopies", 98},
        {"atg", "TransformGroup", 106},
        {"ap3Dc0", "Point3DControl-0001", 115},
        {"aac0", "AngleControl0", 117},
        {"vsiro", "VectorStarInnerRoundess", 133},
        {"vsoro", "VectorStarOuterRoundess", 134},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.shortKey);
        const KTShortKey* entry = table().entryForShortKey(row.shortKey);
        // Stops the test at a missing key, since the next lines dereference the entry.
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->matchName, row.matchName);
        EXPECT_EQ(entry->identifier, row.identifier);
    }
}

TEST(KTShortKeys, UnknownLookupsFindNothing) {
    // Case counts: "tS" is a key but "TS" is not. The two lookups also stay apart, so a match name
    // is not found as a short key, nor the reverse.
    EXPECT_EQ(table().entryForShortKey("TS"), nullptr);
    EXPECT_EQ(table().entryForShortKey("Position"), nullptr);
    EXPECT_EQ(table().entryForMatchName("p"), nullptr);
    EXPECT_EQ(table().entryForIdentifier(0), nullptr);
    EXPECT_EQ(table().entryForIdentifier(135), nullptr);
    EXPECT_EQ(table().entryForIdentifier(-1), nullptr);
    // The copy has the text of the first entry's name but its own address, so finding nothing
    // shows that this lookup goes by address.
    const std::string copy(table().entries()[0].matchName);
    EXPECT_EQ(table().entryOfSharedMatchName(&copy), nullptr);
}

// A property named by a table entry is named as one given the entry's match name as text: same name, same
// appliers, same index key.
TEST(KTShortKeys, NamingByEntryMatchesNamingByText) {
    int applied = 0;
    for (const KTShortKey& entry : table().entries()) {
        SCOPED_TRACE(std::string(entry.shortKey));
        auto byEntry = KNProperty::createKNProperty();
        auto byText = KNProperty::createKNProperty();
        byEntry->setName(entry);
        byText->setName(std::string(entry.matchName));
        EXPECT_EQ(byEntry->getName(), byText->getName());
        EXPECT_EQ(&byEntry->getName(), &byText->getName());
        EXPECT_EQ(byEntry->hasValueApplier(), byText->hasValueApplier());
        EXPECT_EQ(byEntry->hasObjectApplier(), byText->hasObjectApplier());
        // Adds up the appliers found, because the two comparisons above would also hold if no
        // property had any.
        applied += byEntry->hasValueApplier() + byEntry->hasObjectApplier();
    }
    EXPECT_GT(applied, 10);  // the table's names reach their appliers
}

// Texts that share a length, a prefix, a suffix or a hash's end bytes with a table entry are not it.
TEST(KTShortKeys, NearMissesFindNothing) {
    using namespace std::string_view_literals;
    // The sv literals keep embedded zero bytes in the length, so "p\0"sv has two characters and
    // must not match "p".
    const std::string_view nearMisses[] = {
        ""sv, "\0"sv, "p\0"sv, "\0p"sv, "pp"sv, "P"sv, "avro3"sv, "ap3Dc1"sv, "maskMod"sv, "maskModes"sv,
        "Positio"sv, "Position_"sv, "Position_3"sv, "position"sv, "Position\0"sv, "VectorStarOuterRoundes"sv,
        "VectorStarOuterRoundessX"sv, "XectorStarOuterRoundess"sv, "VectorStarOuterRoundesS"sv,
        "VectorGraphic-G-Fill-VectorGraphic-G-Fill"sv, "Point3DControl-0002"sv, "TextRangeType3"sv, "VectorStarXuterRoundess"sv, "VectorGraphic-G-Xill"sv,
        "avxg"sv, "tpX"sv,
    };
    for (std::string_view text : nearMisses) {
        SCOPED_TRACE(std::string(text));
        EXPECT_EQ(table().entryForShortKey(text), nullptr);
        EXPECT_EQ(table().entryForMatchName(text), nullptr);
        EXPECT_EQ(table().sharedMatchName(text), nullptr);
    }
}

// The part before the first '#' is looked up as a short key and the part after the last '#' is
// appended to the result. So "p#a#b" gives "Position" plus "b" with identifier 54, and the middle
// "a" is dropped. An unknown first part is kept as it stands with identifier 0: "Glow#3" becomes
// "Glow3".
TEST(KTShortKeys, RemapsNames) {
    struct Case { const char* name; const char* matchName; int identifier; };
    const Case cases[] = {
        {"o#2", "Opacity2", 78},
        {"Glow#3", "Glow3", 0},
        {"p#a#b", "Positionb", 54},
        {"S#2", "VectorShape2", 46},
        {"#", "", 0},
        {"a#", "AnchorPoint", 70},
        {"#x", "x", 0},
        {"TS", "TS", 0},
        {"Position", "Position", 0},
        {"Color", "Color", 0},
        {"", "", 0},
        {"avrc", "VectorRepeaterCopies", 98},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KTRemappedName remapped = table().remapName(c.name);
        EXPECT_EQ(remapped.matchName, c.matchName);
        EXPECT_EQ(remapped.identifier, c.identifier);
        EXPECT_EQ(remapped.hasIdentifier(), c.identifier != 0);
    }
}

}  // namespace
