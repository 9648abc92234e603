/*
 * Looks a curve and its x up by their raw bits among eight entries and calls the solver on a miss.
 */
#include "kinetra/model/KNEasingMemo.h"

#include <cstring>

#include "kinetra/model/BKRemap.h"

double KNEasingMemo::valueForX(double x, const float* c) {
    std::uint64_t bits, c01, c23;
    std::memcpy(&bits, &x, sizeof bits);
    std::memcpy(&c01, c, sizeof c01);
    std::memcpy(&c23, c + 2, sizeof c23);
    for (const Entry& entry : entries_)
        if (entry.x == bits && entry.c01 == c01 && entry.c23 == c23 && entry.used) return entry.y;
    const double y = BKRemap::bezierValueForX(x, {c[0], c[1]}, {c[2], c[3]});
    entries_[next_] = Entry{bits, c01, c23, y, true};
    // Steps round the ring, so a ninth distinct input overwrites the oldest entry.
    next_ = (next_ + 1) % kEntries;
    return y;
}

KNEasingMemo& KNEasingMemo::ofThisThread() {
    thread_local KNEasingMemo memo;
    return memo;
}
