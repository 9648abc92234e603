/*
 * Builds properties from keys or baked frames, turns them into keyframe animations and compares
 * key paths, values and timing with what is expected. Most tests go through one helper that drains
 * a builder until it gives nothing more, since a single property can yield several animations,
 * such as one for each scale axis. The main table covers how units and signs are converted. The
 * remaining tests take up timing, motion paths, gradients, baked frames, the inputs that export
 * nothing, and the base transform made from static properties.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <variant>

#include "KNPropertyTestSupport.h"
#include "kinetra/model/KNGradientValue.h"
#include "kinetra/model/KNLayerInformation.h"
#include "kinetra/render/KNCoreAnimationBuilder.h"
#include "platform/layers/KeyframeAnimation.h"
#include "platform/layers/Layer.h"

namespace {

using kntest::Key;
using platform::LayerValue;

// Collects animations until the builder returns null, in the order it gives them. A property
// without a builder also yields an empty list, so a test that must tell the two apart asks for the
// builder itself.
std::vector<std::shared_ptr<platform::KeyframeAnimation>> grabAll(const std::shared_ptr<KNProperty>& p) {
    std::vector<std::shared_ptr<platform::KeyframeAnimation>> out;
    auto builder = KNCoreAnimationBuilder::createKNCoreAnimationBuilderFromProperty(p);
    if (!builder) return out;
    while (auto animation = builder->grabAnimation()) out.push_back(animation);
    return out;
}

struct Expected {
    std::string keyPath;
    std::vector<LayerValue> values;
};

// One property and the animations it must give, in order. The additive flag holds for all
// animations of the case.
struct Case {
    std::string name;
    std::vector<Key> keys;
    std::vector<Expected> animations;
    bool additive;
};

// The alternatives are compared first, because reading a double out of another alternative would
// throw. The assertion leaves only this helper, so the caller goes on with its next value. Doubles
// may differ by rounding, and other kinds must be equal.
void expectValue(const LayerValue& actual, const LayerValue& expected, const std::string& where) {
    ASSERT_EQ(actual.index(), expected.index()) << where;
    if (auto* d = std::get_if<double>(&expected)) EXPECT_NEAR(std::get<double>(actual), *d, 1e-12) << where;
    else EXPECT_TRUE(actual == expected) << where;
}

TEST(KNCoreAnimationBuilder, MatchNamesGiveKeyPathsValuesAndAdditivity) {
    const double pi = std::numbers::pi;
    // Percentages become fractions, degrees radians, and colour channels up to 255 fractions of 1.
    // Additive scales are offsets from full size: 200 gives 2 - 1 = 1 and 50 gives 0.5 - 1 = -0.5.
    // Depth changes sign, so 5 becomes -5, and a missing third component counts as 0. Depth gets
    // an animation of its own only in the case where it is not zero throughout. Copy counts are
    // cut towards zero: 3.9 gives 3 and -2.5 gives -2.
    const std::vector<Case> cases = {
        {"Position", {{0, BKValue{1, 2, 0}}, {1, BKValue{3, 4}}}, {{"position", {platform::Point(1, 2), platform::Point(3, 4)}}}, true},
        {"Position",
         {{0, BKValue{1, 2, 5}}, {1, BKValue{3, 4}}},
         {{"position", {platform::Point(1, 2), platform::Point(3, 4)}}, {"transform.translation.z", {-5.0, 0.0}}},
         true},
        {"Scale", {{0, BKValue{100, 50, 100}}, {1, BKValue{200, 100, 100}}},
         {{"transform.scale.x", {0.0, 1.0}}, {"transform.scale.y", {-0.5, 0.0}}}, true},
        {"Opacity", {{0, BKValue(50)}, {1, BKValue(100)}}, {{"opacity", {0.5, 1.0}}}, false},
        {"RotateZ", {{0, BKValue(180)}, {1, BKValue(0)}}, {{"transform.rotation.z", {pi, 0.0}}}, true},
        {"VectorRepeaterCopies", {{0, BKValue(3.9f)}, {1, BKValue(-2.5f)}}, {{"instanceCount", {3.0, -2.0}}}, true},
        // Counts past the integers, as the frame-driven player takes them: whole, saturated, not-a-number as 0.
        {"VectorRepeaterCopies",
         {{0, BKValue(3e9f)}, {1, BKValue(-1e30f)}, {2, BKValue(std::nanf(""))}},
         {{"instanceCount", {3e9, static_cast<double>(static_cast<long long>(-4.0e18f)), 0.0}}},
         true},
        {"VectorRectSize", {{0, BKValue{10.25f, 3}}, {1, BKValue{20, 3}}}, {{"shapeRedraw", {10.25, 20.0}}}, false},
        {"VectorTrimEnd", {{0, BKValue(25)}, {1, BKValue(100)}}, {{"strokeEnd", {0.25, 1.0}}}, false},
        {"VectorRepeaterScale", {{0, BKValue{50, 200}}, {1, BKValue{100, 100}}},
         {{"instanceTransform.scale", {std::vector<double>{-0.5, 1, 0}, std::vector<double>{0, 0, 0}}}}, true},
        {"VectorFillColor", {{0, BKValue{255, 0, 0, 255}}, {1, BKValue{0, 0, 255, 255}}},
         {{"fillColor", {platform::Color(1, 0, 0, 1), platform::Color(0, 0, 1, 1)}}}, false},
        {"Position_2", {{0, BKValue(7)}, {1, BKValue(0)}}, {{"transform.translation.z", {-7.0, 0.0}}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto animations = grabAll(kntest::property(c.name, c.keys));
        // The counts must agree before the loop uses one index for both lists.
        ASSERT_EQ(animations.size(), c.animations.size());
        for (size_t i = 0; i < animations.size(); ++i) {
            const auto& a = *animations[i];
            EXPECT_EQ(a.keyPath(), c.animations[i].keyPath);
            EXPECT_EQ(a.isAdditive(), c.additive);
            // Filling both ways and staying attached hold the first value before the animation
            // begins and the last one after it ends.
            EXPECT_EQ(a.fillMode(), platform::FillMode::Both);
            EXPECT_FALSE(a.isRemovedOnCompletion());
            ASSERT_EQ(a.values().size(), c.animations[i].values.size());
            for (size_t v = 0; v < a.values().size(); ++v)
                expectValue(a.values()[v], c.animations[i].values[v], a.keyPath() + " #" + std::to_string(v));
        }
    }
}

TEST(KNCoreAnimationBuilder, NamesWithoutExport) {
    // Matching is case-sensitive: the lower-case name gives no builder, though Opacity is
    // exported.
    for (const char* name : {"VectorGradType", "Orientation", "", "opacity"})
        EXPECT_EQ(KNCoreAnimationBuilder::createKNCoreAnimationBuilderFromProperty(kntest::property(name)), nullptr) << name;
}

TEST(KNCoreAnimationBuilder, TimingOfTheAnimation) {
    // The third number of the outgoing ease is a percentage of the interval, so 33.3333 becomes a
    // first control point at x 0.333333.
    const BKValue out({0, 0, 33.3333f, 0}), in({33.3333f, 0, 0, 0});
    auto eased = grabAll(kntest::property("Opacity", {{1, BKValue(0), {out}, {}, KTKeyFrameInterpolationEased,
                                                       KTKeyFrameInterpolationEased},
                                                      {3, BKValue(100), {in}, {}, KTKeyFrameInterpolationEased,
                                                       KTKeyFrameInterpolationEased}}));
    ASSERT_EQ(eased.size(), 1u);
    EXPECT_EQ(eased[0]->calculationMode(), "linear");
    // The first key sets the begin time and the span between the keys the duration: keys at 1 and
    // 3 give 1 and 2. Key times are fractions of that span, here 0 and 1.
    EXPECT_EQ(eased[0]->beginTime(), 1);
    EXPECT_EQ(eased[0]->duration(), 2);
    EXPECT_EQ(eased[0]->keyTimes(), (std::vector<double>{0, 1}));
    // Timing functions belong to the intervals between keys, so two keys have one.
    ASSERT_EQ(eased[0]->timingFunctions().size(), 1u);
    EXPECT_NEAR(eased[0]->timingFunctions()[0].c1x(), 0.333333, 1e-6);

    constexpr auto hold = KTKeyFrameInterpolationHold;
    auto discrete = grabAll(kntest::property(
        "Opacity", {{0, BKValue(0), {}, {}, hold, hold}, {1, BKValue(50), {}, {}, hold, hold}, {2, BKValue(100)}}));
    ASSERT_EQ(discrete.size(), 1u);
    EXPECT_EQ(discrete[0]->calculationMode(), "discrete");
    // Discrete mode takes one key time more than it has values, since each value needs an end to
    // its interval. Keys at 0, 1 and 2 give 0, 0.5 and 1, and a closing 1 follows.
    EXPECT_EQ(discrete[0]->keyTimes(), (std::vector<double>{0, 0.5, 1, 1}));
    EXPECT_TRUE(discrete[0]->timingFunctions().empty());

    // One key has no length: a constant at key time 0, never 0 ÷ 0.
    auto single = grabAll(kntest::property("Opacity", {{2, BKValue(40)}}));
    ASSERT_EQ(single.size(), 1u);
    EXPECT_EQ(single[0]->keyTimes(), (std::vector<double>{0}));
    EXPECT_EQ(single[0]->duration(), 0);
    EXPECT_EQ(std::get<double>(single[0]->values().at(0)), 0.4);
}

TEST(KNCoreAnimationBuilder, MotionPathReplacesValues) {
    // The spatial tangents on the keys call for a path. It takes the place of the values, which
    // must then be empty.
    const BKValue e({-10, 0, 10, 0});
    auto animations = grabAll(kntest::property(
        "Position", {{0, BKValue{0, 0, 0}, {}, e}, {1, BKValue{100, 0, 0}, {}, e}}));
    ASSERT_EQ(animations.size(), 1u);
    EXPECT_TRUE(animations[0]->path().has_value());
    EXPECT_TRUE(animations[0]->values().empty());
}

TEST(KNCoreAnimationBuilder, GrabbingPastTheKeyPathsGivesNothing) {
    auto builder = KNCoreAnimationBuilder::createKNCoreAnimationBuilderFromProperty(
        kntest::property("Scale", {{0, BKValue{100, 100}}, {1, BKValue{50, 50}}}));
    ASSERT_TRUE(builder);
    EXPECT_TRUE(builder->grabAnimation());
    EXPECT_TRUE(builder->grabAnimation());
    // Scale without a change in depth has two key paths, x and y. After those the builder keeps
    // returning null, the end mark that the collecting loop relies on.
    EXPECT_FALSE(builder->grabAnimation());
    EXPECT_FALSE(builder->grabAnimation());
}

TEST(KNCoreAnimationBuilder, NothingToAnimateThroughExportsNothing) {
    // Baked frames without a sample rate, no keys at all, and an anchor point on a layer without area.
    auto unrated = kntest::bakedProperty({BKValue(1), BKValue(2)}, 0);
    EXPECT_TRUE(grabAll(unrated).empty());
    EXPECT_TRUE(grabAll(kntest::property("Opacity")).empty());

    auto layer = KNLayerInformation::createKNLayerInformation();
    layer->setLayer(platform::Layer::create());
    auto anchor = kntest::property("AnchorPoint", {{0, BKValue{10, 20}}, {1, BKValue{30, 40}}});
    // The property is given a plain pointer here, so the test keeps the layer information alive in
    // a local variable.
    anchor->setLayerInformation(layer.get());
    EXPECT_TRUE(grabAll(anchor).empty());
    // Once the layer has an area the same property exports. Anchor points are fractions of the
    // bounds: 30 of 100 is 0.3 and 40 of 50 is 0.8.
    layer->getLayer()->setBounds(platform::Rect(0, 0, 100, 50));
    auto animations = grabAll(anchor);
    ASSERT_EQ(animations.size(), 1u);
    EXPECT_TRUE(animations[0]->values().at(1) == LayerValue(platform::Point(0.3, 0.8)));
}

TEST(KNCoreAnimationBuilder, BakedFramesExportTheirSteps) {
    std::vector<BKValue> frames;
    for (int i = 0; i < 6; ++i) frames.emplace_back(static_cast<float>(i * 10));
    // The six frames run from 0 to 50 in tens and come out as eight values: the third and the
    // sixth frame, 0.2 and 0.5, are each listed twice.
    auto animations = grabAll(kntest::bakedProperty(frames, 10, {{2, 5}, {8, 12}}));
    ASSERT_EQ(animations.size(), 1u);
    std::vector<double> values;
    for (const auto& v : animations[0]->values()) values.push_back(std::get<double>(v));
    EXPECT_EQ(values, (std::vector<double>{0, 0.1, 0.2, 0.2, 0.3, 0.4, 0.5, 0.5}));
}

TEST(KNCoreAnimationBuilder, GradientColoursAndLocations) {
    // Each gradient has two stops, with the midpoint of the blend halfway between them. The
    // midpoint is exported as a location of its own, so two stops give three.
    auto gradient = [](double stop) {
        return KNGradientValue::createKNGradientValue(
            {}, {KNGradientColorStop(0, 0.5, BKValue{1, 0, 0}), KNGradientColorStop(stop, 0.5, BKValue{0, 0, 1})});
    };
    Key a{0}, b{1};
    // The gradients travel as objects on the keys, not as numeric values.
    a.object = gradient(1);
    b.object = gradient(0.5f);
    auto p = kntest::property("VectorGradColor", {a, b});
    p->setObjValue(a.object);
    auto animations = grabAll(p);
    ASSERT_EQ(animations.size(), 2u);
    EXPECT_EQ(animations[0]->keyPath(), "gradColors");
    EXPECT_EQ(animations[1]->keyPath(), "gradLocations");
    EXPECT_TRUE(std::holds_alternative<std::vector<platform::Color>>(animations[0]->values().at(0)));
    // With the last stop at 0.5 the midpoint falls at 0.25. With the last stop at 1 it falls at
    // 0.5.
    EXPECT_EQ(std::get<std::vector<double>>(animations[1]->values().at(1)), (std::vector<double>{0, 0.25, 0.5}));
    EXPECT_EQ(std::get<std::vector<double>>(animations[1]->values().at(0)), (std::vector<double>{0, 0.5, 1}));
    EXPECT_FALSE(animations[0]->isAdditive());
}

TEST(KNCoreAnimationBuilder, BaseTransformTakesOnlyStaticTransformProperties) {
    KNPropertyGroup::PropertiesByName properties;
    properties["Scale"] = kntest::staticProperty("Scale", 55, BKValue{200, 50, 100});
    // Position is keyed, so it must not enter the base transform: the translation stays 0. The
    // static scale of 200 and 50 percent gives the diagonal 2 and 0.5.
    auto moving = kntest::property("Position", {{0, BKValue{0, 0}}, {1, BKValue{100, 0}}});
    moving->setIdentifier(54);
    properties["Position"] = moving;
    properties["Opacity"] = kntest::staticProperty("Opacity", 56, BKValue(50));
    const platform::Transform3D t = KNCoreAnimationBuilder::buildBaseTransform(properties);
    EXPECT_DOUBLE_EQ(t.m11, 2);
    EXPECT_DOUBLE_EQ(t.m22, 0.5);
    EXPECT_DOUBLE_EQ(t.m41, 0);
    EXPECT_DOUBLE_EQ(t.m42, 0);
}

}  // namespace
