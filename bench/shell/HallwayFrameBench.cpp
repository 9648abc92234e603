// CPU time per frame the window shows while the hallway's idle clips play in the window host: the whole
// process (every thread: the main loop's layout and compositing, movie decoding, the audio mixer, the window
// system) and the main thread's share of it. The game reaches the hallway at once (no launch-time job) and is
// measured for a fixed stretch of real time once the first idle clip is under way.
//
// Video: SDL's dummy driver unless SDL_VIDEODRIVER says otherwise (x11 under Xvfb works too).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/shell/ShellBenchSupport.h"
#include "app/shell/HallwayViewController.h"
#include "app/shell/IntroViewController.h"
#include "platform/foundation/AppContainer.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MediaClock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/host/WindowHost.h"
#include "platform/media/Player.h"
#include "platform/ui/Application.h"
#include "platform/ui/DeviceProfile.h"
#include "platform/ui/Window.h"
#include "tests/app/scenes/SceneTestDelegate.h"
#include "tests/platform/host/SdlEventPush.h"

using namespace platform;

namespace {

using shellbench::cpuSeconds;
using shellbench::resetRun;

struct Sample {
    double wall = 0, process = 0, mainThread = 0;
    long frames = 0;

    static Sample take(const WindowHost& host) {
        return {MediaClock::now(), cpuSeconds(RUSAGE_SELF), cpuSeconds(RUSAGE_THREAD), host.presentedFrames()};
    }
};

// Walks to the hallway, waits for its idle clip to run, then samples at the start and the end of the stretch.
class HallwayDelegate : public SceneTestDelegate {
public:
    HallwayDelegate(const WindowHost& host, double seconds) : host_(host), seconds_(seconds) {}

    Sample start, end;
    bool measured = false;

    bool applicationDidFinishLaunchingWithOptions(Application& app, const LaunchOptions& options) override {
        if (!SceneTestDelegate::applicationDidFinishLaunchingWithOptions(app, options)) return false;
        RunLoop::main().performAfter(0, [this] {
            finishMediaJob();
            if (auto intro = std::dynamic_pointer_cast<IntroViewController>(window()->rootViewController()))
                intro->skipBtnPressed();
        }, RunLoopMode::Common);
        poll_ = Timer::schedule(0.02, true, [this] { startOnceTheClipPlays(); }, RunLoopMode::Common);
        return true;
    }
    void applicationWillTerminate(Application& app) override {
        if (poll_) poll_->invalidate();
        SceneTestDelegate::applicationWillTerminate(app);
    }

private:
    void startOnceTheClipPlays() {
        auto intro = std::dynamic_pointer_cast<IntroViewController>(window()->rootViewController());
        auto hallway = intro ? std::dynamic_pointer_cast<HallwayViewController>(intro->presentedViewController())
                             : nullptr;
        if (!hallway || !hallway->channel().player() || hallway->channel().player()->currentTime() < 0.1) return;
        poll_->invalidate();
        start = Sample::take(host_);
        RunLoop::main().performAfter(seconds_, [this] {
            end = Sample::take(host_);
            measured = true;
            hosttest::pushQuit();
        }, RunLoopMode::Common);
    }

    const WindowHost& host_;
    double seconds_;
    std::shared_ptr<Timer> poll_;
};

void BM_HallwayIdleFrame(benchmark::State& state, const char* device) {
    constexpr double kSeconds = 5;
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setLogHook([](const std::string&) {});
    const auto root = std::filesystem::temp_directory_path() / ("bench-hallway-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root);
    AppContainer::setRoot(root.string());
    AppContainer::setBundlePath(PURRWICK_BUNDLE_DIR);
    DeviceProfile::setCurrent(device);

    Sample total;
    for (auto _ : state) {
        resetRun();
        WindowHost::Settings settings;
        settings.quitAfter = kSeconds + 30;  // only if the hallway never comes
        WindowHost host(settings);
        auto delegate = std::make_shared<HallwayDelegate>(host, kSeconds);
        if (host.run(delegate) != 0 || !delegate->measured || delegate->end.frames == delegate->start.frames) {
            state.SkipWithError("the hallway's idle clip was not shown");
            break;
        }
        const Sample& a = delegate->start;
        const Sample& b = delegate->end;
        state.SetIterationTime(b.wall - a.wall);
        total.wall += b.wall - a.wall;
        total.process += b.process - a.process;
        total.mainThread += b.mainThread - a.mainThread;
        total.frames += b.frames - a.frames;
    }
    resetRun();
    setLogHook({});
    std::filesystem::remove_all(root);
    if (total.frames == 0) return;
    state.counters["frames"] = double(total.frames);
    state.counters["fps"] = double(total.frames) / total.wall;
    state.counters["cpu_ms_per_frame"] = total.process * 1e3 / double(total.frames);
    state.counters["main_ms_per_frame"] = total.mainThread * 1e3 / double(total.frames);
    state.counters["main_share"] = total.mainThread / total.process;
}
BENCHMARK_CAPTURE(BM_HallwayIdleFrame, ipad, "ipad")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK_CAPTURE(BM_HallwayIdleFrame, iphone_8, "iphone-8")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
