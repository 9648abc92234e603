// Where the frame is cut into bands: each band should get about its share of the redrawn rows' work, which
// follows the painted boxes across each redrawn row.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "platform/layers/BandEdges.h"

using namespace platform;

namespace {

// The rows of painted boxes (with the 2-pixel margin of antialiased edges) that lie in rows [y0, y1) and in
// the redrawn rectangles. The boxes of the cases are all as wide, so this is the work the edges should split.
double boxRows(const std::vector<Rect>& painted, const std::vector<Rect>& drawn, int y0, int y1) {
    double rows = 0;
    for (const Rect& box : painted)
        for (const Rect& r : drawn) {
            Rect part = box.insetBy(-2, -2).intersection(r).intersection(Rect(r.minX(), y0, r.width(), y1 - y0));
            if (!part.isNull()) rows += part.height();
        }
    return rows;
}

// `count` boxes 100 × `tall`, their tops spread evenly over [top, bottom − tall].
void addBoxes(std::vector<Rect>& boxes, int count, double top, double bottom, double tall, double x = 40) {
    for (int k = 0; k < count; ++k)
        boxes.push_back(Rect(x + k % 7 * 50, top + (bottom - tall - top) * k / std::max(1, count - 1), 100, tall));
}

}  // namespace

TEST(BandEdges, EachBandGetsItsShareOfThePaintedRows) {
    struct Case {
        const char* scene;
        int width, height, bands;
        std::vector<Rect> painted, drawn;
        double lead = 0;  // band 0's share beyond each other band's
    };
    std::vector<Case> cases;
    {
        // Like the anchor scene: most shapes about the middle, some spread over the frame.
        Case c{"crowd in the middle", 512, 512, 4, {}, {Rect(0, 0, 512, 512)}};
        addBoxes(c.painted, 700, 150, 370, 90);
        addBoxes(c.painted, 300, 0, 512, 60);
        cases.push_back(c);
    }
    {
        Case c{"crowd at the top, eight bands", 512, 512, 8, {}, {Rect(0, 0, 512, 512)}};
        addBoxes(c.painted, 500, 0, 160, 40);
        addBoxes(c.painted, 50, 160, 512, 40);
        cases.push_back(c);
    }
    {
        // Only the top of a large frame redrawn: the bands share those rows, not the frame's.
        Case c{"damage at the top of a large frame", 2732, 2048, 8, {}, {Rect(100, 0, 2400, 600)}};
        addBoxes(c.painted, 400, 0, 2048, 120);
        cases.push_back(c);
    }
    {
        Case c{"two damaged strips", 2048, 1536, 6, {}, {Rect(0, 100, 2048, 200), Rect(0, 1100, 2048, 300)}};
        addBoxes(c.painted, 300, 0, 1536, 80);
        cases.push_back(c);
    }
    {
        // The caller's band leads where workers start late, and gives way where they are quicker.
        std::vector<Rect> crowd;
        addBoxes(crowd, 700, 150, 370, 90);
        addBoxes(crowd, 300, 0, 512, 60);
        cases.push_back({"the caller's band taking a sixth more", 512, 512, 4, crowd, {Rect(0, 0, 512, 512)}, 1.0 / 6});
        cases.push_back({"two bands, the caller's taking the most it may", 512, 512, 2, crowd, {Rect(0, 0, 512, 512)}, 1.0 / 3});
        cases.push_back({"a lead beyond the most it may", 512, 512, 2, crowd, {Rect(0, 0, 512, 512)}, 3});
        cases.push_back({"the caller's band giving way", 512, 512, 3, crowd, {Rect(0, 0, 512, 512)}, -0.3});
        cases.push_back({"a lead that is not a number", 512, 512, 3, crowd, {Rect(0, 0, 512, 512)}, std::nan("")});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scene);
        std::vector<int> edges = bandEdges(c.painted, c.drawn, c.width, c.height, c.bands, 0, c.lead);
        const double lead = std::isnan(c.lead) ? 0 : std::clamp(c.lead, -0.5, leadShareLimit(c.bands));
        ASSERT_EQ(edges.size(), static_cast<size_t>(c.bands) + 1);
        EXPECT_EQ(edges.front(), 0);
        EXPECT_EQ(edges.back(), c.height);
        double total = boxRows(c.painted, c.drawn, 0, c.height);
        for (int k = 0; k < c.bands; ++k) {
            ASSERT_LT(edges[k], edges[k + 1]) << "band " << k;
            // A cut may move a sixteenth of a band's share to spare boxes: each band within an eighth of its
            // share, and a row.
            double share = boxRows(c.painted, c.drawn, edges[k], edges[k + 1]) / total * c.bands;
            double expected = k == 0 ? 1 + (c.bands - 1) * lead : 1 - lead;
            EXPECT_NEAR(share, expected, 0.15) << "band " << k << ": rows " << edges[k] << "–" << edges[k + 1];
        }
    }
}

TEST(BandEdges, CutsWhereFewBoxesAreCutInTwoWithinTheLeeway) {
    // Two stacks of boxes with a gap at rows 240–244 (margins included), off the even cut (254) by less than
    // the leeway: a cut in the gap cuts nothing, one at the even cut every box of the lower stack.
    std::vector<Rect> painted;
    for (int k = 0; k < 20; ++k) {
        painted.push_back(Rect(10 + k * 20, 2, 100, 236));
        painted.push_back(Rect(10 + k * 20, 246, 100, 264));
    }
    std::vector<int> edges = bandEdges(painted, {Rect(0, 0, 512, 512)}, 512, 512, 2);
    ASSERT_EQ(edges.size(), 3u);
    int cut = edges[1];
    for (const Rect& box : painted) {
        bool across = box.minY() - 2 < cut && box.maxY() + 2 > cut;
        EXPECT_FALSE(across) << "the cut at row " << cut << " crosses the box at row " << box.minY();
    }
}

TEST(BandEdges, FramesWithoutWorkOrRowsAreCutEvenly) {
    struct Case {
        const char* frame;
        int height, bands;
        std::vector<Rect> painted, drawn;
        std::vector<int> edges;
    };
    const Case cases[] = {
        {"nothing painted", 512, 4, {}, {Rect(0, 0, 512, 512)}, {0, 128, 256, 384, 512}},
        {"nothing redrawn", 512, 4, {Rect(0, 0, 50, 50)}, {}, {0, 128, 256, 384, 512}},
        {"one band", 300, 1, {Rect(0, 0, 50, 50)}, {Rect(0, 0, 512, 300)}, {0, 300}},
        {"no rows", 0, 3, {Rect(0, 0, 50, 50)}, {Rect(0, 0, 512, 300)}, {0, 0, 0, 0}},
        {"a box that is not finite", 512, 2, {Rect(0, 0, 50, std::numeric_limits<double>::infinity())}, {Rect(0, 0, 512, 512)}, {0, 256, 512}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame);
        EXPECT_EQ(bandEdges(c.painted, c.drawn, 512, c.height, c.bands), c.edges);
    }
}

TEST(BandEdges, BandsKeepARowEachWhereTheWorkIsInOneRow) {
    // All the work in one row of a 16-row frame cut in eight: no band is left without rows.
    std::vector<Rect> painted(50, Rect(0, 7.2, 100, 0.5));
    std::vector<int> edges = bandEdges(painted, {Rect(0, 0, 512, 16)}, 512, 16, 8);
    ASSERT_EQ(edges.size(), 9u);
    EXPECT_EQ(edges.front(), 0);
    EXPECT_EQ(edges.back(), 16);
    for (size_t k = 1; k < edges.size(); ++k) EXPECT_LT(edges[k - 1], edges[k]) << "band " << k - 1;
}

TEST(BandEdges, LightFramesAreCutIntoFewerBands) {
    // Twenty boxes 100 pixels wide and tall: about 2,500 units of work (a row of a box costs 1 + its width / 512).
    std::vector<Rect> boxes;
    addBoxes(boxes, 20, 0, 512, 100);
    const std::vector<Rect> frame{Rect(0, 0, 512, 512)};
    struct Case {
        const char* frame;
        std::vector<Rect> painted;
        double minWork;
        size_t bands;
    };
    const Case cases[] = {
        {"no least work", boxes, 0, 4},
        {"work for four bands and more", boxes, 100, 4},
        {"work for two", boxes, 1000, 2},
        {"work for less than one", boxes, 5000, 1},
        {"nothing painted", {}, 1000, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame);
        std::vector<int> edges = bandEdges(c.painted, frame, 512, 512, 4, c.minWork);
        ASSERT_EQ(edges.size(), c.bands + 1);
        EXPECT_EQ(edges.front(), 0);
        EXPECT_EQ(edges.back(), 512);
        for (size_t k = 1; k < edges.size(); ++k) EXPECT_LT(edges[k - 1], edges[k]);
    }
}
