#include <gtest/gtest.h>

#include "platform/layers/AnimationGroup.h"
#include "platform/layers/BasicAnimation.h"
#include "tests/kinetra/render/KTShapeTestSupport.h"

namespace {

using namespace kstest;

// A 10 × 10 square from (0, 0), as a path value.
const BKValue kSquare({0, 0, 0, 0, 10, 0, 10, 0, 10, 0, 10, 10, 10, 10, 10, 10, 0, 10, 0, 10, 0, 10, 0, 0, 0, 0});

TEST(KTShapePathLayer, HiddenWithoutShapesAndShownAgainWhenAPathIsBuilt) {
    auto layer = KTShapePathLayer::create();
    auto merge = KNShapeMergePath::createKNShapeMergePath();
    merge->setShapes({layer});
    merge->setProperties({});
    // No base shape yet: the merge hands over nothing and the layer hides.
    merge->setDirtyShapes();
    EXPECT_TRUE(merge->updateShapes());
    EXPECT_TRUE(layer->isHidden());
    // A later outline brings it back.
    layer->setBaseShape(kSquare);
    EXPECT_TRUE(merge->isDirty());
    EXPECT_TRUE(merge->updateShapes());
    EXPECT_FALSE(layer->isHidden());
    EXPECT_EQ(layer->shape()->path().controlPointBounds(), platform::Rect(0, 0, 10, 10));
}

// The same outline again leaves the merged path as built; a changed one rebuilds it at once.
TEST(KTShapePathLayer, SameOutlineAgainKeepsTheBuiltPathAndAChangedOneReplacesIt) {
    auto layer = KTShapePathLayer::create();
    auto merge = KNShapeMergePath::createKNShapeMergePath();
    merge->setShapes({layer});
    merge->setProperties({});
    layer->setBaseShape(kSquare);
    EXPECT_TRUE(merge->updateShapes());
    layer->setBaseShape(BKValue(kSquare));
    EXPECT_FALSE(merge->isDirty());
    EXPECT_FALSE(merge->updateShapes());
    BKValue wider = kSquare;
    for (int i = 0; i < wider.size(); i += 2) wider[i] *= 2;
    layer->setBaseShape(wider);
    EXPECT_TRUE(merge->updateShapes());
    EXPECT_EQ(layer->shape()->path().controlPointBounds(), platform::Rect(0, 0, 20, 10));
    layer->setBaseShape(kSquare);
    EXPECT_TRUE(merge->updateShapes());
    EXPECT_EQ(layer->shape()->path().controlPointBounds(), platform::Rect(0, 0, 10, 10));
}

// The layer's own "path" (which redisplays it) is kept only where the layer paints the path itself or runs
// its own path animations; otherwise only the shape sublayer takes the path, and the layer is not redrawn.
TEST(KTShapePathLayer, OwnPathOnlyWhereTheLayerPaintsIt) {
    const struct {
        unsigned mode;
        bool gradient;
        bool kept;
    } cases[] = {{1, false, false}, {0, false, false}, {1, true, true}, {2, false, true}};
    for (const auto& c : cases) {
        auto layer = KTShapePathLayer::create();
        layer->setDrawMode(c.mode);
        if (c.gradient) layer->setGradColors({platform::Color(1, 0, 0, 1), platform::Color(0, 0, 1, 1)}, {0, 1});
        layer->displayIfNeeded();
        layer->setShapeValues({kSquare});
        layer->propertiesUpdated();
        EXPECT_EQ(layer->shape()->path().controlPointBounds(), platform::Rect(0, 0, 10, 10)) << c.mode;
        EXPECT_EQ(std::holds_alternative<platform::Path>(layer->value("path")), c.kept) << c.mode << c.gradient;
        EXPECT_EQ(layer->needsDisplay(), c.kept) << c.mode << c.gradient;
    }
}

// An outline handed over by exchange: the same rules as setBaseShape, and the caller gets the previous outline
// back (its room to write the next one into); an ignored or equal outline stays with the caller.
TEST(KTShapePathLayer, ExchangedOutlineFollowsTheBaseShapeRulesAndHandsBackThePreviousOne) {
    auto layer = KTShapePathLayer::create();
    auto merge = KNShapeMergePath::createKNShapeMergePath();
    merge->setShapes({layer});
    merge->setProperties({});
    BKValue wider = kSquare;
    for (int i = 0; i < wider.size(); i += 2) wider[i] *= 2;
    const struct {
        BKValue given;
        bool dirty;
        BKValue kept;  // the base shape after
        BKValue back;  // what the caller holds after
        platform::Rect bounds;
    } steps[] = {
        {kSquare, true, kSquare, BKValue(), {0, 0, 10, 10}},
        {kSquare, false, kSquare, kSquare, {0, 0, 10, 10}},
        {wider, true, wider, kSquare, {0, 0, 20, 10}},
        {BKValue({1, 2, 3}), false, wider, BKValue({1, 2, 3}), {0, 0, 20, 10}},
        {kSquare, true, kSquare, wider, {0, 0, 10, 10}},
    };
    int step = 0;
    for (const auto& s : steps) {
        BKValue given = s.given;
        layer->exchangeBaseShape(given);
        EXPECT_EQ(merge->isDirty(), s.dirty) << step;
        EXPECT_EQ(*layer->baseShape(), s.kept) << step;
        // The first outline moves in: nothing comes back.
        if (step > 0) {
            EXPECT_EQ(given, s.back) << step;
        }
        merge->updateShapes();
        EXPECT_EQ(layer->shape()->path().controlPointBounds(), s.bounds) << step;
        ++step;
    }
}

TEST(KTShapePathLayer, IgnoresBaseShapesOfFewerThanFourNumbers) {
    auto layer = KTShapePathLayer::create();
    layer->setBaseShape(kSquare);
    layer->setDirtyBaseShape(false);
    layer->setBaseShape(BKValue({1, 2, 3}));
    EXPECT_FALSE(layer->dirtyBaseShape());
    EXPECT_EQ(layer->baseShape()->size(), kSquare.size());
}

TEST(KTShapePathLayer, FrameOfAFlatPathIsWidenedToHalfAPoint) {
    auto layer = KTShapePathLayer::create();
    layer->setAnchorPoint({0, 0});  // as the shape layer places it
    layer->setShapeValues({BKValue({0, 5, 3, 5, 6, 5, 10, 5})});
    layer->propertiesUpdated();
    EXPECT_EQ(layer->frame(), platform::Rect(0, 0, 10, 0.5));  // at (0, 0): the path keeps its own place
    EXPECT_EQ(layer->position(), platform::Point(0, 0));
    EXPECT_FALSE(layer->dirtyShape());
}

TEST(KTShapePathLayer, SameTrimOffsetTwiceMarksThePathDirtyOnce) {
    auto layer = KTShapePathLayer::create();
    layer->setTrimOffset(0.25);
    EXPECT_TRUE(layer->dirtyShape());
    EXPECT_TRUE(layer->dirtyBaseShape());
    layer->setDirtyShape(false);
    layer->setDirtyBaseShape(false);
    layer->setTrimOffset(0.25);
    EXPECT_FALSE(layer->dirtyShape());
    EXPECT_FALSE(layer->dirtyBaseShape());
}

TEST(KTShapePathLayer, StillFramesRedrawOnceInDrawModeTwo) {
    auto layer = KTShapePathLayer::create();
    struct Step {
        double time;
        bool redraw;
    };
    // Duration 2: at 0 the first request draws, the next ones not until playback moves; the end likewise. A
    // seek from the end straight back to 0 draws the start again, once.
    const Step steps[] = {{0, true}, {0, false}, {0.5, true}, {1, true}, {2, true}, {2, false}, {3, false},
                          {0, true}, {-1, false}, {0, false}, {0.1, true}};
    for (const Step& s : steps) EXPECT_EQ(layer->animationNeedsUpdate(s.time, 2.0), s.redraw) << s.time;
    // A duration of 0 is one still frame.
    auto still = KTShapePathLayer::create();
    EXPECT_TRUE(still->animationNeedsUpdate(0, 0));
    EXPECT_FALSE(still->animationNeedsUpdate(0, 0));
}

TEST(KTShapePathLayer, GradientStopsSkipRepeatedLocations) {
    const std::vector<platform::Color> colors{platform::Color(1, 0, 0, 1), platform::Color(0, 1, 0, 1),
                                              platform::Color(0, 0, 1, 1), platform::Color(1, 1, 1, 1)};
    const platform::Gradient g = KTShapePathLayer::gradientWithColors(colors, {0, 0.5, 0.5, 1});
    ASSERT_EQ(g.colors.size(), 3u);
    EXPECT_EQ(g.locations, (std::vector<double>{0, 0.5, 1}));
    EXPECT_EQ(g.colors[1], colors[1]);
    EXPECT_EQ(g.colors[2], colors[3]);
    EXPECT_TRUE(g.extendStart && g.extendEnd);
}

TEST(KTShapePathLayer, GradientPathIsMovedIntoItsBoundsAndBack) {
    Scene scene(document({rect("Box", 100, 100, 100, 100), gradientFill(1, 50, 100, 150, 100)}));
    scene.render(0);
    auto layer = scene.path(0);
    EXPECT_EQ(layer->displacementVector(), platform::Point(-50, -50));
    EXPECT_EQ(layer->shape()->path().controlPointBounds(), platform::Rect(0, 0, 100, 100));
    EXPECT_EQ(layer->frame(), platform::Rect(50, 50, 100, 100));
    // A transform from outside keeps the displacement.
    layer->setTransform(platform::Transform3D::translation(10, 0, 0));
    EXPECT_EQ(layer->frame(), platform::Rect(60, 50, 100, 100));
    EXPECT_EQ(layer->baseTransform(), platform::Transform3D::translation(10, 0, 0));
}

TEST(KTShapePathLayer, RadialHighlightLengthIsKeptInsideTheCircle) {
    // Full highlight length to the right: the focus sits just inside the rim, where red still shows.
    Scene scene(document({ellipse("Disc", 100, 100, 100, 100), gradientFill(2, 100, 100, 150, 100, 100)}));
    scene.render(0);
    scene.save("kshapes-radial-highlight");
    EXPECT_GT(red(scene.pixel(146, 100)), 150u);
    EXPECT_GT(blue(scene.pixel(54, 100)), 200u);
}

TEST(KTShapePathLayer, FillColorOnlyWithoutGradient) {
    auto layer = KTShapePathLayer::create();
    layer->setFillColor(platform::Color(0, 1, 0, 1));
    EXPECT_EQ(layer->shape()->fillColor(), platform::Color(0, 1, 0, 1));
    EXPECT_EQ(layer->fillColor(), platform::Color(0, 1, 0, 1));
}

std::shared_ptr<platform::BasicAnimation> animationOf(const std::string& keyPath) {
    auto animation = platform::BasicAnimation::create(keyPath);
    animation->setFromValue(0.0);
    animation->setToValue(1.0);
    animation->setDuration(1);
    return animation;
}

std::vector<std::string> keyPathsOf(const platform::Animation* animation) {
    std::vector<std::string> paths;
    if (const auto* group = dynamic_cast<const platform::AnimationGroup*>(animation))
        for (const auto& child : group->animations())
            paths.push_back(static_cast<const platform::PropertyAnimation&>(*child).keyPath());
    return paths;
}

TEST(KTShapePathLayer, RoutesShapeAnimationsToTheShapeSublayer) {
    struct Case {
        unsigned mode;
        std::vector<std::string> shape, own;
    };
    const Case cases[] = {{1, {"path", "strokeEnd"}, {"startGradPoint"}}, {2, {"strokeEnd"}, {"path", "startGradPoint"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        auto layer = KTShapePathLayer::create();
        layer->setDrawMode(c.mode);
        auto group = platform::AnimationGroup::create();
        group->setDuration(2);
        group->setAnimations({animationOf("path"), animationOf("strokeEnd"), animationOf("startGradPoint")});
        layer->addAnimation(group, "export");
        EXPECT_EQ(keyPathsOf(layer->shape()->animationForKey("export").get()), c.shape);
        EXPECT_EQ(keyPathsOf(layer->animationForKey("export").get()), c.own);
        EXPECT_EQ(layer->shape()->animationForKey("export")->duration(), 2);
    }
    // A lone "path" animation goes to the sublayer whatever the mode.
    auto layer = KTShapePathLayer::create();
    layer->setDrawMode(2);
    layer->addAnimation(animationOf("path"), "p");
    EXPECT_TRUE(layer->shape()->animationForKey("p"));
    EXPECT_FALSE(layer->animationForKey("p"));
}

}  // namespace
