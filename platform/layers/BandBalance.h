// How much more of a frame's work the calling thread's band takes than each worker's. The caller starts its band
// at once, a worker only once it has woken (about 0.1 ms on a virtual machine here, microseconds on a quiet
// machine) and it often draws a little slower, reading what the caller's core wrote. Bands cut evenly would
// leave the caller waiting, awake and then asleep, and waking again costs both threads more CPU; so the
// caller's band grows until it ends a little after the last worker's, which then never has to wake it (up to
// twice another band's work: see leadShareLimit).
#pragma once

#include <vector>

namespace platform {

class BandBalance {
public:
    // The share of the frame's work that band 0 (the caller's) takes beyond each other band's, from −0.5 to
    // leadShareLimit of the last frame's bands (see bandEdges).
    double leadShare() const { return leadShare_; }
    // One drawn frame of two or more bands: when each began and ended, in seconds from the same moment.
    void learn(const std::vector<double>& starts, const std::vector<double>& ends);
    void reset() { leadShare_ = 0; }

private:
    double leadShare_ = 0;
};

}  // namespace platform
