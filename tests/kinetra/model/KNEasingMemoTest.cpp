#include "kinetra/model/KNEasingMemo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "kinetra/model/BKRemap.h"

namespace {

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Asked in an order that repeats and evicts, every answer has the solver's bits, edge values included: signed
// zeros, not-a-number, infinities, progress outside 0..1, curves that differ in one control number only.
TEST(KNEasingMemo, AnswersWithTheSolversBitsWhateverItWasAskedBefore) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const float curves[][4] = {
        {0.5f, 0, 0.5f, 1},   {0.5f, 0, 0.5f, 1.0000001f}, {0.42f, 0, 0.58f, 1}, {0.42f, 0, 1, 1},
        {0, 0, 1, 1},         {0.9f, 0, 0.1f, 1},          {1, 0, 0, 1},        {0.5f, -0.5f, 0.5f, 1.5f},
        {-0.0f, 0, 1, 1},     {0.2f, nan, 0.1f, 1},        {0.2f, 0.4f, inf, 1}, {0.167f, 0.167f, 0.833f, 0.833f},
    };
    const double dnan = std::numeric_limits<double>::quiet_NaN(), dinf = std::numeric_limits<double>::infinity();
    const double progresses[] = {0.0, -0.0, 1.0, 0.5, 0.25, 1e-300, 0.9999999999999999, 1.5, -0.25, dnan, dinf,
                                 -dinf, 1.0 / 3.0, 0.7};
    KNEasingMemo memo;
    // Every curve at one progress (more than the memo holds, curves next to each other that differ in one
    // number), each asked twice; then the whole round again, in reverse.
    for (int round = 0; round < 2; ++round) {
        for (double x : progresses) {
            for (unsigned i = 0; i < std::size(curves); ++i) {
                const float* c = curves[round == 0 ? i : std::size(curves) - 1 - i];
                const double expected = BKRemap::bezierValueForX(x, {c[0], c[1]}, {c[2], c[3]});
                EXPECT_TRUE(sameBits(memo.valueForX(x, c), expected)) << round << " " << x << " " << i;
                EXPECT_TRUE(sameBits(memo.valueForX(x, c), expected)) << round << " " << x << " " << i;
            }
        }
    }
}

}  // namespace
