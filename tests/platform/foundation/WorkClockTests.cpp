#include "platform/foundation/WorkClock.h"

#include <gtest/gtest.h>

#include <string>

using platform::WorkClock;

namespace {

struct Total final : WorkClock::Account {
    explicit Total(uint64_t number) : number(number) {}
    bool addProcessorNs(int64_t ns) override {
        ns_ += ns;
        return true;
    }
    uint64_t serial() const override { return number; }
    uint64_t number;
    int64_t ns_ = 0;
};

// Work none of it counted in units: only the thread's processor time says what it cost.
void burn(int64_t ns) {
    const int64_t end = WorkClock::threadProcessorNs() + ns;
    while (WorkClock::threadProcessorNs() < end) {
    }
}

}  // namespace

// Bands shorter than the clock's quiet time skip their looks; what they spend must still reach the frame.
TEST(WorkClock, ShortBandsOfOneFrameAddUpToWhatTheyCost) {
    for (int64_t bandNs : {20'000, 150'000, 400'000}) {
        SCOPED_TRACE("band " + std::to_string(bandNs) + " ns");
        Total frame(1000 + static_cast<uint64_t>(bandNs));
        constexpr int kBands = 200;
        int64_t inside = 0;
        const int64_t start = WorkClock::threadProcessorNs();
        for (int i = 0; i < kBands; ++i) {
            WorkClock::Scope band(&frame);
            const int64_t before = WorkClock::threadProcessorNs();
            burn(bandNs);
            inside += WorkClock::threadProcessorNs() - before;
        }
        const int64_t all = WorkClock::threadProcessorNs() - start;
        // At most the last band's unlooked time is left for a later look; nothing is counted twice.
        EXPECT_GE(frame.ns_, inside - WorkClock::kQuietNs - bandNs);
        EXPECT_LE(frame.ns_, all + WorkClock::kQuietNs);
    }
}

// Frames that follow each other on one thread: each is charged its own work, give or take the quiet time.
TEST(WorkClock, EachFrameIsChargedItsOwnWork) {
    constexpr int kFrames = 6;
    constexpr int64_t kWorkNs = 3'000'000;
    Total frames[kFrames] = {Total(1), Total(2), Total(3), Total(4), Total(5), Total(6)};
    for (int i = 0; i < kFrames; ++i) {
        // A long and a short band.
        for (int64_t ns : {kWorkNs, int64_t{50'000}}) {
            WorkClock::Scope band(&frames[i]);
            burn(ns);
        }
        burn(WorkClock::kQuietNs / 2);  // work for nobody between frames
    }
    for (int i = 0; i < kFrames; ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        EXPECT_GE(frames[i].ns_, kWorkNs - WorkClock::kQuietNs);
        EXPECT_LE(frames[i].ns_, kWorkNs + 50'000 + 2 * WorkClock::kQuietNs);
    }
}
