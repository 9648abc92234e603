#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "kinetra/model/KNKeyFrame.h"
#include "kinetra/model/KNModelArena.h"
#include "kinetra/model/KNString.h"
#include "KNPropertyTestSupport.h"
#include "kinetra/model/KNProperty.h"

namespace {

// Records of any size, small and larger than a block, come back aligned, writable and apart from each other.
TEST(KNModelArena, RecordsAreAlignedAndDisjoint) {
    KNModelArena arena;
    struct Record {
        std::size_t bytes, alignment;
    };
    const Record records[] = {{1, 1},   {7, 8},          {496, 16},  {3, 2},      {8, 8},
                              {100000, 16}, {4096, 16},  {1, 16},    {300000, 8}, {24, 8}};
    std::vector<std::pair<unsigned char*, std::size_t>> made;
    for (int round = 0; round < 50; ++round) {
        for (const Record& r : records) {
            auto* p = static_cast<unsigned char*>(arena.allocate(r.bytes, r.alignment));
            ASSERT_EQ(reinterpret_cast<std::uintptr_t>(p) % r.alignment, 0u) << r.bytes;
            std::memset(p, round + 1, r.bytes);
            made.emplace_back(p, r.bytes);
        }
    }
    for (std::size_t i = 0; i < made.size(); ++i) {
        const auto [p, bytes] = made[i];
        const unsigned char expected = static_cast<unsigned char>(i / std::size(records) + 1);
        EXPECT_EQ(p[0], expected) << i;
        EXPECT_EQ(p[bytes - 1], expected) << i;
    }
    EXPECT_GE(arena.reservedBytes(), 50u * (100000 + 300000));
}

// Whatever was made in an arena keeps it: a property and its keys stay usable after everything else is gone.
TEST(KNModelArena, RecordsKeepTheirArena) {
    auto arena = KNModelArena::create();
    const std::weak_ptr<KNModelArena> watch = arena;
    auto property = KNProperty::createKNProperty(arena);
    auto keys = KNKeyFrame::createKNKeyFramesForProperty(property.get(), 3, arena);
    for (const auto& key : keys) property->addKey(key);
    std::shared_ptr<KNKeyFrame> held = keys[1];
    keys.clear();
    arena.reset();
    property->setName("Opacity");
    EXPECT_FALSE(watch.expired());
    property.reset();
    EXPECT_FALSE(watch.expired());  // the held key's block is in the arena
    held->setTime(2.5);
    EXPECT_EQ(held->getTime(), 2.5);
    held.reset();
    EXPECT_TRUE(watch.expired());
}

// Side blocks a record gains while a reader loads (group members and their indices, the rare record, string
// values) come from the loading arena, whether the record itself was made there or on the heap: each keeps
// the arena until it goes. Once the load ends, the same records grow on the heap.
TEST(KNModelArena, SideBlocksMadeWhileLoadingKeepTheirArena) {
    struct Case {
        const char* what;
        void (*make)(KNProperty& heapRecord);
    };
    const Case cases[] = {
        {"members and indices",
         [](KNProperty& p) {
             p.reserveProperties(2);
             p.addProperty(kntest::property("Opacity"));
         }},
        {"rare record", [](KNProperty& p) { p.setLabel("label"); }},
        {"string value", [](KNProperty& p) { p.setObjValue(KNString::createKNString("Layer 1")); }},
    };
    for (const Case& c : cases) {
        auto arena = KNModelArena::create();
        const std::weak_ptr<KNModelArena> watch = arena;
        auto record = KNProperty::createKNProperty();
        {
            KNModelArena::Loading loading(arena.get());
            EXPECT_EQ(KNModelArena::loading(), arena.get()) << c.what;
            c.make(*record);
        }
        EXPECT_EQ(KNModelArena::loading(), nullptr) << c.what;
        arena.reset();
        EXPECT_FALSE(watch.expired()) << c.what;
        // After the load: members beyond the reserved room, another rare field.
        for (const char* name : {"Position", "Scale", "Rotation"}) record->addProperty(kntest::property(name));
        record->setExpressionHoldRanges({{3, 6}});
        EXPECT_EQ(record->getProperties().count("Opacity"), c.make == cases[0].make ? 1u : 0u) << c.what;
        EXPECT_EQ(record->getPropertyList().size(), c.make == cases[0].make ? 4u : 3u) << c.what;
        record.reset();
        EXPECT_TRUE(watch.expired()) << c.what;
    }
}

}  // namespace
