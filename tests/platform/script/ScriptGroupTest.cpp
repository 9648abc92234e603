#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/foundation/ProcessMemory.h"
#include "platform/script/ScriptContext.h"

namespace {

using platform::ProcessMemory;
using platform::ScriptContext;
using platform::ScriptGroup;

// The engine's allocator would keep what a machine held and hand it back on its own timer, seconds later.
TEST(ScriptGroup, TheMemoryAMachineHeldGoesBackWhenItGoes) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator keeps freed memory in quarantine";
#endif
    ScriptContext::create()->evaluate("new Float64Array(1 << 16).fill(1).length");  // the engine's own start
    const double mb = 1048576.0;
    const double before = static_cast<double>(ProcessMemory::residentBytes());
    auto context = ScriptContext::create();
    // 128 MB, every page touched.
    const double touched =
        context->evaluate("var a = new Float64Array(1 << 24); for (var i = 0; i < a.length; i += 512) a[i] = 1; a.length")
            .toNumber();
    ASSERT_EQ(touched, 1 << 24);
    ASSERT_GT(static_cast<double>(ProcessMemory::residentBytes()) - before, 100 * mb);
    context.reset();
    // Half of it, a margin wide enough for what the process's other threads take meanwhile.
    EXPECT_LT(static_cast<double>(ProcessMemory::residentBytes()) - before, 64 * mb);
}

// The thread's time counts what it waits for other threads (the collector's, a lock) beside its processor time,
// and not the time it waits for a processor: a busy machine does not stretch it.
TEST(ScriptGroup, ThreadTimeCountsWaitsButNotTheQueueForAProcessor) {
    const ScriptGroup::ThreadTime start = ScriptGroup::threadTime();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const ScriptGroup::ThreadTime slept = ScriptGroup::threadTime();
    EXPECT_GT(slept.waiting - start.waiting, 0.15);
    EXPECT_LT(slept.processor - start.processor, 0.05);
    // A tenth of a second of processor time, however long a busy machine makes it last.
    volatile double sum = 0;
    while (ScriptGroup::threadSeconds() - slept.processor < 0.1) sum = sum + 1;
    const ScriptGroup::ThreadTime busy = ScriptGroup::threadTime();
    EXPECT_LT(busy.waiting - slept.waiting, 0.05);
    EXPECT_NEAR(busy.total() - slept.total(), 0.1, 0.05);
}

}  // namespace
