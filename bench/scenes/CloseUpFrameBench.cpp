// CPU time per frame the window shows while the close-up kitten idles in the window host: the whole process
// (the main loop's layout and compositing, movie decoding, the audio mixer, the meter timer, the window
// system) and the main thread's share. The close-up is presented over the hallway, as the bedroom will
// present it, and measured for a fixed stretch of real time once its first idle clip is under way. The
// microphone reads silence (injected levels), so the meter ticks but never blows.
//
// Video: SDL's dummy driver unless SDL_VIDEODRIVER says otherwise.
#include <benchmark/benchmark.h>

#include <memory>

#include "app/scenes/closeup/CloseUpViewController.h"
#include "bench/shell/ShellBenchSupport.h"
#include "platform/foundation/Timer.h"
#include "platform/media/AudioRecorder.h"
#include "platform/media/Player.h"
#include "platform/ui/Window.h"

using namespace platform;

namespace {

// Presents the close-up over the hallway and measures once its first idle clip runs.
class CloseUpDelegate : public shellbench::FrameDelegate {
public:
    using FrameDelegate::FrameDelegate;

private:
    void poll() override {
        if (!scene_) {
            auto hall = hallway();
            if (!hall) return;
            scene_ = CloseUpViewController::create();
            scene_->setModalPresentationStyle(ModalPresentationStyle::FullScreen);
            hall->presentViewController(scene_, false);
            return;
        }
        if (!scene_->view()->window()) return;  // not on screen yet
        const auto& player = scene_->channel().player();
        if (player && player->currentTime() >= 0.1) measure();
    }

    std::shared_ptr<CloseUpViewController> scene_;
};

void BM_CloseUpIdleFrame(benchmark::State& state, const char* device) {
    AudioRecorder::injectLevels(AudioRecorder::kSilence, AudioRecorder::kSilence);
    shellbench::measureFrames(state, device, "closeup", 5, [](const WindowHost& host) {
        return std::make_shared<CloseUpDelegate>(host, 5);
    });
    AudioRecorder::clearInjectedLevels();
}
BENCHMARK_CAPTURE(BM_CloseUpIdleFrame, ipad, "ipad")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK_CAPTURE(BM_CloseUpIdleFrame, iphone_x, "iphone-x")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
