// CPU time per frame the window shows while the hallway's idle clips play in the window host: the whole
// process (every thread: the main loop's layout and compositing, movie decoding, the audio mixer, the window
// system) and the main thread's share of it. The game reaches the hallway at once (no launch-time job) and is
// measured for a fixed stretch of real time once the first idle clip is under way.
//
// Video: SDL's dummy driver unless SDL_VIDEODRIVER says otherwise (x11 under Xvfb works too).
#include <benchmark/benchmark.h>

#include <memory>

#include "app/shell/HallwayViewController.h"
#include "bench/shell/ShellBenchSupport.h"
#include "platform/media/Player.h"

using namespace platform;

namespace {

// Waits for the hallway's idle clip to run, then measures.
class HallwayDelegate : public shellbench::FrameDelegate {
public:
    using FrameDelegate::FrameDelegate;

private:
    void poll() override {
        auto hall = hallway();
        if (!hall || !hall->channel().player() || hall->channel().player()->currentTime() < 0.1) return;
        measure();
    }
};

void BM_HallwayIdleFrame(benchmark::State& state, const char* device) {
    shellbench::measureFrames(state, device, "hallway", 5, [](const WindowHost& host) {
        return std::make_shared<HallwayDelegate>(host, 5);
    });
}
BENCHMARK_CAPTURE(BM_HallwayIdleFrame, ipad, "ipad")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK_CAPTURE(BM_HallwayIdleFrame, ipad_pro, "ipad-pro-12.9")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_HallwayIdleFrame, iphone_8, "iphone-8")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
