// CPU time per frame the window shows while the hallway's idle clips play in the window host: the whole
// process (every thread: the main loop's layout and compositing, movie decoding, the audio mixer, the window
// system) and the main thread's share of it. The game reaches the hallway at once (no launch-time job) and is
// measured for a fixed stretch of real time once the first idle clip is under way.
//
// Video: SDL's dummy driver unless SDL_VIDEODRIVER says otherwise (x11 under Xvfb works too).
#include <memory>

#include "bench/shell/FrameBenchSupport.h"
#include "app/shell/HallwayViewController.h"
#include "app/shell/IntroViewController.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/media/Player.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

using namespace platform;

namespace {

// Walks to the hallway and samples once its idle clip runs.
class HallwayDelegate : public shellbench::FrameDelegate {
public:
    using FrameDelegate::FrameDelegate;

    bool applicationDidFinishLaunchingWithOptions(Application& app, const LaunchOptions& options) override {
        if (!FrameDelegate::applicationDidFinishLaunchingWithOptions(app, options)) return false;
        measureOnce(
            [this] {
                finishMediaJob();
                if (auto intro = std::dynamic_pointer_cast<IntroViewController>(window()->rootViewController()))
                    intro->skipBtnPressed();
            },
            [this] {
                auto intro = std::dynamic_pointer_cast<IntroViewController>(window()->rootViewController());
                auto hallway = intro ? std::dynamic_pointer_cast<HallwayViewController>(intro->presentedViewController())
                                     : nullptr;
                return hallway && hallway->channel().player() && hallway->channel().player()->currentTime() >= 0.1;
            });
        return true;
    }
};

void BM_HallwayIdleFrame(benchmark::State& state, const char* device) {
    shellbench::measureFrames<HallwayDelegate>(state, device, "hallway", "the hallway's idle clip was not shown");
}
BENCHMARK_CAPTURE(BM_HallwayIdleFrame, ipad, "ipad")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK_CAPTURE(BM_HallwayIdleFrame, iphone_8, "iphone-8")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
