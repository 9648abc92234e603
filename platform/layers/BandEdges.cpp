#include "platform/layers/BandEdges.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace platform {

namespace {

// A painted box's row costs one set-up plus its redrawn pixels over this many.
constexpr double kPixelsPerRowSetUp = 512;
// A redrawn row costs a little (clearing, the walk) even where nothing is painted.
constexpr double kRedrawnRowCost = 0.05;
// The damage margin: antialiased edges reach past the boxes.
constexpr double kMargin = 2;

}  // namespace

// Band 0's work over another's, (1 + (bands − 1) × lead) / (1 − lead), is 2 at this lead.
double leadShareLimit(int bands) { return 1.0 / (std::max(1, bands) + 1); }

std::vector<int> bandEdges(const std::vector<Rect>& painted, const std::vector<Rect>& drawn, int width, int height,
                           int bands, double minWork, double leadShare) {
    bands = std::max(1, bands);
    height = std::max(0, height);
    std::vector<int> edges(static_cast<size_t>(bands) + 1, height);
    edges[0] = 0;
    if (bands == 1 || height == 0) return edges;
    const size_t rows = static_cast<size_t>(height) + 1;
    auto row = [&](double y) { return static_cast<size_t>(std::clamp(y, 0.0, static_cast<double>(height))); };
    // Per row, kept as differences until summed: `redrawn`, the redrawn rectangles across it; `cost`, the work
    // of drawing it where it is redrawn; `crossing`, the boxes that reach both above and below it. Linear in
    // the boxes and rectangles: a frame may redraw a rectangle for each of thousands of layers.
    std::vector<int> redrawn(rows, 0);
    std::vector<double> cost(rows, 0.0);
    std::vector<int> crossing(rows, 0);
    // The columns redrawn, as one span: a box beside it is skipped by the bands.
    double left = HUGE_VAL, right = -HUGE_VAL;
    for (const Rect& r : drawn) {
        if (!std::isfinite(r.minY()) || !std::isfinite(r.maxY()) || !std::isfinite(r.minX()) ||
            !std::isfinite(r.maxX()) || !(r.width() > 0))
            continue;
        size_t top = row(std::floor(r.minY())), bottom = row(std::ceil(r.maxY()));
        if (top >= bottom) continue;
        ++redrawn[top];
        --redrawn[bottom];
        left = std::min(left, r.minX());
        right = std::max(right, r.maxX());
    }
    for (const Rect& box : painted) {
        if (!std::isfinite(box.minY()) || !std::isfinite(box.maxY())) continue;
        Rect near = box.insetBy(-kMargin, -kMargin);
        size_t top = row(std::floor(near.minY())), bottom = row(std::ceil(near.maxY()));
        if (top >= bottom) continue;
        const double columns = std::min(near.maxX(), right) - std::max(near.minX(), left);
        if (columns > 0) {
            double perRow = 1 + std::min(columns, static_cast<double>(width)) / kPixelsPerRowSetUp;
            cost[top] += perRow;
            cost[bottom] -= perRow;
        }
        if (top + 1 >= bottom) continue;
        ++crossing[top + 1];
        --crossing[bottom];
    }
    // below[y]: the cost of rows [0, y).
    std::vector<double> below(rows, 0.0);
    double rowCost = 0;
    for (size_t y = 0; y + 1 < rows; ++y) {
        if (y > 0) {
            crossing[y] += crossing[y - 1];
            redrawn[y] += redrawn[y - 1];
        }
        rowCost += cost[y];
        below[y + 1] = below[y] + (redrawn[y] > 0 ? std::max(rowCost, 0.0) + kRedrawnRowCost : 0.0);
    }
    double total = below.back();
    if (minWork > 0 && total < minWork * bands) {
        bands = std::clamp(static_cast<int>(total / minWork), 1, bands);
        edges.assign(static_cast<size_t>(bands) + 1, height);
        edges[0] = 0;
        if (bands == 1) return edges;
    }
    if (!(total > 0) || !std::isfinite(total)) {
        for (int k = 1; k < bands; ++k) edges[static_cast<size_t>(k)] = static_cast<int>(int64_t{height} * k / bands);
        return edges;
    }
    double leeway = total / bands / 16;
    // Band 0 takes (1 + (bands − 1) × lead) / bands of the work, each other band (1 − lead) / bands.
    const double lead = std::isfinite(leadShare) ? std::clamp(leadShare, -0.5, leadShareLimit(bands)) : 0.0;
    for (int k = 1; k < bands; ++k) {
        // Room for a row in each band before and after, where the frame has the rows.
        int lowest = std::min(edges[static_cast<size_t>(k) - 1] + 1, height);
        int highest = std::max(height - (bands - k), lowest);
        double target = total * (k + (bands - k) * lead) / bands;
        auto off = [&](int y) { return std::fabs(below[static_cast<size_t>(y)] - target); };
        // The row whose cost above lies nearest the target (sums of equal rows drift by rounding).
        int at = static_cast<int>(std::lower_bound(below.begin(), below.end(), target) - below.begin());
        if (at > 0 && off(at - 1) <= off(at) + 1e-9 * total) --at;
        at = std::clamp(at, lowest, highest);
        int best = at;
        for (int y = at - 1; y >= lowest && off(y) <= leeway; --y)
            if (crossing[static_cast<size_t>(y)] < crossing[static_cast<size_t>(best)]) best = y;
        for (int y = at + 1; y <= highest && off(y) <= leeway; ++y)
            if (crossing[static_cast<size_t>(y)] < crossing[static_cast<size_t>(best)] ||
                (crossing[static_cast<size_t>(y)] == crossing[static_cast<size_t>(best)] && off(y) < off(best)))
                best = y;
        edges[static_cast<size_t>(k)] = best;
    }
    return edges;
}

}  // namespace platform
