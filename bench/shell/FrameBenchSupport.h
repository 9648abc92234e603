// The CPU time per frame the window shows while a scene plays in the window host, shared by the scenes'
// frame benchmarks: a delegate (a SceneTestDelegate with a constructor (host, seconds)) brings its scene on
// screen, calls sampleOnceUnderWay() once the scene's clip is under way, and the run ends after `seconds` of
// real time. Reported: frames, fps, CPU ms per frame of the whole process and of the main thread, and the
// main thread's share.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "bench/shell/ShellBenchSupport.h"
#include "platform/foundation/AppContainer.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MediaClock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/host/WindowHost.h"
#include "platform/ui/DeviceProfile.h"
#include "tests/app/scenes/SceneTestDelegate.h"
#include "tests/platform/host/SdlEventPush.h"

namespace shellbench {

struct FrameSample {
    double wall = 0, process = 0, mainThread = 0;
    long frames = 0;

    static FrameSample take(const platform::WindowHost& host) {
        return {platform::MediaClock::now(), cpuSeconds(RUSAGE_SELF), cpuSeconds(RUSAGE_THREAD),
                host.presentedFrames()};
    }
};

// The measuring half of a frame benchmark's delegate.
class FrameDelegate : public SceneTestDelegate {
public:
    FrameDelegate(const platform::WindowHost& host, double seconds) : host_(host), seconds_(seconds) {}

    FrameSample start, end;
    bool measured = false;

    void applicationWillTerminate(platform::Application& app) override {
        if (poll_) poll_->invalidate();
        SceneTestDelegate::applicationWillTerminate(app);
    }

protected:
    // After launch: runs `bringOn` on the next pass, then polls every 20 ms until `underWay` holds and
    // samples from then on.
    void measureOnce(std::function<void()> bringOn, std::function<bool()> underWay) {
        platform::RunLoop::main().performAfter(0, std::move(bringOn), platform::RunLoopMode::Common);
        poll_ = platform::Timer::schedule(0.02, true, [this, underWay = std::move(underWay)] {
            if (!underWay()) return;
            poll_->invalidate();
            sampleOnceUnderWay();
        }, platform::RunLoopMode::Common);
    }

private:
    // Samples now and again `seconds` later, then quits the host.
    void sampleOnceUnderWay() {
        start = FrameSample::take(host_);
        platform::RunLoop::main().performAfter(seconds_, [this] {
            end = FrameSample::take(host_);
            measured = true;
            hosttest::pushQuit();
        }, platform::RunLoopMode::Common);
    }

    const platform::WindowHost& host_;
    double seconds_;
    std::shared_ptr<platform::Timer> poll_;
};

template <typename Delegate>
void measureFrames(benchmark::State& state, const char* device, const std::string& tag, const char* failure) {
    constexpr double kSeconds = 5;
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    platform::setLogHook([](const std::string&) {});
    const auto root = std::filesystem::temp_directory_path() / ("bench-" + tag + "-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root);
    platform::AppContainer::setRoot(root.string());
    platform::AppContainer::setBundlePath(PURRWICK_BUNDLE_DIR);
    platform::DeviceProfile::setCurrent(device);

    FrameSample total;
    for (auto _ : state) {
        resetRun();
        platform::WindowHost::Settings settings;
        settings.quitAfter = kSeconds + 30;  // only if the scene never comes
        platform::WindowHost host(settings);
        auto delegate = std::make_shared<Delegate>(host, kSeconds);
        if (host.run(delegate) != 0 || !delegate->measured || delegate->end.frames == delegate->start.frames) {
            state.SkipWithError(failure);
            break;
        }
        const FrameSample& a = delegate->start;
        const FrameSample& b = delegate->end;
        state.SetIterationTime(b.wall - a.wall);
        total.wall += b.wall - a.wall;
        total.process += b.process - a.process;
        total.mainThread += b.mainThread - a.mainThread;
        total.frames += b.frames - a.frames;
    }
    resetRun();
    platform::setLogHook({});
    std::filesystem::remove_all(root);
    if (total.frames == 0) return;
    state.counters["frames"] = double(total.frames);
    state.counters["fps"] = double(total.frames) / total.wall;
    state.counters["cpu_ms_per_frame"] = total.process * 1e3 / double(total.frames);
    state.counters["main_ms_per_frame"] = total.mainThread * 1e3 / double(total.frames);
    state.counters["main_share"] = total.mainThread / total.process;
}

}  // namespace shellbench
