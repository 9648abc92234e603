// Results an expression hands to its property: a value that is not finite, or has a number of components
// the property cannot take, is a failed run; the property keeps its value and the expression logs once.
#include "platform/foundation/Log.h"
#include "tests/kinetra/expressions/ExpressionTestSupport.h"

namespace {

using namespace kxtest;

using KTExpressionResults = ExpressionTest;

TEST_F(KTExpressionResults, ResultsThatAreNotFiniteOrDoNotFitKeepTheKeyedValue) {
    struct Case { const char* position; const char* rotation; std::vector<float> expected; bool logged; };
    // Keyed: position (10, 20, 0), rotation 3. `expected` is the rotation, or the position's first two.
    const Case cases[] = {
        {"", "effect('Slider Control')('Slider') + 1", {3}, true},  // no effects: the layer itself, plus 1
        {"", "effect('Slider Control')('Slider')", {3}, false},
        {"", "thisComp.layer('Nowhere').transform.rotation + 1", {3}, false},
        {"", "1 / 0", {3}, true},
        {"", "-1 / 0", {3}, true},
        {"", "0 / 0", {3}, true},
        {"", "1e300 * 1e300 - 1e300", {3}, true},
        {"", "[45, 46]", {3}, true},
        {"5", "", {10, 20}, true},  // a number on a position
        {"[1 / 0, 5]", "", {10, 20}, true},
        {"[1, 2, 3, 4]", "", {10, 20}, true},
        {"", "45", {45}, false},
        {"", "[45]", {45}, false},
        {"[50, 60]", "", {50, 60}, false},
        {"[50, 60, 70]", "", {50, 60}, false},
    };
    std::string layers;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        layers += (i ? "," : "") + layer(static_cast<int>(i + 1), "L" + std::to_string(i),
                                         labelledTransform(10, 20, 3, *c.position ? expression(c.position) : "",
                                                           *c.rotation ? expression(c.rotation) : ""));
    }
    platform::LogCapture log;
    play(document(10, 400, 300, layers));
    for (int frame = 0; frame < 3; ++frame) {
        animation_->setTime(frame / 10.0);
        for (size_t i = 0; i < std::size(cases); ++i) {
            const Case& c = cases[i];
            const std::string name = "L" + std::to_string(i);
            const std::vector<float> value =
                valueOf(name, {"TransformGroup", *c.position ? "Position" : "RotateZ"});
            ASSERT_GE(value.size(), c.expected.size()) << c.position << c.rotation;
            for (size_t k = 0; k < c.expected.size(); ++k)
                EXPECT_EQ(value[k], c.expected[k]) << c.position << c.rotation << " frame " << frame;
        }
    }
    size_t logged = 0;
    for (const Case& c : cases) logged += c.logged ? 1 : 0;
    EXPECT_EQ(log.lines().size(), logged);  // once per expression, not per frame
}

}  // namespace
