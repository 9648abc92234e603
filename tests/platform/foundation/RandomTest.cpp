/*
 * Checks how raw 32-bit draws become bounded integers and doubles, mostly by replacing the
 * generator with a scripted list of draws so that exact results can be predicted. Seeded runs
 * cover repeatability and even spread. The shared instance outlives a test, so the one that
 * scripts it also restores it.
 */
#include "platform/foundation/Random.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

using platform::Random;

namespace {

// Returns the given draws in turn, then fails the test.
Random::Source script(std::vector<std::uint32_t> draws) {
    // Shared by pointer because a Source may be copied: the copies then continue from one position
    // instead of each starting over.
    auto index = std::make_shared<size_t>(0);
    return [draws, index]() -> std::uint32_t {
        if (*index >= draws.size()) {
            ADD_FAILURE() << "more draws than scripted";
            return 0;
        }
        return draws[(*index)++];
    };
}

TEST(Random, SeedMakesTheSequenceRepeatable) {
    Random a;
    Random b;
    a.seed(42);
    b.seed(42);
    std::vector<std::uint32_t> first, second;
    for (int i = 0; i < 16; ++i) {
        first.push_back(a.uniform(1000));
        second.push_back(b.uniform(1000));
    }
    EXPECT_EQ(first, second);
    b.seed(43);
    std::vector<std::uint32_t> third;
    for (int i = 0; i < 16; ++i) third.push_back(b.uniform(1000));
    EXPECT_NE(first, third);
}

TEST(Random, UniformMapsDrawsIntoRangeWithoutBias) {
    struct Case {
        std::uint32_t n;
        std::vector<std::uint32_t> draws;
        std::uint32_t expected;
    };
    // An empty list means that no draw may be taken, since the script fails on the first. 2^31
    // divides 2^32 evenly, so no draw is rejected there.
    const std::vector<Case> cases{
        {10, {3}, 3},
        {10, {27}, 7},
        {15, {14}, 14},
        // 2^32 = 429496729 * 10 + 6: the six highest draws would favour 0..5, so they are drawn again.
        {10, {0xFFFFFFFFu, 0xFFFFFFFAu, 0xFFFFFFF9u}, 9},
        {1u << 31, {0x80000001u}, 1},
        {0, {}, 0},
        {1, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        Random random;
        random.setSource(script(c.draws));
        EXPECT_EQ(random.uniform(c.n), c.expected);
    }
}

TEST(Random, SeededUniformFillsEveryBucketEvenly) {
    Random random;
    random.seed(7);
    std::array<int, 12> counts{};
    constexpr int kDraws = 120000;
    for (int i = 0; i < kDraws; ++i) ++counts[random.uniform(12)];
    // Allows 9500 to 10500 per bucket; the fixed seed keeps the outcome the same on each run.
    for (int c : counts) EXPECT_NEAR(c, kDraws / 12, kDraws / 12 / 20);  // within 5 %
}

TEST(Random, NextDoubleStaysInTheUnitInterval) {
    Random random;
    // Two draws per call; the largest pair must not round up to 1.0.
    random.setSource(script({0, 0, 0xFFFFFFFFu, 0xFFFFFFFFu}));
    EXPECT_EQ(random.nextDouble(), 0.0);
    const double top = random.nextDouble();
    EXPECT_LT(top, 1.0);
    EXPECT_GT(top, 0.999999);
    random.setSource(nullptr);  // back to the generator
    for (int i = 0; i < 1000; ++i) {
        double d = random.nextDouble();
        ASSERT_GE(d, 0.0);
        ASSERT_LT(d, 1.0);
    }
}

TEST(Random, SharedSourceIsReplaceable) {
    Random::shared().setSource(script({5}));
    EXPECT_EQ(Random::shared().uniform(6), 5u);
    // Otherwise later users of the shared instance would hit the exhausted script.
    Random::shared().setSource(nullptr);
    EXPECT_LT(Random::shared().uniform(6), 6u);
}

}  // namespace
