/*
 * Goes down one row through the heights where pieces start or end, holding the pieces alive there
 * in a set ordered left to right. At each height the ended pieces leave, the new ones enter and
 * take their winding from the left, and pairs that became neighbours are tested for crossing and
 * matching windings. The set compares at the current height, so its order holds further down only
 * because those tests passed. A false result can leave windings partly written.
 */
#include "platform/graphics/RowSweep.h"

#include <algorithm>

namespace platform {

bool RowSweep::Less::operator()(uint32_t a, uint32_t b) const {
    const Piece &p = sweep->pieces_[a], &q = sweep->pieces_[b];
    const double xp = sweep->xAt(p, sweep->height_), xq = sweep->xAt(q, sweep->height_);
    if (xp != xq) return xp < xq;
    // Pieces meeting at this height are ordered as they run just below it: at the same x, slope −1
    // goes left of slope 2.
    if (p.dxdy != q.dxdy) return p.dxdy < q.dxdy;
    if (a != b) sweep->tie_ = true;
    return a < b;
}

// Pieces are straight, so for two in order now one test at the earlier bottom is enough: ending at
// 6 against 5 fails, 5 against 5 passes.
bool RowSweep::apart(uint32_t left, uint32_t right) const {
    const Piece &l = pieces_[left], &r = pieces_[right];
    const double end = std::min(l.tb, r.tb);
    return xAt(l, end) <= xAt(r, end);
}

bool RowSweep::agree(const uint32_t* left, uint32_t right) const {
    // A left piece with winding 1 and dir −1 asks for 0 on its right.
    const int expected = left ? pieces_[*left].winding + pieces_[*left].dir : 0;
    return pieces_[right].winding == expected;
}

bool RowSweep::windings(std::vector<Piece>& pieces) {
    const uint32_t n = static_cast<uint32_t>(pieces.size());
    pieces_ = pieces.data();
    tie_ = false;
    starts_.resize(n);
    ends_.resize(n);
    for (uint32_t i = 0; i < n; ++i) starts_[i] = ends_[i] = i;
    std::sort(starts_.begin(), starts_.end(), [&](uint32_t a, uint32_t b) { return pieces[a].ta < pieces[b].ta; });
    std::sort(ends_.begin(), ends_.end(), [&](uint32_t a, uint32_t b) { return pieces[a].tb < pieces[b].tb; });
    where_.resize(n);
    alive_.assign(n, 0);
    Order order(Less{this}, &pool_);
    auto leftOf = [&](uint32_t i) -> const uint32_t* {
        auto it = where_[i];
        return it == order.begin() ? nullptr : &*std::prev(it);
    };
    auto rightOf = [&](uint32_t i) -> const uint32_t* {
        auto it = std::next(where_[i]);
        return it == order.end() ? nullptr : &*it;
    };
    size_t s = 0, e = 0;
    while (e < n) {
        // Every piece ends after it starts: ends run out last.
        const double h = s < n ? std::min(pieces[starts_[s]].ta, pieces[ends_[e]].tb) : pieces[ends_[e]].tb;
        // Set before the inserts, whose comparisons read it; erasing by iterator compares nothing.
        height_ = h;
        // Pieces ending here leave their neighbours side by side; those are checked once the height is done.
        opened_.clear();
        // Ends go before starts: a straight line split at h would otherwise meet its own
        // continuation in the set and count as a tie.
        for (; e < n && pieces[ends_[e]].tb == h; ++e) {
            const uint32_t i = ends_[e];
            if (const uint32_t* r = rightOf(i)) opened_.push_back(*r);
            order.erase(where_[i]);
            alive_[i] = 0;
        }
        started_.clear();
        for (; s < n && pieces[starts_[s]].ta == h; ++s) {
            const uint32_t i = starts_[s];
            where_[i] = order.insert(i).first;
            alive_[i] = 1;
            started_.push_back(i);
        }
        if (tie_) return false;
        // Left to right, so that a piece's left neighbour has its winding when it is one of them.
        std::sort(started_.begin(), started_.end(), Less{this});
        for (uint32_t i : started_) {
            const uint32_t* l = leftOf(i);
            pieces[i].winding = l ? pieces[*l].winding + pieces[*l].dir : 0;
            if (l && !apart(*l, i)) return false;
        }
        // A second pass, since the right neighbour may be new too and needs its winding first.
        for (uint32_t i : started_) {
            const uint32_t* r = rightOf(i);
            if (r && (!apart(i, *r) || !agree(&i, *r))) return false;
        }
        for (uint32_t i : opened_) {
            // Noted as a neighbour, then ended at this same height: its iterator is no longer
            // valid.
            if (!alive_[i]) continue;
            const uint32_t* l = leftOf(i);
            if (!agree(l, i) || (l && !apart(*l, i))) return false;
        }
        if (tie_) return false;
    }
    return true;
}

}  // namespace platform
