// What a frame really costs, in both players, beside what the frame meter charged for it.
//
// 1. BM_CostlyFrame: the documents of tests/kinetra/render/KTFrameCostDocuments.h (chains of 4,000 masks and
//    mattes, a 2,048-pixel layer under 4,000 one-point masks, 20 translucent 4,000-point squares, a huge tilted
//    layer, translucent masked groups nested in one another, gradient panels turned), a first frame at the
//    document's scale (4 unless it says) with every band: wall time, processor time of every thread (cpu_s), the
//    peak resident memory during the frame (peak_MB, from the kernel's high-water mark reset before it), whether
//    it was cut (and by the measured bound), the share of the budget charged and the share of the bound its
//    bands spent (bound_share). With FRAME_COST_WHOLE set, every frame is drawn whole (the share is then what the
//    whole frame is charged). With FRAME_COST_UNDERCHARGED set, every weight is a millionth of what it is, so
//    that only the measured bound stops a frame: cpu_s is then what the process spends on a frame the charges
//    undercount. Besides them, fills whose edges cross at every height: 30 stars of 1,000 points, their inner
//    points across their centres, in one layer squashed to a fifth in y; and three such layers; and one
//    gradient panel turned 30 degrees over the whole of a 1080p composition (one large turned composite).
// 2. BM_OrdinaryFrames: the game's 90 documents and the anchor scene, 5 frames each over their duration, in
//    both players at scales 1 to 4, every frame drawn whole by a fresh compositor: processor time a frame
//    (cpu_ms_per_frame), the frames cut (none expected), the largest share of the budget a frame used and the
//    largest share of the measured bound a frame's bands spent.
// The same file builds against a tree without the meter (the build before it), where the meter's figures are
// left out: run both builds interleaved to compare their processor time.
#include <benchmark/benchmark.h>
#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/kinetra/CpuTime.h"
#include "kinetra/model/KTReader.h"
#include "kinetra/render/KTCoreAnimation.h"
#include "kinetra/render/KTKinetraAnimation.h"
#include "platform/foundation/MediaClock.h"
#include "platform/layers/Compositor.h"
#if __has_include("platform/layers/FrameMeter.h")
#define FRAME_COST_METERED 1
#include "tests/kinetra/render/KTFrameCostDocuments.h"
#endif

namespace {

// The kernel's high-water mark of resident memory, from its last reset.
double peakResidentMB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024;
    return 0;
}
void resetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }

std::shared_ptr<KTAnimation> player(const std::string& json, bool coreAnimation) {
    auto information = KTReader().parseData(json);
    std::shared_ptr<KTAnimation> animation =
        coreAnimation ? std::shared_ptr<KTAnimation>(KTCoreAnimation::create()) : KTKinetraAnimation::create();
#ifdef FRAME_COST_METERED
    animation->setOnFrameError([](const platform::Error&) {});
#endif
    if (information) animation->buildWithInformation(information);
    return animation;
}

std::string contentsOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

#ifdef FRAME_COST_METERED
// `layers` layers of 30 stars of 1,000 points whose inner points lie across their centres, squashed in y.
std::string crossingStars(int layers) {
    using namespace ktmeter;
    std::string stars;
    for (int i = 0; i < 30; ++i)
        stars += R"({"n":"vss","t":15,"v":"Star","p":[)" + scalar("vst", 1) + "," + scalar("vsp", 1000) + "," +
                 point("vspo", 256, 256) + "," + scalar("vsr", i * 0.37) + "," + scalar("vsir", -200 - i) + "," +
                 scalar("vsor", 250 - i) + "," + scalar("vsiro", 0) + "," + scalar("vsoro", 0) + "]},";
    const std::string squashed = R"({"n":"atg","p":[{"n":"a","t":1,"v":[256,256,0]},)" + at(256, 256) +
                                 R"(,{"n":"s","t":1,"v":[100,20,100]},)" + scalar("rZ", 0) + "," + scalar("o", 100) + "]}";
    std::string json;
    for (int id = 1; id <= layers; ++id) json += (id > 1 ? "," : "") + shapeLayer(id, stars + fill(), squashed);
    return composition(json);
}

// A gradient panel turned 30 degrees about the middle of a 1080p composition, covering all of it.
std::string turnedPanelOverTheFrame() {
    using namespace ktmeter;
    const std::string turned = R"({"n":"atg","p":[{"n":"a","t":1,"v":[960,540,0]},)" + at(960, 540) +
                               R"(,{"n":"s","t":1,"v":[100,100,100]},)" + scalar("rZ", 30) + "," + scalar("o", 100) +
                               "]}";
    return compositionOf(1920, 1080, shapeLayer(1, rect(960, 540, 2300) + "," + gradientFill(1, 0, 540, 1920, 540, 2),
                                                turned));
}

std::vector<ktcost::Document> costlyDocuments() {
    std::vector<ktcost::Document> documents = ktcost::documents();
    documents.push_back({"30 crossing stars of 1,000 points squashed in y", crossingStars(1)});
    documents.push_back({"three layers of 30 crossing stars squashed in y", crossingStars(3)});
    documents.push_back(
        {"1080p: a gradient panel turned 30 degrees over the whole frame", turnedPanelOverTheFrame(), 1920, 1080});
    return documents;
}

// Every weight a millionth of what it is while it lives, when FRAME_COST_UNDERCHARGED is set.
struct UnderchargedWhenAsked {
    const bool on = std::getenv("FRAME_COST_UNDERCHARGED") != nullptr;
    UnderchargedWhenAsked() {
        if (on) platform::FrameMeter::scaleWeightsForTesting(1e-6);
    }
    ~UnderchargedWhenAsked() {
        if (on) platform::FrameMeter::scaleWeightsForTesting(1);
    }
};

void costlyFrame(benchmark::State& state, size_t index, bool coreAnimation) {
    platform::MediaClock::useManual(0);
    const ktcost::Document document = costlyDocuments().at(index);
    std::shared_ptr<KTAnimation> animation = player(document.json, coreAnimation);
    state.SetLabel(std::string(document.what) + (coreAnimation ? ", baked" : ", frame-driven") +
                   (animation->buildError().empty() ? "" : ", refused: " + animation->buildError()));
    double cpu = 0, peak = 0, share = 0, cut = 0, backstop = 0, bound = 0;
    UnderchargedWhenAsked undercharged;
    for (auto _ : state) {
        state.PauseTiming();
        platform::Compositor compositor;
        if (std::getenv("FRAME_COST_WHOLE")) compositor.setFrameBudget(INT64_MAX / 16);
        animation->setTime(0.5);
        resetPeakResident();
        state.ResumeTiming();
        const double before = benchcpu::seconds(CLOCK_PROCESS_CPUTIME_ID);
        compositor.render(*animation, {document.width, document.height}, document.scale);
        cpu = benchcpu::seconds(CLOCK_PROCESS_CPUTIME_ID) - before;
        peak = peakResidentMB();
        const platform::FrameMeter& meter = compositor.meter();
        share = static_cast<double>(meter.used()) / static_cast<double>(platform::FrameMeter::kFrameBudget);
        cut = meter.spent() ? 1 : 0;
        backstop = meter.stoppedByBackstop() ? 1 : 0;
        bound = static_cast<double>(meter.processorNs()) / static_cast<double>(meter.backstopNs());
    }
    state.counters["cpu_s"] = cpu;
    state.counters["peak_MB"] = peak;
    state.counters["budget_share"] = share;
    state.counters["cut"] = cut;
    state.counters["backstop"] = backstop;
    state.counters["bound_share"] = bound;
}
#endif

std::vector<std::string> ordinaryDocuments() {
    std::vector<std::string> paths;
    if (DIR* dir = opendir(PURRWICK_BUNDLE_DIR)) {
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".kna") == 0)
                paths.push_back(std::string(PURRWICK_BUNDLE_DIR) + "/" + name);
        }
        closedir(dir);
    }
    std::sort(paths.begin(), paths.end());
    const char* scenes = std::getenv("BENCH_SCENES");
    paths.push_back(std::string(scenes ? scenes : "/work/shared/bench-scenes") + "/anchor100.kna");
    return paths;
}

void BM_OrdinaryFrames(benchmark::State& state) {
    platform::MediaClock::useManual(0);
    const bool coreAnimation = state.range(0) != 0;
    const double scale = static_cast<double>(state.range(1));
    std::vector<std::shared_ptr<KTAnimation>> animations;
    for (const std::string& path : ordinaryDocuments()) {
        auto animation = player(contentsOf(path), coreAnimation);
        if (animation->buildError().empty() && animation->animationDuration() > 0) animations.push_back(animation);
    }
    double cpu = 0, frames = 0, cut = 0, most = 0, mostBound = 0;
    for (auto _ : state) {
        for (const auto& animation : animations) {
            const platform::Size size = animation->bounds().size;
            for (int k = 0; k < 5; ++k) {
                animation->setTime(animation->animationDuration() * k / 5);
                platform::Compositor compositor;
                const double before = benchcpu::seconds(CLOCK_PROCESS_CPUTIME_ID);
                compositor.render(*animation, size, scale);
                cpu += benchcpu::seconds(CLOCK_PROCESS_CPUTIME_ID) - before;
                frames += 1;
#ifdef FRAME_COST_METERED
                const platform::FrameMeter& meter = compositor.meter();
                cut += meter.spent() ? 1 : 0;
                most = std::max(most, static_cast<double>(meter.used()) / static_cast<double>(meter.budget()));
                mostBound = std::max(mostBound, static_cast<double>(meter.processorNs()) / static_cast<double>(meter.backstopNs()));
#endif
            }
        }
    }
    state.counters["documents"] = static_cast<double>(animations.size());
    state.counters["cpu_ms_per_frame"] = frames > 0 ? 1e3 * cpu / frames : 0;
    state.counters["frames_cut"] = cut;
    state.counters["most_budget_share"] = most;
    state.counters["most_bound_share"] = mostBound;
}
BENCHMARK(BM_OrdinaryFrames)
    ->ArgsProduct({{0, 1}, {1, 2, 4}})
    ->ArgNames({"baked", "scale"})
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

#ifdef FRAME_COST_METERED
void registerCostly() {
    const size_t count = costlyDocuments().size();
    for (size_t i = 0; i < count; ++i)
        for (bool coreAnimation : {false, true})
            benchmark::RegisterBenchmark(
                ("BM_CostlyFrame/" + std::to_string(i) + (coreAnimation ? "/baked" : "/frameDriven")).c_str(),
                [i, coreAnimation](benchmark::State& state) { costlyFrame(state, i, coreAnimation); })
                ->Unit(benchmark::kMillisecond)
                ->Iterations(1)
                ->UseRealTime();
}
const int registered = (registerCostly(), 0);
#endif

}  // namespace
