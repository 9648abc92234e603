/*
 * Checks the property record without expressions or appliers: its defaults, its plain fields, its
 * place in a tree, what makes it vary over time and what it owns. Children join through
 * addProperty and keys through addKey; those calls set up the links from which index, layer ID and
 * key neighbours are then read. Ownership runs downwards from parent to child to key, so the tests
 * hold a shared pointer to the top and may keep raw or weak ones to the rest.
 */
#include "kinetra/model/KNProperty.h"

#include <gtest/gtest.h>

#include "kinetra/model/KNKeyFrame.h"
#include "kinetra/model/KNString.h"

namespace {

TEST(KNProperty, StartsAsAnEmptyRecord) {
    auto p = KNProperty::createKNProperty();
    EXPECT_EQ(p->getValueType(), KTValueTypeDefault);
    // A new property's time differs from 0, so a first setTime(0) is a change of time.
    EXPECT_EQ(p->getTime(), -1);
    // getValue gives a pointer to the optional, which can be dereferenced even while no value is
    // held.
    EXPECT_FALSE(p->getValue()->has_value());
    EXPECT_EQ(p->getObjValue(), nullptr);
    EXPECT_EQ(p->getIdentifier(), 0);
    EXPECT_FALSE(p->isLocked());
    EXPECT_FALSE(p->isTimeVarying());
    EXPECT_FALSE(p->hasValueApplier());
}

TEST(KNProperty, IdentityFields) {
    auto p = KNProperty::createKNProperty();
    // Locked first, so the checks below also show that the lock does not hold back these setters.
    p->setLock(true);
    p->setValueType(KTValueTypeColor);
    p->setName("Color");
    p->setIdentifier(7);
    p->setLabel("Fill 1");
    EXPECT_TRUE(p->isLocked());
    EXPECT_EQ(p->getValueType(), KTValueTypeColor);
    EXPECT_EQ(p->getName(), "Color");
    EXPECT_EQ(p->getIdentifier(), 7);
    EXPECT_EQ(p->getLabel(), "Fill 1");
}

// The record keeps the type in a byte: the types a file's negative codes make must come back whole.
TEST(KNProperty, ValueTypesComeBackWhole) {
    // 254 and 255 are the top of what a byte can hold, where a special type squeezed into the same
    // byte would collide with them.
    const KTValueType cases[] = {KTValueTypeNone,
                                 KTValueTypeGradient,
                                 KTValueTypeDefault,
                                 KTValueTypeFromFileCode(-1),
                                 KTValueTypeFromFileCode(-255),
                                 static_cast<KTValueType>(254),
                                 static_cast<KTValueType>(255)};
    for (KTValueType type : cases) {
        auto p = KNProperty::createKNProperty();
        p->setValueType(type);
        EXPECT_EQ(p->getValueType(), type) << static_cast<unsigned long long>(type);
        // Overwriting with an ordinary type shows that nothing of the unusual one sticks.
        p->setValueType(KTValueTypeColor);
        EXPECT_EQ(p->getValueType(), KTValueTypeColor) << static_cast<unsigned long long>(type);
    }
}

TEST(KNProperty, IndexWithoutParentIsZeroAndNotCached) {
    auto lone = KNProperty::createKNProperty();
    EXPECT_EQ(lone->getIndex(), 0);
    EXPECT_EQ(lone->getIDInLayer(), 0);
    // Filed later, the index is found: it was not cached as 0.
    auto group = KNProperty::createKNProperty();
    // Takes position 0, so that the right index for the second member is 1 and cannot be mistaken
    // for the parentless 0.
    group->addProperty(KNProperty::createKNProperty());
    group->addProperty(lone);
    EXPECT_EQ(lone->getIndex(), 1);
}

TEST(KNProperty, IDInLayerCombinesIndicesOfPropertyParents) {
    // A property at position 2 of a group that is itself at position 3 of a layer's list.
    KNPropertyGroup layer;  // a layer's own container is not a property
    std::shared_ptr<KNProperty> group;
    for (int i = 0; i < 4; ++i) {
        // The variable is reused in each round while the layer's list keeps the earlier groups
        // alive; it ends up on the last one, at index 3.
        group = KNProperty::createKNProperty();
        layer.addProperty(group);
    }
    std::shared_ptr<KNProperty> leaf;
    for (int i = 0; i < 3; ++i) {
        leaf = KNProperty::createKNProperty();
        group->addProperty(leaf);
    }
    EXPECT_EQ(leaf->getIndex(), 2);
    EXPECT_EQ(group->getIDInLayer(), 3);
    // The property's own index comes before its parent's: 2 in a group at 3 gives 23, and 9 in the
    // same group gives 93. The climb ends at the layer's container, which adds no digit.
    EXPECT_EQ(leaf->getIDInLayer(), 23);
    auto appended = KNProperty::createKNProperty();
    // Set before filing, and it wins over the real position, which would be 3.
    appended->setIndex(9);  // the reader's extra "pathLayer" is indexed by hand
    group->addProperty(appended);
    EXPECT_EQ(appended->getIndex(), 9);
    EXPECT_EQ(appended->getIDInLayer(), 93);
}

TEST(KNProperty, TimeVaryingSources) {
    auto keyed = KNProperty::createKNProperty();
    // One key is enough, even without a value.
    keyed->addKey(KNKeyFrame::createKNKeyFrameForProperty(keyed.get()));
    EXPECT_TRUE(keyed->isTimeVarying());

    auto baked = KNProperty::createKNProperty();
    baked->setBakedFrames(std::vector<BKValue>{});
    EXPECT_FALSE(baked->isTimeVarying());  // engaged but empty
    baked->setBakedFrames(std::vector<BKValue>{BKValue(1), BKValue(2)});
    EXPECT_TRUE(baked->isTimeVarying());

    auto bakedObjects = KNProperty::createKNProperty();
    bakedObjects->setBakedObjectFrames(std::vector<std::shared_ptr<KNObject>>{KNString::createKNString("a")});
    EXPECT_TRUE(bakedObjects->isTimeVarying());

    // Hold ranges and a sample rate only describe baked frames; without frames they do not make
    // the property vary.
    auto held = KNProperty::createKNProperty();
    held->setExpressionHoldRanges({{10, 20}});
    held->setExpressionSampleRate(30);
    EXPECT_EQ(held->getExpressionHoldRanges().size(), 1u);
    EXPECT_EQ(held->getExpressionSampleRate(), 30);
    EXPECT_FALSE(held->isTimeVarying());
}

TEST(KNProperty, KeysAreLinkedInOrderAdded) {
    auto p = KNProperty::createKNProperty();
    // Raw pointers suffice here because the property owns its keys once they are added.
    std::vector<KNKeyFrame*> added;
    for (int i = 0; i < 3; ++i) {
        auto k = KNKeyFrame::createKNKeyFrameForProperty(p.get());
        added.push_back(k.get());
        p->addKey(k);
    }
    ASSERT_EQ(p->getKeys().size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(p->getKeys()[i].get(), added[i]);
    EXPECT_EQ(added[0]->getPrevious(), nullptr);
    EXPECT_EQ(added[0]->getNext(), added[1]);
    EXPECT_EQ(added[1]->getPrevious(), added[0]);
    EXPECT_EQ(added[2]->getNext(), nullptr);
    EXPECT_EQ(added[2]->getParentProperty(), p.get());
}

TEST(KNProperty, ReleasingTheRootReleasesTheTree) {
    auto root = KNProperty::createKNProperty();
    auto child = KNProperty::createKNProperty();
    std::weak_ptr<KNProperty> watchChild = child;
    auto key = KNKeyFrame::createKNKeyFrameForProperty(child.get());
    key->setObjValue(KNString::createKNString("x"));
    std::weak_ptr<KNKeyFrame> watchKey = key;
    child->addKey(key);
    root->addProperty(child);
    // With the local handles gone, the tree is the sole owner of child and key. Both weak pointers
    // can expire only if the links back from key to property and from child to parent own nothing.
    child.reset();
    key.reset();
    root.reset();
    EXPECT_TRUE(watchChild.expired());
    EXPECT_TRUE(watchKey.expired());
}

}  // namespace
