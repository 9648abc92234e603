#include <gtest/gtest.h>

#include <cfloat>
#include <functional>
#include <string>
#include <vector>

#include "kinetra/model/KNGradientValue.h"
#include "kinetra/model/KNString.h"
#include "KNPropertyTestSupport.h"

namespace {

using kntest::components;
using kntest::Key;

constexpr KTKeyFrameInterpolation kEased = KTKeyFrameInterpolationEased;
constexpr KTKeyFrameInterpolation kHold = KTKeyFrameInterpolationHold;

// The ball's position of the small sample document: eased out of the first key, eased into a hold key.
std::shared_ptr<KNProperty> samplePosition() {
    return kntest::property(
        "Position", {{0, BKValue({50, 150, 0}), {BKValue({0, 0, 33.333f, 0})}, {}, kEased, kEased},
                     {1, BKValue({350, 150, 0}), {BKValue({33.333f, 0, 0, 0})}, {}, kEased, kHold},
                     {1.5, BKValue({200, 50, 0}), {BKValue({0, 0, 0, 0})}}});
}

// Counts applier calls and keeps the last value applied.
struct Recorder {
    int calls = 0;
    BKValue last;
    std::vector<std::string>* order = nullptr;

    void attach(const std::shared_ptr<KNProperty>& p) {
        KNProperty* raw = p.get();
        p->setValueApplier([this, raw](BKValue v, double, KNLayerInformation*) {
            ++calls;
            last = v;
            if (order) order->push_back(raw->getLabel());
        });
    }
};

TEST(KNPropertyEvaluation, KeysOfTheSampleDocument) {
    auto p = samplePosition();
    const struct {
        double t;
        std::vector<float> expected;
    } cases[] = {
        {-1.0, {50, 150, 0}},   // before the first key
        {0.0, {50, 150, 0}},    // at the first key: there is no previous key
        {0.5, {200, 150, 0}},   // the symmetric timing curve gives one half
        {1.0, {350, 150, 0}},   // at the second key
        {1.25, {350, 150, 0}},  // held
        {1.5, {350, 150, 0}},   // still held at the time of the key after the hold key
        {1.5001, {200, 50, 0}},
        {9.0, {200, 50, 0}},    // after the last key
    };
    for (const auto& c : cases) {
        brisk::optional<BKValue> v = p->evaluateAtTime(c.t);
        ASSERT_TRUE(v.has_value()) << c.t;
        ASSERT_EQ(v->size(), static_cast<int>(c.expected.size())) << c.t;
        for (int i = 0; i < v->size(); ++i) EXPECT_NEAR((*v)[i], c.expected[i], 1e-3) << c.t << " component " << i;
    }
}

TEST(KNPropertyEvaluation, TemporalEasingBetweenKeys) {
    const BKValue third({33.3333f, 0, 33.3333f, 0});
    auto eased = kntest::property("Position", {{0, BKValue({0, 0}), {third}, {}, kEased, kEased},
                                               {1, BKValue({100, 0}), {third}, {}, kEased, kEased}});
    EXPECT_NEAR(eased->evaluateAtTime(0.5)->get(0), 50, 1e-4);
    // Slow out of the first key, slow into the second.
    EXPECT_LT(eased->evaluateAtTime(0.25)->get(0), 25);
    EXPECT_GT(eased->evaluateAtTime(0.75)->get(0), 75);
    auto linear = kntest::property("Opacity", {{0, BKValue(0)}, {2, BKValue(100)}});
    EXPECT_NEAR(linear->evaluateAtTime(0.5)->get(0), 25, 1e-4);
}

TEST(KNPropertyEvaluation, HoldKeepsTheValueThroughTheNextKeysTime) {
    auto p = kntest::property("Opacity", {{0, BKValue(10), {}, {}, {}, kHold}, {1, BKValue(90)}});
    EXPECT_EQ(p->evaluateAtTime(0.0)->get(0), 10);
    EXPECT_EQ(p->evaluateAtTime(0.999)->get(0), 10);
    EXPECT_EQ(p->evaluateAtTime(1.0)->get(0), 10);
    EXPECT_EQ(p->evaluateAtTime(1.001)->get(0), 90);
}

TEST(KNPropertyEvaluation, SpatialInterpolationAtConstantSpeed) {
    // A straight motion path whose Bézier parameter runs slow at both ends: measured by arc length, the
    // point still moves at constant speed, and the value is a 2D point.
    const BKValue flat({0, 0, 0, 0});
    auto p = kntest::property("Position",
                              {{0, BKValue({0, 0, 0}), {flat}, BKValue({0, 0, 0, 0})},
                               {1, BKValue({100, 0, 0}), {flat}, BKValue({0, 0, 0, 0})}});
    for (double t : {0.1, 0.25, 0.5, 0.8}) {
        brisk::optional<BKValue> v = p->evaluateAtTime(t);
        ASSERT_EQ(v->size(), 2);
        EXPECT_NEAR(v->get(0), 100 * t, 0.5) << t;
        EXPECT_NEAR(v->get(1), 0, 1e-4) << t;
    }
}

TEST(KNPropertyEvaluation, BakedFramesWithHoldRanges) {
    std::vector<BKValue> frames;
    for (int i = 0; i < 15; ++i) frames.emplace_back(static_cast<float>(i * 10));
    // 30 Hz, frames 10 to 20 held: the list leaves out frames 11 to 20.
    auto p = kntest::bakedProperty(frames, 30, {{10, 20}});
    const struct {
        double frame;
        float expected;
    } cases[] = {
        {-3, 0},     // before the first frame
        {0, 0},      // at the first frame
        {2.5, 25},   // between frames: blended
        {10, 100},   // the hold starts
        {15.5, 100}, // inside the hold
        {20.5, 100}, // between the hold's end and the next frame: a step, no ramp
        {21, 110},
        {21.5, 115},
        {24, 140},   // the last baked frame
        {90, 140},   // after the last frame
    };
    for (const auto& c : cases) {
        brisk::optional<BKValue> v = p->evaluateAtTime(c.frame / 30);
        ASSERT_TRUE(v.has_value()) << c.frame;
        EXPECT_NEAR(v->get(0), c.expected, 1e-3) << c.frame;
    }
}

TEST(KNPropertyEvaluation, SourcesRankKeysExpressionBakedStatic) {
    auto keysWin = kntest::property("Opacity", {{0, BKValue(5)}});
    keysWin->setBakedFrames(std::vector<BKValue>{BKValue(1), BKValue(2)});
    keysWin->setExpressionString("value");
    EXPECT_EQ(keysWin->evaluateAtTime(0.5)->get(0), 5);

    // An expression without keys falls back to the first value applied, whatever the time.
    auto expression = kntest::bakedProperty({BKValue(1), BKValue(2)}, 10);
    expression->setExpressionString("value");
    expression->setValue(BKValue(7));  // never applied: the first-applied value stays empty
    EXPECT_EQ(expression->evaluateAtTime(0.1)->get(0), 7);
    expression->setTime(0.1);
    expression->setValue(BKValue(8));
    EXPECT_EQ(expression->getFirstAppliedValue()->get(0), 7);
    EXPECT_EQ(expression->evaluateAtTime(0.05)->get(0), 7);

    auto objects = kntest::property("Text");
    objects->setBakedObjectFrames(std::vector<std::shared_ptr<KNObject>>{KNString::createKNString("a")});
    objects->setValue(BKValue(3));
    EXPECT_FALSE(objects->evaluateAtTime(0).has_value());

    auto still = kntest::staticProperty("Opacity", 78, BKValue(42));
    EXPECT_EQ(still->evaluateAtTime(3).value(), BKValue(42));
}

TEST(KNPropertyEvaluation, ApplierRunsOnlyForChangedValues) {
    auto p = kntest::property("Opacity");
    Recorder r;
    r.attach(p);
    p->setValue(BKValue(1));
    p->setValue(BKValue(1));
    EXPECT_EQ(r.calls, 1);
    p->setValue(BKValue(2));
    EXPECT_EQ(r.calls, 2);
    EXPECT_EQ(r.last, BKValue(2));
    p->setLock(true);
    p->setValue(BKValue(3));
    EXPECT_EQ(r.calls, 2);  // locked: stored, not applied
    EXPECT_EQ(p->getValue()->value(), BKValue(3));
    p->setLock(false);
    p->setValue(BKValue(3));
    EXPECT_EQ(r.calls, 2);  // equal to the stored value
    p->setValue({});
    EXPECT_FALSE(p->getValue()->has_value());
    EXPECT_EQ(r.calls, 2);
}

TEST(KNPropertyEvaluation, FirstSetTimeAppliesTheStaticValueOnce) {
    auto p = kntest::staticProperty("Opacity", 78, BKValue(40));
    Recorder r;
    r.attach(p);
    EXPECT_FALSE(p->isApplied());
    p->setTime(0);
    EXPECT_EQ(r.calls, 1);
    EXPECT_EQ(r.last, BKValue(40));
    EXPECT_TRUE(p->isApplied());
    p->setTime(0);
    p->setTime(0.5);
    EXPECT_EQ(r.calls, 1);
}

TEST(KNPropertyEvaluation, InactiveContainerStoresWithoutApplying) {
    KNPropertyGroup layer;
    auto group = kntest::property("VectorGroup");
    auto leaf = kntest::property("Opacity", {{0, BKValue(0)}, {1, BKValue(100)}});
    layer.addProperty(group);
    group->addProperty(leaf);
    Recorder r;
    r.attach(leaf);
    layer.setActive(false);
    group->setTime(0.5);
    EXPECT_EQ(r.calls, 0);
    EXPECT_NEAR(leaf->getValue()->value().get(0), 50, 1e-4);
    layer.setActive(true);
    group->setActive(false);
    leaf->setTime(0.75);
    EXPECT_EQ(r.calls, 0);
    group->setActive(true);
    leaf->setTime(0.25);
    EXPECT_EQ(r.calls, 1);
}

// A leaf applied once under active containers: each change of activity above it, made afterwards, holds
// back the next value until it is undone.
TEST(KNPropertyEvaluation, ActivityChangedAfterAnApplyHoldsBackTheNextValue) {
    struct Case {
        const char* change;
        std::function<void(KNPropertyGroup& layer, KNProperty& group, KNProperty& leaf, KNProperty& inactive, bool)> set;
    };
    const Case cases[] = {
        {"layer inactive", [](auto& layer, auto&, auto&, auto&, bool on) { layer.setActive(!on); }},
        {"group inactive", [](auto&, auto& group, auto&, auto&, bool on) { group.setActive(!on); }},
        {"leaf inactive", [](auto&, auto&, auto& leaf, auto&, bool on) { leaf.setActive(!on); }},
        {"moved under an inactive group",
         [](auto&, auto& group, auto& leaf, auto& inactive, bool on) { leaf.setParentContainer(on ? &inactive : &group); }},
    };
    for (const Case& c : cases) {
        KNPropertyGroup layer;
        auto group = kntest::property("VectorGroup");
        auto inactive = kntest::property("VectorGroup");
        auto leaf = kntest::property("Opacity", {{0, BKValue(0)}, {1, BKValue(100)}});
        layer.addProperty(group);
        layer.addProperty(inactive);
        inactive->setActive(false);
        group->addProperty(leaf);
        Recorder r;
        r.attach(leaf);
        leaf->setTime(0.25);
        ASSERT_EQ(r.calls, 1) << c.change;
        c.set(layer, *group, *leaf, *inactive, true);
        leaf->setTime(0.5);
        EXPECT_EQ(r.calls, 1) << c.change;
        EXPECT_NEAR(leaf->getValue()->value().get(0), 50, 1e-4) << c.change;
        c.set(layer, *group, *leaf, *inactive, false);
        leaf->setTime(0.75);
        EXPECT_EQ(r.calls, 2) << c.change;
        EXPECT_NEAR(r.last.get(0), 75, 1e-4) << c.change;
    }
}

TEST(KNPropertyEvaluation, SingleKeyWindowEvaluatesOnceOnEachSide) {
    auto p = kntest::property("Opacity", {{1, BKValue(5)}});
    p->setTime(0);
    ASSERT_TRUE(p->getEvaluationWindow().has_value());
    EXPECT_EQ(p->getEvaluationWindow()->first, 1.0f);
    EXPECT_EQ(p->getEvaluationWindow()->second, 1.0f);
    EXPECT_EQ(p->getTime(), 0);
    p->setTime(0.5);  // still before the window: not evaluated, the time is not stored
    EXPECT_EQ(p->getTime(), 0);
    p->setTime(2);  // first time after it
    EXPECT_EQ(p->getTime(), 2);
    p->setTime(3);
    EXPECT_EQ(p->getTime(), 2);
    p->setTime(0.5);  // back before it
    EXPECT_EQ(p->getTime(), 0.5);
    p->setTime(1);  // inside
    EXPECT_EQ(p->getTime(), 1);
    EXPECT_EQ(p->getValue()->value(), BKValue(5));
}

TEST(KNPropertyEvaluation, BakedWindowOfTheSampleDocument) {
    auto opacity = kntest::bakedProperty({BKValue(100), BKValue(75), BKValue(50), BKValue(25), BKValue(0)}, 10);
    opacity->setTime(0.05);
    EXPECT_EQ(opacity->getEvaluationWindow()->first, 0.0f);
    EXPECT_EQ(opacity->getEvaluationWindow()->second, 0.5f);
    EXPECT_FLOAT_EQ(opacity->getValue()->value().get(0), 87.5f);
    opacity->setTime(0.7);  // first time after the window: the last frame
    EXPECT_EQ(opacity->getValue()->value(), BKValue(0));
    opacity->setTime(0.8);
    EXPECT_EQ(opacity->getTime(), 0.7);
}

TEST(KNPropertyEvaluation, ExpressionWindowStartsAboveZero) {
    auto p = kntest::property("Opacity");
    p->setExpressionString("time");
    p->setTime(0);
    EXPECT_EQ(p->getEvaluationWindow()->first, FLT_MIN);
    EXPECT_EQ(p->getEvaluationWindow()->second, FLT_MAX);
    EXPECT_FALSE(p->needsEvaluationForTime(0));  // t = 0 lies before the window
    EXPECT_TRUE(p->needsEvaluationForTime(0.001));
    EXPECT_TRUE(p->needsEvaluationForTime(0.002));
    EXPECT_TRUE(p->needsEvaluationForTime(-1));  // the first call before it again
    EXPECT_FALSE(p->needsEvaluationForTime(0));
}

TEST(KNPropertyEvaluation, UnchangedTimeIsNotEvaluatedAgain) {
    auto p = kntest::property("Opacity", {{0, BKValue(0)}, {1, BKValue(100)}});
    Recorder r;
    r.attach(p);
    p->setTime(0.5);
    p->getKeys()[1]->setValue(BKValue(200));
    p->setTime(0.5);
    EXPECT_NEAR(p->getValue()->value().get(0), 50, 1e-4);
    p->setTime(0.5000001);
    EXPECT_NEAR(p->getValue()->value().get(0), 100, 1e-3);
}

TEST(KNPropertyEvaluation, SubPropertiesTakeTheTimeLastToFirst) {
    std::vector<std::string> order;
    auto group = kntest::property("VectorGroup");
    std::vector<Recorder> recorders(3);
    for (int i = 0; i < 3; ++i) {
        auto child = kntest::staticProperty("Child" + std::to_string(i), 0, BKValue(i));
        child->setLabel(std::to_string(i));
        recorders[i].order = &order;
        recorders[i].attach(child);
        group->addProperty(child);
    }
    group->setTime(0);
    EXPECT_EQ(order, (std::vector<std::string>{"2", "1", "0"}));
    for (const auto& child : group->getPropertyList()) EXPECT_EQ(child->getTime(), 0);
}

TEST(KNPropertyEvaluation, ObjectKeysHoldOrInterpolateGradients) {
    auto a = KNString::createKNString("a");
    auto b = KNString::createKNString("b");
    auto text = kntest::property("SourceText", {{0, {}, {}, {}, {}, {}, a}, {1, {}, {}, {}, {}, {}, b}});
    EXPECT_EQ(text->evaluateObjectAtTime(-1).get(), a.get());
    EXPECT_EQ(text->evaluateObjectAtTime(0.5), nullptr);  // documents do not interpolate
    EXPECT_EQ(text->evaluateObjectAtTime(2).get(), b.get());
    text->getKeys()[0]->setOutInterpolation(kHold);
    EXPECT_EQ(text->evaluateObjectAtTime(0.5).get(), a.get());

    auto from = KNGradientValue::createKNGradientValue({{0, 0.5, 1}, {1, 0.5, 1}}, {});
    auto to = KNGradientValue::createKNGradientValue({{0, 0.5, 0}}, {});  // fewer stops than `from`
    auto gradient = kntest::property("VectorGradColor", {{0, {}, {}, {}, {}, {}, from}, {1, {}, {}, {}, {}, {}, to}});
    gradient->setValueType(KTValueTypeGradient);
    auto middle = std::dynamic_pointer_cast<KNGradientValue>(gradient->evaluateObjectAtTime(0.5));
    ASSERT_NE(middle, nullptr);
    EXPECT_NEAR(middle->getAlphaStops()[0].alpha, 0.5, 1e-9);

    // Baked objects take the nearer frame.
    auto baked = kntest::property("SourceText");
    baked->setBakedObjectFrames(std::vector<std::shared_ptr<KNObject>>{a, b});
    baked->setExpressionSampleRate(10);
    EXPECT_EQ(baked->evaluateObjectAtTime(0.04).get(), a.get());
    EXPECT_EQ(baked->evaluateObjectAtTime(0.05).get(), b.get());
}

TEST(KNPropertyEvaluation, ObjectApplierRunsWhenTheObjectChanges) {
    auto a = KNString::createKNString("a");
    auto text = kntest::property("SourceText", {{0, {}, {}, {}, {}, {}, a}, {1, {}, {}, {}, {}, {}, a}});
    text->getKeys()[0]->setOutInterpolation(kHold);
    std::vector<KNObject*> applied;
    text->setObjectApplier([&applied](KNObject* o, double, KNLayerInformation*) { applied.push_back(o); });
    text->setTime(0);    // first object: applied, but not yet marked applied
    text->setTime(0.5);  // same object, applied flag still clear
    text->setTime(0.7);  // same object, now applied
    EXPECT_EQ(applied, (std::vector<KNObject*>{a.get(), a.get()}));
    text->setObjValue(nullptr);
    EXPECT_EQ(applied.size(), 2u);  // null is stored, never applied
    EXPECT_EQ(text->getObjValue(), nullptr);
}

TEST(KNPropertyEvaluation, ForcePropagateAppliesWhatWasNeverApplied) {
    int layerStandIn = 0;
    auto* layer = reinterpret_cast<KNLayerInformation*>(&layerStandIn);
    auto group = kntest::property("Group");
    auto child = kntest::staticProperty("Opacity", 78, BKValue(30));
    group->addProperty(child);
    child->setLayerInformation(layer);
    Recorder r;
    r.attach(child);
    group->forcePropagateValue();
    EXPECT_EQ(r.calls, 1);
    group->forcePropagateValue();  // applied now
    EXPECT_EQ(r.calls, 1);
}

TEST(KNPropertyEvaluation, SiblingLockAndTime) {
    auto group = kntest::property("Group");
    auto a = kntest::property("A", {{0, BKValue(0)}, {1, BKValue(10)}});
    auto b = kntest::property("B", {{0, BKValue(0)}, {1, BKValue(20)}});
    a->setIdentifier(1);
    b->setIdentifier(2);
    group->addProperty(a);
    group->addProperty(b);
    Recorder ra, rb;
    ra.attach(a);
    rb.attach(b);
    a->setTimeForProperties({"A", "B"}, 0);
    ASSERT_EQ(ra.calls + rb.calls, 2);
    ra.calls = rb.calls = 0;
    a->setLockForProperties({"A", "B", "Missing"}, true);
    EXPECT_TRUE(a->isLocked());
    EXPECT_TRUE(b->isLocked());
    a->setTimeForPropertiesByID({2, 1, 99}, 0.5);
    EXPECT_EQ(ra.calls + rb.calls, 0);
    EXPECT_NEAR(b->getValue()->value().get(0), 10, 1e-4);
    a->setLockForPropertiesByID({1, 2}, false);
    EXPECT_FALSE(a->isLocked() || b->isLocked());
    a->setTimeForProperties({"A", "B"}, 0.5);  // the same time, refreshed while locked: nothing to do
    EXPECT_EQ(ra.calls + rb.calls, 0);
}

}  // namespace
