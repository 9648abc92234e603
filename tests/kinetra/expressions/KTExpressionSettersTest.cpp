/*
 * Calls the native code behind the expression built-ins directly, with inputs small enough to work
 * out by hand, and then reaches such built-ins again through script text. The direct tests cover
 * loops past the keys, the nearest key, colour conversion, look-at angles and conversion between
 * layers and the world. The later ones play a document, and where a result depends on the time
 * they set it first. There, run() evaluates a text against a named layer and property path, and
 * its result is compared as text, so `undefined`, `null` and number formatting are part of what is
 * checked.
 */
#include "kinetra/expressions/KTExpressionSetters.h"

#include <cmath>

#include "kinetra/render/LayerProtocol.h"
#include "platform/layers/Layer.h"
#include "tests/kinetra/expressions/ExpressionTestSupport.h"
#include "tests/kinetra/model/KNPropertyTestSupport.h"

namespace {

using namespace kxtest;
using S = KTExpressionSetters;
using KTExpressionSettersTest = ExpressionTest;

// Keys at 0 s (0) and 1 s (10), linear, one easing entry each with incoming speed 10.
std::shared_ptr<KNProperty> twoKeys() {
    return kntest::property("Opacity", {{0, BKValue(0.0f), {BKValue({0, 10, 0, 10})}},
                                        {1, BKValue(10.0f), {BKValue({0, 10, 0, 10})}}});
}

// The loop of a fresh copy of the property at t (an expression makes every time count).
double loop(std::shared_ptr<KNProperty> (*make)(), double t, const char* type, int n, brisk::optional<float> d,
            bool out) {
    // A new property for each call keeps the time and expression of one case from reaching the
    // next.
    std::shared_ptr<KNProperty> p = make();
    p->setExpressionString("loopOut()");
    p->setTime(t);
    EXPECT_EQ(p->getTime(), t);
    const brisk::optional<BKValue> v = S::loopForProperty(p.get(), type, n, d, out);
    // NAN stands for "no value", so that a table of doubles can also expect that a loop is
    // refused.
    return v.has_value() ? v->get(0) : NAN;
}

// The two segments rise by 10 and by 20, so the looped value tells which keys were taken.
std::shared_ptr<KNProperty> threeKeys() {
    return kntest::property("Opacity", {{0, BKValue(0.0f)}, {1, BKValue(10.0f)}, {2, BKValue(30.0f)}});
}
std::shared_ptr<KNProperty> noKeys() { return kntest::staticProperty("Opacity", 0, BKValue(42.0f)); }
// Overwrites the last key's incoming tangent with one of no length, which has no direction to
// continue along.
std::shared_ptr<KNProperty> zeroTangent() {
    auto p = twoKeys();
    *p->getKeys().back()->getInTangentPath() = BKValue({0, 0});
    return p;
}

// Worked from keys 0 and 10, one second apart: cycle at 2.25 s reads 0.25 s, giving 2.5; pingpong
// at 1.25 s runs backwards and reads 0.75 s, giving 7.5; offset at 2.25 s adds two rounds of 10 to
// 2.5, giving 22.5. Between the keys the type does not matter, so even an unknown one gives 5,
// while past them it gives no value. A duration of 0 differs from none: pingpong at -1.25 s then
// expects 10, the last key's value, instead of 7.5.
TEST(KTExpressionSettersLoops, EveryFormAndType) {
    struct Case { double t; const char* type; int n; brisk::optional<float> d; bool out; double expected; };
    const Case cases[] = {
        {2.25, "cycle", 0, {}, true, 2.5},        {-0.25, "cycle", 0, {}, false, 7.5},
        {1.25, "pingpong", 0, {}, true, 7.5},     {2.25, "pingpong", 0, {}, true, 2.5},
        {2.25, "offset", 0, {}, true, 22.5},      {-0.25, "offset", 0, {}, false, -2.5},
        {1.5, "continue", 0, {}, true, 15},       {0.5, "cycle", 0, {}, true, 5},
        {0.5, "bogus", 0, {}, true, 5},           {1.5, "bogus", 0, {}, true, NAN},
        {1.5, "undefined", 0, {}, true, NAN},     {3, "cycle", 0, 0.0f, true, 10},
        {3, "offset", 0, 0.0f, true, 10},         {-0.25, "pingpong", 0, 0.0f, false, 2.5},
        {-1.25, "pingpong", 0, 0.0f, false, 10},  {-1.25, "pingpong", 0, {}, false, 7.5},
        {-0.5, "continue", 0, {}, false, 5},
    };
    for (const Case& c : cases) {
        const double v = loop(&twoKeys, c.t, c.type, c.n, c.d, c.out);
        // NaN equals nothing, itself included, so EXPECT_NEAR could not check these cases.
        if (std::isnan(c.expected)) EXPECT_TRUE(std::isnan(v)) << c.type << " at " << c.t;
        else EXPECT_NEAR(v, c.expected, 1e-4) << c.type << " at " << c.t;
    }
}

// The count says how many segments before the last key are looped; one larger than the property
// has, zero or a negative one takes them all.
TEST(KTExpressionSettersLoops, KeyCountsAndEdges) {
    struct Case { int n; double expected; };
    // At 2.5 s: one key loops 1..2 s (the value at 1.5 s); 5 or -1 loop everything (the value at 0.5 s).
    for (const Case& c : {Case{1, 20}, Case{5, 5}, Case{-1, 5}, Case{0, 5}})
        EXPECT_NEAR(loop(&threeKeys, 2.5, "cycle", c.n, {}, true), c.expected, 1e-4) << c.n;
    // Without keys there is nothing to loop: the value at t.
    EXPECT_EQ(loop(&noKeys, 5, "cycle", 0, {}, true), 42);
    // A tangent of length 0 counts as none.
    EXPECT_NEAR(loop(&zeroTangent, 1.5, "continue", 0, {}, true), 15, 1e-4);
    // The tangent (3, 4) has length 5, so its unit vector has 0.6 in x. Half a second at speed 10
    // covers 5 along it, and the incoming tangent points back along the path, so the share is
    // subtracted: 10 - 3 = 7.
    auto tangent = twoKeys();
    tangent->setExpressionString("loopOut()");
    *tangent->getKeys().back()->getInTangentPath() = BKValue({3, 4});
    // Set after the expression, as in loop(), because 1.5 s lies past the last key.
    tangent->setTime(1.5);
    const BKValue moved = S::loopForProperty(tangent.get(), "continue", 0, {}, true).value();
    EXPECT_NEAR(moved.get(0), 10 - 0.6 * 10 * 0.5, 1e-4);
}

// A time outside the keys gets the first or last one. A tie goes to the earlier key, and so does a
// near tie: at 1.5004 s the later key is closer by 0.0008 s and still loses, at 1.5006 s it is
// closer by 0.0012 s and wins.
TEST(KTExpressionSettersKeys, NearestKey) {
    auto p = kntest::property("Opacity", {{1, BKValue(0.0f)}, {2, BKValue(1.0f)}});
    struct Case { double t; double key; };
    for (const Case& c : {Case{0.5, 1}, Case{1.5, 1}, Case{1.5004, 1}, Case{1.5006, 2}, Case{2, 2}, Case{3, 2}})
        EXPECT_EQ(S::nearestKey(p.get(), c.t)->getTime(), c.key) << c.t;
    // With no keys the result is null, so a caller has to test it before reading the time.
    EXPECT_EQ(S::nearestKey(kntest::property("Opacity").get(), 1), nullptr);
}

// Both directions take exactly four components; three or five give four zeros, not an error. Pure
// red has a largest component of 1 and a smallest of 0, hence lightness 0.5 and saturation 1.
// Alpha passes through unchanged.
TEST(KTExpressionSettersColours, HslAndRgb) {
    struct Case { std::vector<float> in; std::vector<double> out; bool toRgb; };
    const Case cases[] = {
        {{0, 0, 0.5, 1}, {0.5, 0.5, 0.5, 1}, true},
        {{0.3f, 1, 0, 1}, {0, 0, 0, 1}, true},  // black keeps its alpha
        {{0, 1, 0.5f, 0.5f}, {1, 0, 0, 0.5}, true},
        {{0, 0, 0.5}, {0, 0, 0, 0}, true},
        {{1, 1, 1, 1}, {0, 0, 1, 1}, false},  // white keeps its lightness
        {{1, 0, 0, 1}, {0, 1, 0.5, 1}, false},
        {{0, 0, 0, 0.25f}, {0, 0, 0, 0.25}, false},
        {{1, 0, 0, 1, 1}, {0, 0, 0, 0}, false},
    };
    for (const Case& c : cases) {
        const std::vector<double> out = c.toRgb ? S::hslToRgb(c.in) : S::rgbToHsl(c.in);
        // Stops here on a wrong size, since the loop below indexes both vectors by the size of
        // one.
        ASSERT_EQ(out.size(), c.out.size());
        for (size_t i = 0; i < out.size(); ++i) EXPECT_NEAR(out[i], c.out[i], 1e-6) << i;
    }
}

// Angles are in degrees and expected from 0 up, so a quarter turn the other way is 270 and not
// -90. Looking along +z is no turn at all, and a target at the viewer's own place gives zeros
// instead of NaN. Straight behind is a half turn about x, not y.
TEST(KTExpressionSettersLookAt, SevenDirections) {
    struct Case { Vec3 at; std::array<double, 3> angles; };
    const Case cases[] = {
        {{0, 0, 0}, {0, 0, 0}},     {{0, 0, 10}, {0, 0, 0}},    {{100, 0, 0}, {0, 90, 0}},
        {{-100, 0, 0}, {0, 270, 0}}, {{0, 100, 0}, {270, 0, 0}}, {{0, -100, 0}, {90, 0, 0}},
        {{0, 0, -100}, {180, 0, 0}},
    };
    for (const Case& c : cases) {
        const std::array<double, 3> angles = S::lookAt({0, 0, 0}, c.at);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(angles[i], c.angles[i], 1e-3) << c.at.x << "," << c.at.y << "," << c.at.z;
    }
}

TEST(KTExpressionSettersSpace, WorldConversions) {
    auto root = platform::Layer::create();
    auto middle = platform::Layer::create();
    auto leaf = platform::Layer::create();
    root->addSublayer(middle);
    middle->addSublayer(leaf);
    middle->setTransform(platform::Transform3D::translation(60, 20, 0));
    leaf->setTransform(platform::Transform3D::translation(40, 30, 0));
    // These own the protocol objects; the conversions below take raw pointers, so both must
    // outlive the calls.
    auto from = LayerProtocol::forLayer(leaf);
    auto to = LayerProtocol::forLayer(root);
    const auto expect = [](Vec3 v, Vec3 e) {
        EXPECT_NEAR(v.x, e.x, 1e-4);
        EXPECT_NEAR(v.y, e.y, 1e-4);
        EXPECT_NEAR(v.z, e.z, 1e-4);
    };
    // The point gathers both translations: 10 + 40 + 60 = 110 and 10 + 30 + 20 = 60. A vector has
    // no place, so the next check expects it unmoved.
    expect(S::convertPointToWorld({10, 10, 0}, from.get(), to.get()), {110, 60, 0});
    expect(S::convertVectorToWorld({10, 10, 0}, from.get(), to.get()), {10, 10, 0});
    expect(S::convertPointFromWorld({110, 60, 0}, from.get(), to.get()), {10, 10, 0});
    expect(S::convertVectorFromWorld({10, 10, 0}, from.get(), to.get()), {10, 10, 0});
    // Up to, not including, the target: the middle layer's own translation is left out.
    expect(S::convertPointToWorld({0, 0, 0}, from.get(), LayerProtocol::forLayer(middle).get()), {40, 30, 0});
    // Same layer or none: identity; a target that is no ancestor: to the top.
    EXPECT_EQ(S::transformFromLayer(from.get(), from.get()), platform::Transform3D::identity());
    EXPECT_EQ(S::transformFromLayer(nullptr, to.get()), platform::Transform3D::identity());
    // The full sum of the translations, 60 + 40 and 20 + 30, shows that the walk went past the
    // middle layer.
    expect(S::convertPointToWorld({0, 0, 0}, from.get(), LayerProtocol::forLayer(platform::Layer::create()).get()),
           {100, 50, 0});
    // Scale and rotation: a vector goes to world and back unchanged.
    leaf->setTransform(platform::Transform3D::concat(platform::Transform3D::scale(2, 2, 1),
                                                     platform::Transform3D::rotation(M_PI / 2, 0, 0, 1)));
    // Doubled to (2, 0, 0), then turned a quarter about z to (0, 2, 0). The scale is equal in x
    // and y, so the order of the two does not show here.
    const Vec3 there = S::convertVectorToWorld({1, 0, 0}, from.get(), to.get());
    expect(there, {0, 2, 0});
    expect(S::convertVectorFromWorld(there, from.get(), to.get()), {1, 0, 0});
}

// Layer A has both points, B has no out point and C has neither, so each fallback is met. B's
// duration is expected to be the animation's 10 s, not 10 - 1. Indices count from the end of the
// layer list, whatever the IDs: A, listed first of three, is 3. A fractional parent ID is cut
// towards zero, and an anchor of two components reads back with a z of 0.
TEST_F(KTExpressionSettersTest, Attributes) {
    const std::string points = kptest::number("iP", 1) + "," + kptest::number("oP", 3.5);
    play(document(10, 400, 300,
                  layer(12, "A", points + "," + labelledTransform(10, 20, 30, expression("value", {"value"}))) + "," +
                      layer(2, "B", kptest::number("iP", 1) + "," + kptest::number("pa", 12.9) + "," +
                                        labelledTransform(0, 0)) + "," +
                      layer(3, "C", kptest::number("pa", -0.5) + "," + kptest::size(7, 8) +
                                        ",{\"n\":\"atg\",\"p\":[{\"n\":\"a\",\"t\":1,\"v\":[4,5]}]}"),
                  25));
    animation_->setTime(0.5);
    struct Case { const char* layer; std::vector<std::string> path; const char* text; const char* result; };
    const std::vector<std::string> position = {"TransformGroup", "Position"};
    const std::vector<std::string> width = {"Width"};
    const Case cases[] = {
        {"A", position, "duration", "2.5"},
        {"B", position, "duration", "10"},
        {"A", position, "frameDuration", "0.04"},
        {"A", position, "[index, thisComp.layer('B').index, thisComp.layer('C').index]", "[3,2,1]"},
        {"A", position, "rotation", "30"},
        {"A", position, "[inPoint, outPoint, pixelAspect, active, enabled, hasParent]", "[1,3.5,1,true,true,false]"},
        {"B", position, "[inPoint, outPoint]", "[1,10]"},  // no out point: the animation's end
        {"C", width, "[inPoint, outPoint, outPoint - inPoint + 1]", "[0,10,11]"},
        {"A", position, "[name, thisLayer.name, time, numKeys]", "[\"Position\",\"A\",0.5,0]"},
        {"A", position, "scale", "[100,100,100]"},
        {"B", position, "parent('name', true)", "\"A\""},       // 12.9 names the layer with ID 12
        {"C", width, "parent('name', true)", "\"Comp\""},      // -0.5 names ID 0
        {"C", width, "[thisLayer.anchorPoint, width, height]", "[[4,5,0],7,8]"},
        {"C", width, "rotation", "undefined"},                  // no rotation in its transform
        {"C", width, "velocity", "0"},
        {"A", position, "thisProperty.valueInLowerCase", "undefined"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> defines = {"value", "parent", "rotation", "time"};
        EXPECT_EQ(run(c.text, c.layer, c.path, defines), c.result) << c.layer << ": " << c.text;
    }
}

// A rate of 0 must not turn into the infinite 1 / 0.
TEST_F(KTExpressionSettersTest, FrameDurationNeedsAFrameRate) {
    play(document(10, 400, 300, layer(1, "A", labelledTransform(0, 0)), 0));
    EXPECT_EQ(run("frameDuration"), "undefined");
}

// Position goes from (0, 0) to (60, 80) in one second, so its speed is the length of that
// velocity, 100, and past the last key both are 0. `linear` clamps outside its range, accepts a
// range given backwards, and with three arguments takes t from 0 to 1. `ease` at 0.25 is 3t² - 2t³
// = 0.1875 - 0.03125 = 0.15625, and `easeIn` and `easeOut` mirror each other: 0.375 + 0.625 = 1.
TEST_F(KTExpressionSettersTest, SamplingAndInterpolation) {
    play(document(2, 400, 300,
                  layer(1, "A", kptest::movingTransform(0, 0, 60, 80, 1)) + "," +
                      layer(2, "S", "{\"n\":\"txt\",\"t\":15,\"v\":\"static text\"" + expression("value") + "}")));
    animation_->setTime(0.5);
    struct Case { const char* text; const char* result; };
    const Case cases[] = {
        {"thisProperty.velocity.map(Math.round)", "[60,80,0]"},  // later minus earlier
        {"Math.round(thisProperty.speed)", "100"},
        {"velocityAtTime(1.5)", "[0,0,0]"},
        {"speedAtTime(1.5)", "0"},
        {"valueAtTime(0.25)", "[15,20,0]"},
        {"valueAtTime('0.25')", "undefined"},
        {"linear(5, 10, 0, 0, 100)", "50"},
        {"linear(-1, 0, 10, [1, 2], 100)", "[1,2]"},
        {"linear(10, 0, 10, 0, 100)", "100"},
        {"linear(0.25, 10, 20)", "12.5"},
        {"linear(1, 0, 2, 10, 20)", "15"},
        {"linear(0.5, [0, 10], [10, 20])", "[5,15]"},
        {"linear(0.5, [0, 10], 20)", "10"},
        {"linear(0.5, [0, 10], [10])", "[5,null]"},  // a shorter nMax reads NaN
        {"[ease(0.5, 0, 1, 0, 1), easeIn(0.5, 0, 1, 0, 1), easeOut(0.5, 0, 1, 0, 1), ease(0.25, 0, 1, 0, 1)]",
         "[0.5,0.375,0.625,0.15625]"},
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.text, "A", {"TransformGroup", "Position"}), c.result) << c.text;
    // A text cannot be interpolated, so sampling it returns the string itself.
    EXPECT_EQ(run("valueAtTime(1)", "S", {"txt"}), "\"static text\"");
}

}  // namespace
