// Rendering cost of a 1024×768 frame of 50 shape layers (fills, strokes, one replicator): drawn whole, after a
// small change, and unchanged.
#include <benchmark/benchmark.h>

#include <cmath>

#include "platform/layers/Compositor.h"
#include "platform/layers/ReplicatorLayer.h"
#include "platform/layers/ShapeLayer.h"

using namespace platform;

namespace {

struct Scene {
    std::shared_ptr<Layer> root = Layer::create();
    std::shared_ptr<ShapeLayer> moving;

    Scene() {
        root->setAnchorPoint({0, 0});
        root->setBounds({0, 0, 1024, 768});
        root->setBackgroundColor(Color::white());
        auto replicator = ReplicatorLayer::create();
        replicator->setFrame({312, 184, 400, 400});
        replicator->setInstanceCount(12);
        replicator->setInstanceTransform(Transform3D::rotation(M_PI / 6, 0, 0, 1));
        replicator->setInstanceAlphaOffset(-0.05);
        for (int i = 0; i < 50; ++i) {
            auto shape = ShapeLayer::create();
            shape->setFrame({(i % 10) * 100.0 + 10, (i / 10) * 150.0 + 10, 90, 120});
            Path path;
            if (i % 2) path.addEllipseInRect({0, 0, 90, 120});
            else path.addRoundedRect({0, 0, 90, 120}, 12, 12);
            shape->setPath(path);
            shape->setFillColor(Color::fromHSB(i / 50.0, 0.7, 0.9, 0.8));
            shape->setStrokeColor(Color(0.1, 0.1, 0.1));
            shape->setLineWidth(3);
            if (i % 5 == 0) shape->setLineDashPattern({8, 4});
            if (i == 0) {
                shape->setFrame({180, 0, 40, 60});
                replicator->addSublayer(shape);
                moving = shape;
            } else {
                root->addSublayer(shape);
            }
        }
        root->addSublayer(replicator);
    }
};

// Every pixel drawn again.
void BM_RenderFullFrame(benchmark::State& state) {
    Scene scene;
    Compositor compositor;
    for (auto _ : state) {
        compositor.invalidate();
        benchmark::DoNotOptimize(compositor.render(*scene.root, {1024, 768}));
    }
}
BENCHMARK(BM_RenderFullFrame)->Unit(benchmark::kMillisecond);

// One shape inside the replicator changes: its copies' area is drawn again.
void BM_RenderChangedFrame(benchmark::State& state) {
    Scene scene;
    Compositor compositor;
    double step = 0;
    for (auto _ : state) {
        scene.moving->setStrokeEnd(0.5 + 0.5 * std::sin(step += 0.1));
        benchmark::DoNotOptimize(compositor.render(*scene.root, {1024, 768}));
    }
}
BENCHMARK(BM_RenderChangedFrame)->Unit(benchmark::kMillisecond);

void BM_RenderUnchangedFrame(benchmark::State& state) {
    Scene scene;
    Compositor compositor;
    compositor.render(*scene.root, {1024, 768});
    for (auto _ : state) benchmark::DoNotOptimize(compositor.render(*scene.root, {1024, 768}));
}
BENCHMARK(BM_RenderUnchangedFrame);

}  // namespace

BENCHMARK_MAIN();
