// Frames whose cost grows with what a document multiplies, drawn by the platform layers both players draw through
// (a fresh frame each iteration, wall time with every thread counted; "bands" is the number of bands the frame
// was drawn in, one per CPU by default):
// 1. A layer under a chain of 100 masks the way subtractive masks chain (each mask masked by a holder of the
//    next), full-canvas, 512 × 512 points at scale 4: frame time and the peak bytes of the drawing's pictures
//    alive at once (groups and scratch pictures).
// 2. Two nested repeaters of 1,024 copies each (a million small squares), 512 × 512 at scale 1.
// 3. 50 full-canvas layers turned about x under perspective, 512 × 512 at scale 4.
// 4. A repeater of 10^15 copies, all invisible.
// 5. A layer of 4,000 points turned about x under perspective at scale 4 (its flat picture 4,096 pixels a side),
//    in one band and in eight.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "platform/layers/Compositor.h"
#include "platform/layers/Layer.h"
#include "platform/layers/LayerDrawing.h"
#include "platform/layers/ReplicatorLayer.h"

namespace {

using platform::Color;
using platform::Layer;
using platform::Transform3D;

constexpr double kSide = 512;

std::shared_ptr<Layer> box(const platform::Rect& frame, std::optional<Color> color) {
    auto layer = Layer::create();
    layer->setFrame(frame);
    layer->setBackgroundColor(color);
    return layer;
}

std::shared_ptr<Layer> root() {
    auto layer = box({0, 0, kSide, kSide}, Color::white());
    layer->setAnchorPoint({0, 0});
    layer->setPosition({0, 0});
    return layer;
}

// Draws a fresh frame per iteration; the counters hold the last frame's figures.
void drawFrames(benchmark::State& state, Layer& tree, double scale) {
    const int bands = static_cast<int>(state.range(0));
    for (auto _ : state) {
        platform::Compositor compositor;
        compositor.setBandCount(bands);
        platform::resetPicturePeakBytes();
        compositor.render(tree, {kSide, kSide}, scale);
        benchmark::DoNotOptimize(compositor.pixel(1, 1));
    }
    state.counters["bands"] = bands;
    state.counters["peak_picture_MB"] = static_cast<double>(platform::picturePeakBytes()) / (1 << 20);
}

std::shared_ptr<platform::ReplicatorLayer> repeater(long copies, const Transform3D& step, std::shared_ptr<Layer> copied) {
    auto layer = platform::ReplicatorLayer::create();
    layer->setFrame({0, 0, kSide, kSide});
    layer->setInstanceCount(copies);
    layer->setInstanceTransform(step);
    layer->addSublayer(std::move(copied));
    return layer;
}

void BM_HundredHeldMasksAtScale4(benchmark::State& state) {
    std::shared_ptr<Layer> chain = box({0, 0, kSide, kSide}, Color::black());
    for (int i = 1; i < 100; ++i) {
        auto holder = box({0, 0, kSide, kSide}, std::nullopt);
        holder->addSublayer(chain);
        auto mask = box({1, 1, kSide - 2, kSide - 2}, Color::black());
        mask->setMask(holder);
        chain = mask;
    }
    auto holder = box({0, 0, kSide, kSide}, std::nullopt);
    holder->addSublayer(chain);
    auto tree = root();
    auto red = box({0, 0, kSide, kSide}, Color(1, 0, 0));
    red->setMask(holder);
    tree->addSublayer(red);
    drawFrames(state, *tree, 4);
}
BENCHMARK(BM_HundredHeldMasksAtScale4)->Arg(1)->Arg(8)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TwoNestedRepeatersOf1024(benchmark::State& state) {
    auto inner = repeater(1024, Transform3D::translation(0.45, 0, 0), box({10, 10, 4, 4}, Color(0.2, 0.4, 0.9)));
    auto tree = root();
    tree->addSublayer(repeater(1024, Transform3D::translation(0, 0.45, 0), inner));
    drawFrames(state, *tree, 1);
}
BENCHMARK(BM_TwoNestedRepeatersOf1024)->Arg(1)->Arg(8)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FiftyTiltedLayersAtScale4(benchmark::State& state) {
    auto tree = root();
    tree->setSublayerTransform(Transform3D::perspective(800));
    for (int i = 0; i < 50; ++i) {
        auto layer = box({0, 0, kSide, kSide}, Color(i % 5 / 4.0, 0.5, 1 - i % 7 / 6.0, 0.2));
        layer->setTransform(Transform3D::rotation(0.2 + 0.01 * i, 1, 0, 0));
        tree->addSublayer(layer);
    }
    drawFrames(state, *tree, 4);
}
BENCHMARK(BM_FiftyTiltedLayersAtScale4)->Arg(1)->Arg(8)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A layer of 4,000 points turned about x under perspective at scale 4: its flat picture is the largest kept
// (4,096 pixels a side, 64 MB) and its warp too large to keep, so each band warps its own rows.
void BM_HugeTiltedLayerAtScale4(benchmark::State& state) {
    auto tree = root();
    tree->setSublayerTransform(Transform3D::perspective(800));
    auto layer = box({-1744, -1744, 4000, 4000}, Color(0.2, 0.5, 0.9, 0.8));
    layer->setTransform(Transform3D::rotation(0.3, 1, 0, 0));
    tree->addSublayer(layer);
    drawFrames(state, *tree, 4);
}
BENCHMARK(BM_HugeTiltedLayerAtScale4)->Arg(1)->Arg(8)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_InvisibleCopies1e15(benchmark::State& state) {
    auto copies = repeater(1'000'000'000'000'000L, Transform3D::translation(1, 0, 0), box({10, 10, 40, 40}, Color(1, 0, 0)));
    copies->setInstanceColor(Color(1, 1, 1, 0));
    auto tree = root();
    tree->addSublayer(copies);
    drawFrames(state, *tree, 1);
}
BENCHMARK(BM_InvisibleCopies1e15)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
