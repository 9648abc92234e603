// The anchor scene (100 shape layers, 512 × 512, 120 frames at 60 fps) side by side with the peer player rlottie
// on the same scene written in its format: wall time per frame, evaluate and rasterize into a bitmap the caller
// reads, every thread of the process counted. Each player runs first on all cores, then with every thread of the
// process pinned to one core (as `taskset -a` would). The scene files are read from $BENCH_SCENES, by default
// /work/shared/bench-scenes. Beside them, one-of-100 (one layer of the hundred moving) against the full frame;
// 1000 layers (each layer of the scene repeated 10 times with fresh ids, made in memory the same way for both
// formats); and the 100 layers at 2048 × 2048 pixels. Ratios are of medians when repeated.
// Last line: `anchor100 kinetra/rlottie: A (all cores), B (one core)`.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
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
constexpr int kCopies = 10;  // the 1000-layer scene
constexpr int kLargeScale = 4;  // 2048 px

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

// Where the value of `"key":` starts at or after `from` (npos when absent).
size_t valueOf(const std::string& text, const std::string& key, size_t from = 0) {
    size_t at = text.find("\"" + key + "\"", from);
    if (at == std::string::npos) return at;
    at += key.size() + 2;
    while (at < text.size() && (text[at] == ' ' || text[at] == ':')) ++at;
    return at;
}

// The elements of the JSON array that starts at `open` ('['), as [begin, end) ranges.
std::vector<std::pair<size_t, size_t>> arrayElements(const std::string& text, size_t open) {
    std::vector<std::pair<size_t, size_t>> elements;
    int depth = 0;
    bool inString = false;
    size_t begin = open + 1;
    for (size_t i = open; i < text.size(); ++i) {
        char c = text[i];
        if (inString) {
            if (c == '\\') ++i;
            else if (c == '"') inString = false;
            continue;
        }
        if (c == '"') inString = true;
        else if (c == '[' || c == '{') ++depth;
        else if ((c == ',' && depth == 1) || ((c == ']' || c == '}') && --depth == 0)) {
            size_t first = text.find_first_not_of(" \n\t", begin);
            if (first < i) elements.emplace_back(first, i);
            begin = i + 1;
            if (depth == 0) break;
        }
    }
    return elements;
}

// The scene with each layer of its top-level array (under `arrayKey`) repeated kCopies times in place; each copy
// gets a fresh `idKey` so that both players see distinct layers.
std::string repeatedLayers(const std::string& scene, const std::string& arrayKey, const std::string& idKey) {
    size_t open = valueOf(scene, arrayKey);
    if (open == std::string::npos || scene[open] != '[') return "";
    auto elements = arrayElements(scene, open);
    if (elements.empty()) return "";
    std::string out = scene.substr(0, open + 1);
    long nextId = 100000;
    for (size_t e = 0; e < elements.size(); ++e) {
        std::string layer = scene.substr(elements[e].first, elements[e].second - elements[e].first);
        size_t id = valueOf(layer, idKey);
        if (id == std::string::npos) return "";
        size_t idEnd = layer.find_first_not_of("0123456789", id);
        for (int copy = 0; copy < kCopies; ++copy) {
            if (e || copy) out += ", ";
            out += layer.substr(0, id) + std::to_string(nextId++) + layer.substr(idEnd);
        }
    }
    return out + scene.substr(elements.back().second);
}

std::string scene1000Path;  // made on first use, removed at exit

std::string kinetraScene1000() {
    if (scene1000Path.empty()) scene1000Path = [] {
        std::string text = repeatedLayers(contentsOf(scenePath("anchor100.kna")), "sL", "ID");
        char name[] = "/tmp/anchor1000-XXXXXX.kna";
        int fd = mkstemps(name, 4);
        if (fd < 0 || text.empty()) return std::string();
        bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        close(fd);
        return written ? std::string(name) : std::string();
    }();
    return scene1000Path;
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
    OneCore pinned(state.range(0) == 1);
    animation->setCurrentFrame(kFrames / 2);
    compositor.render(*animation, {kSize, kSize}, scale);
    size_t pixels = static_cast<size_t>(kSize) * kSize * scale * scale;
    if (paintedPixels(compositor.pixels(), pixels) == 0) return state.SkipWithError("the animation paints nothing");
    int frame = 0;
    for (auto _ : state) {
        animation->setCurrentFrame(frame++ % kFrames);
        compositor.render(*animation, {kSize, kSize}, scale);
        benchmark::DoNotOptimize(compositor.pixels());
    }
    state.counters["threads"] = static_cast<double>(threadsOfProcess().size());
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
    for (auto _ : state) {
        animation->renderSync(frame++ % kFrames, rlottie::Surface(buffer.data(), size, size, size * 4));
        benchmark::DoNotOptimize(buffer.data());
    }
    state.counters["threads"] = static_cast<double>(threadsOfProcess().size());
}

void BM_Anchor100Kinetra(benchmark::State& state) { kinetraFrames(state, scenePath("anchor100.kna")); }
void BM_Anchor100Rlottie(benchmark::State& state) {
    rlottieFrames(state, contentsOf(scenePath("anchor100.json")), kSize);
}

// Only the first layer moves: the partial redraw against the full frame above.
void BM_OneOf100Kinetra(benchmark::State& state) { kinetraFrames(state, scenePath("one-of-100.kna")); }

void BM_Layers1000Kinetra(benchmark::State& state) {
    std::string path = kinetraScene1000();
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

// Arg 0: all cores; 1: one core.
BENCHMARK(BM_Anchor100Kinetra)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Anchor100Rlottie)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OneOf100Kinetra)->Arg(0)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Layers1000Kinetra)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Layers1000Rlottie)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pixels2048Kinetra)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pixels2048Rlottie)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// Keeps the wall time per frame of each run, by name, beside the console output: the median of the repetitions.
class Keeper : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            if (run.run_type == Run::RT_Iteration) iterations_[run.run_name.str()].push_back(run.GetAdjustedRealTime());
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                medians_[run.run_name.str()] = run.GetAdjustedRealTime();
        }
    }
    // Wall time per frame of "BM_<name>/<arg>", or a negative value.
    double seconds(const std::string& name) const {
        std::string key = "BM_" + name + "/real_time";
        if (auto m = medians_.find(key); m != medians_.end()) return m->second;
        auto it = iterations_.find(key);
        if (it == iterations_.end() || it->second.empty()) return -1;
        std::vector<double> times = it->second;
        std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
        return times[times.size() / 2];
    }

private:
    std::map<std::string, std::vector<double>> iterations_;
    std::map<std::string, double> medians_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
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
    line("1000 layers", "Layers1000");
    line("2048 px", "Pixels2048");
    line("anchor100", "Anchor100");
    if (!scene1000Path.empty()) std::remove(scene1000Path.c_str());
    benchmark::Shutdown();
    return 0;
}
