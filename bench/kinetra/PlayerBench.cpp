// Frame-driven playback costs.
//
// 1. Per-frame cost of an animation of 100 shape layers (rectangle with fill and stroke, animated position,
//    rotation and trim end) at 512 × 512: the model update (the player's setTime: every layer's time, the
//    expression pass, transforms, shape rebuilds) and the render of the frame, and beside it the peer
//    player rlottie rendering the same animation written as a Lottie document in the keyframe form it
//    reads (each key with its end value "e", the last key with only "t").
//    The baked player renders the same animation from its exported keyframes.
// 2. Fifteen small animations playing at once at 60 frames per second, as the bedroom's falling eggs do:
//    main-thread CPU time per displayed frame as a share of the 1/60 s frame, and the process's peak
//    resident memory.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <rlottie.h>

#include "bench/kinetra/CpuTime.h"
#include "kinetra/model/KTReader.h"
#include "kinetra/render/KTCoreAnimation.h"
#include "kinetra/render/KTKinetraAnimation.h"
#include "platform/foundation/MediaClock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/layers/Compositor.h"

namespace {

constexpr int kSize = 512;
constexpr double kDuration = 2.0;
constexpr int kFrames = 60;  // 2 s at 30 frames per second

struct Placement {
    double x0, y0, x1, y1;  // position at the start and at the end
    double turns;           // rotation over the run, in whole turns
};

Placement placement(int i, double size) {
    const double step = size / 10;
    const double x = step * (i % 10) + step / 2, y = step * (i / 10 % 10) + step / 2;
    return {x, y, size - x, y + step / 3, (i % 3) + 1.0};
}

std::string num(double v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", v);
    return buffer;
}

// --- the kna document ---

std::string knaKeys(const std::string& from, const std::string& to) {
    return "[{\"t\":0,\"v\":" + from + ",\"i\":[1,1],\"eT\":[[0,0,33.3,0]]},{\"t\":" + num(kDuration) + ",\"v\":" + to +
           ",\"eT\":[[33.3,0,0,0]]}]";
}

std::string knaLayer(int id, const Placement& p, double box) {
    const std::string from = "[" + num(p.x0) + "," + num(p.y0) + ",0]", to = "[" + num(p.x1) + "," + num(p.y1) + ",0]";
    return "{\"ID\":" + std::to_string(id) + ",\"p\":[{\"n\":\"n\",\"t\":15,\"v\":\"L" + std::to_string(id) +
           "\"},{\"n\":\"lt\",\"t\":15,\"v\":\"shape\"},{\"n\":\"w\",\"t\":5,\"v\":" + num(box) + "},{\"n\":\"h\",\"t\":5,\"v\":" +
           num(box) + "},{\"n\":\"atg\",\"p\":[{\"n\":\"a\",\"t\":1,\"v\":[0,0,0]},{\"n\":\"p\",\"t\":1,\"k\":" + knaKeys(from, to) +
           "},{\"n\":\"s\",\"t\":1,\"v\":[100,100,100]},{\"n\":\"rZ\",\"t\":5,\"k\":" + knaKeys("0", num(360 * p.turns)) +
           "},{\"n\":\"o\",\"t\":5,\"v\":100}]},{\"n\":\"arvg\",\"p\":[{\"n\":\"avg\",\"t\":15,\"v\":\"G\",\"p\":[{\"n\":\"avsg\",\"p\":["
           "{\"n\":\"avsr\",\"t\":15,\"v\":\"R\",\"p\":[{\"n\":\"rS\",\"t\":3,\"v\":[" + num(box * 0.8) + "," + num(box * 0.6) +
           "]},{\"n\":\"rP\",\"t\":3,\"v\":[0,0]},{\"n\":\"rR\",\"t\":5,\"v\":0}]},"
           "{\"n\":\"avgs\",\"p\":[{\"n\":\"stC\",\"t\":6,\"v\":[0,0,255,255]},{\"n\":\"stW\",\"t\":5,\"v\":3},{\"n\":\"stO\",\"t\":5,\"v\":100},"
           "{\"n\":\"stLC\",\"t\":5,\"v\":1},{\"n\":\"stLJ\",\"t\":5,\"v\":1}]},"
           "{\"n\":\"avgf\",\"p\":[{\"n\":\"fC\",\"t\":6,\"v\":[255,128,0,255]},{\"n\":\"fO\",\"t\":5,\"v\":100}]},"
           "{\"n\":\"avft\",\"p\":[{\"n\":\"tS\",\"t\":5,\"v\":0},{\"n\":\"tE\",\"t\":5,\"k\":" + knaKeys("0", "100") +
           "},{\"n\":\"tO\",\"t\":5,\"v\":0}]}]},"
           "{\"n\":\"avtg\",\"p\":[{\"n\":\"va\",\"t\":3,\"v\":[0,0]},{\"n\":\"vp\",\"t\":3,\"v\":[0,0]},{\"n\":\"vs\",\"t\":3,\"v\":[100,100]},"
           "{\"n\":\"vrZ\",\"t\":5,\"v\":0},{\"n\":\"vo\",\"t\":5,\"v\":100}]}]}]}]}";
}

std::string knaDocument(int layers, double size) {
    std::string children;
    for (int i = 0; i < layers; ++i) children += (i ? "," : "") + knaLayer(i + 1, placement(i, size), size / 10);
    return "{\"v\":1.005,\"duration\":" + num(kDuration) + ",\"frameRate\":30,\"rootLayer\":{\"ID\":0,\"p\":["
           "{\"n\":\"n\",\"t\":15,\"v\":\"Comp\"},{\"n\":\"w\",\"t\":5,\"v\":" + num(size) + "},{\"n\":\"h\",\"t\":5,\"v\":" +
           num(size) + "}],\"sL\":[" + children + "]}}";
}

// --- the same animation as a Lottie document ---

std::string lottieKeys(const std::string& from, const std::string& to, bool spatial) {
    const std::string ease = spatial ? "\"i\":{\"x\":0.667,\"y\":1},\"o\":{\"x\":0.333,\"y\":0},\"to\":[0,0,0],\"ti\":[0,0,0]"
                                     : "\"i\":{\"x\":[0.667],\"y\":[1]},\"o\":{\"x\":[0.333],\"y\":[0]}";
    return "[{\"t\":0,\"s\":" + from + ",\"e\":" + to + "," + ease + "},{\"t\":" + std::to_string(kFrames) + "}]";
}

std::string lottieLayer(int index, const Placement& p, double box) {
    const std::string from = "[" + num(p.x0) + "," + num(p.y0) + ",0]", to = "[" + num(p.x1) + "," + num(p.y1) + ",0]";
    return "{\"ddd\":0,\"ind\":" + std::to_string(index) + ",\"ty\":4,\"nm\":\"L" + std::to_string(index) +
           "\",\"sr\":1,\"ks\":{\"o\":{\"a\":0,\"k\":100},\"r\":{\"a\":1,\"k\":" +
           lottieKeys("[0]", "[" + num(360 * p.turns) + "]", false) + "},\"p\":{\"a\":1,\"k\":" + lottieKeys(from, to, true) +
           "},\"a\":{\"a\":0,\"k\":[0,0,0]},\"s\":{\"a\":0,\"k\":[100,100,100]}},\"ao\":0,\"shapes\":[{\"ty\":\"gr\",\"it\":["
           "{\"ty\":\"rc\",\"d\":1,\"s\":{\"a\":0,\"k\":[" + num(box * 0.8) + "," + num(box * 0.6) +
           "]},\"p\":{\"a\":0,\"k\":[0,0]},\"r\":{\"a\":0,\"k\":0}},"
           "{\"ty\":\"tm\",\"s\":{\"a\":0,\"k\":0},\"e\":{\"a\":1,\"k\":" + lottieKeys("[0]", "[100]", false) +
           "},\"o\":{\"a\":0,\"k\":0},\"m\":1},"
           "{\"ty\":\"st\",\"c\":{\"a\":0,\"k\":[0,0,1,1]},\"o\":{\"a\":0,\"k\":100},\"w\":{\"a\":0,\"k\":3},\"lc\":1,\"lj\":1,\"ml\":4},"
           "{\"ty\":\"fl\",\"c\":{\"a\":0,\"k\":[1,0.5,0,1]},\"o\":{\"a\":0,\"k\":100},\"r\":1},"
           "{\"ty\":\"tr\",\"p\":{\"a\":0,\"k\":[0,0]},\"a\":{\"a\":0,\"k\":[0,0]},\"s\":{\"a\":0,\"k\":[100,100]},"
           "\"r\":{\"a\":0,\"k\":0},\"o\":{\"a\":0,\"k\":100}}]}],\"ip\":0,\"op\":" + std::to_string(kFrames) +
           ",\"st\":0,\"bm\":0}";
}

std::string lottieDocument(int layers, double size) {
    std::string children;
    // Lottie draws its first layer on top; the kna draws its last on top.
    for (int i = layers - 1; i >= 0; --i) children += (i != layers - 1 ? "," : "") + lottieLayer(i + 1, placement(i, size), size / 10);
    return "{\"v\":\"5.1.0\",\"fr\":30,\"ip\":0,\"op\":" + std::to_string(kFrames) + ",\"w\":" + num(size) + ",\"h\":" + num(size) +
           ",\"nm\":\"bench\",\"ddd\":0,\"assets\":[],\"layers\":[" + children + "]}";
}

size_t paintedPixels(const uint32_t* pixels, size_t count) {
    size_t painted = 0;
    for (size_t i = 0; i < count; ++i) painted += (pixels[i] >> 24) != 0;
    return painted;
}

template <class Player = KTKinetraAnimation>
std::shared_ptr<Player> player(int layers, double size) {
    KTReader reader;
    auto information = reader.parseData(knaDocument(layers, size));
    if (!information) return nullptr;
    auto animation = Player::create();
    animation->buildWithInformation(information);
    animation->setFrame(platform::Rect(0, 0, size, size));
    return animation;
}

// --- 1. one frame of 100 shape layers ---

void BM_KinetraModelUpdate(benchmark::State& state) {
    platform::MediaClock::useManual(0);
    auto animation = player(100, kSize);
    if (!animation) return state.SkipWithError("document not read");
    int frame = 0;
    for (auto _ : state) animation->setTime(kDuration * (frame++ % kFrames) / kFrames);
}
BENCHMARK(BM_KinetraModelUpdate)->Unit(benchmark::kMicrosecond);

// Model update and render of one frame; the baked player has no model work per frame: the animation
// engine presents its exported keyframes.
template <class Player>
void frame(benchmark::State& state) {
    platform::MediaClock::useManual(0);
    auto animation = player<Player>(100, kSize);
    if (!animation) return state.SkipWithError("document not read");
    platform::Compositor compositor;
    animation->setTime(kDuration / 2);
    compositor.render(*animation, {kSize, kSize});
    const size_t painted = paintedPixels(compositor.pixels(), static_cast<size_t>(kSize) * kSize);
    if (painted == 0) return state.SkipWithError("the animation paints nothing");
    state.counters["painted_px"] = static_cast<double>(painted);
    int frame = 0;
    for (auto _ : state) {
        animation->setTime(kDuration * (frame++ % kFrames) / kFrames);
        compositor.render(*animation, {kSize, kSize});
    }
}

void BM_KinetraFrame(benchmark::State& state) { frame<KTKinetraAnimation>(state); }
BENCHMARK(BM_KinetraFrame)->Unit(benchmark::kMicrosecond);

void BM_CoreAnimationFrame(benchmark::State& state) { frame<KTCoreAnimation>(state); }
BENCHMARK(BM_CoreAnimationFrame)->Unit(benchmark::kMicrosecond);

void BM_RlottieFrame(benchmark::State& state) {
    std::unique_ptr<rlottie::Animation> animation = rlottie::Animation::loadFromData(lottieDocument(100, kSize), "bench");
    if (!animation) return state.SkipWithError("rlottie did not read the document");
    std::vector<uint32_t> buffer(static_cast<size_t>(kSize) * kSize);
    animation->renderSync(kFrames / 2, rlottie::Surface(buffer.data(), kSize, kSize, kSize * 4));
    const size_t painted = paintedPixels(buffer.data(), buffer.size());
    if (painted == 0) return state.SkipWithError("rlottie paints nothing: keyframe form not understood");
    state.counters["painted_px"] = static_cast<double>(painted);
    size_t frame = 0;
    for (auto _ : state) {
        animation->renderSync(frame++ % kFrames, rlottie::Surface(buffer.data(), kSize, kSize, kSize * 4));
        benchmark::DoNotOptimize(buffer.data());
    }
}
BENCHMARK(BM_RlottieFrame)->Unit(benchmark::kMicrosecond);

// --- 2. fifteen small animations at 60 frames per second ---

double threadCPUSeconds() { return benchcpu::seconds(CLOCK_THREAD_CPUTIME_ID); }

void BM_FifteenAnimationsAt60fps(benchmark::State& state) {
    platform::MediaClock::useManual(0);
    platform::RunLoop::main().reset();
    auto stage = platform::Layer::create();
    stage->setAnchorPoint({0, 0});
    stage->setBounds(platform::Rect(0, 0, 1024, 768));
    std::vector<std::shared_ptr<KTKinetraAnimation>> players;
    for (int i = 0; i < 15; ++i) {
        auto animation = player(6, 120);
        if (!animation) return state.SkipWithError("document not read");
        animation->setFrame(platform::Rect(60.0 * i, 40.0 * (i % 5), 120, 120));
        animation->setPlaybackType(KTPlaybackTypeLoop);
        animation->play();
        stage->addSublayer(animation);
        players.push_back(animation);
    }
    platform::Compositor compositor;
    double cpu = 0;
    long frames = 0;
    for (auto _ : state) {
        const double start = threadCPUSeconds();
        // One displayed frame: the players' ticks, then the frame is drawn.
        platform::RunLoop::main().runFor(1.0 / 60);
        compositor.render(*stage, {1024, 768});
        cpu += threadCPUSeconds() - start;
        ++frames;
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["main_cpu_share_pct"] = frames ? 100.0 * cpu / frames * 60 : 0;
    state.counters["peak_rss_MB"] = usage.ru_maxrss / 1024.0;
    players.clear();
    platform::RunLoop::main().reset();
}
BENCHMARK(BM_FifteenAnimationsAt60fps)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
