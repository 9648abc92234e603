/*
 * Checks how expression code turns names and indices into properties and layers. The name
 * conversion is tested on plain strings, while the lookups run on small documents that the fixture
 * plays first, since they search the layers built from them. Expected results are compared by
 * pointer, so a lookup must return the very object the animation holds.
 */
#include "kinetra/expressions/KTExpressionTools.h"

#include "tests/kinetra/expressions/ExpressionTestSupport.h"

namespace {

using namespace kxtest;
using T = KTExpressionTools;
using KTExpressionToolsTest = ExpressionTest;

TEST(KTExpressionToolsNames, ConformedNames) {
    struct Case { const char* name; const char* conformed; };
    // "ADBE Transform Group" loses its first four characters and then its spaces; "ADB" lacks the
    // full marker and stays whole.
    const Case cases[] = {
        {"ADBE Vector Trim Start", "VectorTrimStart"},
        {"ADBE Transform Group", "TransformGroup"},
        {"position", "Position"},
        {"MyADBEName", "BEName"},  // "ADBE" anywhere drops the first four characters
        {"abc", "Abc"},
        {"", ""},
        {" \t\n", ""},
        {"ADB", "ADB"},
    };
    for (const Case& c : cases) EXPECT_EQ(T::conformedName(c.name), c.conformed) << c.name;
}

TEST_F(KTExpressionToolsTest, PropertiesByLabelStringValueAndIndex) {
    play(document(2, 100, 100,
                  layer(1, "A", "{\"n\":\"xx\",\"l\":\"Speed\",\"t\":5,\"v\":3,\"i\":4}," + labelledTransform(0, 0))));
    KNLayerInformation* a = layerNamed(*animation_, "A");
    // The property is keyed by its "n" value, "xx", so finding it as "Speed" below must go through
    // its label.
    KNPropertyGroup* speed = a->getProperties().at("xx").get();
    EXPECT_EQ(T::findPropertyWithName("Speed", a), speed);
    EXPECT_EQ(T::findPropertyWithName("speed", a), speed);
    EXPECT_EQ(T::findPropertyWithName("A", a), a->getProperties().at("Name").get());  // by its string value
    EXPECT_EQ(T::findPropertyWithName("transform", a), a->getProperties().at("TransformGroup").get());
    EXPECT_EQ(T::findPropertyWithName("nothing", a), nullptr);
    EXPECT_EQ(T::getPropertyAtIndex(4, a), speed);
    EXPECT_EQ(T::getPropertyAtIndex(99, a), nullptr);
    EXPECT_EQ(T::doesProperty(a, "A", "A"), nullptr);  // a layer is not a property
}

TEST_F(KTExpressionToolsTest, RepeatedLayerNamesNeedANamedAncestor) {
    // Layers 2 and 4 share the name "Dup" but sit under different parents, 1 and 3.
    play(document(2, 100, 100,
                  layer(1, "First", "", layer(2, "Dup", "")) + "," + layer(3, "Second", "", layer(4, "Dup", "")) + "," +
                      layer(5, "Only", "")));
    auto& byID = animation_->animationInformation()->layerByID();
    KNLayerInformation* second = byID.at(3).get();
    EXPECT_EQ(T::findLayerWithName("Dup", second, animation_.get()), byID.at(4).get());
    EXPECT_EQ(T::findLayerWithName("Dup", byID.at(1).get(), animation_.get()), byID.at(2).get());
    // Without a starting layer, two candidates give null, whereas the unique "Only" is still
    // found.
    EXPECT_EQ(T::findLayerWithName("Dup", nullptr, animation_.get()), nullptr);
    EXPECT_EQ(T::findLayerWithName("Only", nullptr, animation_.get()), byID.at(5).get());
    EXPECT_EQ(T::findLayerWithName("Missing", second, animation_.get()), nullptr);
    // Layer 4's direct parent is "Second", so reaching "Comp", under id 0, means climbing past it.
    EXPECT_EQ(T::getParentLayerFor(byID.at(4).get(), "Comp"), byID.at(0).get());
}

}  // namespace
