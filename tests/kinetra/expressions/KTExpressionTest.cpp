/*
 * Follows expression texts through the corrector, which rewrites them before they run, and through
 * evaluation. Texts handed to `eval` are corrected during the run and kept with the expression,
 * and its corrections() counter shows when kept work was reused. Some tests build a KTExpression
 * by hand and evaluate it against a layer's property, others go through run() or the animation's
 * own frames.
 */
#include "tests/kinetra/expressions/ExpressionTestSupport.h"

#include "kinetra/expressions/KTExpressionReference.h"

namespace {

using namespace kxtest;
using KTExpressionTest = ExpressionTest;

// Position is (10, 20), the values that `value[0]` and its like read in the tests below.
std::string oneLayer() { return document(2, 100, 100, layer(1, "A", labelledTransform(10, 20, 0, expression("value", {"value"})))); }

// The corrected sum adds by component, [4, 6], where plain JavaScript would join two strings; so 6
// * 10 + 10 = 70.
TEST_F(KTExpressionTest, EvalCorrectionsAreMadeOncePerOrdinal) {
    play(oneLayer());
    KNLayerInformation* layer = layerNamed(*animation_, "A");
    KNProperty* position = propertyAt(layer, {"TransformGroup", "Position"});
    auto expression = std::make_shared<KTExpression>();
    expression->setExpression("eval('[1, 2] + [3, 4]')[1] * 10 + eval('value')[0]");
    expression->setPropertiesToDefine({"value"});
    // The counter is never reset, so a count still at 3 after later rounds means that nothing was
    // corrected again.
    for (int frame = 0; frame < 3; ++frame) {
        EXPECT_EQ(describe(interface().evaluateExpression(*expression, position, layer)), "70");
        EXPECT_EQ(expression->callsToCache(), 0);
        // The whole text once, then each eval once.
        EXPECT_EQ(expression->corrections(), 3) << frame;
    }
}

// A layer's expression pass that found no expression: one given to a property afterwards still runs.
TEST_F(KTExpressionTest, AnExpressionGivenAfterTheFirstFramesRunsInTheNextPass) {
    // Two frames pass before the property gets its expression, so the layer has already been
    // through passes without one.
    play(document(2, 100, 100, layer(1, "A", kptest::movingTransform(0, 0, 100, 50, 1))));
    animation_->setTime(0.5);
    animation_->setTime(0.6);
    EXPECT_NEAR(valueOf("A", {"TransformGroup", "Position"}).at(0), 60, 1e-3);
    propertyAt(layerNamed(*animation_, "A"), {"TransformGroup", "Position"})->setExpressionString("[7, 9, 0]");
    animation_->setTime(0.7);
    // The keys alone would give (70, 35) at 0.7 s, so these values can only come from the
    // expression.
    EXPECT_EQ(valueOf("A", {"TransformGroup", "Position"}), (std::vector<float>{7, 9, 0}));
}

// One `eval` call receives two different texts. A correction looked up by place alone would give
// [6] again at 1.5 s; the three corrections are the whole text and each of the two.
TEST_F(KTExpressionTest, AChangedEvalTextIsCorrectedAgain) {
    play(oneLayer());
    KNLayerInformation* layer = layerNamed(*animation_, "A");
    KNProperty* position = propertyAt(layer, {"TransformGroup", "Position"});
    auto expression = std::make_shared<KTExpression>();
    expression->setExpression("eval(time > 1 ? '[1] * 2' : '[1] + [5]')");
    expression->setPropertiesToDefine({"time"});
    animation_->setTime(0.5);
    EXPECT_EQ(describe(interface().evaluateExpression(*expression, position, layer)), "[6]");
    animation_->setTime(1.5);
    EXPECT_EQ(describe(interface().evaluateExpression(*expression, position, layer)), "[2]");
    EXPECT_EQ(expression->corrections(), 3);
}

// Each text is unescaped by C++, by the script's string literal and again by `eval`, and the
// result is escaped once more when described. Eight backslashes here become four, then two, then
// one in the value, shown as two. A syntax error or a throw inside `eval` ends as `undefined`.
TEST_F(KTExpressionTest, SubExpressionsReachTheCorrectorIntact) {
    play(oneLayer());
    struct Case { const char* text; const char* result; };
    const Case cases[] = {
        {"eval(\"'say \\\"hi\\\"'\")", "\"say \\\"hi\\\"\""},
        {"eval(\"'back\\\\\\\\slash'\")", "\"back\\\\slash\""},
        {"eval('1 +\\n 2')", "3"},
        {"eval('\\'caf\\u00e9\\'')", "\"caf\xC3\xA9\""},
        {"eval('(')", "undefined"},
        {"eval('throw 1')", "undefined"},
        {"eval('value[0] + 1')", "11"},
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.text, "A", {"TransformGroup", "Position"}), c.result) << c.text;
}

// Corrected text fed back in must come out unchanged, with the same names to define, or a second
// pass would wrap operators twice.
TEST_F(KTExpressionTest, TheCorrectorIsIdempotent) {
    play(oneLayer());
    for (const char* mode : {"proxy", "call"}) {
        for (const char* text : {"value + [0, 10]", "loopOut('cycle')", "thisComp.layer('Ball').transform.position[0]",
                                 "-a * (b - c) / 2", "x += [1, 2]; x", "wiggle(2, 30)"}) {
            const KTExpressionCorrection once = interface().correct(text, mode);
            ASSERT_TRUE(once.valid) << text;
            const std::string& corrected = once.expressionForMode(mode);
            const KTExpressionCorrection twice = interface().correct(corrected, mode);
            EXPECT_EQ(twice.expressionForMode(mode), corrected) << mode << ": " << text;
            EXPECT_EQ(twice.toDefine, once.toDefine) << text;
        }
    }
    // `wiggle` needs `value` although the text does not mention it. A name the script declares
    // itself is left out, as defining it would clash with the script's own.
    EXPECT_EQ(interface().correct("wiggle(2, 30) + time", "proxy").toDefine, (std::vector<std::string>{"time", "value"}));
    EXPECT_EQ(interface().correct("var value = 1; value", "proxy").toDefine, std::vector<std::string>{});
    EXPECT_FALSE(interface().correct("1 +", "proxy").valid);
}

// A null group or key frame still yields a reference object, which then holds null, so callers may
// dereference the reference but not what it refers to.
TEST_F(KTExpressionTest, ReferencesForNothingAreValid) {
    auto group = KTExpressionReference::expressionReferenceForPropertyGroup(nullptr);
    auto key = KTExpressionReference::expressionReferenceForKeyFrame(nullptr);
    EXPECT_EQ(group->property(), nullptr);
    EXPECT_EQ(key->key(), nullptr);
    play(oneLayer());
    EXPECT_EQ(run("KTInterface.findProperty('Position', 1, KTInterface.getBaseCaller('nothing'))"), "undefined");
}

}  // namespace
