/*
 * Checks that KNBakedFrames, an optional-like container built from a vector of BKValue, gives back
 * the frames it was built from. Each case goes through construction, copy, move and assignment,
 * and is compared after each step. The cases mix scalar, long, unequal and empty frames, so that
 * no frame size is taken for granted.
 */
#include "kinetra/model/KNBakedFrames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace {

void expectFrames(const KNBakedFrames& frames, const std::vector<BKValue>& expected) {
    ASSERT_TRUE(frames.has_value());
    ASSERT_EQ(frames->size(), expected.size());
    EXPECT_EQ(frames->empty(), expected.empty());
    // BKValue equality is bitwise, so NaN and -0.0 must come back with their exact bits.
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ((*frames)[i], expected[i]) << "frame " << i;
    if (!expected.empty()) {
        // back() needs at least one frame, hence the guard.
        EXPECT_EQ(frames->back(), expected.back());
    }
}

TEST(KNBakedFrames, FramesReadBackBitForBit) {
    std::vector<BKValue> thirty;
    for (int i = 0; i < 30; ++i) thirty.emplace_back(static_cast<float>(i % 7) - 3.0f);
    const float nan = std::nanf("");
    const struct Case {
        std::string name;
        std::vector<BKValue> frames;
    } cases[] = {
        {"none", {}},
        {"thirty scalars", thirty},
        {"points", {BKValue({1, 2, 0}), BKValue({-0.0f, nan, 3})}},
        {"long frames", {BKValue({1, 2, 3, 4, 5, 6}), BKValue({6, 5, 4, 3, 2, 1})}},
        {"mixed sizes", {BKValue(1), BKValue({5, 6, 0}), BKValue(std::vector<float>{}), BKValue({1, 2, 3, 4, 5})}},
        {"empty frames", {BKValue(std::vector<float>{}), BKValue(std::vector<float>{})}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const KNBakedFrames frames(c.frames);
        expectFrames(frames, c.frames);
        KNBakedFrames copy(frames);
        expectFrames(copy, c.frames);
        KNBakedFrames moved(std::move(copy));
        expectFrames(moved, c.frames);
        KNBakedFrames assigned;
        assigned = frames;
        expectFrames(assigned, c.frames);
    }
}

TEST(KNBakedFrames, DisengagedReadsEmpty) {
    KNBakedFrames frames;
    EXPECT_FALSE(frames.has_value());
    // The arrow operator must work without a value and show an empty list, so readers can skip the
    // has_value() check.
    EXPECT_TRUE(frames->empty());
    EXPECT_EQ(KNBakedFrames(frames).has_value(), false);

    frames = KNBakedFrames(std::vector<BKValue>{BKValue(1)});
    EXPECT_TRUE(frames);
    frames.reset();
    EXPECT_FALSE(frames);
    EXPECT_EQ(frames->size(), 0u);
}

}  // namespace
