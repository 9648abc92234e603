// Export of the baked player: one shape layer (a moving square) with N masks whose outlines move over K keys
// each, read and then built (every property exported into keyframe animations) once per iteration.
// Wall time of the build on the main thread, which is the only thread it uses; the read is not timed.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "kinetra/model/KTReader.h"
#include "kinetra/render/KTCoreAnimation.h"
#include "platform/foundation/MediaClock.h"
#include "tests/kinetra/export/MaskedShapeDocument.h"

namespace {

// Arguments: masks, keys per mask.
void BM_CoreAnimationExportAnimatedMasks(benchmark::State& state) {
    platform::MediaClock::useManual(0);
    const std::string document = kexport::maskedShape(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) {
        state.PauseTiming();
        KTReader reader;
        std::shared_ptr<KTAnimationInformation> information = reader.parseData(document);
        if (!information) return state.SkipWithError("document not read");
        auto player = KTCoreAnimation::create();
        state.ResumeTiming();
        player->buildWithInformation(information);
        state.PauseTiming();
        player.reset();
        information.reset();
        state.ResumeTiming();
    }
    state.counters["document_MB"] = static_cast<double>(document.size()) / 1e6;
}
BENCHMARK(BM_CoreAnimationExportAnimatedMasks)
    ->Args({1000, 10})
    ->Args({2000, 10})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace
