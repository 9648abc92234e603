// Masks drawn whole each frame on one band (the calling thread), 512 × 512 at scale 1: a layer masked by a mask
// that has a mask of its own, and a layer under 41 masks alternating add and subtract (nested as a document's
// builder nests them). Fixed iteration counts, so that instruction counts under callgrind compare from build
// to build (--toggle-collect='platform::Compositor::render*'). With MASK_BENCH_PNG=prefix set, each scene's frame
// is also written to prefix-<scene>.png, to compare pixels from build to build.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "platform/graphics/Image.h"
#include "platform/layers/Compositor.h"
#include "platform/layers/ShapeLayer.h"

using namespace platform;

namespace {

constexpr double kSide = 512;

std::shared_ptr<ShapeLayer> ellipse(const Rect& frame, const Rect& in, const Color& color) {
    auto shape = ShapeLayer::create();
    shape->setFrame(frame);
    Path path;
    path.addEllipseInRect(in);
    shape->setPath(path);
    shape->setFillColor(color);
    return shape;
}

std::shared_ptr<Layer> root() {
    auto root = Layer::create();
    root->setAnchorPoint({0, 0});
    root->setBounds({0, 0, kSide, kSide});
    root->setBackgroundColor(Color::white());
    return root;
}

std::shared_ptr<Layer> maskWithMask() {
    auto r = root();
    auto content = ellipse({0, 0, kSide, kSide}, {10, 10, kSide - 20, kSide - 20}, Color(0.9, 0.2, 0.1));
    content->setBackgroundColor(Color(0.1, 0.3, 0.9));
    auto mask = ellipse({0, 0, kSide, kSide}, {40.5, 20.25, kSide - 60, kSide - 90}, Color::black());
    auto maskOfMask = ellipse({0, 0, kSide, kSide}, {120.5, 0, kSide - 120, kSide - 30}, Color(0, 0, 0, 0.7));
    mask->setMask(maskOfMask);
    content->setMask(mask);
    r->addSublayer(content);
    return r;
}

std::shared_ptr<Layer> alternatingMasks() {
    std::shared_ptr<Layer> chain;
    for (int i = 0; i < 41; ++i) {
        const double d = i * 3.1;
        if (i % 2 == 0) {
            auto add = ellipse({0, 0, kSide, kSide}, {d, d * 0.5, kSide - d, kSide - d}, Color::black());
            if (chain) add->addSublayer(chain);
            chain = add;
        } else {
            chain->setMask(ellipse({0, 0, kSide, kSide}, {d * 2, d * 3, kSide - 3 * d, 80}, Color::black()));
        }
    }
    auto holder = Layer::create();
    holder->setFrame({0, 0, kSide, kSide});
    holder->addSublayer(chain);
    auto r = root();
    auto content = ellipse({0, 0, kSide, kSide}, {10, 10, kSide - 20, kSide - 20}, Color(0.9, 0.2, 0.1));
    content->setMask(holder);
    r->addSublayer(content);
    return r;
}

void renderFrames(benchmark::State& state, const std::shared_ptr<Layer>& scene, const char* name) {
    Compositor compositor;
    compositor.setBandCount(1);
    for (auto _ : state) {
        compositor.invalidate();
        benchmark::DoNotOptimize(compositor.render(*scene, {kSide, kSide}));
    }
    if (const char* prefix = std::getenv("MASK_BENCH_PNG"))
        if (auto image = compositor.snapshot()) image->writePNG(std::string(prefix) + "-" + name + ".png");
}

void BM_MaskWithMask(benchmark::State& state) { renderFrames(state, maskWithMask(), "mask-with-mask"); }
BENCHMARK(BM_MaskWithMask)->Iterations(40)->Unit(benchmark::kMillisecond);

void BM_AlternatingMasks(benchmark::State& state) { renderFrames(state, alternatingMasks(), "alternating"); }
BENCHMARK(BM_AlternatingMasks)->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
