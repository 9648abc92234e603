// The limits an animation's expressions run under: time per run and per preparation, overruns in a row,
// the frame's budget and the memory the scripts may hold. Limits are set far apart from what the scripts
// take, so that no outcome depends on the machine's speed.
#include "platform/foundation/Log.h"
#include "platform/script/ScriptMemoryBound.h"
#include "tests/kinetra/expressions/ExpressionTestSupport.h"

namespace {

using namespace kxtest;

using KTExpressionLimits = LayersTest;

// An array literal of 10,000 numbers, about 39 KB, and the time: correcting and compiling it takes tenths of
// a second, a run of it well under a millisecond (the literal is one constant to the engine), on a busy
// machine too.
std::string longExpression() {
    std::string text = "var a = [0";
    for (int i = 1; i < 10000; ++i) text += "," + std::to_string(i % 1000);
    return text + "];\na.length + time";
}

TEST_F(KTExpressionLimits, PreparationHasItsOwnAllowanceSoALongExpressionStaysOn) {
    const std::string text = longExpression();
    ASSERT_GE(text.size(), 38000u);
    KTExpressionInterface::setTimeLimit(0.1);
    KTExpressionInterface::setPreparationTimeLimit(10);
    platform::LogCapture log;
    playLayers({text});
    for (int frame = 0; frame < 5; ++frame) {
        animation_->setTime(frame / 30.0);
        EXPECT_NEAR(rotationOf(0), 10000 + frame / 30.0, 1e-2) << frame;
    }
    EXPECT_FALSE(expressionOf(0)->isDisabled());
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(KTExpressionLimits, OneSlowFrameDoesNoHarmTwoInARowSwitchAnExpressionOff) {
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

// An expression that overruns now and then stays on; one that overruns in half of its recent runs is switched
// off, even though runs in time come between.
TEST_F(KTExpressionLimits, AnExpressionThatOverrunsInHalfItsRecentRunsIsSwitchedOff) {
    KTExpressionInterface::setTimeLimit(0.01);
    struct Case { const char* pattern; int offAfter; };  // endless where the pattern has 'x'; -1: stays on
    const Case cases[] = {
        {"-x-x-x-x-x-x-x-x", 8},   // alternate frames: the fourth overrun in eight runs
        {"x---x---x---x---", -1},  // one in four
        {"x--x--x--x--x--x", -1},  // at most three in eight
        {"---xx-----------", 5},   // twice in a row
    };
    for (const Case& c : cases) {
        platform::LogCapture log;
        playLayers({std::string("var slow = '") + c.pattern + "'.charAt(Math.round(time * 10) - 1) === 'x'; "
                    "if (slow) { for (;;) {} } time * 10"});
        animation_->setTime(0);  // the first run, quick
        int offAfter = -1;
        for (int frame = 1; frame <= 16 && offAfter < 0; ++frame) {
            animation_->setTime(frame / 10.0);
            if (expressionOf(0)->isDisabled()) offAfter = frame;
        }
        EXPECT_EQ(offAfter, c.offAfter) << c.pattern;
        EXPECT_EQ(log.lines().size(), c.offAfter < 0 ? 0u : 1u) << c.pattern;
    }
}

// Fifty expressions before a healthy one, each taking a good part of the frame's budget (slow ones ending in
// time, or endless ones stopped at their limit): sweeps go on where the budget ran out, so the healthy one
// still runs every few frames.
TEST_F(KTExpressionLimits, EveryExpressionRunsWithinABoundedNumberOfFrames) {
    struct Case { const char* name; const char* work; double limit; double budget; int frames; int longestWait; };
    const Case cases[] = {
        // 2 ms each against a budget of 50 ms: about 25 a frame, all 51 within 3 frames. Before, the sweep
        // began at the first layer every frame and the healthy one never ran.
        {"slow", "var t0 = Date.now(); while (Date.now() - t0 < 2) {}", 10, 0.05, 12, 4},
        // Stopped at 20 ms against 200 ms: 9 a frame, all 51 within 6 frames, each off after its second run.
        // Before, the first ones ran again until they were off, two frames for every nine, and the healthy one
        // waited 11. (A stop on a busy machine comes some milliseconds late: the limit is long beside that.)
        {"endless", "while (true) {}", 0.02, 0.2, 20, 8},
    };
    for (const Case& c : cases) {
        KTExpressionInterface::setTimeLimit(10);
        KTExpressionInterface::setFrameBudget(1e9);
        std::vector<std::string> rotations(50, std::string("if (time > 0) { ") + c.work + " } 7");
        rotations.push_back("time * 100");
        playLayers(rotations);
        animation_->setTime(0);  // the first runs, quick
        KTExpressionInterface::setTimeLimit(c.limit);
        KTExpressionInterface::setFrameBudget(c.budget);
        int waiting = 0, longestWait = 0, updates = 0;
        for (int frame = 1; frame <= c.frames; ++frame) {
            animation_->setTime(frame / 10.0);
            if (std::abs(rotationOf(50) - frame * 10.0f) < 1e-3f) {
                ++updates;
                waiting = 0;
            } else {
                longestWait = std::max(longestWait, ++waiting);
            }
        }
        EXPECT_GE(updates, 2) << c.name;
        EXPECT_LE(longestWait, c.longestWait) << c.name;
    }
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
