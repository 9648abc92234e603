// The main-thread half of a Kinetra frame on the anchor scene: every layer's model set to the frame's time and
// the layer tree updated, without drawing. The render workers start only after this, so it bounds the frame on
// any number of cores. The serial figure adds the compositor's walk that follows on the same thread (layout,
// display and the damage of every layer) before any band is drawn. The scene is read from $BENCH_SCENES, by
// default /work/shared/bench-scenes.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "kinetra/render/KTKinetraAnimation.h"
#include "platform/foundation/MediaClock.h"
#include "platform/layers/DamageTracker.h"

namespace {

void evaluateFrames(benchmark::State& state, const char* name, bool withDamage = false) {
    const char* dir = std::getenv("BENCH_SCENES");
    const std::string path = std::string(dir ? dir : "/work/shared/bench-scenes") + "/" + name;
    platform::MediaClock::useManual(0);
    platform::Error error;
    auto animation = KTKinetraAnimation::animationFromPath(path, &error);
    if (!animation) return state.SkipWithError((path + " not read: " + error.message).c_str());
    animation->setFrame(platform::Rect(0, 0, 512, 512));
    const int frames = 120;
    int frame = 0;
    platform::DamageTracker damage;
    const platform::Transform3D base = platform::Transform3D::identity();
    const platform::Rect frameRect(0, 0, 512, 512);
    for (auto _ : state) {
        animation->setCurrentFrame(frame++ % frames);
        if (withDamage) benchmark::DoNotOptimize(damage.collect(*animation, base, frameRect));
    }
}

void BM_EvaluateAnchor100Kinetra(benchmark::State& state) { evaluateFrames(state, "anchor100.kna"); }
void BM_EvaluateOneOf100Kinetra(benchmark::State& state) { evaluateFrames(state, "one-of-100.kna"); }
void BM_SerialAnchor100Kinetra(benchmark::State& state) { evaluateFrames(state, "anchor100.kna", true); }
void BM_SerialOneOf100Kinetra(benchmark::State& state) { evaluateFrames(state, "one-of-100.kna", true); }

BENCHMARK(BM_EvaluateAnchor100Kinetra)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EvaluateOneOf100Kinetra)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SerialAnchor100Kinetra)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SerialOneOf100Kinetra)->Unit(benchmark::kMicrosecond);

}  // namespace
