// The winding number left of each edge piece of one pixel row, found by one sweep down the row with the
// pieces kept in their left-to-right order: a piece's order and winding change only at its neighbours, so
// the work grows as n log n in the pieces, however many of them start and end inside the row.
//
// The sweep gives up (and the caller measures the row another way) where that does not hold: two pieces
// cross or lie on one line, or pieces starting apart at one height change the winding of those between them
// (a horizontal edge above or below them).
#pragma once

#include <cstdint>
#include <memory_resource>
#include <set>
#include <vector>

namespace platform {

class RowSweep {
public:
    struct Piece {
        double ta, tb;  // heights, ta < tb
        double xa, xb;  // x at ta and tb
        double dxdy;
        int dir;      // +1 running down, −1 up
        int winding;  // set by windings(): left of the piece, all the way down
    };

    // Sets every piece's winding; false when the sweep gave up.
    bool windings(std::vector<Piece>& pieces);

private:
    // Left to right at the current height; ties by slope, then by index (and noted: a tie there is a fault).
    struct Less {
        RowSweep* sweep;
        bool operator()(uint32_t a, uint32_t b) const;
    };
    using Order = std::pmr::set<uint32_t, Less>;

    double xAt(const Piece& p, double y) const { return y == p.ta ? p.xa : y == p.tb ? p.xb : p.xa + (y - p.ta) * p.dxdy; }
    // Whether left and right stay in that order down to the first end of either.
    bool apart(uint32_t left, uint32_t right) const;
    // Whether the winding right of `left` (0 when null) is the winding of `right`.
    bool agree(const uint32_t* left, uint32_t right) const;

    const Piece* pieces_ = nullptr;
    double height_ = 0;
    bool tie_ = false;
    std::vector<uint32_t> starts_, ends_, started_, opened_;
    std::vector<Order::iterator> where_;
    std::vector<char> alive_;
    std::pmr::unsynchronized_pool_resource pool_;
};

}  // namespace platform
