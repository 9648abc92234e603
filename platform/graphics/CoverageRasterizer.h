// Antialiased coverage of closed polylines in device pixels, swept row by row into spans of constant
// coverage (0…255) for a painter.
//
// Each pixel row is cut into slices where a polyline turns between up and down. Within a slice each such
// monotone chain crosses every height once; where the chains keep apart in x the fill rule is resolved once
// per chain and each boundary chain adds the exact area it cuts from every pixel. Where chains overlap in x,
// their part of the slice is cut further at the heights where edges start, end or cross, so that the edges
// keep their order in each piece. So the coverage is exact, and overlapping polylines give their union under
// the nonzero rule also where their edges meet inside one pixel. (Slices left out of order by rounding alone
// are sampled on lines kSubRows to a pixel, with exact horizontal extents.)
//
// Cutting costs the crossings times the edges they lie among. A row whose measuring would cost more than a
// few times n log n in its n edge pieces (found from the row's own edges before the costly part, never from
// earlier rows, so a row comes out the same in any band) is instead measured as a whole in thin bands, each
// exact where its chains keep their order (RowSampler): the work of a row grows as n log n however often its
// edges cross, and its coverage stays within a few levels of the exact areas.
//
// Work is limited to an integer clip rectangle: edges above and below it are dropped, and the parts of edges
// left of it still count toward the pixels to their right. Buffers are kept between uses; one rasterizer
// serves one thread at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/graphics/AffineTransform.h"
#include "platform/graphics/Path.h"
#include "platform/graphics/Polyline.h"
#include "platform/graphics/RowSampler.h"
#include "platform/graphics/RowSweep.h"

namespace platform {

class SpanPainter;

// Pixels [x0, x1) × [y0, y1).
struct PixelBox {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool isEmpty() const { return x1 <= x0 || y1 <= y0; }
};

// Pixels [x0, x1) of a row with the same coverage.
struct CoverageSpan {
    int x0 = 0, x1 = 0;
    uint8_t coverage = 0;
};

class CoverageRasterizer {
public:
    static constexpr int kSubRows = 15;

    class RowSink {
    public:
        virtual ~RowSink() = default;
        // The spans of row y, left to right, none of zero coverage.
        virtual void row(int y, const CoverageSpan* spans, int count) = 0;
    };

    // Forgets the polylines and limits the next coverage to `clip`.
    void reset(const PixelBox& clip);
    // An open polyline is closed by a straight edge back to its start. Non-finite points drop the polyline.
    void addPolyline(const Polyline& line);
    // The same for the polyline's points mapped by `transform` (exactly as transform.apply maps them).
    void addPolyline(const Polyline& line, const AffineTransform& transform);
    void addPolylines(const std::vector<Polyline>& lines);
    // Sweeps the coverage of everything added since reset(), top row first. The polylines stay.
    void render(FillRule rule, RowSink& sink);
    // The same painted: rows under one clip box are painted run by run as they are swept, without spans.
    void render(FillRule rule, SpanPainter& painter);

    // The pixels the added polylines may touch within the clip (empty when none).
    PixelBox bounds() const;
    // How many edge or chain parts the last render() visited, with the comparisons and moves that ordered
    // them: a measure of its work that does not hang on the machine's speed.
    uint64_t visits() const { return visits_; }

private:
    struct Edge {
        double x0, y0, x1, y1;  // y0 < y1; x relative to the clip's left edge
        double dxdy;
        int dir;  // +1 running down, −1 up
        // Left unset: the edge buffer is sized ahead of the edges written into it.
        Edge() {}
        Edge(double x0_, double y0_, double x1_, double y1_, double dxdy_, int dir_)
            : x0(x0_), y0(y0_), x1(x1_), y1(y1_), dxdy(dxdy_), dir(dir_) {}
        double xAt(double y) const { return x0 + (y - y0) * dxdy; }
    };
    // Consecutive edges of one polyline running the same way: edges_[first, end), top to bottom. A chain
    // crosses each height between y0 and y1 once, so where the chains of a slice keep apart in x the fill
    // rule is resolved per chain, whatever their vertices.
    struct Chain {
        uint32_t first, end;
        double y0, y1;
        int dir;
        uint32_t cursor;  // the first edge not wholly above the current row
    };
    // A chain's part in a slice: its pieces in pieces_[first, end) and their extent in x.
    struct ChainCrossing {
        double xMin, xMax;
        int dir;
        uint32_t first, end;
        Chain* chain;
    };
    struct Piece {
        double xTop, xBottom, height;
        const Edge* edge;
    };
    struct Crossing {
        double x;
        double xBottom;
        int dir;
    };

    template <typename Map>
    void addPoints(const std::vector<Point>& points, Map map);
    // Each writes its edges at `out` and moves it past them (addSegment returns it).
    Edge* addSegment(Point a, Point b, Edge* out);
    void addClampedEdge(Point a, Point b, Edge*& out);
    // The extent of the edges added, relative to the clip's left edge in x.
    struct Extent {
        double minX, maxX, minY, maxY;
    };
    void addEdge(Point a, Point b, double left, Extent& extent, Edge*& out);
    void endChain(const Edge* end);
    // The slice [ya, yb] of the current row, crossed by every active chain it lies within. WholeRow: the slice
    // is the row, and every active chain spans it.
    template <bool WholeRow>
    void coverChains(double ya, double yb, FillRule rule);
    // The row measured edge by edge in one sweep (see RowSweep); false, with nothing added, where that
    // sweep gives up.
    bool sweepRow(double top, double bottom, FillRule rule);
    // rowPieces_: the parts of the active chains' edges within the row, chain by chain (rowChains_: where each
    // chain's pieces start, and their end).
    void gatherRowPieces(double top, double bottom);
    // The row measured in bands (see RowSampler), in place of what was added to it.
    void sampleRow(double top, double bottom, FillRule rule);
    // Counts work toward the current row's allowance; false (and from then on) once the row has spent it.
    // `done`: the work is done already; otherwise it is to be done only where this returns true.
    bool spend(uint64_t units, bool done = false) {
        // Inlined: asked for every chain walk; a row within its allowance only counts.
        if (rowWork_ + units <= rowAllowance_) {
            rowWork_ += units;
            visits_ += units;
            return true;
        }
        return spendPast(units, done);
    }
    bool spendPast(uint64_t units, bool done);
    // Cuts a slice whose crossings c[0, n) are out of order where pairs of them cross; false where the row
    // cannot afford that.
    bool cutAtCrossings(double ya, double yb, FillRule rule, int entering, size_t n);
    // Chains whose extents overlap, entered with `winding`: cut wherever their edges start, end or cross.
    void coverCluster(double ya, double yb, FillRule rule, int winding);
    // Fills crossings_ with the x at heights `at` and `atBottom` of the edges in active_ spanning [ya, yb].
    size_t gather(double ya, double yb, double at, double atBottom);
    // mayCut: cut the slice where its edges cross; else sample it.
    // `entering`: the winding number left of the edges.
    void coverSlice(double ya, double yb, FillRule rule, bool mayCut, int entering);
    void addArea(double xTop, double xBottom, double d);
    void addStep(double x, double weight);
    void touch(int lo, int hi);
    template <typename Out>
    void sweep(FillRule rule, Out& out);
    template <typename Out>
    void emitRow(int y, Out& out);

    PixelBox clip_;
    std::vector<Edge> edges_;
    std::vector<Chain> chains_;
    std::vector<Chain*> activeChains_;
    std::vector<ChainCrossing> chainCrossings_;
    std::vector<Piece> pieces_;
    int chainDir_ = 0;  // of the chain being added; 0: none open
    std::vector<const Edge*> active_;
    std::vector<Crossing> crossings_;
    std::vector<double> cuts_;
    std::vector<double> splits_;
    std::vector<double> cutsInSlice_;
    std::vector<double> cells_;
    std::vector<CoverageSpan> spans_;
    struct Range {
        int lo, hi;
    };
    std::vector<Range> touched_;  // cells of the current row that may hold differences
    static void orderRanges(Range* r, size_t n);
    Extent extent_{0, 0, 0, 0};
    uint64_t visits_ = 0;
    std::vector<RowSweep::Piece> rowPieces_;
    std::vector<uint32_t> rowChains_;
    std::vector<RowSampler::Area> rowAreas_;
    RowSweep rowSweep_;
    RowSampler rowSampler_;
    std::vector<Crossing> byTop_;
    std::vector<double> bottoms_, bottomsMerged_;
    // The current row's work against its allowance (sized from its edge pieces once the work passes a floor).
    // The work a row may spend on being measured exactly before its allowance is sized from its edge pieces.
    static constexpr uint64_t kRowWorkFloor = 16384;
    // Only three values are set for each row: a row's state is kept in as few as the sweep's many rows allow.
    // The allowance is sized once, and then lies above the floor a row starts with.
    double rowTop_ = 0;
    uint64_t rowWork_ = 0, rowAllowance_ = 0;
    bool overBudget() const { return rowWork_ > rowAllowance_; }
};

}  // namespace platform
