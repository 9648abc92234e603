// The frame-accurate game scenes over the clips the launch-time job really makes for the iPad class:
// - main-thread CPU per tick of the pounce scene in its inner look state (body frame, eye pair, render) and
//   of the feeding scene in its inner eye state (one eye frame);
// - the display layer's decode of one full-screen intra frame at 2048x1536 and at 2732x2048, against the
//   41.7 ms a frame lasts at 24 frames per second;
// - the pounce scene's hand-over: the twelve clips reloaded from their archives and paired.
// The job runs once, before the first benchmark (minutes on a busy machine).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <thread>

#include "app/scenes/feeding/FeedingViewController.h"
#include "app/scenes/pounce/ViewController.h"
#include "app/scenes/GameScenes.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/LaunchMediaJob.h"
#include "bench/shell/ShellBenchSupport.h"
#include "platform/foundation/AppContainer.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/host/HeadlessHost.h"
#include "platform/media/SampleBufferDisplayLayer.h"
#include "platform/ui/DeviceProfile.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/Window.h"

using namespace platform;

namespace {

constexpr double kTick = FrameLoop::kVideoFrameDuration;

// One launched game on the iPad profile whose media job has finished; a plain root presents the scenes.
struct Game {
    std::filesystem::path root;
    std::unique_ptr<HeadlessHost> host;
    std::shared_ptr<AppDelegate> app;
    bool ready = false;

    static Game& shared() {
        static Game game;
        return game;
    }
    Game() {
        setLogHook([](const std::string&) {});
        root = std::filesystem::temp_directory_path() / ("bench-game-scenes-" + std::to_string(::getpid()));
        std::filesystem::create_directories(root);
        DeviceProfile::setCurrent("ipad");
        host = std::make_unique<HeadlessHost>(100.0);
        AppContainer::setRoot(root.string());
        AppContainer::setBundlePath(PURRWICK_BUNDLE_DIR);
        app = std::make_shared<AppDelegate>();
        GameScenes::registerIn(*Storyboard::main());
        Storyboard::main()->registerScene(kIntroSceneIdentifier, [] { return platform::ViewController::create(); });
        host->launch(app);
        ready = RunLoop::main().runUntil([&] { return !app->isEncodingRunning(); }, 1800) && app->finishedEncoding();
    }
    ~Game() {
        host.reset();
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    template <typename T>
    std::shared_ptr<T> present(const char* identifier) {
        auto scene = std::dynamic_pointer_cast<T>(Storyboard::main()->instantiateViewControllerWithIdentifier(identifier));
        host->window()->rootViewController()->presentViewController(scene, false);
        return scene;
    }
    void dismiss() {
        host->window()->rootViewController()->dismissViewControllerAnimated(false);
        RunLoop::main().runFor(0.1);
    }
};

// Main-thread CPU per tick while `hold` keeps the scene in its state.
template <typename Scene>
void measureTicks(benchmark::State& state, const std::shared_ptr<Scene>& scene) {
    double cpu = 0;
    for (auto _ : state) {
        const double before = shellbench::cpuSeconds(RUSAGE_THREAD);
        RunLoop::main().runFor(kTick);
        cpu += shellbench::cpuSeconds(RUSAGE_THREAD) - before;
    }
    state.counters["main_cpu_ms_per_tick"] = benchmark::Counter(cpu * 1e3, benchmark::Counter::kAvgIterations);
    state.counters["state"] = scene->state();
}

void BM_PounceTickInnerLook(benchmark::State& state) {
    auto& game = Game::shared();
    if (!game.ready) return state.SkipWithError("the media job did not finish");
    game.app->setPresentHelp(false);
    auto scene = game.present<::ViewController>(::ViewController::kIdentifier);
    RunLoop::main().runUntil([&] { return scene->isMediaLoaded(); }, 60);
    for (int i = 0; i < 60 && scene->state() != 1; ++i) RunLoop::main().runFor(kTick);
    RunLoop::main().runFor(kTick);
    auto window = game.host->window();
    window->sendTouches(TouchPhase::Began, {scene->mouseImgView()->frame().center()});
    window->sendTouches(TouchPhase::Moved, {{530, 600}});  // the inner look zone of the first level
    if (scene->state() != 3) return state.SkipWithError("not in the inner look state");
    measureTicks(state, scene);
    window->sendTouches(TouchPhase::Ended, {{530, 600}});
    game.dismiss();
}
BENCHMARK(BM_PounceTickInnerLook)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(240);

void BM_FeedingTickInnerEyes(benchmark::State& state) {
    auto& game = Game::shared();
    if (!game.ready) return state.SkipWithError("the media job did not finish");
    game.app->gameInfo()->setNrOfFishes(5);
    auto scene = game.present<FeedingViewController>(FeedingViewController::kIdentifier);
    RunLoop::main().runUntil([&] { return !scene->eyeRollInnerLoopFrames().empty(); }, 60);
    RunLoop::main().runFor(0.2);
    auto window = game.host->window();
    const Point pivot = scene->kittenHeadImgView()->center();
    window->sendTouches(TouchPhase::Began, {scene->fish(0)->center()});
    window->sendTouches(TouchPhase::Moved, {{pivot.x, 300}});  // the inner eye zone
    if (scene->state() != 2) return state.SkipWithError("not in the inner eye state");
    measureTicks(state, scene);
    window->sendTouches(TouchPhase::Ended, {{pivot.x, 300}});
    game.dismiss();
}
BENCHMARK(BM_FeedingTickInnerEyes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(240);

// Wall time of one enqueue (it returns with the picture decoded) of full-screen intra frames.
void BM_DisplayLayerIntraDecode(benchmark::State& state) {
    auto& game = Game::shared();
    if (!game.ready) return state.SkipWithError("the media job did not finish");
    const bool pro = state.range(0) == 2732;
    std::shared_ptr<DecodedVideoFrames> clip;
    if (pro) {
        clip = std::make_shared<DecodedVideoFrames>();
        std::thread worker([&] {
            clip->recodeMedia("subGame_PounceIdle_2732.mp4", LaunchMediaJob::videoFrameDuration, {2732, 2048},
                              25'000'000);
        });
        worker.join();
    } else {
        clip = game.app->idleLoopFrames();
        std::thread worker([&] { clip->reloadFromDisk(); });
        worker.join();
    }
    const auto frames = clip->frames();
    if (frames.empty()) return state.SkipWithError("no frames");
    auto layer = SampleBufferDisplayLayer::create();
    size_t i = 0;
    for (auto _ : state) {
        const auto& frame = frames[i++ % frames.size()];
        frame->setSampleAttachment(kSampleAttachmentDisplayImmediately, true);
        layer->enqueue(frame);
    }
    state.counters["frame_budget_ms"] = 1000.0 / 24;
    state.counters["width"] = pro ? 2732 : 2048;
}
BENCHMARK(BM_DisplayLayerIntraDecode)->Arg(2048)->Arg(2732)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(48);

// The twelve pounce clips brought back from their archives and paired, on a worker as the scene does it.
void BM_PounceHandOver(benchmark::State& state) {
    auto& game = Game::shared();
    if (!game.ready) return state.SkipWithError("the media job did not finish");
    for (auto _ : state) {
        state.PauseTiming();
        game.app->unloadVideos();  // every clip back to its archive only
        state.ResumeTiming();
        ::ViewController::ClipLists lists;
        std::thread worker([&] { lists = ::ViewController::reloadClips(); });
        worker.join();
        state.PauseTiming();
        int present = 0;
        for (const auto& list : lists) present += list.has_value();
        if (present != 12) state.SkipWithError("a clip is missing");
        state.ResumeTiming();
    }
    state.counters["clips"] = 12;
}
BENCHMARK(BM_PounceHandOver)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
