/*
 * Builds KTAnimation layer trees from small JSON documents and checks sizing, layout, time,
 * parenting, track mattes and lookups by name. built() parses the JSON and hands it to
 * buildWithInformation(); model() then fetches a layer's model by its ID, so that a test can
 * compare static layers, masks and positions with what the document asked for. Layout tests change
 * the gravity, bounds or transform after the build and read the result from the root layer. A
 * refused build leaves an error text but no root layer and no models, so buildError() comes first
 * wherever a document may be refused.
 */
#include "kinetra/render/KTAnimation.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "kinetra/model/KNLayerInformation.h"
#include "kinetra/render/KTLayerProxy.h"
#include "kinetra/render/KTShapeLayer.h"
#include "kinetra/render/KTTextLayer.h"
#include "kinetra/tools/LayerExtras.h"
#include "platform/foundation/Log.h"
#include "tests/kinetra/player/PlayerTestSupport.h"

namespace {

using kptest::document;
using kptest::layer;
using kptest::number;
using kptest::parent;
using kptest::size;
using kptest::transform;
using kptest::type;

using KTAnimationTest = kptest::ManualClockTest;

// The animation is returned even when the build was refused, so a caller that expects trouble must
// look at buildError() or rootLayer() before using it.
std::shared_ptr<KTAnimation> built(const std::string& json) {
    auto animation = KTAnimation::create();
    animation->buildWithInformation(kptest::parse(json));
    return animation;
}

// Needs a finished build, since a refused one has no animationInformation(), and an ID from the
// document, since at() throws for an unknown one. The reference is into the animation's model, so
// the animation must outlive its use.
KNLayerInformation& model(const KTAnimation& animation, int id) {
    return *animation.animationInformation()->layerByID().at(id);
}

TEST_F(KTAnimationTest, NewAnimationDefaults) {
    auto animation = KTAnimation::create();
    EXPECT_EQ(animation->contentsGravity(), "resizeAspect");
    EXPECT_EQ(animation->rate(), 0);
    EXPECT_EQ(animation->playbackType(), 0u);
    EXPECT_EQ(animation->animationState(), 0u);
    EXPECT_TRUE(animation->isPaused());
    EXPECT_EQ(animation->maxTime(), 0);
    // Lookups before a build find nothing and return null or an empty list; they need no model to
    // be present.
    EXPECT_EQ(animation->getTextLayerWithName("x"), nullptr);
    EXPECT_EQ(animation->getPathLayerWithName("x"), nullptr);
    EXPECT_TRUE(animation->getLayersWithName("x").empty());
    animation->playBackwards();
    EXPECT_EQ(animation->rate(), -1.0);
    EXPECT_TRUE(animation->needsDisplayForKey("monitor"));
    // The key has to match as a whole: one that merely begins with monitor does not ask for a
    // redraw.
    EXPECT_FALSE(animation->needsDisplayForKey("monitorX"));
}

TEST_F(KTAnimationTest, BuildSizesItselfAndAddsThePerspective) {
    auto animation = built(document(2, 200, 100, layer(1, "A", size(10, 10))));
    ASSERT_TRUE(animation->rootLayer());
    EXPECT_EQ(animation->rootLayer()->superlayer().get(), animation.get());
    EXPECT_TRUE(animation->rootLayer()->masksToBounds());
    EXPECT_EQ(animation->frame(), platform::Rect(0, 0, 200, 100));
    EXPECT_EQ(animation->originalSize(), platform::Size(200, 100));
    // The perspective is applied about the centre of the composition: (100, 50) is moved to the
    // origin, the m34 term works there, and the centre is moved back. Its distance term is divided
    // by 200, the width here, which gives about -0.00357. Without the two moves the vanishing
    // point would sit in the corner.
    const platform::Transform3D expected = platform::Transform3D::concat(
        platform::Transform3D::concat(platform::Transform3D::translation(-100, -50, 0),
                                      [] {
                                          platform::Transform3D p;
                                          p.m34 = -0.7142857142857143 / 200;
                                          return p;
                                      }()),
        platform::Transform3D::translation(100, 50, 0));
    EXPECT_EQ(animation->rootLayer()->sublayerTransform(), expected);
    // Every layer model knows its animation, and was timed once at 0.
    for (const auto& information : animation->animationInformation()->layers()) {
        EXPECT_EQ(information->getAnimation(), animation);
        EXPECT_EQ(information->getTime(), 0);
    }
    EXPECT_EQ(model(*animation, 1).getLayerProxy()->bounds(), platform::Rect(0, 0, 10, 10));
}

// For the 200 × 100 composition resizeAspect takes the smaller of the two ratios, 100/200 = 0.5,
// and resizeAspectFill the larger, 100/100 = 1. resize scales each axis by itself, 400/200 = 2 and
// 100/100 = 1. The other gravities keep the scale and only place the layer: topRight in 300 × 300
// puts the centre at 300 - 100 = 200 and 300 - 50 = 250, so top is the end with the larger y.
TEST_F(KTAnimationTest, LayoutByGravity) {
    struct Case {
        const char* gravity;
        platform::Size bounds;
        platform::Point mid;           // the root layer's frame centre afterwards
        double scaleX, scaleY;         // of the root layer's transform
        double internalScale;
    };
    // A 200 × 100 composition; the root layer starts at (0, 0).
    const Case cases[] = {
        {"resizeAspect", {100, 100}, {50, 50}, 0.5, 0.5, 0.5},
        {"resizeAspectFill", {100, 100}, {50, 50}, 1.0, 1.0, 1.0},
        {"resize", {400, 100}, {200, 50}, 2.0, 1.0, 1.0},  // internalScale stays at the build's 1.0
        {"center", {300, 300}, {150, 150}, 1.0, 1.0, 1.0},
        {"topRight", {300, 300}, {200, 250}, 1.0, 1.0, 1.0},
        {"bottomLeft", {300, 300}, {100, 50}, 1.0, 1.0, 1.0},
        {"Center", {300, 300}, {100, 50}, 1.0, 1.0, 1.0},  // not a gravity: nothing moves
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gravity);
        auto animation = built(document(2, 200, 100, ""));
        // The build gives the animation the size of its composition, so the scale starts at 1
        // before the bounds change.
        EXPECT_EQ(animation->internalScale(), 1.0);
        animation->setContentsGravity(c.gravity);
        animation->setBounds(platform::Rect(platform::Point(), c.bounds));
        animation->layout();
        const platform::Layer& root = *animation->rootLayer();
        // The frame takes the transform into account, so its centre holds for scaled and unscaled
        // cases alike.
        EXPECT_NEAR(root.frame().midX(), c.mid.x, 1e-9);
        EXPECT_NEAR(root.frame().midY(), c.mid.y, 1e-9);
        EXPECT_EQ(root.transform().m11, c.scaleX);
        EXPECT_EQ(root.transform().m22, c.scaleY);
        EXPECT_EQ(animation->internalScale(), c.internalScale);
    }
}

TEST_F(KTAnimationTest, LaysOutAgainWhenItsTransformChanges) {
    auto animation = built(document(2, 200, 100, ""));
    animation->setContentsGravity("center");
    animation->setBounds(platform::Rect(0, 0, 400, 400));
    // No layout() call follows: changing the transform must by itself bring the root layer to the
    // middle of the 400 × 400 bounds.
    animation->setTransform(platform::Transform3D::scale(2, 2, 1));
    EXPECT_EQ(animation->rootLayer()->frame().center(), platform::Point(200, 200));
}

TEST_F(KTAnimationTest, CurrentFrame) {
    auto animation = built(document(2, 10, 10, "", 24));
    struct Case { double time; int frame; };
    // A partly passed frame is rounded up: at 24 frames a second, 1.01 s is 24.24 frames and reads
    // as 25, while 1.0 s is exactly 24.
    for (const Case& c : {Case{1.0, 24}, Case{1.01, 25}, Case{0, 0}}) {
        animation->setTime(c.time);
        EXPECT_EQ(animation->currentFrame(), c.frame) << c.time;
    }
    // Frame 12 at 24 frames a second is 12 / 24 = 0.5 s.
    animation->setCurrentFrame(12);
    EXPECT_EQ(animation->time(), 0.5);
    // Without a frame rate the time stays.
    auto empty = KTAnimation::create();
    empty->setTime(0.25);
    empty->setCurrentFrame(12);
    EXPECT_EQ(empty->time(), 0.25);
    EXPECT_EQ(empty->currentFrame(), 0);
}

TEST_F(KTAnimationTest, ParentingGivesOneStaticLayerPerAncestor) {
    // 4 → 3 → 2 → 1: layer 4 has three ancestors, nearest first.
    auto animation = built(document(2, 100, 100,
                                    layer(1, "A", type("null")) + "," + layer(2, "B", type("null") + "," + parent(1)) +
                                        "," + layer(3, "C", type("null") + "," + parent(2)) + "," +
                                        layer(4, "D", size(5, 5) + "," + parent(3))));
    KNLayerInformation& d = model(*animation, 4);
    // Static layers are not shared between children: each layer gets its own for every ancestor,
    // so these four layers have 0 + 1 + 2 + 3 = 6.
    ASSERT_EQ(d.getStaticLayers().size(), 3u);
    EXPECT_EQ(d.getStaticLayers()[0]->parentLayerInformation(), &model(*animation, 3));
    EXPECT_EQ(d.getStaticLayers()[1]->parentLayerInformation(), &model(*animation, 2));
    EXPECT_EQ(d.getStaticLayers()[2]->parentLayerInformation(), &model(*animation, 1));
    EXPECT_EQ(model(*animation, 1).getStaticChildLayers().size(), 3u);  // B's, C's and D's
}

TEST_F(KTAnimationTest, ParentedLayerFollowsItsParent) {
    auto animation = built(document(2, 100, 100,
                                    layer(1, "Null", type("null") + "," + transform(30, 20)) + "," +
                                        layer(2, "Child", size(10, 10) + "," + transform(5, 5) + "," + parent(1))));
    const std::shared_ptr<platform::Layer> child = model(*animation, 2).getLayer();
    // The child's origin in root coordinates adds both moves: 30 + 5 = 35 across and 20 + 5 = 25
    // down the y axis.
    const platform::Point origin = child->convertPoint({0, 0}, animation->rootLayer().get());
    EXPECT_NEAR(origin.x, 35, 1e-9);
    EXPECT_NEAR(origin.y, 25, 1e-9);
}

// Layers 1..n (nulls but the last), each parented to the one before and moved 1 to the right of it; with `cycle`,
// layer 1 is parented to layer n.
std::string parentChain(int n, bool cycle) {
    std::string layers;
    for (int id = 1; id <= n; ++id) {
        std::string properties = (id < n ? type("null") : size(5, 5)) + "," + transform(1, 0);
        // With n = 100 and a cycle, layer 1 names 100 as its parent and layer 100 names 99, which
        // closes the ring.
        if (id > 1 || cycle) properties += "," + parent(id > 1 ? id - 1 : n);
        layers += (id > 1 ? "," : "") + layer(id, "L" + std::to_string(id), properties);
    }
    return document(2, 100, 100, layers);
}

TEST_F(KTAnimationTest, LongParentChainsBuildOrAreRefused) {
    struct Case {
        int layers;
        bool cycle;
        bool builds;
    };
    // A chain of n makes n(n-1)/2 static parent layers, a cycle n(n-1).
    const Case cases[] = {{150, false, true}, {100, true, true}, {2000, false, false}, {2000, true, false}};
    // In numbers, the chain of 150 needs 11,175 static layers and the cycle of 100 needs 9,900,
    // and both build. The chain of 2000 would need 1,999,000 and the cycle 3,998,000, so both are
    // refused.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.layers) + (c.cycle ? " in a cycle" : " in a chain"));
        platform::LogCapture log;
        auto animation = built(parentChain(c.layers, c.cycle));
        EXPECT_EQ(animation->buildError().empty(), c.builds) << animation->buildError();
        if (!c.builds) {
            // A refusal leaves nothing half built, neither layers nor models, so model() cannot be
            // used and the case ends here.
            EXPECT_FALSE(animation->rootLayer());
            EXPECT_FALSE(animation->animationInformation());
            EXPECT_NE(animation->buildError().find("\"Parent\" layers nest too deep"), std::string::npos);
            continue;
        }
        KNLayerInformation& last = model(*animation, c.layers);
        // The last layer's static layers are its ancestors, nearest first; a cycle stops before the layer itself.
        ASSERT_EQ(last.getStaticLayers().size(), static_cast<size_t>(c.layers - 1));
        EXPECT_EQ(last.getStaticLayers().front()->parentLayerInformation(), &model(*animation, c.layers - 1));
        EXPECT_EQ(last.getTopStaticLayer(), last.getStaticLayers().back());
        if (!c.cycle) {
            // Every ancestor moves it 1 further.
            const platform::Point origin = last.getLayer()->convertPoint({0, 0}, animation->rootLayer().get());
            // The layer's own move of 1 and one from each of its n - 1 ancestors add up to n, for
            // example 150 for the chain of 150.
            EXPECT_NEAR(origin.x, c.layers, 1e-6);
        }
    }
}

TEST_F(KTAnimationTest, TrackMatteMasksTheLayer) {
    auto animation = built(document(2, 100, 100,
                                    layer(1, "Matte", size(10, 10)) + "," +
                                        layer(2, "Masked", size(10, 10) + "," + kptest::matte(1))));
    KNLayerInformation& matte = model(*animation, 1);
    KNLayerInformation& masked = model(*animation, 2);
    EXPECT_EQ(matte.getMaskedLayer(), &masked);
    EXPECT_TRUE(matte.getTopStaticLayer()->isMask());
    // The masked layer has no parent, yet it gets one static layer, because the mask is set on the
    // internal layer of that wrapper.
    ASSERT_EQ(masked.getStaticLayers().size(), 1u);
    EXPECT_EQ(masked.getStaticLayers()[0]->internalLayer()->mask(), matte.getTopStaticLayer()->internalLayer());
}

TEST_F(KTAnimationTest, LongTrackMatteChainsAreWiredOrRefusedInLinearTime) {
    // Layers 1..n, each one's track matte the next: each layer's matte is resolved once, and a chain nested
    // deeper than a frame can draw is refused before it is wired (16,000 took half a minute).
    for (const int n : {4000, 16000}) {
        SCOPED_TRACE(n);
        std::string layers;
        // Layer n names no matte, which ends the chain.
        for (int id = 1; id <= n; ++id)
            layers += (id > 1 ? "," : "") +
                      layer(id, "L" + std::to_string(id), size(10, 10) + (id < n ? "," + kptest::matte(id + 1) : ""));
        std::shared_ptr<KTAnimationInformation> information = kptest::parse(document(2, 100, 100, layers));
        platform::LogCapture log;
        auto animation = KTAnimation::create();
        // Only the build is timed; parsing the document is already done.
        const auto start = std::chrono::steady_clock::now();
        animation->buildWithInformation(information);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (n == 4000) {
            ASSERT_EQ(animation->buildError(), "");
            KNLayerInformation& first = model(*animation, 1);
            ASSERT_EQ(first.getStaticLayers().size(), 1u);
            EXPECT_EQ(first.getStaticLayers()[0]->internalLayer()->mask(),
                      model(*animation, 2).getTopStaticLayer()->internalLayer());
            EXPECT_EQ(model(*animation, 2).getMaskedLayer(), &first);
        } else {
            // The time limit applies to the refused chain alone: the refusal has to come before
            // the costly wiring starts.
            EXPECT_LT(seconds, 3.0);
            EXPECT_NE(animation->buildError().find("nest too deep"), std::string::npos) << animation->buildError();
            EXPECT_FALSE(animation->rootLayer());
        }
    }
}

TEST_F(KTAnimationTest, BadReferencesAreSkipped) {
    const std::string cases[] = {
        layer(1, "A", size(5, 5) + "," + parent(99)),                          // dangling Parent
        layer(1, "A", size(5, 5) + "," + kptest::matte(99)),                   // dangling Matte
        layer(1, "A", size(5, 5) + "," + kptest::matte(1)),                    // its own matte
        layer(1, "A", kptest::matte(2)) + "," + layer(2, "B", kptest::matte(1)),  // mattes of each other
        layer(1, "A", parent(2)) + "," + layer(2, "B", parent(1)),                // parents of each other
        kptest::unnamedLayer(1, size(5, 5)) + "," + kptest::unnamedLayer(2, parent(1)),  // no "Name"
    };
    // Whatever the reference, the build must go through, with a root layer and the composition's
    // full size.
    for (const std::string& layers : cases) {
        SCOPED_TRACE(layers);
        platform::LogCapture log;
        auto animation = built(document(2, 100, 100, layers));
        ASSERT_TRUE(animation->rootLayer());
        EXPECT_EQ(animation->frame(), platform::Rect(0, 0, 100, 100));
    }
}

TEST_F(KTAnimationTest, RootWithoutSizeBuildsEmpty) {
    auto animation = built(R"({"v":1.005,"duration":1,"rootLayer":{"ID":0,"sL":[{"ID":1}]}})");
    ASSERT_TRUE(animation->rootLayer());
    EXPECT_EQ(animation->frame(), platform::Rect(0, 0, 0, 0));
    // No perspective and no scale from an empty size.
    EXPECT_EQ(animation->rootLayer()->sublayerTransform(), platform::Transform3D());
    // Scaling a composition of size 0 to these bounds would divide 100 by 0, so the layout has to
    // leave the root layer's transform as it was.
    animation->setBounds(platform::Rect(0, 0, 100, 100));
    animation->layout();
    EXPECT_EQ(animation->rootLayer()->transform(), platform::Transform3D());
}

TEST_F(KTAnimationTest, TypedLookupsLookAtTheFirstLayerOfTheName) {
    auto animation = built(document(2, 100, 100,
                                    layer(1, "Same", type("shape")) + "," + layer(2, "Same", type("text")) + "," +
                                        layer(3, "Words", type("text"))));
    EXPECT_EQ(animation->getLayersWithName("Same").size(), 2u);
    // The first layer named Same is a shape layer, so the text lookup gives null even though the
    // second one is a text layer.
    EXPECT_EQ(animation->getTextLayerWithName("Same"), nullptr);
    EXPECT_TRUE(animation->getShapeLayerWithName("Same"));
    EXPECT_TRUE(animation->getTextLayerWithName("Words"));
    EXPECT_EQ(animation->getShapeLayerWithName("Words"), nullptr);
}

TEST_F(KTAnimationTest, MeasuresWorldScaleAgainstItsComposition) {
    auto animation = built(document(2, 200, 100, ""));
    auto stage = platform::Layer::create();
    stage->addSublayer(animation);
    animation->setTransform(platform::Transform3D::scale(3, 3, 1));
    // The animation layer itself is seen from its composition layer, not from the stage.
    EXPECT_NEAR(LayerExtras::worldScale(*animation), 1.0, 1e-6);
    // The composition layer is found although it is a sublayer of the animation and not one of its
    // ancestors.
    EXPECT_EQ(LayerExtras::rootLayer(*animation), animation->rootLayer());
}

}  // namespace
