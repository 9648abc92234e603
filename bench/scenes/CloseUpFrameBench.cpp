// CPU time per frame the window shows while the close-up kitten idles in the window host: the whole process
// (the main loop's layout and compositing, movie decoding, the audio mixer, the meter timer, the window
// system) and the main thread's share. The close-up is presented from the root at launch, as the bedroom
// will present it, and measured for a fixed stretch of real time once its first idle clip is under way. The
// microphone reads silence (injected levels), so the meter ticks but never blows.
//
// Video: SDL's dummy driver unless SDL_VIDEODRIVER says otherwise.
#include <memory>

#include "app/scenes/closeup/CloseUpViewController.h"
#include "bench/shell/FrameBenchSupport.h"
#include "platform/foundation/Timer.h"
#include "platform/media/AudioRecorder.h"
#include "platform/media/Player.h"
#include "platform/ui/Window.h"

using namespace platform;

namespace {

// Presents the close-up from the root at launch and samples once its first idle clip runs.
class CloseUpDelegate : public shellbench::FrameDelegate {
public:
    using FrameDelegate::FrameDelegate;

    bool applicationDidFinishLaunchingWithOptions(Application& app, const LaunchOptions& options) override {
        if (!FrameDelegate::applicationDidFinishLaunchingWithOptions(app, options)) return false;
        measureOnce(
            [this] {
                scene_ = CloseUpViewController::create();
                scene_->setModalPresentationStyle(ModalPresentationStyle::FullScreen);
                window()->rootViewController()->presentViewController(scene_, false);
            },
            [this] {
                if (!scene_ || !scene_->view()->window()) return false;  // not on screen yet
                const auto& player = scene_->channel().player();
                return player && player->currentTime() >= 0.1;
            });
        return true;
    }

private:
    std::shared_ptr<CloseUpViewController> scene_;
};

void BM_CloseUpIdleFrame(benchmark::State& state, const char* device) {
    AudioRecorder::injectLevels(AudioRecorder::kSilence, AudioRecorder::kSilence);
    shellbench::measureFrames<CloseUpDelegate>(state, device, "closeup", "the close-up's idle clip was not shown");
    AudioRecorder::clearInjectedLevels();
}
BENCHMARK_CAPTURE(BM_CloseUpIdleFrame, ipad, "ipad")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK_CAPTURE(BM_CloseUpIdleFrame, iphone_x, "iphone-x")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
