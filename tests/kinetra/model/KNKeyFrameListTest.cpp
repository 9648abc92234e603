// A key list holds either one block of keys or a heap list behind one shared pointer: copies must still
// grow apart, and the keys must stay in order and alive through every change of form.
#include "kinetra/model/KNKeyFrameList.h"

#include <gtest/gtest.h>

#include <vector>

#include "kinetra/model/KNProperty.h"

namespace {

std::vector<KNKeyFrame*> keysOf(const KNKeyFrameList& list) {
    std::vector<KNKeyFrame*> keys;
    for (KNKeyFrameList::Pointer key : list) keys.push_back(key.get());
    return keys;
}

// Each case makes the original in one form; the copy then gains a key, which the original must not see.
TEST(KNKeyFrameList, CopiesGrowApart) {
    auto property = KNProperty::createKNProperty();
    struct Case {
        const char* form;
        std::size_t blockKeys;
        std::size_t addedKeys;
    };
    const Case cases[] = {{"empty", 0, 0}, {"one block", 3, 0}, {"heap list", 0, 2}, {"block then added", 2, 1}};
    for (const Case& c : cases) {
        KNKeyFrameList original;
        original.append(property.get(), c.blockKeys, nullptr);
        for (std::size_t i = 0; i < c.addedKeys; ++i)
            original.push_back(KNKeyFrame::createKNKeyFrameForProperty(property.get()));
        const std::vector<KNKeyFrame*> before = keysOf(original);
        ASSERT_EQ(before.size(), c.blockKeys + c.addedKeys) << c.form;

        KNKeyFrameList copy(original);
        EXPECT_EQ(keysOf(copy), before) << c.form;
        copy.push_back(KNKeyFrame::createKNKeyFrameForProperty(property.get()));
        copy.append(property.get(), 2, nullptr);
        EXPECT_EQ(copy.size(), before.size() + 3) << c.form;
        EXPECT_EQ(keysOf(original), before) << c.form;

        KNKeyFrameList assigned;
        assigned = original;
        assigned.push_back(KNKeyFrame::createKNKeyFrameForProperty(property.get()));
        EXPECT_EQ(keysOf(original), before) << c.form;
        EXPECT_EQ(copy.size(), before.size() + 3) << c.form;
    }
}

// A key handed out keeps its block after the list lets it go, whichever form the list had then.
TEST(KNKeyFrameList, HandedOutKeysOutliveTheList) {
    auto property = KNProperty::createKNProperty();
    std::shared_ptr<KNKeyFrame> fromBlock;
    std::shared_ptr<KNKeyFrame> fromHeapList;
    {
        KNKeyFrameList list;
        list.append(property.get(), 2, nullptr)->setTime(4);
        fromBlock = list[0];
        list.push_back(KNKeyFrame::createKNKeyFrameForProperty(property.get()));
        list.back()->setTime(9);
        fromHeapList = list.back();
    }
    EXPECT_EQ(fromBlock->getTime(), 4);
    EXPECT_EQ(fromHeapList->getTime(), 9);
}

}  // namespace
