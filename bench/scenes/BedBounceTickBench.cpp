// CPU time of one bed-bounce frame tick with both clip layers busy: the kitten's tick and the rabbit's tick,
// each enqueueing one frame of the iPad ("2048") clips re-encoded at the size of its layer, as the launch job
// does. Process CPU time (the display layers decode on their session's worker) and the wall time per tick.
// The scene runs headless under the manual clock; the ticks are called directly, so nothing else runs.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <thread>

#include "app/scenes/bedbounce/BedBounceViewController.h"
#include "app/shell/FrameLoop.h"
#include "platform/foundation/AppContainer.h"
#include "platform/foundation/RunLoop.h"
#include "platform/host/HeadlessHost.h"
#include "platform/ui/DeviceProfile.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/Window.h"
#include "tests/app/scenes/SceneTestDelegate.h"

namespace {

std::shared_ptr<DecodedVideoFrames> encode(const std::string& movie, platform::Size size) {
    auto clip = std::make_shared<DecodedVideoFrames>();
    std::thread([&] { clip->recodeMedia(movie, FrameLoop::kVideoFrameDuration, size, 4000000); }).join();
    return clip;
}

void BM_BedBounceTick(benchmark::State& state) {
    platform::DeviceProfile::setCurrent("ipad");
    platform::HeadlessHost host(100.0);
    platform::AppContainer::setBundlePath(PURRWICK_BUNDLE_DIR);
    auto delegate = std::make_shared<SceneTestDelegate>();
    if (!host.launch(delegate)) {
        state.SkipWithError("launch");
        return;
    }
    // iPad layers at scale 2: the kitten 319 × 768 points, the rabbit 371 × 412.
    const platform::Size kitten{638, 1536}, rabbit{742, 824};
    auto idle = encode("B_subGame_bedBounce_waitingLoop_KITTEN_COMP_2048.m4v", kitten);
    auto intro = encode("B_subGame_bedBounce_onBed_KITTEN_COMP_2048.m4v", kitten);
    auto signUp = encode("B_subGame_bedBounce_RABBIT_signUP_COMP_2048.m4v", rabbit);
    delegate->setBedbounceIntroToIdleLoopFrames(intro);
    delegate->setBedbounceIdleLoopFrames(idle);
    delegate->setRabbitUpFrames(signUp);
    auto root = platform::ViewController::create();
    host.window()->setRootViewController(root);
    auto scene = std::dynamic_pointer_cast<BedBounceViewController>(
        platform::Storyboard::main()->instantiateViewControllerWithIdentifier(BedBounceViewController::kIdentifier));
    root->presentViewController(scene, false);
    platform::RunLoop::main().runUntil([&] { return scene->kittenRunning(); }, 60);
    host.advance(2.0);  // into the idle loop
    for (auto _ : state) {
        scene->timerFired();
        scene->rabbitTimerFired();
    }
    state.SetItemsProcessed(state.iterations());
    scene.reset();
    root.reset();
}
BENCHMARK(BM_BedBounceTick)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
