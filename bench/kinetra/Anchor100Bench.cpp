// The anchor scene (100 shape layers, 512 × 512, 120 frames at 60 fps) side by side with the peer player rlottie
// on the same scene written in its format: wall time per frame, evaluate and rasterize into a bitmap the caller
// reads, every thread of the process counted. Each player runs on all cores, and with every thread of the
// process pinned to one fixed core (as `taskset -a` would): the last CPU the process may run on, or $BENCH_CPU,
// the same for both players. The scene files are read from $BENCH_SCENES, by default
// /work/shared/bench-scenes. Beside them, one-of-100 (one layer of the hundred moving) against the full frame;
// 1000 layers (each layer of the scene repeated 10 times with fresh ids, made in memory the same way for both
// formats); and the 100 layers at 2048 × 2048 pixels.
// Every case runs at least three times (--benchmark_repetitions, default 5), the repetitions of all cases
// interleaved in random order so that both players meet the same load; each figure is the median of its case.
// Beside wall time, each case counts the process's CPU time per frame (cpu_ms), every thread included. Kinetra's
// anchor100 also runs on all cores in one band: the one-core work, unpinned, to read the bands' CPU against.
// Last line: `anchor100 kinetra/rlottie: A (all cores), B (one core)`.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <rlottie.h>

#include "bench/kinetra/BenchScenes.h"
#include "bench/kinetra/CpuTime.h"
#include "kinetra/render/KTKinetraAnimation.h"
#include "platform/foundation/MediaClock.h"
#include "platform/layers/Compositor.h"

namespace {

using benchscenes::contentsOf;
using benchscenes::repeatedLayers;
using benchscenes::scenePath;

constexpr int kSize = 512;
constexpr int kFrames = 120;
constexpr int kLargeScale = 4;  // 2048 px

std::vector<pid_t> threadsOfProcess() {
    std::vector<pid_t> threads;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.') threads.push_back(static_cast<pid_t>(std::atoi(entry->d_name)));
        closedir(dir);
    }
    return threads;
}

// The core that one-core runs use: $BENCH_CPU when the process may run there, else the last core it may run on.
int pinnedCPU() {
    static const int cpu = [] {
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return sched_getcpu();
        if (const char* chosen = std::getenv("BENCH_CPU")) {
            int wanted = std::atoi(chosen);
            if (wanted >= 0 && wanted < CPU_SETSIZE && CPU_ISSET(wanted, &allowed)) return wanted;
        }
        for (int c = CPU_SETSIZE - 1; c >= 0; --c)
            if (CPU_ISSET(c, &allowed)) return c;
        return sched_getcpu();
    }();
    return cpu;
}

// Pins every thread of the process to one core for the scope (threads started inside inherit it).
class OneCore {
public:
    explicit OneCore(bool pin) {
        if (!pin) return;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(pinnedCPU(), &one);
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

double processCPUSeconds() { return benchcpu::seconds(CLOCK_PROCESS_CPUTIME_ID); }

// Process CPU time per frame of the timed loop, in milliseconds, and the thread count.
void countCPU(benchmark::State& state, double cpuBefore) {
    double frames = static_cast<double>(state.iterations());
    if (frames > 0) state.counters["cpu_ms"] = 1e3 * (processCPUSeconds() - cpuBefore) / frames;
    state.counters["threads"] = static_cast<double>(threadsOfProcess().size());
}

size_t paintedPixels(const uint32_t* pixels, size_t count) {
    size_t painted = 0;
    for (size_t i = 0; i < count; ++i) painted += (pixels[i] >> 24) != 0;
    return painted;
}

void kinetraFrames(benchmark::State& state, const std::string& path, int scale = 1) {
    platform::MediaClock::useManual(0);
    platform::Error error;
    auto animation = KTKinetraAnimation::animationFromPath(path, &error);
    if (!animation) return state.SkipWithError((path + " not read: " + error.message).c_str());
    animation->setFrame(platform::Rect(0, 0, kSize, kSize));
    platform::Compositor compositor;
    if (state.range(0) == 2) compositor.setBandCount(1);
    OneCore pinned(state.range(0) == 1);
    animation->setCurrentFrame(kFrames / 2);
    compositor.render(*animation, {kSize, kSize}, scale);
    size_t pixels = static_cast<size_t>(kSize) * kSize * scale * scale;
    if (paintedPixels(compositor.pixels(), pixels) == 0) return state.SkipWithError("the animation paints nothing");
    int frame = 0;
    double cpu = processCPUSeconds();
    for (auto _ : state) {
        animation->setCurrentFrame(frame++ % kFrames);
        compositor.render(*animation, {kSize, kSize}, scale);
        benchmark::DoNotOptimize(compositor.pixels());
    }
    countCPU(state, cpu);
}

void rlottieFrames(benchmark::State& state, const std::string& json, int size) {
    std::unique_ptr<rlottie::Animation> animation = rlottie::Animation::loadFromData(json, std::to_string(json.size()));
    if (!animation) return state.SkipWithError("rlottie did not read the scene");
    std::vector<uint32_t> buffer(static_cast<size_t>(size) * size);
    // The first render starts rlottie's worker threads, so they are there to be pinned.
    animation->renderSync(kFrames / 2, rlottie::Surface(buffer.data(), size, size, size * 4));
    if (paintedPixels(buffer.data(), buffer.size()) == 0) return state.SkipWithError("rlottie paints nothing");
    OneCore pinned(state.range(0) == 1);
    size_t frame = 0;
    double cpu = processCPUSeconds();
    for (auto _ : state) {
        animation->renderSync(frame++ % kFrames, rlottie::Surface(buffer.data(), size, size, size * 4));
        benchmark::DoNotOptimize(buffer.data());
    }
    countCPU(state, cpu);
}

void BM_Anchor100Kinetra(benchmark::State& state) { kinetraFrames(state, scenePath("anchor100.kna")); }
void BM_Anchor100Rlottie(benchmark::State& state) {
    rlottieFrames(state, contentsOf(scenePath("anchor100.json")), kSize);
}

// Only the first layer moves: the partial redraw against the full frame above.
void BM_OneOf100Kinetra(benchmark::State& state) { kinetraFrames(state, scenePath("one-of-100.kna")); }

void BM_Layers1000Kinetra(benchmark::State& state) {
    std::string path = benchscenes::kinetraScene1000();
    if (path.empty()) return state.SkipWithError("the 1000-layer scene was not made");
    kinetraFrames(state, path);
}
void BM_Layers1000Rlottie(benchmark::State& state) {
    std::string json = repeatedLayers(contentsOf(scenePath("anchor100.json")), "layers", "ind");
    if (json.empty()) return state.SkipWithError("the 1000-layer scene was not made");
    rlottieFrames(state, json, kSize);
}

void BM_Pixels2048Kinetra(benchmark::State& state) { kinetraFrames(state, scenePath("anchor100.kna"), kLargeScale); }
void BM_Pixels2048Rlottie(benchmark::State& state) {
    rlottieFrames(state, contentsOf(scenePath("anchor100.json")), kSize * kLargeScale);
}

// Arg 0: all cores; 1: one core; 2 (Kinetra at 100 layers): all cores, but the frame drawn in one band, on the
// calling thread: the same single-threaded work as on one core, left where the scheduler puts it.
BENCHMARK(BM_Anchor100Kinetra)->Arg(0)->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMicrosecond);
// $BENCH_FRAMES=n adds BM_Anchor100KinetraFrames/<arg>: exactly n frames (args as above), so that two builds do
// the same work under an instruction counter (valgrind --tool=callgrind; the difference of two counts of frames
// leaves out the start).
const int framesCounted = [] {
    const char* frames = std::getenv("BENCH_FRAMES");
    const int n = frames ? std::atoi(frames) : 0;
    if (n <= 0) return 0;
    for (int arg : {0, 1, 2})
        benchmark::RegisterBenchmark("BM_Anchor100KinetraFrames", BM_Anchor100Kinetra)
            ->Arg(arg)
            ->Iterations(n)
            ->UseRealTime()
            ->Unit(benchmark::kMicrosecond);
    return n;
}();
BENCHMARK(BM_Anchor100Rlottie)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OneOf100Kinetra)->Arg(0)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Layers1000Kinetra)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Layers1000Rlottie)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pixels2048Kinetra)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pixels2048Rlottie)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// Keeps, by name, the wall time and the process CPU time per frame of each repetition beside the console output;
// a case's figure is the median of its repetitions.
class Keeper : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
            Samples& samples = samples_[run.run_name.str()];
            samples.wall.push_back(run.GetAdjustedRealTime());
            if (auto cpu = run.counters.find("cpu_ms"); cpu != run.counters.end()) samples.cpu.push_back(cpu->second);
        }
    }
    // Median wall time per frame of "BM_<name>/<arg>", or a negative value.
    double seconds(const std::string& name) const { return median(name, &Samples::wall); }
    // Median process CPU milliseconds per frame, or a negative value.
    double cpuMilliseconds(const std::string& name) const { return median(name, &Samples::cpu); }

private:
    struct Samples {
        std::vector<double> wall, cpu;
    };
    double median(const std::string& name, std::vector<double> Samples::*which) const {
        auto it = samples_.find("BM_" + name + "/real_time");
        if (it == samples_.end() || (it->second.*which).empty()) return -1;
        std::vector<double> values = it->second.*which;
        std::sort(values.begin(), values.end());
        size_t n = values.size();
        return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    }
    std::map<std::string, Samples> samples_;
};

}  // namespace

int main(int argc, char** argv) {
    // Repeated and interleaved unless the command line says otherwise.
    std::vector<char*> args(argv, argv + argc);
    std::string repetitions = "--benchmark_repetitions=5", interleaving = "--benchmark_enable_random_interleaving=true";
    auto given = [&](const std::string& flag) {
        std::string name = flag.substr(0, flag.find('='));
        return std::any_of(args.begin() + 1, args.end(), [&](const char* a) { return std::string(a).rfind(name, 0) == 0; });
    };
    if (!given(repetitions)) args.push_back(repetitions.data());
    if (!given(interleaving)) args.push_back(interleaving.data());
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    std::printf("one-core runs on CPU %d\n", pinnedCPU());
    Keeper keeper;
    benchmark::RunSpecifiedBenchmarks(&keeper);
    auto ratio = [&](const std::string& scene, const char* arg) {
        double k = keeper.seconds(scene + "Kinetra/" + arg), r = keeper.seconds(scene + "Rlottie/" + arg);
        if (k <= 0 || r <= 0) return std::string("n/a");
        char text[32];
        std::snprintf(text, sizeof text, "%.2f", k / r);
        return std::string(text);
    };
    auto line = [&](const char* label, const std::string& scene) {
        std::printf("%s kinetra/rlottie: %s (all cores), %s (one core)\n", label, ratio(scene, "0").c_str(),
                    ratio(scene, "1").c_str());
    };
    double partial = keeper.seconds("OneOf100Kinetra/0"), full = keeper.seconds("Anchor100Kinetra/0");
    if (partial > 0 && full > 0) std::printf("one-of-100 kinetra: %.0f %% of the full frame\n", 100 * partial / full);
    double cpuAll = keeper.cpuMilliseconds("Anchor100Kinetra/0"), cpuOne = keeper.cpuMilliseconds("Anchor100Kinetra/1");
    if (cpuAll > 0 && cpuOne > 0)
        std::printf("anchor100 kinetra CPU per frame: %.2f ms (all cores), %.2f ms (one core), %.2f times\n", cpuAll,
                    cpuOne, cpuAll / cpuOne);
    // Where cores differ in speed (a virtual machine's cores share their hosts), the one-core figure also
    // measures its core: the band's single-threaded twin on all cores shows what the bands themselves cost.
    if (double cpuOneBand = keeper.cpuMilliseconds("Anchor100Kinetra/2"); cpuAll > 0 && cpuOneBand > 0)
        std::printf("anchor100 kinetra CPU per frame, one band on all cores: %.2f ms; all cores %.2f times it\n",
                    cpuOneBand, cpuAll / cpuOneBand);
    line("1000 layers", "Layers1000");
    line("2048 px", "Pixels2048");
    line("anchor100", "Anchor100");
    benchmark::Shutdown();
    return 0;
}
