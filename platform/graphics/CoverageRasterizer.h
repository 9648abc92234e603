// Antialiased coverage of closed polylines in device pixels, swept row by row into spans of constant
// coverage (0…255) for a painter.
//
// Each pixel row is cut into slices at the heights where edges start, end or cross. Within a slice the
// edges keep their order, so the fill rule is resolved once and each boundary edge adds the exact area it
// cuts from every pixel. So the coverage is exact, and overlapping polylines give their union under the
// nonzero rule also where their edges meet inside one pixel. (Slices left out of order by rounding alone are
// sampled on lines kSubRows to a pixel, with exact horizontal extents.)
//
// Work is limited to an integer clip rectangle: edges above and below it are dropped, and the parts of edges
// left of it still count toward the pixels to their right. Buffers are kept between uses; one rasterizer
// serves one thread at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/graphics/Path.h"
#include "platform/graphics/Polyline.h"

namespace platform {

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
    void addPolylines(const std::vector<Polyline>& lines);
    // Sweeps the coverage of everything added since reset(), top row first. The polylines stay.
    void render(FillRule rule, RowSink& sink);

    // The pixels the added polylines may touch within the clip (empty when none).
    PixelBox bounds() const;

private:
    struct Edge {
        double x0, y0, x1, y1;  // y0 < y1; x relative to the clip's left edge
        double dxdy;
        int dir;  // +1 running down, −1 up
        double xAt(double y) const { return x0 + (y - y0) * dxdy; }
    };
    struct Crossing {
        double x;
        double xBottom;
        int dir;
    };

    void addSegment(Point a, Point b);
    void addClampedEdge(Point a, Point b);
    void coverRow(int y, FillRule rule);
    // Fills crossings_ with the x at heights `at` and `atBottom` of the active edges spanning [ya, yb].
    size_t gather(double ya, double yb, double at, double atBottom);
    // mayCut: cut the slice where its edges cross; else sample it.
    void coverSlice(double ya, double yb, FillRule rule, bool mayCut);
    void addArea(double xTop, double xBottom, double d);
    void addInterval(double xa, double xb, double weight);
    void touch(int lo, int hi);
    void emitRow(int y, RowSink& sink);

    PixelBox clip_;
    std::vector<Edge> edges_;
    std::vector<const Edge*> active_;
    std::vector<Crossing> crossings_;
    std::vector<double> cuts_;
    std::vector<double> splits_;
    std::vector<double> cells_;
    std::vector<CoverageSpan> spans_;
    int touchedLo_ = 0, touchedHi_ = -1;
    double minX_ = 0, maxX_ = 0, minY_ = 0, maxY_ = 0;
};

}  // namespace platform
