#include "platform/layers/BandCosts.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace platform {

namespace {

// The most a row's cost changes in one frame, as a factor.
constexpr double kStep = 1.1;
// The least a row costs, against a mean of one.
constexpr double kFloor = 1e-3;

}  // namespace

void BandCosts::reset(int rows) {
    rows_ = std::max(0, rows);
    rowCost_.clear();
}

std::vector<int> BandCosts::evenEdges(int rows, int bands) {
    bands = std::max(1, bands);
    std::vector<int> edges(static_cast<size_t>(bands) + 1, rows);
    for (int k = 0; k < bands; ++k) edges[static_cast<size_t>(k)] = static_cast<int>(int64_t{rows} * k / bands);
    return edges;
}

std::vector<int> BandCosts::edges(int bands, int minRows) const {
    bands = std::max(1, bands);
    std::vector<int> edges = evenEdges(rows_, bands);
    if (rowCost_.empty() || bands == 1) return edges;
    // cumulative[y]: the cost of rows [0, y).
    std::vector<double> cumulative(rowCost_.size() + 1, 0);
    for (size_t y = 0; y < rowCost_.size(); ++y) cumulative[y + 1] = cumulative[y] + rowCost_[y];
    const double total = cumulative.back();
    if (!(total > 0) || !std::isfinite(total)) return edges;
    minRows = std::clamp(minRows, 0, rows_ / bands);
    for (int k = 1; k < bands; ++k) {
        const double share = total * k / bands;
        auto at = std::lower_bound(cumulative.begin(), cumulative.end(), share);
        // The nearer of the rows on either side of the share.
        if (at != cumulative.begin() && share - at[-1] < *at - share) --at;
        const int cut = static_cast<int>(at - cumulative.begin());
        const int lowest = edges[static_cast<size_t>(k) - 1] + minRows, highest = rows_ - (bands - k) * minRows;
        edges[static_cast<size_t>(k)] = std::clamp(cut, lowest, std::max(lowest, highest));
    }
    return edges;
}

void BandCosts::learn(const std::vector<int>& edges, const std::vector<double>& seconds) {
    if (edges.size() != seconds.size() + 1 || edges.front() != 0 || edges.back() != rows_ || rows_ <= 0) return;
    double measured = 0;
    for (double s : seconds) {
        if (!(s >= 0) || !std::isfinite(s)) return;
        measured += s;
    }
    if (!(measured > 0)) return;
    if (rowCost_.empty()) rowCost_.assign(static_cast<size_t>(rows_), 1);
    std::vector<double> predicted(seconds.size(), 0);
    double total = 0;
    for (size_t band = 0; band < seconds.size(); ++band) {
        for (int y = std::max(0, edges[band]); y < std::min(rows_, edges[band + 1]); ++y)
            predicted[band] += rowCost_[static_cast<size_t>(y)];
        total += predicted[band];
    }
    // Each band's rows move toward its share of the frame's time by a bounded step: one frame's times carry
    // the machine's noise (a band whose core was shared takes longer for the same work).
    for (size_t band = 0; band < seconds.size(); ++band) {
        if (!(predicted[band] > 0)) continue;
        const double factor = std::clamp(seconds[band] / measured * total / predicted[band], 1 / kStep, kStep);
        for (int y = std::max(0, edges[band]); y < std::min(rows_, edges[band + 1]); ++y)
            rowCost_[static_cast<size_t>(y)] *= factor;
    }
    // Back to a mean of one, no row below a floor, so that rows that cost nothing for long still count.
    double sum = 0;
    for (double c : rowCost_) sum += c;
    if (!(sum > 0) || !std::isfinite(sum)) return rowCost_.clear();
    for (double& c : rowCost_) c = std::max(c * rows_ / sum, kFloor);
}

}  // namespace platform
