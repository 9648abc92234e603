// The caller's band is grown until the caller ends a little after the last worker, whatever the workers' wake-up
// lag and speed, so that it does not sleep waiting for them; a frame disturbed once does not throw it far.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/layers/BandBalance.h"

using namespace platform;

namespace {

// A frame of `work` seconds (as the caller draws) in `bands` bands cut as bandEdges cuts them with the
// balance's lead. Band 0 starts at once; worker k starts `lag` × k after it and draws `slower` times slower.
struct Frame {
    std::vector<double> starts, ends;
};

Frame drawn(const BandBalance& balance, int bands, double work, double lag, double slower) {
    Frame f;
    const double lead = balance.leadShare();
    for (int k = 0; k < bands; ++k) {
        double share = k == 0 ? (1 + (bands - 1) * lead) / bands : (1 - lead) / bands;
        double start = k == 0 ? 0 : lag * k;
        f.starts.push_back(start);
        f.ends.push_back(start + work * share * (k == 0 ? 1 : slower));
    }
    return f;
}

double lastWorkerEnd(const Frame& f) { return *std::max_element(f.ends.begin() + 1, f.ends.end()); }

}  // namespace

TEST(BandBalance, TheCallerEndsJustAfterTheWorkers) {
    struct Case {
        const char* machine;
        int bands;
        double work, lag, slower;
    };
    const Case cases[] = {
        {"a virtual machine's wake-up, two bands", 2, 1.4e-3, 100e-6, 1.0},
        {"workers slower on data the caller wrote", 2, 1.4e-3, 5e-6, 1.12},
        {"eight bands woken one after another", 8, 20e-3, 30e-6, 1.05},
        {"workers quicker than the caller", 4, 4e-3, 2e-6, 0.8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.machine);
        BandBalance balance;
        Frame evenly = drawn(balance, c.bands, c.work, c.lag, c.slower);
        for (int frame = 0; frame < 40; ++frame) {
            Frame f = drawn(balance, c.bands, c.work, c.lag, c.slower);
            balance.learn(f.starts, f.ends);
        }
        Frame f = drawn(balance, c.bands, c.work, c.lag, c.slower);
        const double band = c.work / c.bands;
        const double after = f.ends[0] - lastWorkerEnd(f);
        EXPECT_GT(after, 0) << "the caller would wait and sleep";
        EXPECT_LT(after, 0.1 * band) << "the caller ends needlessly late";
        // And the frame ends no later than cut evenly (where the caller ended first, sooner).
        EXPECT_LE(std::max(f.ends[0], lastWorkerEnd(f)), std::max(evenly.ends[0], lastWorkerEnd(evenly)) + 0.1 * band);
    }
}

TEST(BandBalance, KeepsItsLeadWithinBoundsAndThroughOneDisturbedFrame) {
    BandBalance balance;
    // Workers that start later than the whole frame takes: the caller takes the most it may (twice another
    // band's work), no more.
    for (int bands : {2, 8}) {
        balance.reset();
        for (int frame = 0; frame < 40; ++frame) {
            Frame f = drawn(balance, bands, 1e-3, 5e-3, 1);
            balance.learn(f.starts, f.ends);
        }
        Frame f = drawn(balance, bands, 1e-3, 5e-3, 1);
        EXPECT_NEAR((f.ends[0] - f.starts[0]) / (f.ends[1] - f.starts[1]), 2, 1e-9) << bands << " bands";
    }

    balance.reset();
    for (int frame = 0; frame < 40; ++frame) {
        Frame f = drawn(balance, 2, 1.4e-3, 100e-6, 1);
        balance.learn(f.starts, f.ends);
    }
    const double settled = balance.leadShare();
    // A worker held 2 ms by another process once.
    Frame f = drawn(balance, 2, 1.4e-3, 100e-6, 1);
    f.ends[1] += 2e-3;
    balance.learn(f.starts, f.ends);
    EXPECT_LT(balance.leadShare() - settled, 0.1);

    // Frames it cannot learn from leave it as it was.
    const double before = balance.leadShare();
    const double nan = std::nan("");
    balance.learn({0}, {1e-3});
    balance.learn({0, 0}, {0, 0});
    balance.learn({0, 0}, {nan, 1e-3});
    balance.learn({0, 0}, {1e-3, nan});
    EXPECT_EQ(balance.leadShare(), before);
}
