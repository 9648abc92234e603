// The spotlight at iPad Pro resolution (1366 × 1024 points at scale 2: 2732 × 2048 pixels): drawing its
// picture (once per size), and compositing one frame of its fade over a full-screen backdrop (every frame of
// a fade, since only the alpha changes).
#include <benchmark/benchmark.h>

#include "app/scenes/hideandseek/MLPSpotlight.h"
#include "platform/layers/Compositor.h"
#include "platform/ui/DeviceProfile.h"

using namespace platform;

namespace {

constexpr Size kProPoints{1366, 1024};
constexpr double kScale = 2;

void BM_SpotlightPicture(benchmark::State& state) {
    DeviceProfile::setCurrent("ipad-pro-12.9");
    auto spotlight = MLPSpotlight::spotlightWithFrame({{0, 0}, kProPoints}, {600, 500});
    spotlight->layer()->setContentsScale(kScale);
    for (auto _ : state) {
        spotlight->layer()->setNeedsDisplay();
        spotlight->layer()->displayIfNeeded();
        benchmark::DoNotOptimize(spotlight->layer()->contents());
    }
    const auto& picture = spotlight->layer()->contents();
    state.counters["width"] = picture ? picture->width() : 0;
    state.counters["height"] = picture ? picture->height() : 0;
}
BENCHMARK(BM_SpotlightPicture)->Unit(benchmark::kMillisecond);

void BM_SpotlightFadingFrame(benchmark::State& state) {
    DeviceProfile::setCurrent("ipad-pro-12.9");
    auto host = View::create({{0, 0}, kProPoints});
    host->setBackgroundColor(Color(0.55, 0.42, 0.3, 1));
    auto backdrop = View::create({{100, 100}, {1166, 824}});
    backdrop->setBackgroundColor(Color(0.2, 0.5, 0.7, 1));
    host->addSubview(backdrop);
    auto spotlight = MLPSpotlight::spotlightWithFrame(host->bounds(), {600, 500});
    spotlight->layer()->setContentsScale(kScale);
    host->addSubview(spotlight);
    Compositor compositor;
    spotlight->setAlpha(0.5);
    compositor.render(*host->layer(), kProPoints, kScale);  // the picture is drawn once, here
    double alpha = 0.5;
    for (auto _ : state) {
        alpha = alpha < 0.9 ? alpha + 0.001 : 0.5;
        spotlight->setAlpha(alpha);
        compositor.render(*host->layer(), kProPoints, kScale);
        benchmark::DoNotOptimize(compositor.pixels());
    }
    state.counters["width"] = compositor.width();
    state.counters["height"] = compositor.height();
}
BENCHMARK(BM_SpotlightFadingFrame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
