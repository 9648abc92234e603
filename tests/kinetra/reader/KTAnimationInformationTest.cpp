/*
 * Checks looking up, replacing and filtering layers by name on an animation read from a fixture
 * file. Each layer gets its platform layer from determineLayerType(), so results differ before and
 * after buildLayers(): lookup by name finds nothing until then, while replacing the shape layer
 * works only until then. Tests parse the fixture afresh, so replacements in one do not reach
 * another.
 */
#include "kinetra/model/KTAnimationInformation.h"

#include <gtest/gtest.h>

#include "kinetra/model/KNLayerInformation.h"
#include "kinetra/model/KTProperty.h"
#include "kinetra/model/KTReader.h"
#include "kinetra/model/KTTools.h"
#include "platform/layers/Layer.h"

namespace {

// EXPECT_TRUE only records a failure and a null result is still returned, which is why the tests
// assert on it before going on.
std::shared_ptr<KTAnimationInformation> namedLayers() {
    KTReader reader;
    auto information = reader.parseFileAtPath(PURRWICK_FIXTURES_DIR "/kna/named-layers.kna");
    EXPECT_TRUE(information);
    return information;
}

void buildLayers(const KTAnimationInformation& information) {
    for (const auto& layer : information.layers()) layer->determineLayerType();
}

TEST(KTAnimationInformation, FindsTheLayersOfANameOnceBuilt) {
    auto information = namedLayers();
    ASSERT_TRUE(information);
    EXPECT_TRUE(information->getLayersWithName("Nobody").empty());
    // "Host" exists in the file, yet gives an empty list like an unknown name, because its layers
    // are not built yet.
    EXPECT_TRUE(information->getLayersWithName("Host").empty());

    buildLayers(*information);
    auto layers = information->getLayersWithName("Host");
    ASSERT_EQ(layers.size(), 2u);
    EXPECT_EQ(layers[0], information->layerByID().at(1)->getLayer());
    EXPECT_EQ(layers[1], information->layerByID().at(2)->getLayer());
    EXPECT_TRUE(information->hasLayerWithName("root"));
}

TEST(KTAnimationInformation, ReplacesOnlyTheFirstLayerOfAName) {
    auto information = namedLayers();
    ASSERT_TRUE(information);
    auto host = platform::Layer::create();
    // One error object serves several calls: it stays unset after a success, then holds code 3 and
    // later code 8.
    platform::Error error;
    information->replaceLayerWithName("Host", host, &error);
    EXPECT_FALSE(error.isSet());
    EXPECT_EQ(information->layerByID().at(1)->getLayer(), host);
    // The second "Host" is still null because it was neither replaced nor built.
    EXPECT_EQ(information->layerByID().at(2)->getLayer(), nullptr);

    information->replaceLayerWithName("Nobody", host, &error);
    EXPECT_EQ(error.code, 3);
    EXPECT_EQ(error.message, "Animation layer not found.");

    // A shape layer can be replaced until a player has built it.
    auto shape = namedLayers();
    platform::Error before;
    shape->replaceLayerWithName("Star", platform::Layer::create(), &before);
    EXPECT_FALSE(before.isSet());

    auto built = namedLayers();
    buildLayers(*built);
    auto starLayer = built->layerByID().at(3)->getLayer();
    built->replaceLayerWithName("Star", host, &error);
    EXPECT_EQ(error.code, 8);
    EXPECT_EQ(error.message, "This type of layer cannot be replaced.");
    // A refused replacement must leave the built layer in place.
    EXPECT_EQ(built->layerByID().at(3)->getLayer(), starLayer);
}

TEST(KTAnimationInformation, OffersFilterablePropertiesOfEveryLayerButTheRoot) {
    auto information = namedLayers();
    ASSERT_TRUE(information);
    std::vector<std::pair<std::string, std::string>> calls;
    information->adaptLayerProperties([&](const std::shared_ptr<KTProperty>& property, const std::string& layer) {
        calls.emplace_back(property->matchName(), layer);
    });
    // Order matters as well as content. The layers were not built here, so the properties must be
    // available without that.
    const std::vector<std::pair<std::string, std::string>> expected{
        {"Position_1", "Host"},         {"Position_2", "Host"},     {"Opacity", "Host"},
        {"VectorTransformGroup", "Star"}, {"VectorAnchor", "Star"}, {"VectorPosition", "Star"},
        {"VectorRotation", "Star"}};
    EXPECT_EQ(calls, expected);

    int visits = 0;
    // A null property is skipped without calling the callback.
    KTAnimationInformation::filterProperty(nullptr, "x", [&](auto&, auto&) { ++visits; });
    EXPECT_EQ(visits, 0);
}

}  // namespace
