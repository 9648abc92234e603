// The main-thread half of a Kinetra frame: every layer's model set to the frame's time and the layer tree updated,
// without drawing. The render workers start only after this, so it bounds the frame on any number of cores. The
// serial figure adds the compositor's walk that follows on the same thread (layout, display and the damage of
// every layer) before any band is drawn. Scenes: the anchor scene and one-of-100 (read from $BENCH_SCENES, by
// default /work/shared/bench-scenes), the anchor scene's 1000-layer form, and a chain of 200 parented layers
// (19,900 parent links, near the player's limit) that all move.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/kinetra/BenchScenes.h"
#include "bench/kinetra/CpuTime.h"
#include "kinetra/render/KTKinetraAnimation.h"
#include "platform/foundation/MediaClock.h"
#include "platform/layers/Compositor.h"
#include "platform/layers/DamageTracker.h"

namespace {

constexpr int kFrames = 120;

void evaluateFrames(benchmark::State& state, const std::shared_ptr<KTKinetraAnimation>& animation,
                    bool withDamage) {
    int frame = 0;
    platform::DamageTracker damage;
    const platform::Transform3D base = platform::Transform3D::identity();
    const platform::Rect frameRect(0, 0, 512, 512);
    for (auto _ : state) {
        animation->setCurrentFrame(frame++ % kFrames);
        if (withDamage) benchmark::DoNotOptimize(damage.collect(*animation, base, frameRect));
    }
}

void fileFrames(benchmark::State& state, const std::string& path, bool withDamage = false) {
    platform::MediaClock::useManual(0);
    platform::Error error;
    auto animation = KTKinetraAnimation::animationFromPath(path, &error);
    if (!animation) return state.SkipWithError((path + " not read: " + error.message).c_str());
    animation->setFrame(platform::Rect(0, 0, 512, 512));
    evaluateFrames(state, animation, withDamage);
}

void textFrames(benchmark::State& state, const std::string& text, bool withDamage = false) {
    platform::MediaClock::useManual(0);
    std::string why;
    auto animation = benchscenes::animationFromText(text, &why);
    if (!animation) return state.SkipWithError(("the scene was not read: " + why).c_str());
    evaluateFrames(state, animation, withDamage);
}

using benchscenes::scenePath;

void BM_EvaluateAnchor100Kinetra(benchmark::State& state) { fileFrames(state, scenePath("anchor100.kna")); }
void BM_EvaluateOneOf100Kinetra(benchmark::State& state) { fileFrames(state, scenePath("one-of-100.kna")); }
void BM_SerialAnchor100Kinetra(benchmark::State& state) { fileFrames(state, scenePath("anchor100.kna"), true); }
void BM_SerialOneOf100Kinetra(benchmark::State& state) { fileFrames(state, scenePath("one-of-100.kna"), true); }
void BM_EvaluateLayers1000Kinetra(benchmark::State& state) {
    std::string path = benchscenes::kinetraScene1000();
    if (path.empty()) return state.SkipWithError("the 1000-layer scene was not made");
    fileFrames(state, path);
}
void BM_SerialLayers1000Kinetra(benchmark::State& state) {
    std::string path = benchscenes::kinetraScene1000();
    if (path.empty()) return state.SkipWithError("the 1000-layer scene was not made");
    fileFrames(state, path, true);
}
void BM_EvaluateParentChain200Kinetra(benchmark::State& state) {
    textFrames(state, benchscenes::parentChainScene(200));
}

BENCHMARK(BM_EvaluateAnchor100Kinetra)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EvaluateOneOf100Kinetra)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SerialAnchor100Kinetra)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SerialOneOf100Kinetra)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EvaluateLayers1000Kinetra)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SerialLayers1000Kinetra)->Unit(benchmark::kMicrosecond);
// One pass over the animation's frames, for instruction counts (valgrind --tool=callgrind) that compare runs.
BENCHMARK(BM_SerialLayers1000Kinetra)->Name("BM_SerialLayers1000KinetraOnePass")->Iterations(kFrames)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EvaluateParentChain200Kinetra)->Unit(benchmark::kMillisecond);

double cpuMs(clockid_t clock) { return 1e3 * benchcpu::seconds(clock); }

// The drawing that follows: one pass of a scene's frames (512 × 512) through the compositor in one to four
// bands (the argument, also the drawing threads, reported as draw_threads), for instruction counts of the
// drawing (valgrind --tool=callgrind --toggle-collect='*LayerRenderer::drawTree*') and for what the bands cost:
// cpu_ms, the process's CPU time per frame, and main_ms, the calling thread's (evaluation, the walk and its own
// band). One band repeats: with more, the threads that wait for a shared outline spin for as long as the one
// building it takes. Times are wall time, every thread's work included. This program counts every allocation
// in shared atomics (BenchReader.cpp), which the bands contend for: its CPU with more bands reads high, so
// compare players with bench_kinetra_anchor100.
void drawnFrames(benchmark::State& state, const std::string& path) {
    platform::MediaClock::useManual(0);
    platform::Error error;
    auto animation = KTKinetraAnimation::animationFromPath(path, &error);
    if (!animation) return state.SkipWithError((path + " not read: " + error.message).c_str());
    animation->setFrame(platform::Rect(0, 0, 512, 512));
    platform::Compositor compositor;
    compositor.setBandCount(static_cast<int>(state.range(0)));
    int frame = 0;
    double cpuBefore = cpuMs(CLOCK_PROCESS_CPUTIME_ID), mainBefore = cpuMs(CLOCK_THREAD_CPUTIME_ID);
    for (auto _ : state) {
        animation->setCurrentFrame(frame++ % kFrames);
        compositor.render(*animation, {512, 512});
    }
    double frames = static_cast<double>(state.iterations());
    state.counters["cpu_ms"] = (cpuMs(CLOCK_PROCESS_CPUTIME_ID) - cpuBefore) / frames;
    state.counters["main_ms"] = (cpuMs(CLOCK_THREAD_CPUTIME_ID) - mainBefore) / frames;
    state.counters["draw_threads"] = static_cast<double>(state.range(0));
}

void BM_BandsLayers1000Kinetra(benchmark::State& state) { drawnFrames(state, benchscenes::kinetraScene1000()); }
void BM_BandsAnchor100Kinetra(benchmark::State& state) { drawnFrames(state, scenePath("anchor100.kna")); }
BENCHMARK(BM_BandsLayers1000Kinetra)->Arg(1)->Arg(4)->Iterations(kFrames)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BandsAnchor100Kinetra)->Arg(1)->Arg(2)->Arg(3)->Arg(4)->Iterations(kFrames * 5)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
