// What a row of the rasterizer may spend on being measured exactly, and the cuts at crossings it pays for.
#include <algorithm>
#include <cmath>

#include "platform/graphics/CoverageRasterizer.h"
#include "platform/graphics/StableOrder.h"

namespace platform {

namespace {

// A row may spend kRowWorkFloor on being measured exactly, or kWorkPerPiece · n log2 n in its n edge pieces if
// that is more; a row that would spend more is sampled instead.
constexpr double kWorkPerPiece = 16;
// Slices of up to this many edges are cut where every pair of them crosses.
constexpr size_t kFewCrossings = 8;

}  // namespace

void CoverageRasterizer::gatherRowPieces(double top, double bottom) {
    rowPieces_.clear();
    rowChains_.clear();
    const Edge* edges = edges_.data();
    for (const Chain* chain : activeChains_) {
        if (rowChains_.empty() || rowChains_.back() != rowPieces_.size()) rowChains_.push_back(static_cast<uint32_t>(rowPieces_.size()));
        for (uint32_t i = chain->cursor; i < chain->end && edges[i].y0 < bottom; ++i) {
            const Edge& e = edges[i];
            const double ta = std::max(top, e.y0), tb = std::min(bottom, e.y1);
            rowPieces_.push_back({ta, tb, ta == e.y0 ? e.x0 : e.xAt(ta), tb == e.y1 ? e.x1 : e.xAt(tb), e.dxdy, e.dir, 0});
        }
    }
    if (rowChains_.empty() || rowChains_.back() != rowPieces_.size()) rowChains_.push_back(static_cast<uint32_t>(rowPieces_.size()));
    visits_ += rowPieces_.size();
}

bool CoverageRasterizer::spendPast(uint64_t units, bool done) {
    if (done) visits_ += units;
    rowWork_ += units;
    if (rowWork_ > rowAllowance_ && rowAllowance_ == kRowWorkFloor) {
        gatherRowPieces(rowTop_, rowTop_ + 1);
        const double n = static_cast<double>(rowPieces_.size());
        rowAllowance_ = std::max(kRowWorkFloor + 1, static_cast<uint64_t>(kWorkPerPiece * n * std::log2(n + 2)));
    }
    const bool over = overBudget();
    if (!over && !done) visits_ += units;
    return !over;
}

bool CoverageRasterizer::cutAtCrossings(double ya, double yb, FillRule rule, int entering, size_t n) {
    // Two edges cross inside the slice where their order at its top and at its bottom differ (strictly, both
    // ways). Every piece the slice is cut into looks at all the cluster's edges again: the crossings are
    // counted before it is cut.
    cutsInSlice_.clear();
    auto cutWhereCrossing = [&](const Crossing& a, const Crossing& b) {
        double top = a.x - b.x, bottom = a.xBottom - b.xBottom;
        if (!((top < 0 && bottom > 0) || (top > 0 && bottom < 0))) return false;
        double t = top / (top - bottom);
        double cut = ya + t * (yb - ya);
        if (cut > ya && cut < yb) cutsInSlice_.push_back(cut);
        return true;
    };
    if (n <= kFewCrossings) {
        // A few edges: every pair is looked at, as cheaply as ordering them would be.
        uint64_t crossings = 0;
        const Crossing* c = crossings_.data();
        for (size_t i = 0; i < n; ++i)
            for (size_t j = i + 1; j < n; ++j) crossings += cutWhereCrossing(c[i], c[j]);
        visits_ += n * (n - 1) / 2;
        if (!spend(crossings + (crossings + 1) * active_.size())) return false;
    } else {
        // Ordered by top, then bottom, the crossing pairs are those out of order by bottom.
        byTop_.assign(crossings_.begin(), crossings_.begin() + static_cast<ptrdiff_t>(n));
        uint64_t compared = 0;
        std::sort(byTop_.begin(), byTop_.end(), [&compared](const Crossing& a, const Crossing& b) {
            ++compared;
            return a.x < b.x || (a.x == b.x && a.xBottom < b.xBottom);
        });
        visits_ += compared;
        bottoms_.resize(n);
        for (size_t i = 0; i < n; ++i) bottoms_[i] = byTop_[i].xBottom;
        const uint64_t crossings = StableOrder::inversions(bottoms_, bottomsMerged_);
        if (!spend(crossings + (crossings + 1) * active_.size())) return false;
        // Sorting by bottom meets each crossing pair once, as the move of one past the other.
        StableOrder::sortMeetingPairs(
            byTop_.data(), n, [](const Crossing& a, const Crossing& b) { return a.xBottom < b.xBottom; },
            [&](const Crossing& a, const Crossing& b) { cutWhereCrossing(a, b); });
    }
    std::sort(cutsInSlice_.begin(), cutsInSlice_.end());
    cutsInSlice_.erase(std::unique(cutsInSlice_.begin(), cutsInSlice_.end()), cutsInSlice_.end());
    double from = ya;
    for (size_t k = 0; k <= cutsInSlice_.size() && !overBudget(); ++k) {
        double to = k < cutsInSlice_.size() ? cutsInSlice_[k] : yb;
        if (to > from) coverSlice(from, to, rule, false, entering);
        from = to;
    }
    return true;
}

}  // namespace platform
