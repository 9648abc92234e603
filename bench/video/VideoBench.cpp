// Throughput of the launch-time re-encode (decode, rescale when needed, intra encode) against the encoder
// alone on the same decoded frames, decode throughput, and the memory a 48-frame 2048x1536 clip holds
// before and after archiving. Source movies are H.264 with grain, so the encoder has real detail to code.
//
// Compare BM_Reencode and BM_EncoderAlone of one size by their frames per second: their ratio is the cost
// of reading and decoding the source around the encoder.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <thread>

#include "app/video/BGDecodeEncode.h"
#include "app/video/DecodedVideoFrames.h"
#include "app/video/H264FrameDecoder.h"
#include "platform/foundation/AppContainer.h"
#include "platform/foundation/Log.h"
#include "platform/media/TrackReader.h"
#include "platform/video/FFmpegSupport.h"
#include "tests/platform/media/TestMovies.h"

using namespace platform;

namespace {

constexpr float kFrameDuration = 0.041666668f;
constexpr int kFrames = 8;

int32_t bitRateFor(int width, int height) { return static_cast<int32_t>(int64_t{width} * height * 12); }

void onWorker(const std::function<void()>& work) { std::thread(work).join(); }

// A bundle of its own with one source movie per size, and each movie's frames decoded and re-encoded once.
struct Clips {
    std::filesystem::path root;
    std::map<std::pair<int, int>, std::vector<PixelBufferRef>> decoded;
    std::map<std::pair<int, int>, std::vector<SampleBufferRef>> encoded;

    Clips() {
        setLogHook([](const std::string&) {});  // the tools log every clip
        initFFmpegLogging();
        root = std::filesystem::temp_directory_path() / ("bench-video-" + std::to_string(::getpid()));
        std::filesystem::create_directories(root / "bundle");
        AppContainer::setRoot(root.string());
        AppContainer::setBundlePath((root / "bundle").string());
    }
    ~Clips() { std::filesystem::remove_all(root); }

    static std::string name(int w, int h, int frames) {
        return "source_" + std::to_string(w) + "x" + std::to_string(h) + "_" + std::to_string(frames) + ".mp4";
    }

    std::string movie(int w, int h, int frames = kFrames) {
        const std::string file = name(w, h, frames);
        const auto path = root / "bundle" / file;
        if (!std::filesystem::exists(path)) {
            testmovies::MovieSpec spec;
            spec.codec = "libx264";
            spec.width = w;
            spec.height = h;
            spec.frames = frames;
            spec.grain = 6;
            spec.bitRate = bitRateFor(w, h);
            testmovies::writeMovie(path.string(), spec);
        }
        return file;
    }

    const std::vector<PixelBufferRef>& decodedFrames(int w, int h) {
        auto& frames = decoded[{w, h}];
        if (frames.empty()) {
            auto asset = Asset::create((root / "bundle" / movie(w, h)).string());
            auto reader = TrackReader::create(asset, asset->tracks().at(0), kPixelFormat32BGRA);
            reader->startReading();
            while (auto sample = reader->copyNextSampleBuffer()) frames.push_back(sample->imageBuffer());
        }
        return frames;
    }

    const std::vector<SampleBufferRef>& encodedFrames(int w, int h) {
        auto& frames = encoded[{w, h}];
        if (frames.empty())
            onWorker([&] {
                BGDecodeEncode::recompressKeyframes(movie(w, h), kFrameDuration, Size(w, h), bitRateFor(w, h), frames);
            });
        return frames;
    }
};

Clips& clips() {
    static Clips instance;
    return instance;
}

long residentKiB() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Args: render width, height, source width, height.
void BM_Reencode(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    const std::string movie = clips().movie(static_cast<int>(state.range(2)), static_cast<int>(state.range(3)));
    size_t frames = 0;
    for (auto _ : state) {
        onWorker([&] {
            std::vector<SampleBufferRef> out;
            BGDecodeEncode::recompressKeyframes(movie, kFrameDuration, Size(w, h), bitRateFor(w, h), out);
            frames = out.size();
        });
    }
    if (frames != kFrames) state.SkipWithError("the clip did not re-encode");
    state.SetItemsProcessed(state.iterations() * kFrames);
}

void BM_EncoderAlone(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    const auto& source = clips().decodedFrames(w, h);
    for (auto _ : state) {
        onWorker([&] {
            H264FrameEncoder encoder;
            encoder.setFrameDuration(kFrameDuration);
            encoder.setAveBitrate(bitRateFor(w, h));
            std::vector<SampleBufferRef> out;
            for (const auto& picture : source) {
                encoder.setSampleBufferBlock([&out](SampleBufferRef s) { out.push_back(std::move(s)); });
                if (encoder.encodeH264CoreMediaFrame(picture)) encoder.waitForFrame();
                encoder.setSampleBufferBlock(nullptr);
            }
            encoder.endSession();
        });
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(source.size()));
}

void BM_Decode(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    const auto& frames = clips().encodedFrames(w, h);
    for (auto _ : state) {
        H264FrameDecoder decoder;
        int pictures = 0;
        decoder.setPixelBufferBlock([&pictures](PixelBufferRef) { ++pictures; });
        for (const auto& f : frames) decoder.decodeH264CoreMediaFrame(f);
        decoder.endSession();
        benchmark::DoNotOptimize(pictures);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(frames.size()));
}

// One pass: a 48-frame 2048x1536 clip re-encoded, then archived (and so flushed). Resident memory is read
// after handing freed heap back (malloc_trim), so the drop at archiving shows what the clip held rather
// than what the allocator keeps; other threads' memory makes absolute figures noisy.
void BM_ClipMemoryBeforeAndAfterArchiving(benchmark::State& state) {
    const std::string movie = clips().movie(2048, 1536, 48);
    {
        // Warm up: libraries set up their tables and threads once per process.
        DecodedVideoFrames warmUp;
        onWorker([&] { warmUp.recodeMedia(movie, kFrameDuration, Size(2048, 1536), bitRateFor(2048, 1536)); });
    }
    for (auto _ : state) {
        DecodedVideoFrames clip;
        onWorker([&] { clip.recodeMedia(movie, kFrameDuration, Size(2048, 1536), bitRateFor(2048, 1536)); });
        malloc_trim(0);
        const long rssEncoded = residentKiB();
        const int64_t cachedEncoded = clip.getNumCachedBytes();
        clip.archiveToDisk();
        malloc_trim(0);
        const long rssArchived = residentKiB();
        state.counters["frames"] = static_cast<double>(clip.archivedBufferSizes().size());
        state.counters["cached_MB_encoded"] = static_cast<double>(cachedEncoded) / 1e6;
        state.counters["cached_MB_archived"] = static_cast<double>(clip.getNumCachedBytes()) / 1e6;
        state.counters["rss_MB_encoded"] = rssEncoded / 1024.0;
        state.counters["rss_MB_dropped_by_archiving"] = (rssEncoded - rssArchived) / 1024.0;
    }
}

}  // namespace

BENCHMARK(BM_Reencode)
    ->Args({1024, 768, 1024, 768})
    ->Args({2048, 1536, 2048, 1536})
    ->Args({2048, 1536, 1024, 768})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->UseRealTime();
BENCHMARK(BM_EncoderAlone)->Args({1024, 768})->Args({2048, 1536})->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_Decode)->Args({1024, 768})->Args({2048, 1536})->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_ClipMemoryBeforeAndAfterArchiving)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
