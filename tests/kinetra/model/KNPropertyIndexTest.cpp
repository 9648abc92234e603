#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "kinetra/model/KNPropertyIndex.h"
#include "kinetra/model/KNPropertyName.h"

namespace {

using Index = KNPropertyIndex<std::string, int>;

std::vector<std::pair<std::string, int>> entriesOf(const Index& index) {
    return {index.begin(), index.end()};
}

// Entries appended in file order read back as std::map would hold them after assigning each in turn.
TEST(KNPropertyIndex, AppendedEntriesReadAsAMapInKeyOrder) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, int>> appended;
        std::vector<std::pair<std::string, int>> expected;
    };
    const Case cases[] = {
        {"empty", {}, {}},
        {"already in key order", {{"a", 1}, {"b", 2}, {"c", 3}}, {{"a", 1}, {"b", 2}, {"c", 3}}},
        {"reversed", {{"c", 3}, {"b", 2}, {"a", 1}}, {{"a", 1}, {"b", 2}, {"c", 3}}},
        {"byte order, not case-blind", {{"b", 1}, {"B", 2}, {"a", 3}}, {{"B", 2}, {"a", 3}, {"b", 1}}},
        {"a later duplicate wins", {{"x", 1}, {"a", 2}, {"x", 3}, {"x", 4}, {"b", 5}}, {{"a", 2}, {"b", 5}, {"x", 4}}},
        {"adjacent duplicates in order", {{"a", 1}, {"a", 2}}, {{"a", 2}}},
    };
    for (const Case& c : cases) {
        Index index;
        for (const auto& [key, value] : c.appended) index.append(key, value);
        EXPECT_EQ(index.size(), c.expected.size()) << c.what;
        EXPECT_EQ(entriesOf(index), c.expected) << c.what;
        for (const auto& [key, value] : c.expected) {
            ASSERT_NE(index.find(key), index.end()) << c.what << ": " << key;
            EXPECT_EQ(index.at(key), value) << c.what << ": " << key;
        }
    }
}

// Every order of appending a few names (repeats, a shared first letter, an empty name, bytes above 127)
// settles as std::map holds them after assigning each in turn.
TEST(KNPropertyIndex, EveryAppendingOrderSettlesAsAMap) {
    std::vector<std::pair<std::string, int>> appended = {
        {"Scale", 1}, {"", 2}, {"Size", 3}, {"\xc3\xa9", 4}, {"Scale", 5}, {"S", 6}, {"a", 7}};
    std::vector<int> order(appended.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
    do {
        KNPropertyIndex<KNPropertyName, int> index;
        std::map<std::string, int> expected;
        for (int i : order) {
            index.append(KNPropertyName(appended[i].first), appended[i].second);
            expected[appended[i].first] = appended[i].second;
        }
        std::vector<std::pair<std::string, int>> settled;
        for (const auto& [name, value] : index) settled.emplace_back(std::string(name.view()), value);
        ASSERT_EQ(settled, (std::vector<std::pair<std::string, int>>(expected.begin(), expected.end())));
    } while (std::next_permutation(order.begin(), order.end()));
}

TEST(KNPropertyIndex, MapOperationsAfterAppending) {
    Index index;
    for (const char* key : {"d", "b", "c"}) index.append(key, 1);
    EXPECT_EQ(index.count("b"), 1u);
    EXPECT_EQ(index.count("a"), 0u);
    EXPECT_THROW(index.at("a"), std::out_of_range);
    index["a"] = 7;  // inserted in its place
    index["d"] = 8;  // replaced
    EXPECT_EQ(index.erase("c"), 1u);
    EXPECT_EQ(index.erase("c"), 0u);
    EXPECT_EQ(entriesOf(index), (std::vector<std::pair<std::string, int>>{{"a", 7}, {"b", 1}, {"d", 8}}));

    // insert keeps present keys as std::map does.
    Index more;
    more["b"] = 20;
    more["e"] = 50;
    index.insert(more.begin(), more.end());
    EXPECT_EQ(entriesOf(index), (std::vector<std::pair<std::string, int>>{{"a", 7}, {"b", 1}, {"d", 8}, {"e", 50}}));

    const Index copy = index;
    EXPECT_EQ(copy.at("e"), 50);
    index.clear();
    EXPECT_TRUE(index.empty());
    EXPECT_EQ(copy.size(), 4u);
}

// A group with many members in descending order sorts once instead of shifting the vector per entry.
TEST(KNPropertyIndex, ManyEntriesInReverseOrder) {
    KNPropertyIndex<int, int> index;
    const int count = 200000;
    for (int i = count; i-- > 0;) index.append(i, i * 2);
    ASSERT_EQ(index.size(), static_cast<std::size_t>(count));
    EXPECT_EQ(index.begin()->first, 0);
    EXPECT_EQ(index.at(count - 1), 2 * (count - 1));
}

// Entries that own memory survive the block growing, erasing, copies and moves: every value is released
// exactly once, and an entry appended from one already held is read before the block moves.
TEST(KNPropertyIndex, EntriesOwningMemoryKeepTheirContents) {
    const auto held = std::make_shared<int>(7);
    const std::string prefix(40, 'k');  // longer than a string keeps inline
    {
        KNPropertyIndex<std::string, std::shared_ptr<int>> index;
        for (int i = 7; i >= 0; --i) index.append(prefix + std::to_string(i), held);  // fills the block
        EXPECT_EQ(held.use_count(), 9);
        index.append(index.begin()->first, held);  // a duplicate of the first key, itself taken from the index
        EXPECT_EQ(index.size(), 8u);
        EXPECT_EQ(held.use_count(), 9);
        index.erase(index.begin() + 3);
        EXPECT_EQ(index.erase(prefix + "7"), 1u);
        index[prefix + "a"] = std::make_shared<int>(1);
        EXPECT_EQ(held.use_count(), 7);

        auto copy = index;
        EXPECT_EQ(held.use_count(), 13);
        auto moved = std::move(index);
        EXPECT_TRUE(index.empty());
        copy = moved;
        EXPECT_EQ(held.use_count(), 13);
        std::vector<std::string> keys;
        for (const auto& [key, value] : copy) keys.push_back(key.substr(prefix.size()));
        EXPECT_EQ(keys, (std::vector<std::string>{"0", "1", "2", "4", "5", "6", "a"}));
        EXPECT_EQ(*copy.at(prefix + "a"), 1);
    }
    EXPECT_EQ(held.use_count(), 1);
}

}  // namespace
