// The collector's work on what an animation's scripts build: frames do not wait on it for long, its time counts
// against the animation's budget, and the animation's machine goes quickly.
#include <chrono>
#include <fstream>

#include "platform/foundation/Log.h"
#include "tests/kinetra/expressions/ExpressionTestSupport.h"

namespace {

using namespace kxtest;

class KTExpressionCollector : public LayersTest {
protected:
    void SetUp() override {
        LayersTest::SetUp();
        // The limits a player runs under.
        KTExpressionInterface::setTimeLimit(0.1);
        KTExpressionInterface::setPreparationTimeLimit(1);
        KTExpressionInterface::setFrameBudget(0.5);
    }
};

// Seconds of the steady clock less the time this thread waited for a processor: what the thread waits for its
// own work and for other threads (the collector's), however busy the machine is.
double waitClock() {
    std::ifstream file("/proc/thread-self/schedstat");
    unsigned long long running = 0, queued = 0;
    file >> running >> queued;
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count() -
           static_cast<double>(queued) * 1e-9;
}

// Four layers that keep arrays of small objects.
const char* const kAllocating =
    "globalThis.a = globalThis.a || []; for (var i = 0; i < 2.5e4; i++) a.push({n: i}); a.length";

// A chain of weak-map entries, each entry's value the next one's key, grown by 20,000 links a run and held
// only by its first key: every collection follows it one link a pass. Beside it, layers that allocate.
TEST_F(KTExpressionCollector, AWeakChainBesideAllocatingLayersKeepsFramesShortAndTheAnimationGoesQuickly) {
    const std::string chain =
        "globalThis.m = globalThis.m || new WeakMap(); globalThis.head = globalThis.head || {}; "
        "var k = globalThis.tail || head; for (var i = 0; i < 2e4; i++) { var n = {}; m.set(k, n); k = n; } "
        "globalThis.tail = k; 7";
    double started = waitClock();
    playLayers({chain, kAllocating, kAllocating, kAllocating, kAllocating, "time * 100"});
    for (int frame = 0; frame < 10; ++frame) {
        animation_->setTime(frame / 10.0);
        const double ended = waitClock();
        // The first frame includes the build, which runs every expression once.
        ASSERT_LT(ended - started, 1.0) << "frame " << frame;
        started = ended;
        EXPECT_NEAR(rotationOf(5), frame * 10, 1e-3) << frame;
    }
    started = waitClock();
    animation_.reset();
    EXPECT_LT(waitClock() - started, 1.0);
}

// A heap of two million small objects, and a run that asks for a typed array of half the memory bound each
// frame: the bound's guard collects the garbage to admit it, and the frame waits on the collector far longer
// than a small budget, over and over. The animation's expressions are switched off as an expression that
// overruns as often would be.
TEST_F(KTExpressionCollector, FramesTheCollectorMakesWaitPastTheBudgetSwitchTheAnimationOff) {
    KTExpressionInterface::setTimeLimit(10);
    KTExpressionInterface::setPreparationTimeLimit(10);
    KTExpressionInterface::setFrameBudget(1e9);
    platform::LogCapture log;
    playLayers({"globalThis.a = globalThis.a || []; if (a.length < 2e6) for (var i = 0; i < 5e5; i++) a.push({n: i}); "
                "new Float64Array(1 << 24).length",
                "time * 100"});
    for (int frame = 0; frame < 4; ++frame) animation_->setTime(frame / 10.0);
    ASSERT_TRUE(log.lines().empty());
    ASSERT_EQ(global("a.length"), 2e6);
    KTExpressionInterface::setFrameBudget(0.02);
    for (int frame = 4; frame < 20 && !interface().isSwitchedOff(); ++frame) animation_->setTime(frame / 10.0);
    EXPECT_TRUE(interface().isSwitchedOff());
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find("collector"), std::string::npos) << log.lines()[0];
}

}  // namespace
