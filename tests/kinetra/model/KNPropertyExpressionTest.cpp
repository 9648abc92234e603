/*
 * Exercises how a property runs its expression: when the engine is asked, where the result lands
 * and what stays when no result comes. The fixture installs a lookup that gives every property the
 * same FakeEngine; a test then sets the answer, triggers an evaluation and reads back both the
 * property's value and the engine's run count. The lookup is static state of KNProperty, shared
 * between tests, so it is installed before each test and cleared after it.
 */
#include <gtest/gtest.h>

#include <functional>

#include "kinetra/expressions/KTExpression.h"
#include "kinetra/expressions/KTExpressionEngine.h"
#include "kinetra/model/KNPointer.h"
#include "kinetra/model/KTTextDocument.h"
#include "KNPropertyTestSupport.h"

namespace {

// An engine that answers every expression with the script value the test chooses.
class FakeEngine : public KTExpressionEngine {
public:
    // Must be filled before an evaluation reaches the engine, since calling an empty std::function
    // throws. It receives the property, which lets an answer call back into it.
    std::function<std::optional<KTObject>(KNProperty*)> answer;
    int runs = 0;

    std::optional<KTObject> evaluateExpressionForModel(KTExpression&, KNProperty* property,
                                                       KNLayerInformation*) override {
        // Counted before the answer runs, so a nested evaluation that reached the engine would
        // show up too.
        ++runs;
        return answer(property);
    }
};

class KNPropertyExpression : public testing::Test {
protected:
    void SetUp() override {
        KNProperty::setExpressionInterfaceLookup([this](KNLayerInformation*) { return &engine; });
    }
    // The installed lambda captures the fixture and returns a pointer to its engine, so it must
    // not outlive either.
    void TearDown() override { KNProperty::setExpressionInterfaceLookup(nullptr); }

    void answer(KTObject value) {
        // Captured by copy because the lambda outlives this call and may answer several runs.
        engine.answer = [value](KNProperty*) { return KTObject::scriptValue(value); };
    }

    FakeEngine engine;
};

TEST_F(KNPropertyExpression, ColourResultsAreScaledToTheModel) {
    auto p = kntest::property("Color");
    p->setValueType(KTValueTypeColor);
    p->setExpressionString("[1, 0, 0, 1]");
    answer(KTObject::Array{1.0, 0.0, 0.0, 1.0});
    // Script colours run from 0 to 1 and the model's from 0 to 255, so a component of 1.0 becomes
    // 255.
    EXPECT_EQ(p->evaluateExpression(true).value(), BKValue({255, 0, 0, 255}));
}

TEST_F(KNPropertyExpression, UnforcedRunsOncePerTime) {
    auto p = kntest::property("Opacity");
    p->setExpressionString("time * 10");
    double result = 1;
    // The n-th run answers n, so the number read back tells which run produced it: 1 for the
    // first, 2 for the forced one, 3 after the time changes, 4 after the text changes.
    engine.answer = [&result](KNProperty*) { return KTObject::scriptValue(KTObject(result++)); };
    p->setTime(0.5);
    EXPECT_EQ(p->evaluateExpression(false)->get(0), 1);
    EXPECT_EQ(p->evaluateExpression(false)->get(0), 1);
    EXPECT_EQ(engine.runs, 1);
    EXPECT_EQ(p->evaluateExpression(true)->get(0), 2);
    EXPECT_EQ(p->getValueAfterExpression()->value().get(0), 2);
    p->setTime(0.6);
    EXPECT_EQ(p->getValueAfterExpression()->value().get(0), 3);
    p->setExpressionString("other");  // a new text runs again at the same time
    EXPECT_EQ(p->evaluateExpression(false)->get(0), 4);
    EXPECT_EQ(engine.runs, 4);
}

TEST_F(KNPropertyExpression, TextResultGoesIntoACopyOfTheDocument) {
    auto document = std::make_shared<KTTextDocument>();
    document->setText("key text");
    document->setFont("Serif");
    auto wrapped = KNPointer::createKNPointerWithPointer(document);
    auto p = kntest::property("TextDocument", {{0, {}, {}, {}, {}, KTKeyFrameInterpolationHold, wrapped}});
    p->setValueType(KTValueTypeTextDocument);
    p->setExpressionString("value + '!'");
    std::vector<std::string> shown;
    // Installed before the time is set, as one application ahead of the loop is part of the final
    // count: 1 + 6 cases = 7.
    p->setObjectApplier([&shown](KNObject* o, double, KNLayerInformation*) {
        shown.push_back(static_cast<KNPointer*>(o)->getObject<KTTextDocument>()->text());
    });
    p->setTime(0);
    // Results turn into text as JavaScript prints them: 3.0 loses its fraction, 1e21 and 1.5e-7
    // use an exponent without padding, and an array is joined by commas.
    const struct {
        KTObject result;
        const char* text;
    } cases[] = {{"hello", "hello"}, {3.0, "3"}, {0.5, "0.5"}, {1e21, "1e+21"}, {1.5e-7, "1.5e-7"},
                 {KTObject::Array{1.0, 2.5}, "1,2.5"}};
    for (const auto& c : cases) {
        answer(c.result);
        p->evaluateExpression(true);
        auto* pointer = static_cast<KNPointer*>(p->getObjValue());
        EXPECT_EQ(pointer->getObject<KTTextDocument>()->text(), c.text);
        EXPECT_EQ(pointer->getObject<KTTextDocument>()->font(), "Serif");
    }
    // The applier ran on every evaluation; the key's document still holds its own text.
    EXPECT_EQ(shown.size(), 1 + std::size(cases));
    EXPECT_EQ(document->text(), "key text");
}

TEST_F(KNPropertyExpression, NothingChangesWithoutAResult) {
    // Halfway between the two keys, 0 at time 0 and 100 at time 1, the value is 50.
    auto keyed = kntest::property("Opacity", {{0, BKValue(0)}, {1, BKValue(100)}});
    keyed->setExpressionString("value");
    keyed->setTime(0.5);
    // No engine for this layer (the animation is gone): the keyframe value stays.
    KNProperty::setExpressionInterfaceLookup([](KNLayerInformation*) { return nullptr; });
    EXPECT_NEAR(keyed->evaluateExpression(true)->get(0), 50, 1e-4);
    // No lookup at all is a separate case from a lookup that returns no engine.
    KNProperty::setExpressionInterfaceLookup(nullptr);
    EXPECT_NEAR(keyed->evaluateExpression(true)->get(0), 50, 1e-4);
    SetUp();
    // A result that converts to no value keeps the current one.
    answer(KTObject("text"));
    EXPECT_NEAR(keyed->evaluateExpression(true)->get(0), 50, 1e-4);
    EXPECT_TRUE(keyed->getValue()->has_value());
    // Without an expression nothing runs.
    auto plain = kntest::staticProperty("Opacity", 78, BKValue(9));
    EXPECT_EQ(plain->evaluateExpression(true).value(), BKValue(9));
    // Just the "text" answer reached the engine; the two evaluations without one and the plain
    // property add nothing.
    EXPECT_EQ(engine.runs, 1);
    EXPECT_FALSE(plain->hasExpression());
}

TEST_F(KNPropertyExpression, ReadingItsOwnPropertyDoesNotRunAgain) {
    auto p = kntest::staticProperty("Opacity", 78, BKValue(4));
    p->setExpressionString("thisProperty.value");
    engine.answer = [](KNProperty* property) {
        // Even a forced evaluation from inside a run returns the current value, 4, and the outer
        // run then yields 4 + 1 = 5. Without that guard the two would call each other endlessly.
        brisk::optional<BKValue> inner = property->evaluateExpression(true);
        return KTObject::scriptValue(KTObject(inner->get(0) + 1.0));
    };
    EXPECT_EQ(p->evaluateExpression(true)->get(0), 5);
    EXPECT_EQ(engine.runs, 1);
}

TEST_F(KNPropertyExpression, SiblingsByName) {
    auto group = kntest::property("Group");
    auto a = kntest::property("A");
    auto b = kntest::property("B");
    group->addProperty(a);
    group->addProperty(b);
    b->setExpressionString("1");
    b->setExpressionPropertiesToDefine({"thisLayer"});
    EXPECT_EQ(b->getExpression()->getPropertiesToDefine(), (std::vector<std::string>{"thisLayer"}));
    answer(KTObject(1.0));
    b->setTime(0.2);
    // The names are looked up among the siblings of the property called on: an unknown name and
    // one without an expression are passed over, leaving a single run for B.
    a->evaluateExpressionsForProperties({"Missing", "A", "B"});
    EXPECT_EQ(engine.runs, 1);
    EXPECT_EQ(b->getValue()->value(), BKValue(1));
    EXPECT_FALSE(a->hasExpression());
}

}  // namespace
