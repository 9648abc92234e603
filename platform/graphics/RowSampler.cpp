#include "platform/graphics/RowSampler.h"

#include <algorithm>
#include <cmath>

#include "platform/graphics/StableOrder.h"

namespace platform {

uint64_t RowSampler::cover(const std::vector<RowSweep::Piece>& pieces, const std::vector<uint32_t>& chains, double top,
                           FillRule rule, std::vector<Area>& areas) {
    areas.clear();
    if (pieces.empty() || chains.size() < 2) return 0;
    const size_t chainCount = chains.size() - 1;
    const int mask = rule == FillRule::EvenOdd ? 1 : -1;
    const double step = 1.0 / kBands;
    uint64_t work = pieces.size();
    cursors_.assign(chains.begin(), chains.end() - 1);
    ordered_.assign(chainCount, 0);
    order_.clear();
    bool shuffled = false;
    // A band whose chains kept nearly their order costs a few times as many as cross its middle; where they pass
    // each other all over the row, each band is ordered from scratch (n log n). Either way a row may spend
    // kFineWork, or kWorkPerPiece · n log2 n in its n pieces where that is more, and past what its bands so far
    // took it takes bands of kCoarse at once: 160 bands of a few moves per chain each would cost several times
    // that.
    constexpr uint64_t kFineWork = 1 << 19;
    constexpr double kWorkPerPiece = 16;
    constexpr int kCoarse = 8;
    const double pieceCount = static_cast<double>(pieces.size());
    const uint64_t allowance =
        std::max(kFineWork, static_cast<uint64_t>(kWorkPerPiece * pieceCount * std::log2(pieceCount + 2)));
    // The chains starting inside the row, by the height where they do.
    late_.clear();
    work += chainCount;
    for (uint32_t c = 0; c < chainCount; ++c)
        if (pieces[chains[c]].ta > top) late_.push_back(c);
    std::stable_sort(late_.begin(), late_.end(), [&](uint32_t a, uint32_t b) {
        ++work;
        return pieces[chains[a]].ta < pieces[chains[b]].ta;
    });
    size_t nextLate = 0;
    uint64_t before = 0, firstDone = 0;
    for (int k = 0, w = 1; k < kBands; k += w) {
        // What a band takes, for each band left: where the chains pass each other all over, what the last band
        // took; where they keep nearly their order, what the bands after the first (ordered from scratch) took
        // on average, as a few of them may pass many.
        if (k == 1) firstDone = work;
        const uint64_t band = shuffled || k <= 1 ? work - before : (work - firstDone) / static_cast<uint64_t>(k - 1);
        before = work;
        if (w == 1 && k % kCoarse == 0 && work + band * static_cast<uint64_t>(kBands - k) > allowance) w = kCoarse;
        const double y0 = top + k * step, y1 = k + w >= kBands ? top + 1 : top + (k + w) * step;
        const double mid = top + (k + 0.5 * w) * step;
        // The chain's piece across the band's middle, if any, with its x there. A chain that starts or ends
        // within the band on one side of the middle is left out: of two chains meeting at their ends there, the
        // one side's order would misplace others across the whole band, their wedge only what it covers.
        auto across = [&](uint32_t c, Crossing& out) {
            uint32_t& i = cursors_[c];
            const uint32_t end = chains[c + 1];
            while (i < end && pieces[i].tb <= mid) ++i;
            if (i == end || pieces[i].ta > mid) return false;
            const RowSweep::Piece& p = pieces[i];
            out = {p.xa + (mid - p.ta) * p.dxdy, p.dir, i, c};
            return true;
        };
        // The last band's order, less the chains that left the middle, then those that came to it: mostly in
        // order already, so ordered in about as many steps as chains passed each other since.
        size_t kept = 0;
        for (const Crossing& was : order_) {
            Crossing now;
            if (across(was.chain, now)) order_[kept++] = now;
            else ordered_[was.chain] = 0;
        }
        order_.resize(kept);
        // A chain's pieces run on down the row from its first: it comes to the bands' middle once, at the first
        // band whose middle its first piece reaches, and stays to its end. The first band looks at every chain;
        // later ones only at those starting since, taken in the same order (by chain).
        const size_t fromLate = nextLate;
        while (nextLate < late_.size() && pieces[chains[late_[nextLate]]].ta <= mid) ++nextLate;
        auto arrive = [&](uint32_t c) {
            Crossing now;
            if (!ordered_[c] && across(c, now)) {
                order_.push_back(now);
                ordered_[c] = 1;
            }
        };
        if (k == 0) {
            for (uint32_t c = 0; c < chainCount; ++c) arrive(c);
            work += chainCount;
        } else {
            arrived_.assign(late_.begin() + static_cast<ptrdiff_t>(fromLate), late_.begin() + static_cast<ptrdiff_t>(nextLate));
            std::sort(arrived_.begin(), arrived_.end(), [&work](uint32_t a, uint32_t b) {
                ++work;
                return a < b;
            });
            for (uint32_t c : arrived_) arrive(c);
            work += arrived_.size() + 1;
        }
        const size_t n = order_.size();
        if (n == 0) continue;
        auto less = [](const Crossing& a, const Crossing& b) { return a.x < b.x || (a.x == b.x && a.dir < b.dir); };
        if (k > 0 && !shuffled) {
            const uint64_t steps = StableOrder::sort(order_.data(), n, less);
            work += steps;
            // Past a few moves each, the chains pass each other in every band: from then on the row's bands are
            // ordered afresh at once, as the first is.
            shuffled = steps > 5 * static_cast<uint64_t>(n) + 16;
        } else {
            std::stable_sort(order_.begin(), order_.end(), [&](const Crossing& a, const Crossing& b) {
                ++work;
                return less(a, b);
            });
        }
        const Crossing* c = order_.data();
        int winding = 0;
        for (size_t i = 0; i < n; ++i) {
            const bool wasInside = (winding & mask) != 0;
            winding += c[i].dir;
            const bool isInside = (winding & mask) != 0;
            if (wasInside == isInside) continue;
            // The chain's pieces within the band: the one across its middle and its neighbours reaching in.
            uint32_t from = c[i].piece, to = c[i].piece + 1;
            const uint32_t chainStart = chains[c[i].chain], chainEnd = chains[c[i].chain + 1];
            while (from > chainStart && pieces[from - 1].tb > y0) --from;
            while (to < chainEnd && pieces[to].ta < y1) ++to;
            for (uint32_t j = from; j < to; ++j) {
                const RowSweep::Piece& p = pieces[j];
                const double ta = std::max(y0, p.ta), tb = std::min(y1, p.tb);
                if (!(tb > ta)) continue;
                const double xa = ta == p.ta ? p.xa : p.xa + (ta - p.ta) * p.dxdy;
                const double xb = tb == p.tb ? p.xb : p.xa + (tb - p.ta) * p.dxdy;
                areas.push_back({xa, xb, isInside ? tb - ta : ta - tb});
            }
            work += to - from;
        }
    }
    return work;
}

}  // namespace platform
