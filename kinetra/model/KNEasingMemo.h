// The last few timing-curve solutions of a thread. The properties of a layer keyed at the same times with the
// same easing, and layers made alike, solve the same curve at the same progress in one frame: the solver,
// a pure function, runs once for them. Results are found by the bits of the inputs, so a remembered result is
// the one the solver gives (signed zeros and not-a-number included).
#pragma once

#include <cstdint>

class KNEasingMemo {
public:
    // BKRemap::bezierValueForX(x, {c[0], c[1]}, {c[2], c[3]}).
    double valueForX(double x, const float* c);
    // Models are evaluated on one thread at a time; each thread keeps its own.
    static KNEasingMemo& ofThisThread();

private:
    struct Entry {
        std::uint64_t x = 0;
        std::uint64_t c01 = 0, c23 = 0;
        double y = 0.0;
        bool used = false;
    };
    static constexpr unsigned kEntries = 8;
    Entry entries_[kEntries];
    unsigned next_ = 0;
};
