#include "tests/kinetra/expressions/ExpressionTestSupport.h"

#include "kinetra/model/KNKeyFrame.h"

namespace {

using namespace kxtest;

// Three layers under the composition: A (with a rotation of 30), B and C.
std::string threeLayers(const std::string& aPositionExtra = "") {
    return document(2, 400, 300,
                    layer(1, "A", kptest::size(10, 10) + "," + labelledTransform(10, 20, 30, aPositionExtra)) + "," +
                        layer(2, "B", kptest::size(10, 10) + "," + labelledTransform(50, 60, 45)) + "," +
                        layer(3, "C", kptest::size(10, 10) + "," + labelledTransform(90, 100, 60)));
}

using KTExpressionInterfaceTest = ExpressionTest;

TEST_F(KTExpressionInterfaceTest, EvaluatesTheToolsTexts) {
    play(threeLayers(expression("value", {"value"})));
    animation_->setTime(0.5);
    struct Case { const char* text; const char* result; };
    const Case cases[] = {
        {"1 + 2", "3"},
        {"value + [100, 0]", "[110,20,0]"},
        {"[1, 2] * 3", "[3,6]"},
        {"-[1, 2]", "[-1,-2]"},
        {"var v = [1, 1]; v += [2, 3]; v", "[3,4]"},
        {"'a' + 1", "\"a1\""},
        {"time", "0.5"},
        {"thisComp.layer(\"B\").transform.rotation", "45"},
        {"thisComp.layer(\"B\").transform.position[0]", "50"},
        {"thisComp.layer(\"C\").transform.position", "[90,100,0]"},
        {"thisLayer.name", "\"A\""},
        {"thisProperty.name", "\"Position\""},
        {"transform.rotation + 1", "31"},
        {"linear(time, 0, 2, 0, 100)", "25"},
        {"clamp(150, 0, 100)", "100"},
        {"thisComp.numLayers", "3"},
        {"throw new Error('no')", ""},
        {"(", ""},
        {"({value: undefined, tag: 1})", "{\"tag\":1}"},
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.text, "A", {"TransformGroup", "Position"}, {"value"}), c.result) << c.text;
}

}  // namespace
