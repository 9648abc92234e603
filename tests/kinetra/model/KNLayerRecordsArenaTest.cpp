#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kinetra/brisk/BKValue.h"
#include "kinetra/model/KNBakedFrames.h"
#include "kinetra/model/KNLayerInformation.h"
#include "kinetra/model/KNLayerStrings.h"
#include "kinetra/model/KNModelArena.h"

namespace {

// A layer, its strings and baked frames made during a load keep the document's arena until the last of them
// goes; copies made after the load are the heap's and keep nothing of it.
TEST(KNLayerRecordsArena, LoadedRecordsKeepTheArenaAndLaterCopiesDoNot) {
    auto arena = KNModelArena::create();
    const std::weak_ptr<KNModelArena> watch = arena;
    std::shared_ptr<KNLayerInformation> layer;
    KNBakedFrames frames;
    {
        KNModelArena::Loading loading(arena.get());
        layer = KNLayerInformation::createKNLayerInformation();
        layer->getInformation()["Name"] = "a name long enough for a block of its own";
        frames = KNBakedFrames(std::vector<BKValue>{BKValue({1, 2}), BKValue({3, 4})});
    }
    const std::size_t reserved = arena->reservedBytes();
    arena.reset();
    ASSERT_FALSE(watch.expired());

    // Made after the load: the heap's, though the originals are in the arena.
    layer->getInformation()["comment"] = "added later";
    const KNLayerStrings strings = layer->getInformation();
    const KNBakedFrames copied = frames;
    EXPECT_EQ(watch.lock()->reservedBytes(), reserved);

    layer.reset();
    EXPECT_FALSE(watch.expired());  // the frames are still there
    EXPECT_EQ(frames->back().get(1), 4.0f);
    frames.reset();
    EXPECT_TRUE(watch.expired());

    EXPECT_EQ(strings.at("Name"), "a name long enough for a block of its own");
    EXPECT_EQ(strings.at("comment"), "added later");
    ASSERT_EQ(copied->size(), 2u);
    EXPECT_EQ(copied->back().get(0), 3.0f);
}

}  // namespace
