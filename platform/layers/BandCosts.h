// Where in a frame the drawing time goes, learnt from the bands' measured times, so that the bands of the
// next frame take about equal time. Internal to the compositor.
//
// The cost of a row is not known before it is drawn (a row of many thin edges costs more than a row of one
// wide fill of the same area), so each frame's bands are cut at equal shares of a cost per row that the
// bands of earlier frames taught: a band that took more than its share of the frame's time makes its rows
// dearer, one that took less cheaper, by a bounded step per frame. When the bands come out equal the cut stays.
#pragma once

#include <vector>

namespace platform {

class BandCosts {
public:
    // Forgets what was learnt; frames have this many rows from now on.
    void reset(int rows);
    int rows() const { return rows_; }
    // The first row of each of `bands` bands, then the row count: equal shares of the learnt cost (even
    // splits before anything is learnt), each band at least minRows tall where the rows allow.
    std::vector<int> edges(int bands, int minRows) const;
    // `bands` bands of nearly equal height over `rows` rows.
    static std::vector<int> evenEdges(int rows, int bands);
    // The bands of a frame drawn whole (edges as edges() gave them) and the time each took.
    void learn(const std::vector<int>& edges, const std::vector<double>& seconds);

private:
    int rows_ = 0;
    std::vector<double> rowCost_;  // relative, mean 1; empty until something is learnt
};

}  // namespace platform
