// Rendering cost of a 1024×768 frame of 50 shape layers (fills, strokes, one replicator): drawn whole, after a
// small change, and unchanged. Beside it, the solid fills alone on one thread: Cairo's fill against our direct
// fill of the same 100 shapes.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>

#include "platform/graphics/CairoDrawing.h"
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

// 100 translucent rounded rectangles, each merged with an 18 × 18 disc and turned, on a 512 × 512 frame
// (the shapes of the anchor scene). Arg 0: cairo_fill; arg 1: fillSolidDirect; arg 2: fillSolidDirect in eight
// bands of 64 rows, one after the other, each clipped to its rows (as the compositor's band threads draw).
void BM_FillShapes(benchmark::State& state) {
    bool direct = state.range(0) >= 1;
    int bands = state.range(0) == 2 ? 8 : 1;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 512, 512);
    cairo_t* cr = cairo_create(surface);
    Path shape;
    shape.addRoundedRect({-30, -20, 60, 40}, 8, 8);
    shape.addEllipseInRect({-9, -9, 18, 18});
    for (auto _ : state) {
        for (int band = 0; band < bands; ++band) {
            cairo_save(cr);
            cairo_rectangle(cr, 0, band * 512 / bands, 512, 512 / bands);
            cairo_clip(cr);
            for (int i = 0; i < 100; ++i) {
                cairo_save(cr);
                cairo_translate(cr, 30 + (i % 10) * 50.0, 30 + (i / 10) * 50.0);
                cairo_rotate(cr, i * 0.37);
                Color color = Color::fromHSB(i / 100.0, 0.7, 0.9, 0.6);
                if (!direct || !fillSolidDirect(cr, shape, FillRule::Winding, color)) {
                    setCairoPath(cr, shape);
                    setCairoColor(cr, color);
                    cairo_fill(cr);
                }
                cairo_restore(cr);
            }
            cairo_restore(cr);
        }
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}
BENCHMARK(BM_FillShapes)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
