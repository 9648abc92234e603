// The host's limit on open descriptors at start.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <climits>

#include "platform/host/DescriptorLimit.h"

namespace {

TEST(DescriptorLimit, RaisesTheSoftLimitToTheHardOne) {
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    if (saved.rlim_max <= 256) GTEST_SKIP() << "the hard limit leaves nothing to raise";
    rlimit lowered = saved;
    // A low soft limit gives the call something to raise even where the two limits were equal at
    // the start.
    lowered.rlim_cur = 256;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    const long raised = platform::DescriptorLimit::raiseToHard();
    rlimit now{};
    getrlimit(RLIMIT_NOFILE, &now);
    // Put back before the checks, so later tests get the original limit whether or not these pass.
    setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_EQ(now.rlim_cur, saved.rlim_max);
    EXPECT_EQ(raised, saved.rlim_max == RLIM_INFINITY ? LONG_MAX : static_cast<long>(saved.rlim_max));
}

}  // namespace
