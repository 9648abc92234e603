#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kinetra/model/KNPropertyGroup.h"
#include "KNPropertyTestSupport.h"

namespace {

std::shared_ptr<KNProperty> namedProperty(const std::string& name, KNPropertyIdentifier id) {
    auto p = kntest::property(name);
    p->setIdentifier(id);
    return p;
}

// The group's indices point at members its list owns; an index copied out of the group must keep its
// properties alive on its own, as must an index a caller fills with shared pointers.
TEST(KNPropertyGroupMembers, CopiedAndCallerFilledIndicesOwnTheirProperties) {
    auto group = KNProperty::createKNProperty();
    auto position = namedProperty("Position", 54);
    auto custom = namedProperty("Glow3", 7);  // a name the short-key table does not know
    group->addProperty(position);
    group->addProperty(custom);
    std::weak_ptr<KNProperty> watchPosition = position, watchCustom = custom;

    KNPropertyGroup::PropertiesByName byName = group->getProperties();
    KNPropertyGroup::PropertiesByID byID = group->getPropertiesByID();
    KNPropertyGroup::PropertiesByName filled;
    filled[std::string("Temporary") + " key"] = namedProperty("Opacity", 56);
    position.reset();
    custom.reset();
    group.reset();

    ASSERT_FALSE(watchPosition.expired());
    ASSERT_FALSE(watchCustom.expired());
    EXPECT_EQ(byName.at("Position")->getIdentifier(), 54);
    EXPECT_EQ(byName.at("Glow3")->getName(), "Glow3");
    EXPECT_EQ(byID.at(7)->getName(), "Glow3");
    ASSERT_EQ(filled.count("Temporary key"), 1u);
    EXPECT_EQ(filled.at("Temporary key")->getName(), "Opacity");

    byName.clear();
    byID.clear();
    EXPECT_TRUE(watchPosition.expired());
    EXPECT_TRUE(watchCustom.expired());
}

// A member's own name may change after it was filed: the index keeps the name it was filed under, readable.
TEST(KNPropertyGroupMembers, RenamedMemberStaysFiledUnderItsFormerName) {
    struct Case {
        const char* what;
        const char* filedAs;
        const char* renamed;
    };
    const Case cases[] = {
        {"own name to own name", "Glow3", "A much longer name than any string keeps inline"},
        {"own name to a shared one", "Glow3", "Position"},
        {"shared name to own name", "Position", "Glow3"},
    };
    for (const Case& c : cases) {
        auto group = KNProperty::createKNProperty();
        auto member = namedProperty(c.filedAs, 1);
        group->addProperty(member);
        group->addProperty(namedProperty("Zzz", 2));  // out of order: the index sorts on the next access
        member->setName(c.renamed);
        std::string former(c.filedAs);
        EXPECT_EQ(group->getProperties().at(former).get(), member.get()) << c.what;
        EXPECT_EQ(group->getProperties().count(std::string(c.renamed)), 0u) << c.what;
    }
}

// A leaf reads as an empty group without becoming one.
TEST(KNPropertyGroupMembers, LeafReadsAsEmptyGroup) {
    auto leaf = KNProperty::createKNProperty();
    const KNPropertyGroup& view = *leaf;
    EXPECT_TRUE(view.getPropertyList().empty());
    EXPECT_TRUE(view.getProperties().empty());
    EXPECT_EQ(view.getPropertiesByID().find(3), view.getPropertiesByID().end());
    leaf->addProperty(namedProperty("Opacity", 56));
    EXPECT_EQ(view.getPropertyList().size(), 1u);
    EXPECT_EQ(view.getProperties().at("Opacity"), view.getPropertyList().front());
    // Another leaf still reads as empty: the shared empty views were not written.
    EXPECT_TRUE(static_cast<const KNPropertyGroup&>(*KNProperty::createKNProperty()).getProperties().empty());
}

}  // namespace
