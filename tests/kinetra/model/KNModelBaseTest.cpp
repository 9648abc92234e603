/*
 * Pins down basic behaviour of the model objects: text and pointer holders, shared ownership
 * through shared_from_this, and property groups that index children by name and by identifier
 * beside an ordered list. Ownership is checked through use counts and weak pointers, and
 * properties must read back names, labels and untouched defaults.
 */
#include <gtest/gtest.h>

#include "kinetra/model/KNPointer.h"
#include "kinetra/model/KNProperty.h"
#include "kinetra/model/KNPropertyGroup.h"
#include "kinetra/model/KNString.h"

namespace {

std::shared_ptr<KNProperty> namedProperty(const std::string& name, KNPropertyIdentifier id) {
    auto p = KNProperty::createKNProperty();
    p->setName(name);
    p->setIdentifier(id);
    return p;
}

TEST(KNString, HoldsItsText) {
    EXPECT_EQ(KNString::createKNString("")->getString(), "");
    EXPECT_EQ(KNString::createKNString("Comp 1")->getString(), "Comp 1");
}

TEST(KNPointer, OwnsOneReference) {
    EXPECT_EQ(KNPointer::createKNPointerWithPointer(nullptr)->getPointer(), nullptr);
    auto object = std::make_shared<int>(7);
    std::weak_ptr<int> watch = object;
    auto pointer = KNPointer::createKNPointerWithPointer(object);
    // From here the holder has the only strong reference, so the object must live exactly until
    // the holder is reset.
    object.reset();
    ASSERT_FALSE(watch.expired());
    EXPECT_EQ(*pointer->getObject<int>(), 7);
    EXPECT_EQ(pointer->getPointer(), watch.lock().get());
    pointer.reset();
    EXPECT_TRUE(watch.expired());
}

TEST(KNObject, SharedFromThisSharesOwnership) {
    auto s = KNString::createKNString("x");
    std::shared_ptr<KNObject> self = s->shared_from_this();
    EXPECT_EQ(self.get(), static_cast<KNObject*>(s.get()));
    // Both pointers share one control block; a separate one would leave this count at 1 and delete
    // the object twice.
    EXPECT_EQ(s.use_count(), 2);
}

TEST(KNPropertyGroup, LaterEntriesReplaceInMapsListKeepsBoth) {
    auto group = KNProperty::createKNProperty();
    auto first = namedProperty("Position", 54);
    auto second = namedProperty("Position", 54);
    auto unnamed = namedProperty("Glow3", 0);
    group->addProperty(first);
    group->addProperty(second);
    group->addProperty(unnamed);
    EXPECT_EQ(group->getProperties().at("Position"), second);
    EXPECT_EQ(group->getPropertiesByID().at(54), second);
    EXPECT_EQ(group->getPropertiesByID().at(0), unnamed);
    // Position and 54 now lead to the second property, yet the first stays in the list and still
    // has the group as its parent. Identifier 0 is indexed like any other.
    ASSERT_EQ(group->getPropertyList().size(), 3u);
    EXPECT_EQ(group->getPropertyList()[0], first);
    EXPECT_EQ(first->getParentContainer(), group.get());
    EXPECT_TRUE(group->isActive());
    EXPECT_EQ(group->getAEIndex(), 0);
    group->setAEIndex(4);
    group->setActive(false);
    EXPECT_EQ(group->getAEIndex(), 4);
    EXPECT_FALSE(group->isActive());
}

// Names the short-key table knows and names it does not, in any order of renaming, read back as set.
TEST(KNProperty, NamesAndLabelsReadBackAfterRenaming) {
    auto property = KNProperty::createKNProperty();
    EXPECT_EQ(property->getName(), "");
    EXPECT_EQ(property->getLabel(), "");
    const std::string longUnknown = "A name no table knows, longer than any short string";
    // The long unknown name is set, replaced by known, unknown and empty ones, then set again, so
    // nothing of an earlier name may show through.
    for (const std::string& name : {std::string("Position"), longUnknown, std::string("VectorShape-Ellipse"),
                                    std::string("Opacity#2"), std::string(), longUnknown}) {
        property->setName(name);
        EXPECT_EQ(property->getName(), name);
    }
    property->setLabel("Contents");
    property->setName("Scale");
    EXPECT_EQ(property->getLabel(), "Contents");
    EXPECT_EQ(property->getName(), "Scale");
    // A property given only a name and a label must still report defaults for its expression
    // fields.
    EXPECT_TRUE(property->getExpressionHoldRanges().empty());
    EXPECT_EQ(property->getExpressionSampleRate(), 0.0);
}

}  // namespace
