#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "kinetra/model/KNLayerInformation.h"
#include "kinetra/model/KTLayersByID.h"
#include "kinetra/model/KTLayersByName.h"

namespace {

std::vector<std::shared_ptr<KNLayerInformation>> makeLayers(int n) {
    std::vector<std::shared_ptr<KNLayerInformation>> layers;
    for (int i = 0; i < n; ++i) layers.push_back(KNLayerInformation::createKNLayerInformation());
    return layers;
}

// Identifiers appended out of order and repeated: lookups see them sorted, the last appended of an identifier
// wins, whether the first lookup or settle() sorts.
TEST(KTLayersByID, SortsOnceAndTheLaterLayerWins) {
    const auto layers = makeLayers(5);
    for (bool settleFirst : {false, true}) {
        KTLayersByID byID;
        const int ids[] = {9, 3, 9, 1, 3};
        for (int i = 0; i < 5; ++i) byID.append(ids[i], layers[i]);
        if (settleFirst) byID.settle();
        ASSERT_EQ(byID.size(), 3u);
        EXPECT_EQ(byID.at(1), layers[3]);
        EXPECT_EQ(byID.at(3), layers[4]);
        EXPECT_EQ(byID.at(9), layers[2]);
        EXPECT_EQ(byID.count(2), 0u);
        EXPECT_EQ(byID.find(2), byID.end());
        EXPECT_THROW(byID.at(2), std::out_of_range);
        std::vector<int> order;
        for (const auto& [id, layer] : byID) order.push_back(id);
        EXPECT_EQ(order, (std::vector<int>{1, 3, 9}));
    }
}

// Assignment through operator[] on unsorted appends replaces and inserts in place; a brace list keeps the first
// of equal identifiers, as a map does.
TEST(KTLayersByID, AssignmentAndBraceListsActAsAMap) {
    const auto layers = makeLayers(4);
    KTLayersByID byID;
    byID.append(5, layers[0]);
    byID.append(2, layers[1]);
    byID[5] = layers[2];
    byID[4] = layers[3];
    EXPECT_EQ(byID.size(), 3u);
    EXPECT_EQ(byID.at(5), layers[2]);
    EXPECT_EQ(byID.at(4), layers[3]);
    EXPECT_EQ(byID.begin()->first, 2);

    const KTLayersByID braced{{7, layers[0]}, {1, layers[1]}, {7, layers[2]}};
    EXPECT_EQ(braced.size(), 2u);
    EXPECT_EQ(braced.at(7), layers[0]);
}

// Layers of one name stay in the order added, also when names interleave and when more are added after a
// lookup; the empty name is a name like any other.
TEST(KTLayersByName, GroupsLayersByNameInTheOrderAdded) {
    const auto layers = makeLayers(6);
    KTLayersByName byName;
    byName.add("b", layers[0]);
    byName.add("", layers[1]);
    byName.add("a", layers[2]);
    byName.add("b", layers[3]);
    ASSERT_EQ(byName.at("b").size(), 2u);
    EXPECT_EQ(byName.at("b")[0], layers[0]);
    byName.add("b", layers[4]);
    byName.add("c", layers[5]);

    const std::vector<std::pair<std::string, std::vector<int>>> expected{
        {"", {1}}, {"a", {2}}, {"b", {0, 3, 4}}, {"c", {5}}};
    ASSERT_EQ(byName.size(), expected.size());
    auto entry = byName.begin();
    for (const auto& [name, indices] : expected) {
        EXPECT_EQ(entry->first, name);
        ASSERT_EQ(entry->second.size(), indices.size()) << name;
        for (std::size_t i = 0; i < indices.size(); ++i) EXPECT_EQ(entry->second[i], layers[indices[i]]) << name;
        ++entry;
    }
    EXPECT_EQ(byName.count("d"), 0u);
    EXPECT_THROW(byName.at("d"), std::out_of_range);
}

// Copies and moves point at their own blocks: short names (which a string would keep inside itself) and
// the layers still read right after the original is gone.
TEST(KTLayersByName, CopiesAndMovesKeepTheirOwnNamesAndLayers) {
    const auto layers = makeLayers(3);
    auto original = std::make_unique<KTLayersByName>();
    original->add("x", layers[0]);
    original->add("long enough to need a block of its own", layers[1]);
    original->add("x", layers[2]);
    original->settle();

    KTLayersByName copy(*original);
    KTLayersByName moved(std::move(*original));
    KTLayersByName assigned;
    assigned = copy;
    original.reset();
    for (const KTLayersByName* index : {&copy, &moved, &assigned}) {
        ASSERT_EQ(index->size(), 2u);
        EXPECT_EQ(index->begin()->first, "long enough to need a block of its own");
        ASSERT_EQ(index->at("x").size(), 2u);
        EXPECT_EQ(index->at("x")[1], layers[2]);
    }
    EXPECT_NE(copy.at("x").data(), moved.at("x").data());
}

}  // namespace
