// One pixel row of the rasterizer crossed by 2,500 to 40,000 edges that cross each other all over it, driven
// directly: 30 stars with a negative inner radius (every edge runs through the centre) squashed into the row, and
// a zigzag between random points 2 px above and below it. Reports the row's work count (visits), that count over
// n log2 n in its n edges, and wall time (one thread): a doubling of the edges should cost about twice as much.
// Arguments: edges.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/graphics/CoverageRasterizer.h"

using namespace platform;

namespace {

constexpr int kRow = 100;

Polyline closedLine(std::vector<Point> points) {
    Polyline line{std::move(points), true};
    line.points.push_back(line.points.front());
    return line;
}

// 30 stars of edges / 60 points each, outer radius 900 px and inner −300 px, side by side and turned a little,
// squashed to 0.9 px high around the row's middle.
std::vector<Polyline> squashedStars(int edges) {
    const int points = edges / 60;
    std::vector<Polyline> lines;
    for (int s = 0; s < 30; ++s) {
        std::vector<Point> star;
        for (int k = 0; k < 2 * points; ++k) {
            const double a = 0.05 * s + M_PI * k / points, r = k % 2 ? -300 : 900;
            star.push_back({1000 + 7.3 * s + r * std::cos(a), kRow + 0.5 + 0.45 * r / 900 * std::sin(a)});
        }
        lines.push_back(closedLine(std::move(star)));
    }
    return lines;
}

std::vector<Polyline> zigzag(int edges) {
    uint32_t state = 82;
    std::vector<Point> points;
    for (int i = 0; i < edges; ++i) {
        state = state * 1664525u + 1013904223u;
        points.push_back({10 + 200 * ((state >> 8) / double(1 << 24)), i % 2 ? kRow - 2.0 : kRow + 3.0});
    }
    return {closedLine(std::move(points))};
}

void crossingRow(benchmark::State& state, std::vector<Polyline> (*shapeOf)(int)) {
    const int edges = static_cast<int>(state.range(0));
    const std::vector<Polyline> lines = shapeOf(edges);
    struct : CoverageRasterizer::RowSink {
        int spans = 0;
        void row(int, const CoverageSpan*, int count) override { spans += count; }
    } sink;
    CoverageRasterizer rasterizer;
    double visits = 0;
    for (auto _ : state) {
        rasterizer.reset({0, kRow, 2200, kRow + 1});
        rasterizer.addPolylines(lines);
        rasterizer.render(FillRule::Winding, sink);
        visits = static_cast<double>(rasterizer.visits());
    }
    if (sink.spans == 0) state.SkipWithError("the row drew nothing");
    state.counters["edges"] = edges;
    state.counters["visits"] = visits;
    state.counters["visits_per_nlogn"] = visits / (edges * std::log2(edges));
}

void doublings(benchmark::internal::Benchmark* b) {
    for (int edges = 2500; edges <= 40000; edges *= 2) b->Arg(edges);
}

std::vector<Polyline> (*const kStars)(int) = squashedStars;
std::vector<Polyline> (*const kZigzag)(int) = zigzag;

}  // namespace

BENCHMARK_CAPTURE(crossingRow, squashedStars, kStars)->Apply(doublings)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(crossingRow, zigzag, kZigzag)->Apply(doublings)->Unit(benchmark::kMillisecond);
