/*
 * Builds small documents of paths, groups and paints and checks how sibling paths are merged into
 * one drawn path and which paints reach them. The tests construct a Scene, render a frame at time
 * 0 where they need styles or pixels, and then read its path layers and merges. Merging, choice of
 * paints, draw mode and rebuilding are checked through the scene. Membership is checked on a merge
 * path filled by hand.
 */
#include <gtest/gtest.h>

#include "tests/kinetra/render/KTShapeTestSupport.h"

namespace {

using namespace kstest;

const platform::Color kRedColor(1, 0, 0, 1), kBlueColor(0, 0, 1, 1), kGreenColor(0, 1, 0, 1);

// Empty when no fill reaches the path, which the cases below tell apart from a fill of some
// colour.
std::optional<platform::Color> fillOf(const Scene& scene, size_t path) { return scene.path(path)->shape()->fillColor(); }

TEST(KTMergeShapes, SiblingPathsAreDrawnAsOnePathByTheFirst) {
    Scene scene(document({rect("A", 50, 50, 40, 40), rect("B", 150, 150, 40, 40), fill(255, 0, 0)}));
    scene.render(0);
    scene.save("kshapes-merge");
    ASSERT_EQ(scene.merges().size(), 1u);
    EXPECT_EQ(scene.merges()[0]->getShapes().size(), 2u);
    EXPECT_FALSE(scene.path(1)->superlayer());  // only the first draws
    // The outlines of both members are handed to the first path, which is why the second can be
    // left out of the layer tree.
    EXPECT_EQ(scene.path(0)->shapeValues().size(), 2u);
    EXPECT_EQ(scene.pixel(50, 50), 0xFFFF0000u);
    EXPECT_EQ(scene.pixel(150, 150), 0xFFFF0000u);
    // A point between the two squares: joining the outlines must not fill the gap.
    EXPECT_EQ(scene.pixel(100, 100), 0u);
}

TEST(KTMergeShapes, PaintsInfluenceThePathsBeforeThemNearestLevelFirst) {
    struct Case {
        const char* name;
        Items contents;
        std::vector<std::optional<platform::Color>> fills;  // per path layer, in property order
        std::optional<platform::Color> stroke;             // of the first path layer
        size_t merges;
    };
    // A paint acts on the paths listed before it, and for each path the first fill met at the
    // nearest level wins. In "fill, stroke, fill" red beats the later green, while the stroke is
    // chosen independently of both. In the last case the group stands between A and B, so they
    // cannot share a run: A, C and B make three merges, all reached by the one fill after them.
    const Case cases[] = {
        {"fill before the path", {fill(255, 0, 0), rect("A", 50, 50, 20, 20)}, {std::nullopt}, std::nullopt, 1},
        {"first fill counts", {rect("A", 50, 50, 20, 20), fill(255, 0, 0), fill(0, 0, 255)}, {kRedColor}, std::nullopt, 1},
        {"fill, stroke, fill",
         {rect("A", 50, 50, 20, 20), fill(255, 0, 0), stroke(0, 0, 255, 2), fill(0, 255, 0)},
         {kRedColor},
         kBlueColor,
         1},
        {"outer fill reaches a group", {group("G", {rect("A", 50, 50, 20, 20)}), fill(255, 0, 0)}, {kRedColor}, std::nullopt, 1},
        {"nearest level wins",
         {group("G", {rect("A", 50, 50, 20, 20), fill(0, 0, 255)}), fill(255, 0, 0)},
         {kBlueColor},
         std::nullopt,
         1},
        {"a group splits a list",
         {rect("A", 20, 20, 10, 10), group("G", {rect("C", 50, 50, 10, 10)}), rect("B", 80, 80, 10, 10), fill(0, 255, 0)},
         {kGreenColor, kGreenColor, kGreenColor},
         std::nullopt,
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene(document(c.contents));
        scene.render(0);
        EXPECT_EQ(scene.merges().size(), c.merges);
        for (size_t i = 0; i < c.fills.size(); ++i) EXPECT_EQ(fillOf(scene, i), c.fills[i]) << i;
        EXPECT_EQ(scene.path(0)->shape()->strokeColor(), c.stroke);
    }
}

TEST(KTMergeShapes, DrawModeDependsOnThePlayer) {
    struct Case {
        const char* name;
        Items contents;
        bool coreAnimation;
        unsigned mode;
    };
    const Items twoPaths{rect("A", 50, 50, 20, 20), rect("B", 80, 80, 20, 20), fill(255, 0, 0)};
    // Of the three trim values only the offset is animated, so a difference from the plain path
    // comes from that alone.
    const Items animatedOffset{rect("A", 50, 50, 20, 20), stroke(0, 0, 255, 2),
                               trim(scalar("tS", 0), scalar("tE", 100), animatedScalar("tO", 0, 0, 1, 90))};
    const Items onePath{rect("A", 50, 50, 20, 20), fill(255, 0, 0)};
    // Mode 2 appears just for the baked player, and there for two paths or a moving trim offset;
    // one still path keeps mode 1 even when baked.
    const Case cases[] = {{"two paths, frames", twoPaths, false, 1},   {"two paths, baked", twoPaths, true, 2},
                          {"animated offset, frames", animatedOffset, false, 1},
                          {"animated offset, baked", animatedOffset, true, 2}, {"one path, baked", onePath, true, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene(document(c.contents), c.coreAnimation);
        // Read without rendering: the mode is settled once the scene is built.
        EXPECT_EQ(scene.path(0)->drawMode(), c.mode);
    }
}

TEST(KTMergeShapes, ChangesOfTwoMembersRebuildOnce) {
    Scene scene(document({rect("A", 50, 50, 40, 40), rect("B", 150, 150, 40, 40), fill(255, 0, 0)}));
    scene.render(0);
    const auto& merge = scene.merges()[0];
    // Both members change before the merge is asked, so a rebuild per change would show as a
    // second true below.
    scene.path(0)->setBaseShape(BKValue({0, 0, 0, 0, 5, 5, 5, 5}));
    scene.path(1)->setBaseShape(BKValue({9, 9, 9, 9, 7, 7, 7, 7}));
    EXPECT_TRUE(merge->updateShapes());
    // The first call used up the changes of both members, so there is nothing left to rebuild.
    EXPECT_FALSE(merge->updateShapes());
    EXPECT_EQ(scene.path(0)->shapeValues().size(), 2u);
    // The flag of a member that does not draw has to be cleared as well, or the merge would look
    // changed again on the next call.
    EXPECT_FALSE(scene.path(1)->dirtyBaseShape());
}

// Whether a property influences the run follows the collected list, also after it is replaced.
TEST(KTMergeShapes, ContainsExactlyTheCollectedProperties) {
    auto merge = KNShapeMergePath::createKNShapeMergePath();
    std::vector<std::shared_ptr<KNProperty>> first, second;
    for (int i = 0; i < 5; ++i) first.push_back(KNProperty::createKNProperty());
    for (int i = 0; i < 3; ++i) second.push_back(KNProperty::createKNProperty());
    EXPECT_FALSE(merge->containsProperty(first[0].get()));
    // Out of creation order, with a null among them and items 0 and 2 left out, so neither
    // position nor neighbours can decide membership. The null is not kept as a member, as the
    // query for nullptr below shows.
    merge->setProperties({first[3], first[1], nullptr, first[4]});
    const bool expected[] = {false, true, false, true, true};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(merge->containsProperty(first[i].get()), expected[i]) << i;
    EXPECT_FALSE(merge->containsProperty(nullptr));
    // Replaces the list instead of adding to it: all earlier members must be forgotten.
    merge->setProperties({second[2]});
    for (const auto& property : first) EXPECT_FALSE(merge->containsProperty(property.get()));
    EXPECT_TRUE(merge->containsProperty(second[2].get()));
    EXPECT_FALSE(merge->containsProperty(second[0].get()));
}

TEST(KTMergeShapes, StyleOfAPropertyOutsideEveryMergeChangesNothing) {
    Scene scene(document({rect("A", 50, 50, 40, 40), fill(255, 0, 0)}));
    scene.render(0);
    // Styles are addressed by property, and a merge takes one only if it contains that property.
    // This one belongs to none, so the red fill has to survive.
    auto stray = KNProperty::createKNProperty();
    scene.shapeLayer()->setFillColor(kBlueColor, stray.get());
    scene.shapeLayer()->setTransform(platform::Transform3D::translation(5, 0, 0), stray.get());
    EXPECT_EQ(fillOf(scene, 0), kRedColor);
}

TEST(KTMergeShapes, CollectsTheRunsPropertiesAndItsPaints) {
    Scene scene(document({rect("A", 50, 50, 40, 40), fill(255, 0, 0), stroke(0, 0, 255, 2)}));
    const auto& merge = scene.merges()[0];
    EXPECT_TRUE(merge->grabPropertyWithName("VectorRectSize"));
    EXPECT_TRUE(merge->grabPropertyWithName("VectorFillColor"));
    EXPECT_TRUE(merge->grabPropertyWithName("VectorStrokeWidth"));
    // A name that no property of the run or its paints carries gives null, and so does a merge
    // with an empty list.
    EXPECT_FALSE(merge->grabPropertyWithName("VectorGradColor"));
    EXPECT_FALSE(KNShapeMergePath::createKNShapeMergePath()->grabPropertyWithName("VectorRectSize"));
}

}  // namespace
