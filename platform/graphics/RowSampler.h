// The coverage of one pixel row whose edge pieces cross too often to be cut where they cross: the row is sampled
// on kLines evenly spaced lines, each line's crossings ordered and walked with the fill rule, each crossing
// adding its exact share of the pixel it lies in (a step in x). A line orders its crossings by their pixel first
// (counted, not compared) and compares only those that share a pixel, so the work grows with the pieces, the
// row's width and n log n in the pieces sharing a pixel, never with how often the pieces cross.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/graphics/Path.h"
#include "platform/graphics/RowSweep.h"

namespace platform {

class RowSampler {
public:
    static constexpr int kLines = 15;

    // Adds weight × (the part of each pixel right of x) for every step the fill rule takes along the lines of
    // the row starting at `top`, as differences between neighbouring cells (x ≥ 0, cells reaching past every
    // piece's x by one). Returns the units of work done (pieces looked at, cells counted, comparisons).
    uint64_t cover(const std::vector<RowSweep::Piece>& pieces, double top, FillRule rule, double* cells);
    // The cells the last cover() found the pieces' x in.
    int firstCell() const { return first_; }
    int lastCell() const { return last_; }

private:
    struct Crossing {
        double x;
        int dir;
        int cell;
    };
    std::vector<Crossing> crossings_, ordered_;
    std::vector<uint32_t> counts_;
    int first_ = 0, last_ = 0;
};

}  // namespace platform
