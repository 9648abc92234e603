#include "platform/graphics/RowSampler.h"

#include <algorithm>
#include <cmath>

namespace platform {

uint64_t RowSampler::cover(const std::vector<RowSweep::Piece>& pieces, double top, FillRule rule, double* cells) {
    first_ = last_ = 0;
    if (pieces.empty()) return 0;
    double lo = HUGE_VAL, hi = -HUGE_VAL;
    for (const RowSweep::Piece& p : pieces) {
        lo = std::min({lo, p.xa, p.xb});
        hi = std::max({hi, p.xa, p.xb});
    }
    // x is never negative: truncation is the floor. A crossing rounded past the pieces' extent keeps to its
    // end cell, where it is still ordered by its x.
    const int first = first_ = static_cast<int>(std::max(lo, 0.0)), last = last_ = static_cast<int>(std::max(hi, 0.0));
    const size_t width = static_cast<size_t>(last - first) + 1;
    const int mask = rule == FillRule::EvenOdd ? 1 : -1;
    const double weight = 1.0 / kLines;
    uint64_t work = 0;
    auto before = [&work](const Crossing& a, const Crossing& b) {
        ++work;
        return a.x < b.x || (a.x == b.x && a.dir < b.dir);
    };
    for (int k = 0; k < kLines; ++k) {
        const double y = top + (k + 0.5) * weight;
        crossings_.clear();
        for (const RowSweep::Piece& p : pieces)
            if (p.ta <= y && y < p.tb) {
                const double x = p.xa + (y - p.ta) * p.dxdy;
                crossings_.push_back({x, p.dir, std::clamp(static_cast<int>(x), first, last) - first});
            }
        work += pieces.size() + width;
        const size_t n = crossings_.size();
        if (n == 0) continue;
        // Counted into their cells, then compared only within a cell.
        counts_.assign(width + 1, 0);
        for (const Crossing& c : crossings_) ++counts_[static_cast<size_t>(c.cell) + 1];
        for (size_t i = 1; i <= width; ++i) counts_[i] += counts_[i - 1];
        ordered_.resize(n);
        for (const Crossing& c : crossings_) ordered_[counts_[static_cast<size_t>(c.cell)]++] = c;
        Crossing* c = ordered_.data();
        for (size_t i = 0; i < n;) {
            size_t j = i + 1;
            while (j < n && c[j].cell == c[i].cell) ++j;
            if (j - i > 1) std::sort(c + i, c + j, before);
            i = j;
        }
        work += n;
        int winding = 0;
        for (size_t i = 0; i < n; ++i) {
            const bool wasInside = (winding & mask) != 0;
            winding += c[i].dir;
            const bool isInside = (winding & mask) != 0;
            if (wasInside == isInside) continue;
            const double w = isInside ? weight : -weight;
            const int cell = static_cast<int>(c[i].x);
            const double f = c[i].x - cell;
            cells[cell] += w * (1 - f);
            cells[cell + 1] += w * f;
        }
    }
    return work;
}

}  // namespace platform
