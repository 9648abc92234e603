// What building a player costs, apart from reading the document: a chain of layers, each one's track matte the
// next, of 4,000 and 16,000 layers (each iteration reads a fresh copy of the document outside the timing, since
// a build changes the model it is given). "refused" is 1 when the build refused the document.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "kinetra/model/KTAnimationInformation.h"
#include "kinetra/model/KTReader.h"
#include "kinetra/render/KTKinetraAnimation.h"
#include "platform/foundation/MediaClock.h"
#include "platform/foundation/RunLoop.h"

namespace {

// Layers 1..n of 10 × 10, each but the last matted by the next.
std::string matteChain(int n) {
    std::string layers;
    for (int id = 1; id <= n; ++id) {
        if (id > 1) layers += ",";
        layers += "{\"ID\":" + std::to_string(id) +
                  ",\"p\":[{\"n\":\"w\",\"t\":5,\"v\":10},{\"n\":\"h\",\"t\":5,\"v\":10}";
        if (id < n) layers += ",{\"n\":\"Matte\",\"t\":5,\"v\":" + std::to_string(id + 1) + "}";
        layers += "]}";
    }
    return "{\"v\":1.005,\"duration\":2,\"frameRate\":30,\"rootLayer\":{\"ID\":0,\"p\":[{\"n\":\"w\",\"t\":5,\"v\":512},"
           "{\"n\":\"h\",\"t\":5,\"v\":512}],\"sL\":[" +
           layers + "]}}";
}

void BM_MatteChainBuild(benchmark::State& state) {
    platform::MediaClock::useManual(0);
    platform::RunLoop::main().reset();
    const std::string document = matteChain(static_cast<int>(state.range(0)));
    bool refused = false;
    for (auto _ : state) {
        state.PauseTiming();
        std::shared_ptr<KTAnimationInformation> information = KTReader().parseData(document);
        std::shared_ptr<KTKinetraAnimation> player = KTKinetraAnimation::create();
        state.ResumeTiming();
        player->buildWithInformation(information);
        refused = !player->buildError().empty();
        state.PauseTiming();
        player.reset();
        information.reset();
        state.ResumeTiming();
    }
    state.counters["refused"] = refused ? 1 : 0;
    platform::RunLoop::main().reset();
}
BENCHMARK(BM_MatteChainBuild)->Arg(4000)->Arg(16000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
