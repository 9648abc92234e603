// How the compositor cuts a whole frame into bands from the times its bands took.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "platform/layers/BandCosts.h"

using namespace platform;

namespace {

// What each band of `edges` costs when row y costs rowCost(y) and every band a fixed walk of the tree.
std::vector<double> bandTimes(const std::vector<int>& edges, const std::function<double(int)>& rowCost,
                              double perBand) {
    std::vector<double> times;
    for (size_t band = 0; band + 1 < edges.size(); ++band) {
        double t = perBand;
        for (int y = edges[band]; y < edges[band + 1]; ++y) t += rowCost(y);
        times.push_back(t);
    }
    return times;
}

double spread(const std::vector<double>& times) {
    auto [least, most] = std::minmax_element(times.begin(), times.end());
    return *most / *least;
}

}  // namespace

TEST(BandCosts, NothingLearntSplitsEvenly) {
    struct Case {
        int rows, bands;
        std::vector<int> edges;
    };
    const Case cases[] = {
        {512, 4, {0, 128, 256, 384, 512}},
        {130, 3, {0, 43, 86, 130}},
        {100, 1, {0, 100}},
    };
    for (const Case& c : cases) {
        BandCosts costs;
        costs.reset(c.rows);
        EXPECT_EQ(costs.edges(c.bands, 16), c.edges) << c.rows << " rows, " << c.bands << " bands";
        EXPECT_EQ(BandCosts::evenEdges(c.rows, c.bands), c.edges);
    }
}

// Frames of a scene whose rows differ in cost: after a few frames the bands take about equal time, where even
// splits leave the slowest band several times the fastest.
TEST(BandCosts, BandsComeToEqualTimesWhereRowsDifferInCost) {
    struct Case {
        const char* scene;
        std::function<double(int)> rowCost;
    };
    const Case cases[] = {
        {"everything in the bottom quarter", [](int y) { return y >= 384 ? 10.0 : 0.1; }},
        {"a crowd in the middle", [](int y) { return 1 + 8.0 * std::max(0, 100 - std::abs(y - 256)) / 100; }},
        {"a slope", [](int y) { return 0.2 + y / 64.0; }},
        {"a costly strip", [](int y) { return y >= 280 && y < 340 ? 4.0 : 0.5; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scene);
        BandCosts costs;
        costs.reset(512);
        const double before = spread(bandTimes(costs.edges(4, 16), c.rowCost, 20));
        EXPECT_GT(before, 1.5);
        for (int frame = 0; frame < 60; ++frame) {
            std::vector<int> edges = costs.edges(4, 16);
            costs.learn(edges, bandTimes(edges, c.rowCost, 20));
        }
        std::vector<int> edges = costs.edges(4, 16);
        for (size_t band = 0; band + 1 < edges.size(); ++band) EXPECT_GE(edges[band + 1] - edges[band], 16);
        EXPECT_LT(spread(bandTimes(edges, c.rowCost, 20)), 1.1);
    }
}

// Equal work whose times one frame got wrong (a band's core was shared): the cut moves a little, not to where
// that frame's times alone would put it.
TEST(BandCosts, OneNoisyFrameMovesTheCutALittle) {
    BandCosts costs;
    costs.reset(512);
    for (int frame = 0; frame < 5; ++frame) costs.learn(costs.edges(4, 16), {1, 1, 1, 1});
    EXPECT_EQ(costs.edges(4, 16), (std::vector<int>{0, 128, 256, 384, 512}));
    costs.learn(costs.edges(4, 16), {1, 3, 1, 1});
    std::vector<int> edges = costs.edges(4, 16);
    EXPECT_GE(edges[2] - edges[1], 110);
    // Ignored: times that do not fit the cut, or say nothing.
    BandCosts other = costs;
    other.learn({0, 256, 512}, {1, 2, 3});
    other.learn(edges, {0, 0, 0, 0});
    other.learn(edges, {1, -1, 1, 1});
    EXPECT_EQ(other.edges(4, 16), edges);
}
