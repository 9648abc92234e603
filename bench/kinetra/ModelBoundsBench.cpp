// What a few kilobytes of document may cost the model, at the bounds the reader and the model keep.
//
// 1. Gradient stops: a gradient of N stops (half opacity, half colour) merged into the locations and colours
//    a gradient layer takes, on the calling thread; 32,768 is the most the reader takes (16,384 of each kind).
// 2. A million baked text documents (2.9 MB of "{}"): the read's time, whether it is refused, and the resident
//    memory it holds afterwards (the parser keeps its buffers a while) and at its peak.
// 3. 4,000 footage layers that all name one 512 x 384 picture of the bundle (786 KB of pixels): read, built and
//    its first frame set, on the calling thread; the resident memory it holds afterwards.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "kinetra/model/KNGradientValue.h"
#include "kinetra/model/KTReader.h"
#include "kinetra/render/KTKinetraAnimation.h"
#include "platform/foundation/AppContainer.h"
#include "platform/foundation/ProcessMemory.h"
#include "platform/graphics/Image.h"

namespace {

double megabytes(double bytes) { return bytes / 1048576.0; }

double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

std::string listOf(const std::string& item, std::size_t count) {
    std::string list;
    list.reserve((item.size() + 1) * count);
    for (std::size_t i = 0; i < count; ++i) {
        if (i) list += ',';
        list += item;
    }
    return list;
}

std::string documentOfLayers(const std::string& layers) {
    return R"({"v":1.005,"fr":30,"d":1,"rootLayer":{"sL":[)" + layers + "]}}";
}

void BM_GradientStops(benchmark::State& state) {
    const int half = static_cast<int>(state.range(0)) / 2;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<KNGradientAlphaStop> alphas;
        std::vector<KNGradientColorStop> colors;
        for (int i = 0; i < half; ++i) {
            const double t = double(i) / (half - 1);
            alphas.push_back({t, 0.5, i % 2 ? 1.0 : 0.5});
            colors.emplace_back(t, 0.5, BKValue{float(t), 0.5f, float(1 - t)});
        }
        auto gradient = KNGradientValue::createKNGradientValue(std::move(alphas), std::move(colors));
        state.ResumeTiming();
        benchmark::DoNotOptimize(gradient->getColors().data());
    }
    state.counters["stops"] = double(state.range(0));
}
BENCHMARK(BM_GradientStops)->Arg(1000)->Arg(4000)->Arg(16000)->Arg(32768)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_MillionBakedTextDocuments(benchmark::State& state) {
    const std::string json =
        documentOfLayers(R"({"p":[{"n":"ADBE Text Document","t":12,"e":[)" + listOf("{}", 1000000) + "]}]}");
    bool refused = false;
    double readMs = 0, heldMB = 0, peakMB = 0;
    for (auto _ : state) {
        malloc_trim(0);
        platform::ProcessMemory::resetPeakResident();
        const double before = double(platform::ProcessMemory::residentBytes());
        const auto start = std::chrono::steady_clock::now();
        auto information = KTReader().parseData(json);
        readMs = millisecondsSince(start);
        refused = !information;
        malloc_trim(0);  // what the model holds, not what the allocator kept of what went
        heldMB = megabytes(double(platform::ProcessMemory::residentBytes()) - before);
        peakMB = megabytes(double(platform::ProcessMemory::peakResidentBytes()) - before);
    }
    state.counters["document_MB"] = megabytes(double(json.size()));
    state.counters["refused"] = refused ? 1 : 0;
    state.counters["read_ms"] = readMs;
    state.counters["held_MB"] = heldMB;
    state.counters["peak_growth_MB"] = peakMB;
}
BENCHMARK(BM_MillionBakedTextDocuments)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_FootageLayersNamingOnePicture(benchmark::State& state) {
    const std::string bundle = std::filesystem::temp_directory_path().string() + "/model-bounds-bench-" +
                               std::to_string(::getpid());
    std::filesystem::create_directories(bundle);
    platform::AppContainer::setBundlePath(bundle);
    std::vector<uint32_t> pixels(512 * 384);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = 0xFF000000u | uint32_t(i * 2654435761u >> 8);
    platform::Image::fromPixels(512, 384, std::move(pixels))->writePNG(bundle + "/paw.png");
    const std::size_t layers = static_cast<std::size_t>(state.range(0));
    const std::string json = documentOfLayers(listOf(R"({"p":[{"n":"SourceFootage","t":15,"v":"paw.png"}]})", layers));
    bool refused = false;
    double loadMs = 0, heldMB = 0;
    for (auto _ : state) {
        malloc_trim(0);
        const double before = double(platform::ProcessMemory::residentBytes());
        const auto start = std::chrono::steady_clock::now();
        auto information = KTReader().parseData(json);
        refused = !information;
        auto player = KTKinetraAnimation::create();
        if (information) player->buildWithInformation(information);
        loadMs = millisecondsSince(start);
        malloc_trim(0);
        heldMB = megabytes(double(platform::ProcessMemory::residentBytes()) - before);
    }
    platform::AppContainer::setBundlePath("");
    std::filesystem::remove_all(bundle);
    state.counters["layers"] = double(layers);
    state.counters["document_KB"] = double(json.size()) / 1024.0;
    state.counters["refused"] = refused ? 1 : 0;
    state.counters["load_ms"] = loadMs;
    state.counters["held_MB"] = heldMB;
}
BENCHMARK(BM_FootageLayersNamingOnePicture)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

