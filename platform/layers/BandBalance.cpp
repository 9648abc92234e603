#include "platform/layers/BandBalance.h"

#include <algorithm>
#include <cmath>

#include "platform/layers/BandEdges.h"

namespace platform {

namespace {

// The caller aims to end this share of a band's time after the last worker: ending first costs a sleep
// and a wake-up, ending a little later only that much wall time.
constexpr double kCallerLast = 0.05;
// Half of each frame's error is corrected: a frame drawn while another process held a core is not the next.
constexpr double kGain = 0.5;
// Nor is one frame's error taken beyond a quarter of a band's time.
constexpr double kMostError = 0.25;

}  // namespace

void BandBalance::learn(const std::vector<double>& starts, const std::vector<double>& ends) {
    const size_t bands = std::min(starts.size(), ends.size());
    if (bands < 2) return;
    double busy = 0, lastWorker = -HUGE_VAL;
    for (size_t k = 0; k < bands; ++k) {
        busy += ends[k] - starts[k];
        if (k > 0) lastWorker = std::max(lastWorker, ends[k]);
    }
    if (!(busy > 0) || !std::isfinite(busy) || !std::isfinite(lastWorker) || !std::isfinite(ends[0])) return;
    const double band = busy / static_cast<double>(bands);
    // Positive when the caller would wait. Moving a share s of the work from the workers to band 0 (as
    // bandEdges shares it out) moves band 0's end later and theirs earlier, s × busy apart in all.
    double error = lastWorker - ends[0] + kCallerLast * band;
    error = std::clamp(error, -kMostError * band, kMostError * band);
    leadShare_ = std::clamp(leadShare_ + kGain * error / busy, -0.5, leadShareLimit(static_cast<int>(bands)));
}

}  // namespace platform
