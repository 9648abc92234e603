// Idioms copied from the tool's tutorials, with values worked out by hand.
#include <cmath>

#include "tests/kinetra/expressions/ExpressionTestSupport.h"

namespace {

using namespace kxtest;
using KTExpressionIdioms = ExpressionTest;

// Components of a JSON array or a number.
std::vector<double> numbers(const std::string& json) {
    // The scan steps over brackets, commas and other characters that start no number, so
    // "[200,150,0]" gives three entries and an empty string gives none. A caller can therefore
    // tell a failed run by the size of the result.
    std::vector<double> out;
    const char* p = json.c_str();
    while (*p) {
        if (*p == '-' || (*p >= '0' && *p <= '9')) {
            char* end = nullptr;
            out.push_back(std::strtod(p, &end));
            // Going on from where strtod stopped keeps one number in one entry: 1.5e-7 would
            // otherwise be read again as 5 and -7.
            p = end;
        } else {
            ++p;
        }
    }
    return out;
}

// A at [200, 150] turned by 30; both properties follow the time (an expression of their own, "value"
// unless given).
std::string oneLayer(std::string positionExtra = "", std::string rotationExtra = "") {
    // An empty string counts as not given, so a test that sets just the rotation can pass "" for
    // the position and still get the default.
    if (positionExtra.empty()) positionExtra = expression("value");
    if (rotationExtra.empty()) rotationExtra = expression("value");
    return document(4, 400, 300,
                    layer(1, "A", kptest::size(10, 10) + "," +
                                      labelledTransform(200, 150, 30, positionExtra, rotationExtra)));
}

// The member form and the bare form are run on the same property at the same time and must agree,
// stay within the amplitude of the keyed value, and change between frames.
TEST_F(KTExpressionIdioms, WiggleAsAMemberMovesLikeTheBareFormWithinItsAmplitude) {
    play(oneLayer());
    const std::vector<std::string> position = {"TransformGroup", "Position"};
    const std::vector<std::string> rotation = {"TransformGroup", "RotateZ"};
    // The path names the property that runs the text, keyed is its value without an expression,
    // and amplitude repeats the second argument of wiggle.
    struct Case { const char* text; std::vector<std::string> path; const char* bare; std::vector<double> keyed; double amplitude; };
    const Case cases[] = {
        {"position.wiggle(3, 5, 1)", position, "wiggle(3, 5, 1)", {200, 150, 0}, 5},
        {"transform.position.wiggle(3, 5, 1)", position, "wiggle(3, 5, 1)", {200, 150, 0}, 5},
        {"thisProperty.wiggle(3, 5, 1)", position, "wiggle(3, 5, 1)", {200, 150, 0}, 5},
        {"thisLayer.transform.position.wiggle(3, 5, 1, 0.5)", position, "wiggle(3, 5, 1, 0.5)", {200, 150, 0}, 5},
        {"rotation.wiggle(2, 10)", rotation, "wiggle(2, 10)", {30}, 10},
        {"transform.rotation.wiggle(2, 10)", rotation, "wiggle(2, 10)", {30}, 10},
        {"var p = position; p.wiggle(3, 5)", position, "wiggle(3, 5)", {200, 150, 0}, 5},
    };
    for (const Case& c : cases) {
        std::vector<std::vector<double>> seen;
        for (double t : {0.1, 0.37, 0.8, 1.25, 2.0}) {
            animation_->setTime(t);
            const std::string result = run(c.text, "A", c.path);
            // The results are compared as text, so agreement is exact and not within a tolerance.
            // This relies on wiggle giving the same answer when it is run twice at one time.
            EXPECT_EQ(result, run(c.bare, "A", c.path)) << c.text << " at " << t;
            const std::vector<double> v = numbers(result);
            // A text that fails gives an empty string and so no numbers. The assertion stops the
            // test before the loop below reads keyed by index.
            ASSERT_EQ(v.size(), c.keyed.size()) << c.text << " gave " << result;
            for (size_t i = 0; i < v.size(); ++i)
                EXPECT_LE(std::fabs(v[i] - c.keyed[i]), c.amplitude) << c.text << " component " << i;
            seen.push_back(v);
        }
        // A wiggle that just returned the keyed value would pass the checks above in both forms.
        // The results at 0.1 and 0.37 s have to differ to rule that out.
        EXPECT_NE(seen[0], seen[1]) << c.text << " does not move";
    }
}

TEST_F(KTExpressionIdioms, WiggleRepeatsForTheSameSeedAndDiffersForAnother) {
    // The position each text gives at 0.5 s, on a fresh file and again at the same time.
    const auto played = [&](const std::string& text) {
        // Four readings are collected: two passes, each with one after the time is set and one
        // after a further evaluation.
        std::vector<std::vector<float>> values;
        for (int pass = 0; pass < 2; ++pass) {
            play(oneLayer(expression(text)));
            animation_->setTime(0.5);
            values.push_back(valueOf("A", {"TransformGroup", "Position"}));
            // Evaluating again without moving the time shows that the wiggle starts from the keyed
            // value. If it started from its last result, the second reading would wander off from
            // the first.
            layerNamed(*animation_, "A")->evaluateExpressions(true);
            values.push_back(valueOf("A", {"TransformGroup", "Position"}));
        }
        for (const auto& v : values) EXPECT_EQ(v, values[0]) << text;
        EXPECT_LE(std::fabs(values[0][0] - 200), 5) << text;
        EXPECT_LE(std::fabs(values[0][1] - 150), 5) << text;
        return values[0];
    };
    const std::vector<float> seeded = played("seedRandom(4, true); position.wiggle(3, 5, 1)");
    EXPECT_NE(seeded, played("seedRandom(5, true); position.wiggle(3, 5, 1)"));
    EXPECT_NE(seeded, played("position.wiggle(3, 5, 1)"));
    // Under one seed the member form and the bare form draw the same numbers, so the whole
    // position must match exactly.
    EXPECT_EQ(seeded, played("seedRandom(4, true); wiggle(3, 5, 1)"));
}

TEST_F(KTExpressionIdioms, AnIfWithoutSemicolonBeforeElseGivesTheBranchTaken) {
    // Plain JavaScript rejects an else straight after an expression without a semicolon, so the
    // text has to be corrected before it can run.
    const std::string text = "n = Math.sin(time*10); if (n <= 0) 0 else 100;";
    play(oneLayer("", expression(text)));
    // sin(10 t): 0 at 0, 0.84 at 0.1, -0.76 at 0.4, 0.91 at 2.0.
    struct Frame { double time; float rotation; };
    // The frame at 0 tests the edge of the condition, as n is exactly 0 there and takes the first
    // branch. The keyed rotation of 30 equals neither result, so an expression that did not run
    // cannot pass.
    for (const Frame& f : {Frame{0, 0}, Frame{0.1, 100}, Frame{0.4, 0}, Frame{2.0, 100}}) {
        animation_->setTime(f.time);
        EXPECT_EQ(valueOf("A", {"TransformGroup", "RotateZ"}), std::vector<float>{f.rotation}) << f.time;
    }
    // 0.6 lies between the two thresholds of the first case: time > 1 fails, time > 0.5 holds, and
    // the chain gives 2.
    animation_->setTime(0.6);
    struct Case { const char* text; const char* result; };
    // Besides chains, strings, assignments and blocks, the cases include a variable whose name
    // begins with "else", which must not be taken for the keyword.
    const Case cases[] = {
        {"if (time > 1) 1 else if (time > 0.5) 2 else 3", "2"},
        {"if (time > 0.5) 'late' else 'early'", "\"late\""},
        {"x = 0; if (time < 0.5) x = 1 else x = 2; x", "2"},
        {"if (time > 0.5) { 7 } else 8", "7"},
        {"var elsewhere = 5; if (time < 0.5) 1 else elsewhere", "5"},
        {"if (time > 0.5) 1 else", ""},  // still an error
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.text), c.result) << c.text;
}

// Ball hangs on Arm (at [200, 100], turned by 90, at half size); Ball's position [40, 0] is toComp([0, 0]):
// Arm's space halves [40, 0] to [20, 0], turns it to [0, 20] and moves it to [200, 120].
std::string ballOnArm(const std::string& ballExpression) {
    const std::string arm = "{\"n\":\"atg\",\"l\":\"Transform\",\"p\":[{\"n\":\"a\",\"l\":\"Anchor Point\",\"t\":1,"
                            "\"v\":[0,0,0]},{\"n\":\"p\",\"l\":\"Position\",\"t\":1,\"v\":[200,100,0]},"
                            "{\"n\":\"s\",\"l\":\"Scale\",\"t\":1,\"v\":[50,50,100]},"
                            "{\"n\":\"rZ\",\"l\":\"Rotation\",\"t\":5,\"v\":90}]}";
    return document(4, 400, 300,
                    layer(1, "Arm", kptest::size(20, 20) + "," + arm) + "," +
                        layer(2, "Ball", "{\"n\":\"pa\",\"t\":5,\"v\":1}," + kptest::size(10, 10) + "," +
                                             labelledTransform(40, 0, 0, expression(ballExpression))));
}

// The size is asserted first because the loop indexes both vectors. ASSERT_EQ leaves this helper
// but not the calling test, which goes on with its next check.
void expectNear(const std::vector<float>& actual, const std::vector<float>& expected, const std::string& when) {
    ASSERT_EQ(actual.size(), expected.size()) << when;
    for (size_t i = 0; i < actual.size(); ++i) EXPECT_NEAR(actual[i], expected[i], 1e-3) << when << " component " << i;
}

// The expression sits on the position that toComp itself depends on. Fed with its own result [200,
// 120], a second run would halve it to [100, 60], turn it to [-60, 100] and give [140, 200].
TEST_F(KTExpressionIdioms, ConversionsOnTheOwnLayerReadItsValueBeforeTheExpression) {
    struct Case { const char* text; std::vector<float> expected; };
    // For [10, 0] the point is [50, 0] in Arm's space, halved to [25, 0], turned to [0, 25] and
    // moved to [200, 125]. fromComp goes the other way and takes [200, 120] back to the origin.
    const Case cases[] = {
        {"toComp([0, 0])", {200, 120, 0}},
        {"thisLayer.toComp([0, 0])", {200, 120, 0}},
        {"toWorld([0, 0])", {200, 120, 0}},
        {"fromComp([200, 120])", {0, 0, 0}},
        {"thisComp.layer('Ball').toComp([10, 0])", {200, 125, 0}},
        {"transform.position + [1, 0]", {41, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        play(ballOnArm(c.text));
        animation_->setTime(0);
        expectNear(valueOf("Ball", {"TransformGroup", "Position"}), c.expected, "first frame");
        KNLayerInformation* ball = layerNamed(*animation_, "Ball");
        // Repeated evaluation at an unchanged time would expose a result that feeds into the next
        // run.
        for (int again = 0; again < 3; ++again) {
            ball->evaluateExpressions(true);
            expectNear(valueOf("Ball", {"TransformGroup", "Position"}), c.expected, "again " + std::to_string(again));
        }
        // The time goes forward and then back to 0, where the first frame's value must come out
        // again.
        for (double t : {0.5, 1.0, 0.0}) {
            animation_->setTime(t);
            expectNear(valueOf("Ball", {"TransformGroup", "Position"}), c.expected, "time " + std::to_string(t));
        }
    }
}

}  // namespace
