// What the scripts of an animation may hold and hand to built-ins: hostile scripts are refused or switch the
// animation's expressions off, the host goes on, and the memory comes back. Bounds are small so that no case
// needs more than some tens of megabytes.
#include <cmath>

#include "platform/foundation/Log.h"
#include "platform/foundation/ProcessMemory.h"
#include "platform/script/ScriptMemoryBound.h"
#include "tests/kinetra/expressions/ExpressionTestSupport.h"

namespace {

using namespace kxtest;

using KTExpressionMemory = LayersTest;

constexpr double kMB = 1048576.0;

// Scripts that reach memory outside the guards, or single built-in calls over huge arrays and strings, give
// no value; the healthy expression beside them moves in every frame, and nothing is switched off.
TEST_F(KTExpressionMemory, RequestsOutsideTheBoundsAreRefusedAndAHealthyExpressionMoves) {
    KTExpressionInterface::setMemoryBound(48 * kMB);
    platform::LogCapture log;
    playLayers({
        "new WebAssembly.Memory({initial: 256}).buffer.byteLength",  // 16 MB outside every guard
        "[].constructor(5e6).fill(0).length",
        "Object.getPrototypeOf([]).constructor(5e6).length",
        "JSON.parse('[' + '1,'.repeat(2e6) + '1]').length",
        "'x'.repeat(1 << 21).split('').length",
        "[].constructor(3e6).toLocaleString().length",
        "time * 100",
    });
    for (int frame = 0; frame < 3; ++frame) {
        animation_->setTime(frame / 10.0);
        for (size_t i = 0; i < 6; ++i) EXPECT_EQ(rotationOf(i), 3) << i << " frame " << frame;
        EXPECT_NEAR(rotationOf(6), frame * 10, 1e-3) << frame;
        // A safety bound in processor time, which a busy machine does not stretch: each was refused before it ran.
        EXPECT_LT(interface().frameSpent(), 1.0);
    }
    EXPECT_FALSE(interface().isSwitchedOff());
    EXPECT_TRUE(log.lines().empty());
}

// Scripts that keep what they make, frame after frame, in globals: once what the scripts hold passes the
// bound, every expression of the animation is switched off with one log line and keeps its keyed value, and
// the memory is let go.
TEST_F(KTExpressionMemory, GlobalsThatKeepGrowingSwitchTheAnimationsExpressionsOff) {
    const double bound = 32 * kMB;
    struct Case { const char* name; const char* script; };
    const Case cases[] = {
        {"objects", "globalThis.k = globalThis.k || []; for (var i = 0; i < 1e5; i++) k.push({n: i}); k.length"},
        // Strings stop at the call size bound as they are built: one of 0.8 M characters a frame, all kept.
        {"string", "globalThis.a = globalThis.a || []; var s = ''; for (var i = 0; i < 4e4; i++) s += 'abcdefghijklmnop' + i; "
                   "a.push(s); a.length"},
    };
    for (const Case& c : cases) {
        KTExpressionInterface::setMemoryBound(bound);
        platform::LogCapture log;
        playLayers({c.script, "time * 100"});
        int offAfter = -1;
        for (int frame = 1; frame <= 40 && offAfter < 0; ++frame) {
            animation_->setTime(frame / 10.0);
            if (!log.lines().empty()) {
                offAfter = frame;
                break;
            }
            EXPECT_NEAR(rotationOf(1), frame * 10, 1e-3) << c.name << " frame " << frame;
            // Looked at after each sweep: at most what one frame adds past the bound.
            EXPECT_LE(platform::ScriptMemoryBound::measure(*interface().context()), bound + 16 * kMB) << c.name;
        }
        ASSERT_GT(offAfter, 1) << c.name;
        ASSERT_EQ(log.lines().size(), 1u) << c.name;
        EXPECT_NE(log.lines()[0].find("switched off"), std::string::npos) << log.lines()[0];
        EXPECT_TRUE(interface().isSwitchedOff());
        EXPECT_LT(platform::ScriptMemoryBound::measure(*interface().context()), 8 * kMB) << c.name;
        for (int frame = offAfter + 1; frame < offAfter + 3; ++frame) {
            animation_->setTime(frame / 10.0);
            EXPECT_EQ(rotationOf(0), 3) << c.name;
            EXPECT_EQ(rotationOf(1), 3) << c.name;
        }
        EXPECT_EQ(log.lines().size(), 1u) << c.name;
    }
}

// Strings laid out in one piece keep their pages in the process after they are garbage, outside the heap that
// is measured: the process's growth while the expressions run counts against twice the bound, and after each
// frame what a run left is handed back (or the expressions are switched off and their machine goes).
TEST_F(KTExpressionMemory, WhatARunLeavesTheProcessHoldingCounts) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator keeps freed memory in quarantine";
#endif
    const double bound = 16 * kMB;
    KTExpressionInterface::setMemoryBound(bound);
    KTExpressionInterface::setCallSizeLimit(1 << 25);  // strings of 2^24 characters may be built
    playLayers({"time"});
    animation_->setTime(0);  // the engine's own start
    animation_.reset();
    const double before = static_cast<double>(platform::ProcessMemory::residentBytes());
    // Two strings of 32 MB laid out by the comparison, garbage once the run ends.
    playLayers({"var s = '\\u4e00'; for (var i = 0; i < 24; i++) s += s; (s + 'x') < (s + 'y') ? 1 : 2",
                "time * 100"});
    for (int frame = 1; frame <= 4; ++frame) {
        animation_->setTime(frame / 10.0);
        EXPECT_NEAR(rotationOf(1), frame * 10, 1e-3) << frame;
        if (frame > 1) {
            EXPECT_LT(static_cast<double>(platform::ProcessMemory::residentBytes()) - before, 2 * bound) << frame;
        }
    }
}

// Each text handed to `eval` is kept with its corrected versions, by the point of the run that asked for it:
// past the cache's bound (an eighth of the memory bound) the least recently used are dropped and corrected
// again when asked for, so that long texts do not pile up.
TEST_F(KTExpressionMemory, EvalTextsPastTheCacheBoundAreDropped) {
    KTExpressionInterface::setMemoryBound(32 * kMB);
    // Four string literals of half a million characters, each kept with its corrections (some 2.5 MB).
    playLayers({"var n = 0; for (var i = 0; i < 4; i++) n += eval('\"' + String.fromCharCode(97 + i).repeat(1 << 19) + "
                "'\"').length; n / 1024"});
    animation_->setTime(0);
    ASSERT_EQ(rotationOf(0), 4 * 512);
    const int once = expressionOf(0)->corrections();
    animation_->setTime(0.1);
    EXPECT_EQ(rotationOf(0), 4 * 512);
    EXPECT_GT(expressionOf(0)->corrections(), once);
    EXPECT_LE(interface().evalCache().bytes(), 4 * kMB);
}

// Once the animation's expressions are switched off, the corrections kept for their `eval` texts go too, and the
// process gives their memory back.
TEST_F(KTExpressionMemory, WhatTheEvalCacheHeldGoesWhenTheExpressionsAreSwitchedOff) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator keeps freed memory in quarantine";
#endif
    KTExpressionInterface::setMemoryBound(32 * kMB);
    playLayers({"time"});
    animation_->setTime(0);  // the engine's own start
    animation_.reset();
    const double before = static_cast<double>(platform::ProcessMemory::residentBytes());
    platform::LogCapture log;
    // Twelve layers, each evaluating a long text of its own, and one whose globals grow past the bound.
    std::vector<std::string> layers;
    for (int i = 0; i < 12; ++i)
        layers.push_back("eval('\"' + String.fromCharCode(97 + " + std::to_string(i) +
                         ").repeat(1 << 19) + '\"').length / 1024");
    layers.push_back(
        "globalThis.k = globalThis.k || []; for (var i = 0; i < 2e5; i++) k.push({n: i}); k.length");
    playLayers(layers);
    for (int frame = 0; frame < 40 && log.lines().empty(); ++frame) animation_->setTime(frame / 10.0);
    ASSERT_TRUE(interface().isSwitchedOff());
    animation_->setTime(5);  // the old machine goes
    EXPECT_EQ(interface().evalCache().size(), 0u);
    // Less than the bound, a margin wide enough for what the process's other threads take meanwhile.
    EXPECT_LT(static_cast<double>(platform::ProcessMemory::residentBytes()) - before, 32 * kMB);
}

// The engine's allocator would hand back what the scripts held seconds after the animation has gone.
TEST_F(KTExpressionMemory, WhatTheScriptsHeldComesBackWhenTheAnimationGoes) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator keeps freed memory in quarantine";
#endif
    playLayers({"time"});
    animation_->setTime(0);  // the engine's own start
    animation_.reset();
    const double before = static_cast<double>(platform::ProcessMemory::residentBytes());
    // 128 MB, every page touched.
    playLayers({"globalThis.a = globalThis.a || new Float64Array(1 << 24); "
                "for (var i = 0; i < a.length; i += 512) a[i] = 1; a.length / 1000"});
    animation_->setTime(0);
    ASSERT_EQ(rotationOf(0), (1 << 24) / 1000.0f);
    ASSERT_GT(static_cast<double>(platform::ProcessMemory::residentBytes()) - before, 100 * kMB);
    animation_.reset();
    // Half of it, a margin wide enough for what the process's other threads take meanwhile.
    EXPECT_LT(static_cast<double>(platform::ProcessMemory::residentBytes()) - before, 64 * kMB);
}

}  // namespace
