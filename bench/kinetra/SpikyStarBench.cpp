// A frame of a 512 × 512 document whose one shape layer is masked by a star of radius 10 with 1,000 to 8,000
// spikes (16,000 mask vertices at most), drawn by both players through the platform layers: the rows of such a
// mask hold thousands of edges that start and end inside them. A fresh frame each iteration, all bands (one per
// CPU); wall time with every thread counted. Arguments: spikes, scale.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include "kinetra/model/KTReader.h"
#include "kinetra/render/KTCoreAnimation.h"
#include "kinetra/render/KTKinetraAnimation.h"
#include "kinetra/render/KTPlayerLoading.h"
#include "platform/layers/Compositor.h"

namespace {

constexpr double kSide = 512;

// The star as a mask path: first point, then control points equal to the ends (straight segments).
std::string starMask(int spikes) {
    std::string path;
    auto add = [&](double v) { path += (path.empty() ? "" : ",") + std::to_string(v); };
    for (int k = 0; k <= 2 * spikes; ++k) {
        const double a = M_PI * k / spikes, r = k % 2 ? 5.0 : 10.0;
        const double x = 256 + r * std::cos(a), y = 256 + r * std::sin(a);
        for (int repeat = 0; repeat < (k == 0 ? 1 : 3); ++repeat) {
            add(x);
            add(y);
        }
    }
    return R"({"n":"mp","p":[{"n":"ma","p":[{"n":"maskMode","t":5,"v":1},{"n":"mS","t":11,"v":[)" + path + "]}]}]}";
}

std::string document(int spikes) {
    return R"({"v":1.005,"duration":2,"frameRate":30,"rootLayer":{"ID":0,"p":[{"n":"n","t":15,"v":"Comp"},)"
           R"({"n":"w","t":5,"v":512},{"n":"h","t":5,"v":512}],"sL":[{"ID":1,"p":[{"n":"n","t":15,"v":"Star"},)"
           R"({"n":"lt","t":15,"v":"shape"},)" +
           starMask(spikes) +
           R"(,{"n":"arvg","p":[{"n":"avsr","t":15,"v":"Box","p":[{"n":"rS","t":3,"v":[512,512]},)"
           R"({"n":"rP","t":3,"v":[256,256]},{"n":"rR","t":5,"v":0}]},{"n":"avgf","p":[{"n":"fC","t":6,"v":[255,0,0,255]},)"
           R"({"n":"fO","t":5,"v":100}]}]}]}]}})";
}

template <class Player>
void BM_SpikyStarMask(benchmark::State& state) {
    const int spikes = static_cast<int>(state.range(0));
    const double scale = static_cast<double>(state.range(1));
    platform::Error error;
    auto player = KTPlayerLoading::playerFor<Player>(KTReader().parseData(document(spikes), &error), &error);
    if (!player) {
        state.SkipWithError(error.message.c_str());
        return;
    }
    player->setFrame(platform::Rect(0, 0, kSide, kSide));
    player->setTime(0.5);
    uint32_t centre = 0;
    for (auto _ : state) {
        platform::Compositor compositor;
        compositor.render(*player, {kSide, kSide}, scale);
        centre = compositor.pixel(static_cast<int>(256 * scale), static_cast<int>(256 * scale));
        benchmark::DoNotOptimize(centre);
    }
    // The star's inside is painted: a frame that drew nothing would time nothing.
    if (centre != 0xFFFF0000u) state.SkipWithError("the star's centre is not painted");
    state.counters["spikes"] = spikes;
    state.counters["scale"] = scale;
}

void starArguments(benchmark::internal::Benchmark* b) {
    for (int scale : {1, 4})
        for (int spikes : {1000, 2000, 4000, 8000}) b->Args({spikes, scale});
}

BENCHMARK(BM_SpikyStarMask<KTKinetraAnimation>)->Apply(starArguments)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SpikyStarMask<KTCoreAnimation>)->Apply(starArguments)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
