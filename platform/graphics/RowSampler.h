// The coverage of one pixel row whose edge pieces cross too often to be cut where they cross: the row is cut into
// kBands bands, and in each band the chains (a polyline's pieces running one way, top to bottom) that cross its
// middle are ordered there and walked with the fill rule; each chain the inside changes across adds the exact
// area its pieces cut from every pixel within the band. So a band is exact where its chains keep their order
// through it; a crossing inside a band misplaces at most the thin triangle between the two chains there, and a
// chain that starts or ends inside a band and misses its middle at most its wedge within the band.
// A band takes the last band's order of its chains and moves only those that passed each other (or all of them
// by a merge sort, past a few moves each), and looks only at the chains come to its middle since the last. Past
// an allowance of n log n in the row's pieces the bands are taken several at once, so the work grows as n log n,
// never with how often the chains cross.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/graphics/Path.h"
#include "platform/graphics/RowSweep.h"

namespace platform {

class RowSampler {
public:
    static constexpr int kBands = 160;

    // An area to add: right of the line from (xTop, band's top) to (xBottom, band's bottom) of the pixels,
    // times `height` (signed).
    struct Area {
        double xTop, xBottom, height;
    };

    // The row starting at `top`, its pieces chain by chain: chain c is pieces[chains[c], chains[c + 1]), top to
    // bottom (x ≥ 0). Fills `areas` and returns the units of work done (chains and pieces looked at, cells
    // counted, comparisons).
    uint64_t cover(const std::vector<RowSweep::Piece>& pieces, const std::vector<uint32_t>& chains, double top,
                   FillRule rule, std::vector<Area>& areas);

private:
    struct Crossing {
        double x;
        int dir;
        uint32_t piece, chain;
    };
    std::vector<Crossing> order_;
    std::vector<uint32_t> cursors_;
    std::vector<char> ordered_;  // by chain: in order_
    std::vector<uint32_t> late_, arrived_;  // chains starting inside the row; those come to the current band
};

}  // namespace platform
