// The anchor scene (100 shape layers, 512 × 512, 120 frames at 60 fps) side by side with the peer player rlottie
// on the same scene written in its format: wall time per frame, evaluate and rasterize into a bitmap the caller
// reads, every thread of the process counted. Each player runs first on all cores, then with every thread of the
// process pinned to one core (as `taskset -a` would). The scene files are read from $BENCH_SCENES, by default
// /work/shared/bench-scenes. Beside them, one-of-100 (one layer of the hundred moving) against the full frame.
// Last line: `anchor100 kinetra/rlottie: A (all cores), B (one core)`.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <rlottie.h>

#include "kinetra/render/KTKinetraAnimation.h"
#include "platform/foundation/MediaClock.h"
#include "platform/layers/Compositor.h"

namespace {

constexpr int kSize = 512;
constexpr int kFrames = 120;

std::string scenePath(const std::string& name) {
    const char* dir = std::getenv("BENCH_SCENES");
    return std::string(dir ? dir : "/work/shared/bench-scenes") + "/" + name;
}

std::string contentsOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::vector<pid_t> threadsOfProcess() {
    std::vector<pid_t> threads;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.') threads.push_back(static_cast<pid_t>(std::atoi(entry->d_name)));
        closedir(dir);
    }
    return threads;
}

// Pins every thread of the process to one core for the scope (threads started inside inherit it).
class OneCore {
public:
    explicit OneCore(bool pin) {
        if (!pin) return;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(sched_getcpu(), &one);
        for (pid_t tid : threadsOfProcess()) {
            cpu_set_t before;
            if (sched_getaffinity(tid, sizeof before, &before) != 0) continue;
            saved_.emplace(tid, before);
            sched_setaffinity(tid, sizeof one, &one);
        }
    }
    ~OneCore() {
        for (const auto& [tid, set] : saved_) sched_setaffinity(tid, sizeof set, &set);
    }

private:
    std::map<pid_t, cpu_set_t> saved_;
};

size_t paintedPixels(const uint32_t* pixels, size_t count) {
    size_t painted = 0;
    for (size_t i = 0; i < count; ++i) painted += (pixels[i] >> 24) != 0;
    return painted;
}

void kinetraFrames(benchmark::State& state, const std::string& scene) {
    platform::MediaClock::useManual(0);
    platform::Error error;
    auto animation = KTKinetraAnimation::animationFromPath(scenePath(scene), &error);
    if (!animation) return state.SkipWithError((scene + " not read: " + error.message).c_str());
    animation->setFrame(platform::Rect(0, 0, kSize, kSize));
    platform::Compositor compositor;
    OneCore pinned(state.range(0) == 1);
    animation->setCurrentFrame(kFrames / 2);
    compositor.render(*animation, {kSize, kSize});
    if (paintedPixels(compositor.pixels(), static_cast<size_t>(kSize) * kSize) == 0)
        return state.SkipWithError("the animation paints nothing");
    int frame = 0;
    for (auto _ : state) {
        animation->setCurrentFrame(frame++ % kFrames);
        compositor.render(*animation, {kSize, kSize});
        benchmark::DoNotOptimize(compositor.pixels());
    }
    state.counters["threads"] = static_cast<double>(threadsOfProcess().size());
}

void BM_Anchor100Kinetra(benchmark::State& state) { kinetraFrames(state, "anchor100.kna"); }

// Only the first layer moves: the partial redraw against the full frame above.
void BM_OneOf100Kinetra(benchmark::State& state) { kinetraFrames(state, "one-of-100.kna"); }

void BM_Anchor100Rlottie(benchmark::State& state) {
    std::unique_ptr<rlottie::Animation> animation =
        rlottie::Animation::loadFromData(contentsOf(scenePath("anchor100.json")), "anchor100");
    if (!animation) return state.SkipWithError("rlottie did not read anchor100.json");
    std::vector<uint32_t> buffer(static_cast<size_t>(kSize) * kSize);
    // The first render starts rlottie's worker threads, so they are there to be pinned.
    animation->renderSync(kFrames / 2, rlottie::Surface(buffer.data(), kSize, kSize, kSize * 4));
    if (paintedPixels(buffer.data(), buffer.size()) == 0) return state.SkipWithError("rlottie paints nothing");
    OneCore pinned(state.range(0) == 1);
    size_t frame = 0;
    for (auto _ : state) {
        animation->renderSync(frame++ % kFrames, rlottie::Surface(buffer.data(), kSize, kSize, kSize * 4));
        benchmark::DoNotOptimize(buffer.data());
    }
    state.counters["threads"] = static_cast<double>(threadsOfProcess().size());
}

// Arg 0: all cores; 1: one core.
BENCHMARK(BM_Anchor100Kinetra)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Anchor100Rlottie)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OneOf100Kinetra)->Arg(0)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Keeps the wall time per frame of each run, by name, beside the console output.
class Keeper : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) seconds[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    std::map<std::string, double> seconds;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Keeper keeper;
    benchmark::RunSpecifiedBenchmarks(&keeper);
    auto ratio = [&](const char* arg) {
        auto k = keeper.seconds.find(std::string("BM_Anchor100Kinetra/") + arg + "/real_time");
        auto r = keeper.seconds.find(std::string("BM_Anchor100Rlottie/") + arg + "/real_time");
        if (k == keeper.seconds.end() || r == keeper.seconds.end() || r->second <= 0) return std::string("n/a");
        char text[32];
        std::snprintf(text, sizeof text, "%.2f", k->second / r->second);
        return std::string(text);
    };
    auto partial = keeper.seconds.find("BM_OneOf100Kinetra/0/real_time");
    auto full = keeper.seconds.find("BM_Anchor100Kinetra/0/real_time");
    if (partial != keeper.seconds.end() && full != keeper.seconds.end() && full->second > 0)
        std::printf("one-of-100 kinetra: %.0f %% of the full frame\n", 100 * partial->second / full->second);
    std::printf("anchor100 kinetra/rlottie: %s (all cores), %s (one core)\n", ratio("0").c_str(), ratio("1").c_str());
    benchmark::Shutdown();
    return 0;
}
