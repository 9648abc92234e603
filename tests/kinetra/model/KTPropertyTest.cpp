/*
 * Checks the view that KTProperty lays over a KNProperty: the name it shows, how a written
 * KTObject is converted or turned down, and that child views are built once. Each test builds a
 * model property through typed() or the kntest helpers, wraps it, and compares what the view
 * returns with what the model holds. The two may differ, because a name set or a value accepted
 * through the view stays with the view.
 */
#include "kinetra/model/KTProperty.h"

#include <gtest/gtest.h>

#include "kinetra/model/KNString.h"
#include "platform/foundation/Log.h"
#include "KNPropertyTestSupport.h"

namespace {

std::shared_ptr<KNProperty> typed(const std::string& name, KTValueType type) {
    auto p = kntest::property(name);
    p->setValueType(type);
    return p;
}

TEST(KTProperty, DisplayNames) {
    auto labelled = typed("Glow", KTValueTypeNumber);
    labelled->setLabel("Glow");
    EXPECT_EQ(KTProperty(labelled).name(), "Glow");

    auto leaf = typed("Opacity", KTValueTypeNumber);
    KTProperty leafView(leaf);
    EXPECT_EQ(leafView.name(), "Opacity");
    EXPECT_EQ(leafView.matchName(), "Opacity");

    auto ring = kntest::property("VectorGroup");
    ring->addProperty(kntest::property("VectorsGroup"));
    // A group's string object value serves as its display name, so Ring is shown and not
    // VectorGroup.
    ring->setObjValue(KNString::createKNString("Ring"));
    EXPECT_EQ(KTProperty(ring).name(), "Ring");

    auto unnamed = kntest::property("VectorGroup");
    unnamed->addProperty(kntest::property("VectorsGroup"));
    KTProperty unnamedView(unnamed);
    // With neither a label nor a string the group has no name at all; it does not fall back to
    // VectorGroup as the leaf above does to Opacity.
    EXPECT_FALSE(unnamedView.name().has_value());
    unnamed->setLabel("Later");  // not cached: asked again
    EXPECT_EQ(unnamedView.name(), "Later");
    unnamedView.setName("Chosen");
    EXPECT_EQ(unnamedView.name(), "Chosen");
    EXPECT_EQ(unnamed->getLabel(), "Later");
}

TEST(KTProperty, WritesConvertAndApply) {
    auto colour = typed("Color", KTValueTypeColor);
    int applied = 0;
    colour->setValueApplier([&applied](BKValue, double, KNLayerInformation*) { ++applied; });
    KTProperty view(colour);
    const KTObject red(platform::Color(1, 0, 0, 1));
    view.setValue(red);
    // Channels are scaled from 0..1 to 0..255, so (1, 0, 0, 1) is stored as {255, 0, 0, 255}.
    EXPECT_EQ(colour->getValue()->value(), BKValue({255, 0, 0, 255}));
    EXPECT_EQ(applied, 1);
    EXPECT_EQ(view.value(), red);
    colour->setValue(BKValue({0, 0, 255, 255}));
    EXPECT_EQ(view.value(), red);  // the accepted object, even after the property changed

    auto array = typed("Position", KTValueTypeArray);
    KTProperty arrayView(array);
    EXPECT_TRUE(arrayView.value().isNull());
    arrayView.setValue(KTObject::Array{1.0, 2.0});
    // The missing third component is filled with 0.
    EXPECT_EQ(array->getValue()->value(), BKValue({1, 2, 0}));
}

TEST(KTProperty, RejectedWritesChangeNothing) {
    auto text = typed("Name", KTValueTypeString);
    text->setObjValue(KNString::createKNString("before"));
    KTProperty view(text);
    platform::LogCapture log;
    view.setValue(KTObject(3.0));
    EXPECT_TRUE(log.contains("E4RROR: Incompatible value type. Value needs to be a string."));
    // A refused write is not kept by the view either, so reading still gives the model's string.
    EXPECT_EQ(view.value(), KTObject("before"));
    view.setValue(KTObject("after"));
    EXPECT_EQ(static_cast<KNString*>(text->getObjValue())->getString(), "after");

    auto number = kntest::staticProperty("Opacity", 78, BKValue(40));
    number->setValueType(KTValueTypeNumber);
    KTProperty numberView(number);
    numberView.setValue(KTObject("forty"));
    EXPECT_EQ(number->getValue()->value(), BKValue(40));
    EXPECT_EQ(numberView.value(), KTObject(40.0));
}

TEST(KTProperty, SubPropertyViewsAreMadeOnce) {
    auto group = kntest::property("VectorGroup");
    group->addProperty(kntest::property("A"));
    group->addProperty(kntest::property("B"));
    KTProperty view(group);
    const auto& first = view.subProperties();
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[1]->matchName(), "B");
    // Callers may hold on to the list, as a second call returns the same vector and the same
    // views.
    EXPECT_EQ(&view.subProperties(), &first);
    EXPECT_EQ(view.subProperties()[0].get(), first[0].get());
    KTProperty leaf(kntest::property("Opacity"));
    EXPECT_TRUE(leaf.subProperties().empty());
    EXPECT_EQ(leaf.property()->getName(), "Opacity");
}

}  // namespace
