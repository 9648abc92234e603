/*
 * Pins the generator to its step, seed = (a × seed + c) remainder m, with each draw being the new
 * seed divided by m. The tests share no state: each makes its own generator through init(), and
 * some call setSeed() before drawing. They cover the exact first draws, a long run without
 * repeats, and extreme or negative seeds.
 */
#include "kinetra/render/KTRandomNumberGenerator.h"

#include <gtest/gtest.h>

#include <limits>
#include <set>

namespace {

TEST(KTRandomNumberGenerator, StartsFromSeedFortyTwo) {
    auto generator = KTRandomNumberGenerator::init();
    EXPECT_EQ(generator->seed(), 42);
    EXPECT_EQ(generator->m(), 139968);
    EXPECT_EQ(generator->a(), 3877);
    EXPECT_EQ(generator->c(), 29573);
    // (3877 × 42 + 29573) remainder 139968, worked by hand, then the next three.
    const double expected[] = {52439, 102040, 89085, 111062};
    for (double seed : expected) EXPECT_EQ(generator->random(), seed / 139968.0);
    EXPECT_EQ(generator->seed(), 111062);
}

TEST(KTRandomNumberGenerator, ConsecutiveDrawsDiffer) {
    auto generator = KTRandomNumberGenerator::init();
    generator->setSeed(7);
    std::set<double> seen;
    for (int i = 0; i < 5000; ++i) {
        const double r = generator->random();
        ASSERT_GE(r, 0.0);
        ASSERT_LT(r, 1.0);
        seen.insert(r);
    }
    // The set drops equal values, so 5000 entries means that no draw came twice.
    EXPECT_EQ(seen.size(), 5000u);
}

TEST(KTRandomNumberGenerator, AnySeedStepsWithoutOverflow) {
    struct Case { int64_t seed; };
    const Case cases[] = {{std::numeric_limits<int64_t>::max()}, {std::numeric_limits<int64_t>::min()}, {-1}};
    for (const Case& c : cases) {
        auto generator = KTRandomNumberGenerator::init();
        generator->setSeed(c.seed);
        const double r = generator->random();
        // The remainder keeps the dividend's sign, so a negative seed may give a negative number.
        EXPECT_GT(r, -1.0);
        EXPECT_LT(r, 1.0);
    }
    auto generator = KTRandomNumberGenerator::init();
    generator->setSeed(-1);
    // -1 × 3877 + 29573 = 25696, already below 139968 and positive, so this negative seed gives a
    // positive draw.
    EXPECT_EQ(generator->random(), (29573.0 - 3877.0) / 139968.0);
}

}  // namespace
