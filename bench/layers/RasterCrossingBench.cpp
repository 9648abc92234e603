// Filled polygons whose edges cross many times in few rows, drawn through the platform layers into a 512 × 512
// frame: 8,000 random vertices in a half-pixel box, a curved wave of 32,000 vertices folded over itself, and the
// star polygons {1001/500} (every edge crosses nearly every other) and {1001/3} (the same edges, few crossings).
// A fresh compositor each iteration (a first frame), every band (one per CPU). Reports wall time, processor time
// of every thread a frame, and the share of the frame meter's budget the frame spent (1: cut). Arguments: scale.
#include <benchmark/benchmark.h>
#include <time.h>

#include <cmath>
#include <cstdint>
#include <random>

#include "platform/layers/Compositor.h"
#include "platform/layers/ShapeLayer.h"

using namespace platform;

namespace {

constexpr double kSide = 512;

double processSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

Path scribble() {
    std::mt19937 random(76);
    std::uniform_real_distribution<double> in(0, 0.5);
    Path path;
    path.moveTo({256 + in(random), 256 + in(random)});
    for (int k = 1; k < 8000; ++k) path.lineTo({256 + in(random), 256 + in(random)});
    path.close();
    return path;
}

// A sine wave across the frame, about 50 points high (so that the meter lets it be drawn at scale 4), whose
// 32,000 vertices (a cubic curve to each) run back and forth, each curve overlapping the last: its edges cross
// in every row it covers.
Path wave() {
    Path path;
    auto at = [](int k) {
        const double t = k / 32000.0;
        return Point{56 + 400 * t + 30 * std::sin(k * 2.3), 256 + 15 * std::sin(t * 12 * M_PI) + 5 * std::cos(k * 1.7)};
    };
    path.moveTo(at(0));
    for (int k = 1; k < 32000; ++k) {
        const Point a = at(k - 1), b = at(k);
        path.cubicTo({a.x + 40, a.y - 5}, {b.x - 40, b.y + 5}, b);
    }
    path.close();
    return path;
}

// The star polygon {n/k}: n points on a circle, each joined to the k-th next.
Path star(int n, int k) {
    Path path;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * M_PI * ((static_cast<int64_t>(i) * k) % n) / n;
        const Point p{256 + 240 * std::cos(a), 256 + 240 * std::sin(a)};
        if (i == 0) path.moveTo(p);
        else path.lineTo(p);
    }
    path.close();
    return path;
}

void crossingFill(benchmark::State& state, Path (*shapeOf)(), FillRule rule) {
    const double scale = static_cast<double>(state.range(0));
    auto root = Layer::create();
    root->setAnchorPoint({0, 0});
    root->setBounds({0, 0, kSide, kSide});
    root->setBackgroundColor(Color::white());
    // The layer holds just its path: the meter charges the rows of the layer's box.
    const Path path = shapeOf();
    const Rect box = path.boundingBox();
    auto shape = ShapeLayer::create();
    shape->setAnchorPoint({0, 0});
    shape->setBounds(box);
    shape->setPosition(box.origin);
    shape->setPath(path);
    shape->setFillRule(rule);
    shape->setFillColor(Color(0.8, 0.1, 0.1, 1));
    root->addSublayer(shape);
    double processor = 0, share = 0;
    for (auto _ : state) {
        Compositor compositor;
        const double before = processSeconds();
        compositor.render(*root, {kSide, kSide}, scale);
        processor += processSeconds() - before;
        share = static_cast<double>(compositor.meter().used()) / static_cast<double>(compositor.meter().budget());
    }
    state.counters["cpu_ms_per_frame"] = 1e3 * processor / static_cast<double>(state.iterations());
    state.counters["budget_share"] = share;
    state.counters["scale"] = scale;
}

Path star1001over500() { return star(1001, 500); }
Path star1001over3() { return star(1001, 3); }

}  // namespace

BENCHMARK_CAPTURE(crossingFill, scribble8000, scribble, FillRule::Winding)
    ->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(crossingFill, wave32000, wave, FillRule::Winding)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(crossingFill, star1001over500, star1001over500, FillRule::Winding)
    ->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(crossingFill, star1001over3, star1001over3, FillRule::Winding)
    ->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(crossingFill, star1001over500EvenOdd, star1001over500, FillRule::EvenOdd)
    ->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
