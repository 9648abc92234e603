#include <gtest/gtest.h>

#include "platform/foundation/ProcessMemory.h"
#include "platform/script/ScriptContext.h"

namespace {

using platform::ProcessMemory;
using platform::ScriptContext;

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

}  // namespace
