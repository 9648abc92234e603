// What drawings the frame meter must charge cost a frame, in both players at scale 4 with every band (one per
// CPU): a gradient square of 16,000 points in a 512-point composition (one, three, and one whose gradient is
// keyed), full-composition radial gradients of 16,384 + 16,384 stops (four, and eight keyed), layers showing a
// 4,096² bundle picture at 64 points (64 and 512 of them), a dashed square copied 4,096 times, a dashed circle
// with round caps copied as often, and 250,000 bare layers with keyed positions (a first frame). Each figure is
// a frame at the document's time drawn by a fresh compositor (keyed ones: the frame after one a tenth of a
// second before): the process's processor time (every thread), the growth of peak resident memory, the share
// of the budget it spent, whether the meter cut it and whether its measured time bound did (backstop). With
// FRAME_COST_UNDERCHARGED set every weight is a millionth of what it is: only the measured bound stops a frame.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/kinetra/CpuTime.h"
#include "kinetra/model/KTReader.h"
#include "kinetra/render/KTCoreAnimation.h"
#include "kinetra/render/KTKinetraAnimation.h"
#include "platform/foundation/AppContainer.h"
#include "platform/foundation/MediaClock.h"
#include "platform/foundation/ProcessMemory.h"
#include "platform/graphics/Image.h"
#include "platform/layers/Compositor.h"
#include "tests/kinetra/render/KTMeterDocuments.h"

namespace {

using ktmeter::composition;
using ktmeter::layerTransform;
using ktmeter::num;
using ktmeter::point;
using ktmeter::scalar;

// A gradient property of `stops` opacity and `stops` colour stops, alternating.
std::string gradientValue(int stops) {
    std::string a, c;
    for (int i = 0; i < stops; ++i) {
        const double t = stops > 1 ? double(i) / (stops - 1) : 0;
        a += (i ? "," : "") + ("[" + num(t) + ",0.5," + (i % 2 ? "1" : "0.5") + "]");
        c += (i ? "," : "") + ("[" + num(t) + ",0.5," + (i % 2 ? "1,0,0" : "0,0,1") + "]");
    }
    return R"({"a":[)" + a + R"(],"c":[)" + c + "]}";
}

// A gradient fill (type 1 linear, 2 radial) from `start` to `end`; keyed, its start moves over the 2 s.
std::string gradientFill(int type, double sx, double sy, double ex, double ey, int stops, bool keyed) {
    const std::string start =
        keyed ? R"({"n":"gS","t":3,"k":[{"t":0,"v":[)" + num(sx) + "," + num(sy) + R"(],"i":[1,1],"eT":[[0,0,0,0]]},)" +
                    R"({"t":2,"v":[)" + num(sx + 100) + "," + num(sy + 100) + R"(],"eT":[[0,0,0,0]]}]})"
              : point("gS", sx, sy);
    return R"({"n":"avgg","p":[)" + scalar("gT", type) + "," + start + "," + point("gE", ex, ey) + "," +
           scalar("gHL", 0) + "," + scalar("gHA", 0) + R"(,{"n":"gC","t":17,"v":)" + gradientValue(stops) + "}]}";
}

std::string shapeLayers(int count, const std::string& contents) {
    std::string layers;
    for (int id = 1; id <= count; ++id)
        layers += (id > 1 ? "," : "") +
                  ktmeter::shapeLayer(id, contents, layerTransform(ktmeter::at(0, 0), 0, 100));
    return layers;
}

// Squares of 16,000 points from the composition's corner, filled with a 2-stop linear gradient.
std::string hugeGradientSquares(int count, bool keyed) {
    return composition(shapeLayers(count, ktmeter::rect(8000, 8000, 16000) + "," +
                                              gradientFill(1, 0, 0, 16000, 16000, 2, keyed)));
}

// Full-composition radial gradients of `stops` + `stops` stops.
std::string manyStopGradients(int count, bool keyed) {
    return composition(shapeLayers(count, ktmeter::rect(256, 256, 512) + "," +
                                              gradientFill(2, 256, 256, 512, 256, 16384, keyed)));
}

const char* kPicture = "drawing-cost-4096.png";

// Layers showing the 4,096-pixel bundle picture scaled to 64 points, eight by eight over the composition. The
// first layer's name is long enough that the reader's model budget holds the picture.
std::string downscaledPictures(int count) {
    std::string layers = R"({"ID":1000,"p":[{"n":"n","t":15,"v":")" + std::string(3200000, 'x') + R"("}]},)";
    for (int id = 1; id <= count; ++id) {
        const double x = (id - 1) % 8 * 64, y = (id - 1) / 8 % 8 * 64;
        layers += (id > 1 ? "," : "") + ("{\"ID\":" + std::to_string(id) +
                                         R"(,"p":[{"n":"SourceFootage","t":15,"v":")" + kPicture + R"("},)" +
                                         scalar("w", 4096) + "," + scalar("h", 4096) + "," +
                                         R"({"n":"atg","p":[{"n":"a","t":1,"v":[0,0,0]},)" + ktmeter::at(x, y) +
                                         R"(,{"n":"s","t":1,"v":[1.5625,1.5625,100]},)" + scalar("rZ", 0) + "," +
                                         scalar("o", 100) + "]}]}");
    }
    return composition(layers);
}

// A circle of 100 points' radius stroked 2 points wide in dashes of 0.01 with round caps, copied 4,096 times.
std::string roundDashedCircles() {
    const std::string circle = R"({"n":"avse","t":15,"v":"Circle","p":[)" + point("eS", 200, 200) + "," +
                               point("eP", 256, 256) + "]}";
    const std::string stroke = R"({"n":"avgs","p":[{"n":"stC","t":6,"v":[0,0,255,255]},)" + scalar("stW", 2) + "," +
                               scalar("stO", 100) + "," + scalar("stLC", 2) + "," + scalar("stLJ", 2) +
                               R"(,{"n":"avsd","p":[)" + scalar("stD1", 0.01) + "," + scalar("stG1", 0.01) + "]}]}";
    return ktmeter::oneLayer(circle + "," + stroke + "," + ktmeter::repeater("", ktmeter::copies(4096), 0.1));
}

// Bare layers (no contents) whose positions are keyed.
std::string keyedBareLayers(int count) {
    std::string layers;
    layers.reserve(static_cast<size_t>(count) * 100);
    for (int id = 1; id <= count; ++id)
        layers += (id > 1 ? "," : "") +
                  ("{\"ID\":" + std::to_string(id) +
                   R"(,"p":[{"n":"atg","p":[{"n":"p","t":1,"k":[{"t":0,"v":[0,0,0]},{"t":2,"v":[100,100,0]}]}]}]})");
    return composition(layers);
}

struct Case {
    const char* what;
    std::string (*json)();
    double time;
    bool keyed = false;  // measured on the frame after one drawn a tenth of a second before
};

const std::vector<Case>& cases() {
    static const std::vector<Case> all = {
        {"gradient square of 16,000 points", [] { return hugeGradientSquares(1, false); }, 0},
        {"three gradient squares of 16,000 points", [] { return hugeGradientSquares(3, false); }, 0},
        {"gradient square of 16,000 points, keyed", [] { return hugeGradientSquares(1, true); }, 1, true},
        {"4 radial gradients of 16,384 + 16,384 stops", [] { return manyStopGradients(4, false); }, 0},
        {"8 radial gradients of 16,384 + 16,384 stops, keyed", [] { return manyStopGradients(8, true); }, 1, true},
        {"64 layers showing a 4,096-pixel picture at 64 points", [] { return downscaledPictures(64); }, 0},
        {"512 layers showing a 4,096-pixel picture at 64 points", [] { return downscaledPictures(512); }, 0},
        {"a square dashed 0.01 / 0.01 copied 4,096 times", [] { return ktmeter::documents().at(6).json; }, 0.5},
        {"a circle dashed 0.01 / 0.01 with round caps copied 4,096 times", [] { return roundDashedCircles(); }, 0.5},
        {"250,000 bare layers with keyed positions", [] { return keyedBareLayers(250000); }, 1},
    };
    return all;
}

// The bundle folder holding the picture, made once for the process.
void ensurePicture() {
    static const std::string bundle = [] {
        const std::string folder =
            std::filesystem::temp_directory_path().string() + "/drawing-cost-bench-" + std::to_string(::getpid());
        std::filesystem::create_directories(folder);
        std::vector<uint32_t> pixels(4096 * 4096);
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = 0xFF000000u | uint32_t(i * 2654435761u >> 8);
        platform::Image::fromPixels(4096, 4096, std::move(pixels))->writePNG(folder + "/" + kPicture);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(std::filesystem::temp_directory_path().string() + "/drawing-cost-bench-" +
                                            std::to_string(::getpid()),
                                        ignored);
        });
        return folder;
    }();
    platform::AppContainer::setBundlePath(bundle);
}

void drawingCostFrame(benchmark::State& state, size_t index, bool coreAnimation) {
    platform::MediaClock::useManual(0);
    ensurePicture();
    const Case& c = cases().at(index);
    platform::Error error;
    auto information = KTReader().parseData(c.json(), &error);
    std::shared_ptr<KTAnimation> animation =
        coreAnimation ? std::shared_ptr<KTAnimation>(KTCoreAnimation::create()) : KTKinetraAnimation::create();
    int errors = 0;
    animation->setOnFrameError([&errors](const platform::Error&) { ++errors; });
    if (information) animation->buildWithInformation(information);
    state.SetLabel(std::string(c.what) + (coreAnimation ? ", baked" : ", frame-driven") +
                   (!information ? ", unread: " + error.message : animation->buildError().empty() ? "" : ", refused"));
    double cpu = 0, share = 0, peakGrowthMB = 0, backstop = 0;
    const bool undercharged = std::getenv("FRAME_COST_UNDERCHARGED") != nullptr;
    if (undercharged) platform::FrameMeter::scaleWeightsForTesting(1e-6);
    for (auto _ : state) {
        state.PauseTiming();
        platform::ProcessMemory::resetPeakResident();
        const double before = double(platform::ProcessMemory::residentBytes());
        auto compositor = std::make_unique<platform::Compositor>();
        if (c.keyed) {
            animation->setTime(c.time - 0.1);
            compositor->render(*animation, {512, 512}, 4);
        }
        const double cpuBefore = benchcpu::seconds(CLOCK_PROCESS_CPUTIME_ID);
        state.ResumeTiming();
        animation->setTime(c.time);
        compositor->render(*animation, {512, 512}, 4);
        state.PauseTiming();
        cpu = benchcpu::seconds(CLOCK_PROCESS_CPUTIME_ID) - cpuBefore;
        peakGrowthMB = (double(platform::ProcessMemory::peakResidentBytes()) - before) / 1048576.0;
        share = double(compositor->meter().used()) / double(compositor->meter().budget());
        backstop = compositor->meter().stoppedByBackstop() ? 1 : 0;
        compositor.reset();
        state.ResumeTiming();
    }
    state.counters["cpu_s"] = cpu;
    state.counters["peak_growth_MB"] = peakGrowthMB;
    state.counters["budget_share"] = share;
    state.counters["cut"] = errors > 0 ? 1 : 0;
    state.counters["backstop"] = backstop;
    if (undercharged) platform::FrameMeter::scaleWeightsForTesting(1);
}

void registerAll() {
    for (size_t i = 0; i < cases().size(); ++i)
        for (bool coreAnimation : {false, true})
            benchmark::RegisterBenchmark(
                ("BM_DrawingCost/" + std::to_string(i) + (coreAnimation ? "/baked" : "/frameDriven")).c_str(),
                [i, coreAnimation](benchmark::State& state) { drawingCostFrame(state, i, coreAnimation); })
                ->Unit(benchmark::kMillisecond)
                ->Iterations(1)
                ->UseRealTime();
}

const int registered = (registerAll(), 0);

}  // namespace
