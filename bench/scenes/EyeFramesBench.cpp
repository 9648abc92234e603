// One change of place's eye frames at iPad Pro size, read the way hide and seek reads them: the 19 closing
// frames decoded from their files and held by the eye view for the closing, then the 7 opening frames in
// their place. Frames are 2732 × 2048 PNGs (a lid of black closing over a clear eye), made once in a temporary
// folder. Reported: time per change of place, the bytes the eye view holds at its peak, and the growth of
// the process's peak resident size.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Image.h"

using namespace platform;

namespace {

constexpr int kWidth = 2732;
constexpr int kHeight = 2048;
constexpr int kClosing = 19;
constexpr int kOpening = 7;

long maxRssKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Frame f of 26: the lid covers f / 25 of the eye, with a soft edge.
std::vector<std::string> makeFrames(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    std::vector<std::string> paths;
    for (int f = 0; f < kClosing + kOpening; ++f) {
        const double closed = f < kClosing ? double(f + 1) / kClosing : 1.0 - double(f - kClosing + 1) / kOpening;
        std::vector<uint32_t> pixels(size_t(kWidth) * kHeight);
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const double u = (x - kWidth / 2.0) / (kWidth / 2.0);
                const double lid = closed * kHeight * (1.0 - 0.3 * u * u);
                const double edge = std::clamp((lid - y) / 24.0, 0.0, 1.0);
                pixels[size_t(y) * kWidth + x] = uint32_t(edge * 255.0 + 0.5) << 24;
            }
        }
        const std::string path = (folder / ("eye." + std::to_string(f) + ".png")).string();
        Image::fromPixels(kWidth, kHeight, std::move(pixels))->writePNG(path);
        paths.push_back(path);
    }
    return paths;
}

void BM_EyeFramesOfOneChangeOfPlace(benchmark::State& state) {
    const auto folder = std::filesystem::temp_directory_path() / ("bench-eyes-" + std::to_string(::getpid()));
    const auto paths = makeFrames(folder);
    const long rssBefore = maxRssKiB();
    size_t peakBytes = 0;
    for (auto _ : state) {
        std::vector<std::shared_ptr<const Image>> held;
        for (int f = 0; f < kClosing; ++f) held.push_back(Image::decodeFile(paths[f]));
        size_t bytes = 0;
        for (const auto& image : held) bytes += image ? size_t(image->width()) * image->height() * 4 : 0;
        peakBytes = std::max(peakBytes, bytes);
        held.clear();
        for (int f = kClosing; f < kClosing + kOpening; ++f) held.push_back(Image::decodeFile(paths[f]));
        benchmark::DoNotOptimize(held.data());
    }
    state.counters["held_MB_peak"] = double(peakBytes) / 1e6;
    state.counters["maxrss_growth_MB"] = double(maxRssKiB() - rssBefore) / 1024.0;
    state.counters["frames"] = kClosing + kOpening;
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_EyeFramesOfOneChangeOfPlace)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
