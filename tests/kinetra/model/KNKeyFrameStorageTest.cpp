// Keys read from a document share one block per property and keep rare data aside: what a key held must
// read back the same, and a key must stay usable for as long as someone holds it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kinetra/model/KNKeyFrame.h"
#include "kinetra/model/KNLayerInformation.h"
#include "kinetra/model/KNProperty.h"
#include "kinetra/model/KNString.h"
#include "kinetra/model/KTReader.h"

namespace {

// A document whose only layer has one position property with the given keys (JSON objects, comma-joined),
// read as values of the given type.
std::string documentWithPositionKeys(const std::string& keys, int type = 1) {
    return R"({"v":1.005,"rootLayer":{"ID":1,"p":[{"n":"p","t":)" + std::to_string(type) + R"(,"k":[)" + keys +
           "]}]}}";
}

std::shared_ptr<KNProperty> positionOf(const std::shared_ptr<KTAnimationInformation>& information) {
    if (!information || information->layers().empty()) return nullptr;
    return information->layers().front()->getProperties().at("Position");
}

TEST(KNKeyFrameStorage, AHeldKeyOutlivesItsDocument) {
    KTReader reader;
    auto information = reader.parseData(documentWithPositionKeys(
        R"({"t":0,"v":[1,2]},{"t":1,"v":[3,4],"eT":[[10,1,20,2]]},{"t":2,"v":[5,6]})"));
    auto position = positionOf(information);
    ASSERT_TRUE(position);
    std::shared_ptr<KNKeyFrame> middle = position->getKeys()[1];
    KNKeyFrame* last = position->getKeys()[2].get();
    information.reset();
    position.reset();
    // The whole block stays: the middle key and the neighbour it links to.
    EXPECT_EQ(middle->getTime(), 1.0);
    EXPECT_EQ(middle->getValue()->value(), (BKValue{3, 4}));
    EXPECT_EQ(middle->getEasingTemporal(), (std::vector<BKValue>{BKValue{10, 1, 20, 2}}));
    EXPECT_EQ(middle->getNext(), last);
    EXPECT_EQ(last->getValue()->value(), (BKValue{5, 6}));
}

// A second key list of the same property continues the first: one order, linked across the two blocks.
TEST(KNKeyFrameStorage, RepeatedKeyListsJoinInOrder) {
    KTReader reader;
    auto information = reader.parseData(R"({"v":1.005,"rootLayer":{"ID":1,"p":[{"n":"p","t":1,)"
                                        R"("k":[{"t":0,"v":[0,0]},{"t":1,"v":[10,0]}],"k":[{"t":2,"v":[30,0]}]}]}})");
    auto position = positionOf(information);
    ASSERT_TRUE(position);
    const auto& keys = position->getKeys();
    ASSERT_EQ(keys.size(), 3u);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(keys[i]->getIndex(), static_cast<int>(i) + 1) << i;
        EXPECT_EQ(keys[i]->getParentProperty(), position.get()) << i;
        EXPECT_EQ(keys[i]->getPrevious(), i == 0 ? nullptr : keys[i - 1].get()) << i;
        EXPECT_EQ(keys[i]->getNext(), i + 1 == keys.size() ? nullptr : keys[i + 1].get()) << i;
    }
    EXPECT_EQ(position->evaluateAtTime(1.5).value().get(0), 20.0f);
    std::shared_ptr<KNKeyFrame> last = keys[2];
    information.reset();
    position.reset();
    EXPECT_EQ(last->getPrevious()->getValue()->value(), (BKValue{10, 0}));
}

// Elements of a key list that are not keys are passed over: the keys around them stay one linked order,
// in one list or across two, and nothing is left of the room made for the elements passed over.
TEST(KNKeyFrameStorage, ElementsThatAreNotKeysArePassedOver) {
    struct Case {
        const char* keyLists;  // the property's members after its name and type
        std::vector<double> times;
    };
    const Case cases[] = {
        {R"("k":[1,{"t":0,"v":[0,0]},"x",{"t":2,"v":[20,0]},null])", {0, 2}},
        {R"("k":[{"t":0,"v":[0,0]},[],{"t":1,"v":[10,0]},"y"])", {0, 1}},
        {R"("k":[1,2,3])", {}},
        {R"("k":[{"t":0,"v":[0,0]}],"k":[1,"x"])", {0}},
        {R"("k":[{"t":0,"v":[0,0]}],"k":[false,{"t":3,"v":[30,0]},7])", {0, 3}},
        {R"("k":[7],"k":[{"t":1,"v":[10,0]},8])", {1}},
    };
    for (const Case& c : cases) {
        KTReader reader;
        auto information = reader.parseData(std::string(R"({"v":1.005,"rootLayer":{"ID":1,"p":[{"n":"p","t":1,)") +
                                            c.keyLists + "}]}}");
        auto position = positionOf(information);
        ASSERT_TRUE(position) << c.keyLists;
        const auto& keys = position->getKeys();
        std::vector<double> times;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            times.push_back(keys[i]->getTime());
            EXPECT_EQ(keys[i]->getPrevious(), i == 0 ? nullptr : keys[i - 1].get()) << c.keyLists << " " << i;
            EXPECT_EQ(keys[i]->getNext(), i + 1 == keys.size() ? nullptr : keys[i + 1].get())
                << c.keyLists << " " << i;
        }
        EXPECT_EQ(times, c.times) << c.keyLists;
    }
}

// Keys of one block added out of order link as added; the one left out is not listed.
// Freeing a block of keys frees what its keys hold, whether the reader or a caller gave it, in a block read
// from a document or made alone; keys that hold nothing of their own are not visited.
TEST(KNKeyFrameStorage, FreedKeysReleaseWhatTheyHold) {
    struct Case {
        const char* name;
        int type;         // the document's value type; 0: a block made without a document
        int objectKey;    // the key given an object after the load, or -1 for the reader's own
    };
    const Case cases[] = {
        {"string values read", 15, -1},
        {"object given to a read key", 1, 1},
        {"object given to the last read key", 1, 2},
        {"object given to a key made alone", 0, 0},
    };
    for (const Case& c : cases) {
        std::shared_ptr<KTAnimationInformation> information;
        std::shared_ptr<KNProperty> property;
        std::vector<std::shared_ptr<KNKeyFrame>> made;
        if (c.type == 0) {
            property = KNProperty::createKNProperty();
            made = KNKeyFrame::createKNKeyFramesForProperty(property.get(), 2);
            for (const auto& key : made) property->addKey(key);
        } else {
            KTReader reader;
            information = reader.parseData(
                documentWithPositionKeys(R"({"t":0,"v":1},{"t":1,"v":2},{"t":2,"v":3})", c.type));
            property = positionOf(information);
        }
        ASSERT_TRUE(property) << c.name;
        KNKeyFrame* key = property->getKeys()[c.objectKey < 0 ? 0 : c.objectKey].get();
        if (c.objectKey >= 0) key->setObjValue(KNString::createKNString("held"));
        ASSERT_TRUE(key->getObjValue()) << c.name;
        const std::weak_ptr<KNObject> object = key->getObjValue()->shared_from_this();
        information.reset();
        made.clear();
        property.reset();
        EXPECT_TRUE(object.expired()) << c.name;
    }
}

TEST(KNKeyFrameStorage, KeysOfOneBlockLinkAsAdded) {
    auto property = KNProperty::createKNProperty();
    auto made = KNKeyFrame::createKNKeyFramesForProperty(property.get(), 3);
    property->addKey(made[0]);
    property->addKey(made[2]);
    EXPECT_EQ(made[0]->getNext(), made[2].get());
    EXPECT_EQ(made[2]->getPrevious(), made[0].get());
    EXPECT_EQ(made[2]->getNext(), nullptr);
    EXPECT_EQ(made[2]->getIndex(), 2);
    EXPECT_EQ(made[1]->getIndex(), 2);  // not listed: the key count
}

TEST(KNKeyFrameStorage, EasingReadsBackAsWritten) {
    struct Case {
        const char* easing;  // the key's members after its time
        std::vector<BKValue> temporal;
        brisk::optional<BKValue> spatial;
        brisk::optional<BKValue> inTangent, outTangent;
    };
    const std::vector<float> seventeen(17, 1.5f);
    const Case cases[] = {
        {R"("v":[0,0])", {}, {}, {}, {}},
        {R"("v":[0,0],"eT":[[1,2,3,4],[5,6,7,8],[9]])", {BKValue{1, 2, 3, 4}, BKValue{5, 6, 7, 8}, BKValue{9}}, {},
         {}, {}},
        {R"("v":[0,0],"eT":[[1,2,3,4]])", {BKValue{1, 2, 3, 4}}, {}, {}, {}},
        {R"("v":[0,0],"eT":[[1,2]])", {BKValue{1, 2}}, {}, {}, {}},
        {R"("v":[0,0],"eT":[[]])", {BKValue(std::vector<float>())}, {}, {}, {}},
        {R"("v":[0,0],"eT":[[1,2,3,4,5]])", {BKValue{1, 2, 3, 4, 5}}, {}, {}, {}},
        {R"("v":[0,0],"eT":[[1,2,3,4]],"eT":[])", {}, {}, {}, {}},
        {R"("v":[0,0],"eT":[5])", {}, {}, {}, {}},
        {R"("v":[0,0],"eT":[[1,null,"3",true]])", {BKValue{1, 3, 1, 0}}, {}, {}, {}},
        {R"("v":[0,0],"eT":[[1,2,3,4,5,6]],"eT":[[7]])", {BKValue{7}}, {}, {}, {}},
        {R"("v":[0,0],"eS":[1,2,3])", {}, BKValue{1, 2, 3}, BKValue{1, 2}, BKValue{3, 0}},
        {R"("v":[0,0],"eS":[1,"2",true,4,5,6])", {}, BKValue{1, 2, 1, 4, 5, 6}, BKValue{1, 2, 1}, BKValue{4, 5, 6}},
        {R"("v":[0,0],"eS":[1,2,3,4,5,6,7])", {}, BKValue{1, 2, 3, 4, 5, 6, 7}, BKValue{1, 2, 3}, BKValue{4, 5, 6}},
        {R"("v":[0,0],"eS":[1,null,3,4,5])", {}, BKValue{1, 3, 4, 5, 0}, BKValue{1, 3, 4}, BKValue{5, 0, 0}},
        {R"("v":[0,0],"eS":[1.5,1.5,1.5,1.5,1.5,1.5,1.5,1.5,1.5,1.5,1.5,1.5,1.5,1.5,1.5,1.5,1.5])", {},
         BKValue(seventeen), BKValue{1.5f, 1.5f, 1.5f}, BKValue{1.5f, 1.5f, 1.5f}},
    };
    for (const Case& c : cases) {
        KTReader reader;
        auto information = reader.parseData(documentWithPositionKeys(std::string(R"({"t":0,)") + c.easing + "}"));
        auto position = positionOf(information);
        ASSERT_TRUE(position) << c.easing;
        ASSERT_EQ(position->getKeys().size(), 1u) << c.easing;
        KNKeyFrame& key = *position->getKeys()[0];
        EXPECT_EQ(key.getEasingTemporal(), c.temporal) << c.easing;
        EXPECT_EQ(key.getEasingSpatial(), c.spatial) << c.easing;
        const KNKeyFrame& read = key;
        EXPECT_EQ(*read.getInTangentPath(), c.inTangent) << c.easing;
        EXPECT_EQ(*read.getOutTangentPath(), c.outTangent) << c.easing;
    }
}

TEST(KNKeyFrameStorage, ClearingSpatialEasingKeepsTheTangents) {
    auto property = KNProperty::createKNProperty();
    auto key = KNKeyFrame::createKNKeyFrameForProperty(property.get());
    key->setEasingSpatial(BKValue{1, 2, 3, 4});
    key->setEasingSpatial(brisk::optional<BKValue>());
    EXPECT_FALSE(key->getEasingSpatial().has_value());
    EXPECT_EQ(*key->getInTangentPath(), brisk::optional<BKValue>(BKValue{1, 2}));
    key->setEasingSpatial(BKValue{1, 2, 3, 4, 5, 6, 7, 8});
    EXPECT_EQ(key->getEasingSpatial(), brisk::optional<BKValue>(BKValue{1, 2, 3, 4, 5, 6, 7, 8}));
    key->setEasingSpatial(BKValue{9, 8});
    EXPECT_EQ(key->getEasingSpatial(), brisk::optional<BKValue>(BKValue{9, 8}));
    EXPECT_EQ(*key->getOutTangentPath(), brisk::optional<BKValue>(BKValue{0, 0}));
}

}  // namespace
