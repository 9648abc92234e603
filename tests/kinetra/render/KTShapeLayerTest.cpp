/*
 * Renders small shape-layer documents and checks single pixels, the layer tree and the layer's
 * query methods. Builders from the support header write the JSON, Scene reads it and builds the
 * layers, render() steps to a time and draws, and pixel() then reads that last picture. Expected
 * values follow from the geometry passed to the builders, where shapes are given by centre and
 * full size. Many tests also save their picture for looking at, which has no part in the result.
 */
#include <gtest/gtest.h>

#include "kinetra/render/KTMaskLayer.h"
#include "platform/graphics/DisplayScale.h"
#include "platform/layers/ReplicatorLayer.h"
#include "tests/kinetra/render/KTShapeTestSupport.h"

namespace {

using namespace kstest;

// Opaque or empty colours, so premultiplied pixels can be compared exactly.
constexpr uint32_t kRed = 0xFFFF0000u;
constexpr uint32_t kBlue = 0xFF0000FFu;
constexpr uint32_t kClear = 0u;

TEST(KTShapeLayer, FillsAndStrokesWithDashes) {
    // A red square from (50, 50) to (150, 150) with a blue 4-point stroke dashed 10 on, 10 off.
    Scene scene(document({rect("Box", 100, 100, 100, 100), fill(255, 0, 0), stroke(0, 0, 255, 4, {10, 10})}));
    scene.render(0);
    scene.save("kshapes-dashes");
    EXPECT_EQ(scene.pixel(100, 100), kRed);
    EXPECT_EQ(scene.pixel(20, 20), kClear);
    // Along the top edge from its start at x = 50: dashes at 50–60, 70–80 …, gaps between.
    EXPECT_EQ(scene.pixel(55, 50), kBlue);
    EXPECT_EQ(scene.pixel(75, 50), kBlue);
    // The stroke is 4 wide and centred on the edge y = 50, so it covers y from 48 to 52: row 51
    // lies inside the square, row 48 outside.
    EXPECT_EQ(scene.pixel(65, 51), kRed);   // gap: the fill shows on the inner half
    EXPECT_EQ(scene.pixel(65, 48), kClear);  // gap: nothing on the outer half
}

TEST(KTShapeLayer, LinearGradientFillsOnlyThePath) {
    // Red at x = 50 to blue at x = 150 across the square; a fill colour is ignored under a gradient.
    Scene scene(document({rect("Box", 100, 100, 100, 100), gradientFill(1, 50, 100, 150, 100), fill(0, 255, 0)}));
    scene.render(0);
    scene.save("kshapes-linear-gradient");
    // The ramp is 100 points long. At x = 52 it is about 2 % along, so red is near 250 and blue
    // near 5; x = 148 mirrors that, and x = 100 is halfway, near 128 each.
    const uint32_t left = scene.pixel(52, 100), middle = scene.pixel(100, 100), right = scene.pixel(148, 100);
    EXPECT_EQ(alpha(left), 255u);
    EXPECT_GT(red(left), 240u);
    EXPECT_LT(blue(left), 15u);
    EXPECT_NEAR(red(middle), 128.0, 10.0);
    EXPECT_NEAR(blue(middle), 128.0, 10.0);
    EXPECT_GT(blue(right), 240u);
    EXPECT_LT(red(right), 15u);
    // The fill colour in the document is pure green, so any green here would mean it was painted
    // as well.
    EXPECT_EQ(green(middle), 0u);
    EXPECT_EQ(scene.pixel(30, 100), kClear);
    EXPECT_EQ(scene.pixel(170, 100), kClear);
    EXPECT_EQ(scene.pixel(100, 40), kClear);
}

TEST(KTShapeLayer, GradientEdgesAreSharpOnA2xScreen) {
    // The main scale is set through a static call, so it is raised before the scene is built and
    // put back to 1 before the checks; otherwise later tests would run at 2.
    platform::DisplayScale::setMain(2);
    Scene scene(document({ellipse("Disc", 100, 100, 100, 100), gradientFill(1, 50, 100, 150, 100)}));
    scene.render(0, 2);
    scene.save("kshapes-gradient-2x");
    platform::DisplayScale::setMain(1);
    // Edge pixels of a 200-pixel disc: about its circumference when drawn at the screen's resolution.
    int partial = 0;
    // 200 points at scale 2 make 400 × 400 pixels. The disc's circumference is π × 200, about 628
    // pixels, so the limit of 1200 leaves nearly twice that for partly covered pixels.
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 400; ++x) partial += alpha(scene.pixel(x, y)) > 0 && alpha(scene.pixel(x, y)) < 255;
    EXPECT_LT(partial, 1200) << "a backing store at 1x, scaled up, blurs the edge over about 2800";
}

TEST(KTShapeLayer, RadialGradientIsCentredOnTheStartPoint) {
    Scene scene(document({ellipse("Disc", 100, 100, 100, 100), gradientFill(2, 100, 100, 150, 100)}));
    scene.render(0);
    scene.save("kshapes-radial-gradient");
    // The end point (150, 100) sets a radius of 50. The rim is probed straight below the centre,
    // 47 points away, to show that the ramp runs in other directions than towards the end point.
    const uint32_t centre = scene.pixel(100, 100), rim = scene.pixel(100, 147);
    EXPECT_GT(red(centre), 240u);
    EXPECT_GT(blue(rim), 200u);
    // 40 points off on both axes is a distance of about 57, more than the radius of 50.
    EXPECT_EQ(scene.pixel(60, 60), kClear);  // outside the disc
}

TEST(KTShapeLayer, RadialGradientWithoutRadiusDrawsNothing) {
    // Start and end coincide, which makes the radius 0; the disc must stay empty instead of taking
    // the last colour.
    Scene scene(document({ellipse("Disc", 100, 100, 100, 100), gradientFill(2, 100, 100, 100, 100)}));
    scene.render(0);
    EXPECT_EQ(scene.pixel(100, 100), kClear);
}

TEST(KTShapeLayer, RepeaterOfThreeDrawsThreeCopies) {
    Scene scene(document({rect("Box", 20, 100, 20, 20), fill(255, 0, 0), repeater("", 3, 50)}));
    scene.render(0);
    scene.save("kshapes-repeater");
    // Copies 20 wide at steps of 50 cover x from 10 to 30, 60 to 80 and 110 to 130. The clear
    // probes are the two gaps and x = 170, where a fourth copy would be.
    for (int x : {20, 70, 120}) EXPECT_EQ(scene.pixel(x, 100), kRed) << x;
    for (int x : {45, 95, 170}) EXPECT_EQ(scene.pixel(x, 100), kClear) << x;
    ASSERT_EQ(scene.shapeLayer()->repeaterLayers().size(), 1u);
    // The copies come from one replicator's instance count, not from extra path layers.
    EXPECT_EQ(scene.shapeLayer()->repeaterLayers()[0].layer->instanceCount(), 3);
}

TEST(KTShapeLayer, NestsNumberedRepeatersUpToTheFirstGap) {
    struct Case {
        const char* name;
        std::vector<std::string> suffixes;
        size_t replicators;
    };
    // Repeaters are taken in the order unnumbered, 1, 2 and so on, stopping at the first one
    // absent. With "" and "2" the missing 1 ends the search after one; "1" alone has no unnumbered
    // repeater to begin with, so nothing is replicated.
    const Case cases[] = {{"unnumbered and 1", {"", "1"}, 2}, {"unnumbered and 2", {"", "2"}, 1}, {"1 alone", {"1"}, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Items contents{rect("Box", 20, 20, 10, 10), fill(255, 0, 0)};
        for (const std::string& suffix : c.suffixes) contents.push_back(repeater(suffix, 2, 30));
        Scene scene(document(contents));
        const auto& records = scene.shapeLayer()->repeaterLayers();
        ASSERT_EQ(records.size(), c.replicators);
        if (c.replicators == 2) {
            // The numbered one outside, the unnumbered one inside it, the path inside both.
            EXPECT_EQ(records[1].layer->superlayer(), records[0].layer);
            EXPECT_EQ(records[0].property->getName(), "VectorFilter-Repeater1");
            EXPECT_EQ(scene.path(0)->superlayer(), records[1].layer);
        }
    }
}

TEST(KTShapeLayer, FirstGroupOfAListIsDrawnInFront) {
    // The squares cover x from 70 to 130 and from 90 to 150, so x = 110 lies in both and x = 145
    // only in the blue one.
    Scene scene(document({group("G1", {rect("A", 100, 100, 60, 60), fill(255, 0, 0)}),
                          group("G2", {rect("B", 120, 100, 60, 60), fill(0, 0, 255)}, 0, 0)}));
    scene.render(0);
    const auto& groups = scene.shapeLayer()->transformGroups();
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].name, "G2");  // visited last to first
    EXPECT_EQ(scene.shapeLayer()->getGroupsWithName("G1").size(), 1u);
    EXPECT_EQ(scene.pixel(110, 100), kRed);  // the overlap
    EXPECT_EQ(scene.pixel(145, 100), kBlue);
}

TEST(KTShapeLayer, GroupTransformMovesOnlyItsGroup) {
    Scene scene(document({group("Moved", {rect("A", 40, 40, 20, 20), fill(255, 0, 0)}, 100, 0),
                          group("Still", {rect("B", 40, 160, 20, 20), fill(0, 0, 255)})}));
    scene.render(0);
    EXPECT_EQ(scene.pixel(140, 40), kRed);
    EXPECT_EQ(scene.pixel(40, 40), kClear);
    EXPECT_EQ(scene.pixel(40, 160), kBlue);
}

// A spans 20 to 40 on both axes, B spans x from 130 to 170 and y from 90 to 150. The union runs
// from (20, 20) to (170, 150), taking in the path inside a group as well as the one outside.
TEST(KTShapeLayer, BoundingBoxEnclosesEveryPath) {
    Scene scene(document({group("G", {rect("A", 30, 30, 20, 20), fill(255, 0, 0)}),
                          ellipse("B", 150, 120, 40, 60), fill(0, 0, 255)}));
    scene.render(0);
    const platform::Rect box = scene.shapeLayer()->boundingBox();
    EXPECT_DOUBLE_EQ(box.origin.x, 20);
    EXPECT_DOUBLE_EQ(box.origin.y, 20);
    EXPECT_DOUBLE_EQ(box.origin.x + box.size.width, 170);
    EXPECT_DOUBLE_EQ(box.origin.y + box.size.height, 150);
}

TEST(KTShapeLayer, RepathsSubtractiveMasksWhenAPathChanged) {
    Scene scene(document({rect("A", 50, 50, 20, 20), fill(255, 0, 0)}));
    scene.render(0);
    auto subtractive = KTMaskLayer::layer();
    auto additive = KTMaskLayer::layer();
    additive->setAdditive(true);
    platform::Path outline;
    outline.addRect({0, 0, 5, 5});
    subtractive->setBaseShape(outline);
    additive->setBaseShape(outline);
    // The masks go straight into the model's map, so the outlines and flags set above are the only
    // state they start with.
    KNLayerInformation& model = *scene.shapeLayer()->layerInformation();
    model.getMasks()["sub"] = subtractive;
    model.getMasks()["add"] = additive;

    scene.shapeLayer()->updateMasksWithChangedBoundingBox(false);
    EXPECT_TRUE(subtractive->path().isEmpty());  // not dirty, nothing changed
    scene.shapeLayer()->updateMasksWithChangedBoundingBox(true);
    // Two rectangles of five elements each. The square covers 40 to 60 and the outline 0 to 5,
    // hence joint bounds from 0 to 60. Under the even-odd rule, an area inside both box and
    // outline is crossed twice and left out, which is what makes the mask subtract.
    EXPECT_EQ(subtractive->path().elements().size(), 10u);  // outline and bounding box
    EXPECT_EQ(subtractive->path().controlPointBounds(), platform::Rect(0, 0, 60, 60));
    EXPECT_EQ(subtractive->fillRule(), platform::FillRule::EvenOdd);
    EXPECT_TRUE(additive->path().isEmpty());
    // An additive mask does not depend on the bounding box, so only its own dirty flag gets it a
    // path, and the update clears that flag.
    additive->setDirtyShape(true);
    scene.shapeLayer()->updateMasksWithChangedBoundingBox(false);
    EXPECT_FALSE(additive->path().isEmpty());
    EXPECT_FALSE(additive->dirtyShape());
}

TEST(KTShapeLayer, SubtractiveMaskCutsItsOutlineOutOfTheShapes) {
    // The mask takes 80 to 120 out of a square covering 50 to 150, so the probes at 60 and 140 lie
    // in the frame that remains.
    Scene scene(document({rect("Box", 100, 100, 100, 100), fill(255, 0, 0)}, 2, subtractiveMask(80, 80, 120, 120)));
    scene.render(0);
    scene.save("kshapes-subtractive-mask");
    EXPECT_EQ(scene.pixel(60, 60), kRed);
    EXPECT_EQ(scene.pixel(100, 100), kClear);
    EXPECT_EQ(scene.pixel(140, 100), kRed);
}

TEST(KTShapeLayer, FindsPathLayersByName) {
    Scene scene(document({rect("A", 50, 50, 20, 20), ellipse("B", 100, 100, 20, 20), fill(255, 0, 0)}));
    ASSERT_EQ(scene.shapeLayer()->getPathLayersWithName("B").size(), 1u);
    EXPECT_EQ(scene.shapeLayer()->getPathLayersWithName("B")[0], scene.path(1));
    EXPECT_TRUE(scene.shapeLayer()->getPathLayersWithName("C").empty());
}

TEST(KTShapeLayer, ListsAnimatedPropertiesPerDrawnLayerForExport) {
    // The repeater has to stay last in the list: the step below patches contents.back(), swapping
    // its static offset for a keyed one.
    Items contents{rect("A", 50, 50, 20, 20), fill(255, 0, 0),
                   trim(scalar("tS", 0), animatedScalar("tE", 0, 0, 1, 100), scalar("tO", 0)),
                   group("Still", {rect("B", 20, 20, 10, 10), fill(0, 0, 255)}), repeater("", 2, 30)};
    // An animated repeater offset.
    contents.back().replace(contents.back().find(point("avrp", 30, 0)), point("avrp", 30, 0).size(),
                            R"({"n":"avrp","t":3,"k":[{"t":0,"v":[0,0],"eT":[[0,0,0,0]]},{"t":1,"v":[30,0],"eT":[[0,0,0,0]]}]})");
    Scene scene(document(contents), true);
    // Halfway between the keys the offset is between 0 and 30, so the replicator has a transform
    // other than identity before the export call, which resets it as the last check shows.
    scene.render(0.5);
    auto& replicator = scene.shapeLayer()->repeaterLayers()[0].layer;
    EXPECT_NE(replicator->instanceTransform(), platform::Transform3D::identity());
    const std::vector<KTShapeExportRecord> records = scene.shapeLayer()->grabBaseShapesAndInfluencingAnimatedProperties();
    // Both trimmed paths (the trim follows the group too) and the repeater; the static group has nothing.
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].layer, scene.getPathLayer("A"));
    EXPECT_EQ(records[0].name, "A");
    // The repeater after the path in its list is collected too: only paints and trims are limited.
    ASSERT_EQ(records[0].animatedProperties.size(), 2u);
    // The trim's start and offset are static, so only its end is listed, ahead of the repeater's
    // position.
    EXPECT_EQ(records[0].animatedProperties[0]->getName(), "VectorTrimEnd");
    EXPECT_EQ(records[0].animatedProperties[1]->getName(), "VectorRepeaterPosition");
    EXPECT_FALSE(records[0].staticProperties);
    EXPECT_EQ(records[1].layer, scene.getPathLayer("B"));
    EXPECT_EQ(records[2].layer, replicator);
    EXPECT_EQ(replicator->instanceTransform(), platform::Transform3D::identity());
}

}  // namespace
