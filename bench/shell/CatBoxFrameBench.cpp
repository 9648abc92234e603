// CPU time per frame the window shows while the catch game plays level 20 with an object in each of its three
// columns (falling, wobbling, the grab clips' views and the sand clock on screen), in the window host: the whole
// process and the main thread's share. The game goes straight to the hallway, presents "catBoxView", starts
// level 20 and measures a fixed stretch of real time once three objects fall.
//
// Video: SDL's dummy driver unless SDL_VIDEODRIVER says otherwise.
#include <benchmark/benchmark.h>

#include <memory>

#include "app/scenes/catbox/CatInTheBoxViewController.h"
#include "app/shell/HallwayViewController.h"
#include "bench/shell/ShellBenchSupport.h"

using namespace platform;

namespace {

class CatBoxDelegate : public shellbench::FrameDelegate {
public:
    using FrameDelegate::FrameDelegate;

private:
    void poll() override {
        auto hall = hallway();
        if (!hall) return;
        if (!box_) {
            box_ = std::dynamic_pointer_cast<CatInTheBoxViewController>(
                Storyboard::main()->instantiateViewControllerWithIdentifier(CatInTheBoxViewController::kIdentifier));
            if (!box_) return;
            hall->presentViewController(box_, false, [this] {
                box_->setLevel(20);
                box_->playLevel();
            });
            return;
        }
        if (box_->levelReset() || box_->column(0).empty() || box_->column(1).empty() || box_->column(2).empty())
            return;
        measure();
    }

    std::shared_ptr<CatInTheBoxViewController> box_;
};

void BM_CatBoxLevelTwentyFrame(benchmark::State& state, const char* device) {
    shellbench::measureFrames(state, device, "catbox", 5, [](const WindowHost& host) {
        return std::make_shared<CatBoxDelegate>(host, 5);
    });
}
BENCHMARK_CAPTURE(BM_CatBoxLevelTwentyFrame, ipad, "ipad")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK_CAPTURE(BM_CatBoxLevelTwentyFrame, ipad_pro, "ipad-pro-12.9")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_CatBoxLevelTwentyFrame, iphone_x, "iphone-x")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
