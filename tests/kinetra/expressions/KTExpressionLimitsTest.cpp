// The limits an animation's expressions run under: time per run and per preparation, overruns in a row,
// the frame's budget and the memory the scripts may hold. Limits are set far apart from what the scripts
// take, so that no outcome depends on the machine's speed.
#include "platform/foundation/Log.h"
#include "platform/script/ScriptMemoryBound.h"
#include "tests/kinetra/expressions/ExpressionTestSupport.h"

namespace {

using namespace kxtest;

class KTExpressionLimits : public ExpressionTest {
protected:
    void TearDown() override {
        KTExpressionInterface::setMemoryBound(256.0 * 1024 * 1024);
        ExpressionTest::TearDown();
    }
    // One layer per rotation expression, named L0, L1, ..., each turned by 3 before its expression.
    KTKinetraAnimation& playLayers(const std::vector<std::string>& rotations) {
        std::string layers;
        for (size_t i = 0; i < rotations.size(); ++i)
            layers += (i ? "," : "") + layer(static_cast<int>(i + 1), "L" + std::to_string(i),
                                             labelledTransform(0, 0, 3, "", expression(rotations[i])));
        return play(document(10, 400, 300, layers));
    }
    float rotationOf(size_t i) { return valueOf("L" + std::to_string(i), {"TransformGroup", "RotateZ"})[0]; }
    KTExpression* expressionOf(size_t i) {
        return propertyAt(layerNamed(*animation_, "L" + std::to_string(i)), {"TransformGroup", "RotateZ"})->getExpression();
    }
    double global(const std::string& name) { return interface().context()->evaluate(name).toNumber(); }
};

// 200 statements, about 8 KB: the sum of 1..200 plus the time.
std::string longExpression() {
    std::string text = "var s0 = time;\n";
    for (int i = 1; i <= 200; ++i)
        text += "var s" + std::to_string(i) + " = s" + std::to_string(i - 1) + " + " + std::to_string(i) +
                "; // step " + std::to_string(i) + " of 200\n";
    return text + "s200";
}

TEST_F(KTExpressionLimits, PreparationHasItsOwnAllowanceSoALongExpressionStaysOn) {
    const std::string text = longExpression();
    ASSERT_GE(text.size(), 7000u);
    // A run of the corrected text takes microseconds; correcting and compiling it takes far longer.
    KTExpressionInterface::setTimeLimit(0.005);
    KTExpressionInterface::setPreparationTimeLimit(10);
    platform::LogCapture log;
    playLayers({text});
    for (int frame = 0; frame < 5; ++frame) {
        animation_->setTime(frame / 30.0);
        EXPECT_NEAR(rotationOf(0), 20100 + frame / 30.0, 1e-2) << frame;
    }
    EXPECT_FALSE(expressionOf(0)->isDisabled());
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(KTExpressionLimits, OnlyOverrunsInARowSwitchAnExpressionOff) {
    KTExpressionInterface::setTimeLimit(0.02);
    platform::LogCapture log;
    // Endless between 0.4 and 0.6 s; ten times the time elsewhere.
    playLayers({"var t = time; if (t > 0.4 && t < 0.6) { for (;;) {} } t * 10"});
    struct Step { double time; float rotation; bool disabled; };
    const Step steps[] = {
        {0.1, 1, false}, {0.5, 3, false},  // one slow frame: the keyed value, and it stays on
        {0.7, 7, false}, {0.45, 3, false}, {0.8, 8, false},
        {0.5, 3, false}, {0.55, 3, true},  // twice in a row: off for good
        {0.9, 3, true},
    };
    for (const Step& s : steps) {
        animation_->setTime(s.time);
        EXPECT_NEAR(rotationOf(0), s.rotation, 1e-4) << s.time;
        EXPECT_EQ(expressionOf(0)->isDisabled(), s.disabled) << s.time;
    }
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find("\"RotateZ\" ran past the time limit"), std::string::npos) << log.lines()[0];
}

TEST_F(KTExpressionLimits, AFramesBudgetLeavesTheRestWithTheirValues) {
    // Each endless run is stopped after 0.02 s; the frame may spend 0.2 s, so about ten of them run.
    KTExpressionInterface::setTimeLimit(0.02);
    platform::LogCapture log;
    std::vector<std::string> rotations(50, "this.ran = (this.ran || 0) + 1; if (time > 0) { while (true) {} } 7");
    rotations.push_back("time * 100");
    playLayers(rotations);
    animation_->setTime(0);
    // Quick at 0: all of them ran.
    for (size_t i = 0; i < 50; ++i) EXPECT_EQ(rotationOf(i), 7) << i;
    KTExpressionInterface::setFrameBudget(0.2);
    const double before = global("ran");
    animation_->setTime(0.1);
    const double ran = global("ran") - before;
    EXPECT_GE(ran, 2);
    EXPECT_LE(ran, 15);
    EXPECT_LT(interface().frameSpent(), 0.2 + 1.0);  // a safety bound: the frame ends near its budget
    // The ones past the budget did not run and keep the value they have before their expression.
    for (size_t i = static_cast<size_t>(ran) + 1; i < 50; ++i) EXPECT_EQ(rotationOf(i), 3) << i;
    EXPECT_EQ(rotationOf(50), 3);
    // Frame by frame the endless ones are switched off, and then the rest runs again.
    for (int frame = 2; frame < 40 && !expressionOf(49)->isDisabled(); ++frame) animation_->setTime(frame / 10.0);
    for (size_t i = 0; i < 50; ++i) EXPECT_TRUE(expressionOf(i)->isDisabled()) << i;
    animation_->setTime(5);
    EXPECT_NEAR(rotationOf(50), 500, 1e-3);
    EXPECT_EQ(log.lines().size(), 50u);
}

TEST_F(KTExpressionLimits, ScriptsThatAskForGigabytesAreRefusedAndTheHostGoesOn) {
    const double bound = 64.0 * 1024 * 1024;
    KTExpressionInterface::setMemoryBound(bound);
    playLayers({
        "new Float64Array(2e8).fill(1).length",
        "'x'.repeat(1 << 28).length",
        "new ArrayBuffer(3e9).byteLength",
        "(this.kept = this.kept || []).push(new Float64Array(1 << 20)); this.kept.length",  // 8 MB a frame
        "try { new Float64Array(2e8); 1 } catch (e) { e instanceof RangeError ? 2 : 3 }",
        "time * 100",
    });
    for (int frame = 0; frame < 20; ++frame) {
        animation_->setTime(frame / 10.0);
        for (size_t i = 0; i < 3; ++i) EXPECT_EQ(rotationOf(i), 3) << i << " frame " << frame;
        EXPECT_EQ(rotationOf(4), 2) << frame;
        EXPECT_NEAR(rotationOf(5), frame * 10, 1e-3) << frame;
    }
    // The kept arrays stop short of the bound.
    EXPECT_LE(global("this.kept.length"), 8);
    EXPECT_GE(global("this.kept.length"), 4);
    EXPECT_LE(platform::ScriptMemoryBound::measure(*interface().context()), bound);
}

}  // namespace
