// Frames of the documents whose drawing the frame meter stops (tests/kinetra/render/KTMeterDocuments.h), in both
// players at scale 4 with every band (one per CPU): wall time of a first frame at the document's time, the
// peak resident memory of the process so far, whether the build refused the document, and the share of the
// frame's budget the frame spent. Each frame is a first one: a fresh compositor draws it whole.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <memory>
#include <string>

#include "kinetra/model/KTReader.h"
#include "kinetra/render/KTCoreAnimation.h"
#include "kinetra/render/KTKinetraAnimation.h"
#include "platform/foundation/MediaClock.h"
#include "platform/layers/Compositor.h"
#include "tests/kinetra/render/KTMeterDocuments.h"

namespace {

double peakResidentMB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024;
}

void meteredFrame(benchmark::State& state, size_t index, bool coreAnimation) {
    platform::MediaClock::useManual(0);
    const ktmeter::Document document = ktmeter::documents().at(index);
    KTReader reader;
    auto information = reader.parseData(document.json);
    std::shared_ptr<KTAnimation> animation =
        coreAnimation ? std::shared_ptr<KTAnimation>(KTCoreAnimation::create()) : KTKinetraAnimation::create();
    animation->setOnFrameError([](const platform::Error&) {});
    animation->buildWithInformation(information);
    state.SetLabel(std::string(document.what) + (coreAnimation ? ", baked" : ", frame-driven") +
                   (animation->buildError().empty() ? "" : ", refused: " + animation->buildError()));
    double share = 0;
    for (auto _ : state) {
        state.PauseTiming();
        platform::Compositor compositor;
        animation->setTime(document.time);
        state.ResumeTiming();
        compositor.render(*animation, {512, 512}, 4);
        share = static_cast<double>(compositor.meter().used()) / static_cast<double>(compositor.meter().budget());
    }
    state.counters["budget_share"] = share;
    state.counters["peak_rss_MB"] = peakResidentMB();
}

void registerAll() {
    const size_t count = ktmeter::documents().size();
    for (size_t i = 0; i < count; ++i)
        for (bool coreAnimation : {false, true})
            benchmark::RegisterBenchmark(
                ("BM_MeteredFrame/" + std::to_string(i) + (coreAnimation ? "/baked" : "/frameDriven")).c_str(),
                [i, coreAnimation](benchmark::State& state) { meteredFrame(state, i, coreAnimation); })
                ->Unit(benchmark::kMillisecond)
                ->Iterations(1)
                ->UseRealTime();
}

const int registered = (registerAll(), 0);

}  // namespace
