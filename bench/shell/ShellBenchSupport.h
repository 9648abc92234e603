// Helpers shared by the shell's benchmarks: CPU time from getrusage and a clean slate between runs of the game.
#pragma once

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/shell/GameInfo.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/AudioSession.h"
#include "platform/ui/Application.h"
#include "platform/ui/Nib.h"
#include "platform/ui/Storyboard.h"
#include "app/shell/HallwayViewController.h"
#include "app/shell/IntroViewController.h"
#include "platform/foundation/AppContainer.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MediaClock.h"
#include "platform/foundation/Timer.h"
#include "platform/host/WindowHost.h"
#include "platform/ui/DeviceProfile.h"
#include "platform/ui/Window.h"
#include "tests/app/scenes/SceneTestDelegate.h"
#include "tests/platform/host/SdlEventPush.h"

namespace shellbench {

// User + system CPU seconds of RUSAGE_SELF (every thread) or RUSAGE_THREAD (the calling thread).
inline double cpuSeconds(int who = RUSAGE_SELF) {
    rusage usage{};
    getrusage(who, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Ends the previous run of the game: application, main loop, storyboards, nibs, saved record, audio session.
inline void resetRun() {
    platform::Application::shared().reset();
    platform::RunLoop::main().reset();
    platform::Storyboard::resetAll();
    platform::Nib::resetAll();
    GameInfo::resetCurrentGameInfo();
    platform::AudioSession::shared().reset();
}

// Wall time, process and main-thread CPU time and frames shown, at one moment.
struct Sample {
    double wall = 0, process = 0, mainThread = 0;
    long frames = 0;
    static Sample take(const platform::WindowHost& host) {
        return {platform::MediaClock::now(), cpuSeconds(RUSAGE_SELF), cpuSeconds(RUSAGE_THREAD), host.presentedFrames()};
    }
};

// The game without its launch-time job, skipped to the hallway; poll() runs every 20 ms until it calls
// measure(), which samples the start and, `seconds` of real time later, the end, and quits.
class FrameDelegate : public SceneTestDelegate {
public:
    FrameDelegate(const platform::WindowHost& host, double seconds) : host_(host), seconds_(seconds) {}

    Sample start, end;
    bool measured = false;

    bool applicationDidFinishLaunchingWithOptions(platform::Application& app,
                                                  const platform::LaunchOptions& options) override {
        if (!SceneTestDelegate::applicationDidFinishLaunchingWithOptions(app, options)) return false;
        platform::RunLoop::main().performAfter(0, [this] {
            finishMediaJob();
            if (auto intro = std::dynamic_pointer_cast<IntroViewController>(window()->rootViewController()))
                intro->skipBtnPressed();
        }, platform::RunLoopMode::Common);
        poll_ = platform::Timer::schedule(0.02, true, [this] { poll(); }, platform::RunLoopMode::Common);
        return true;
    }
    void applicationWillTerminate(platform::Application& app) override {
        if (poll_) poll_->invalidate();
        SceneTestDelegate::applicationWillTerminate(app);
    }

protected:
    virtual void poll() = 0;
    // The hallway once the intro has presented it.
    std::shared_ptr<HallwayViewController> hallway() const {
        auto intro = std::dynamic_pointer_cast<IntroViewController>(window()->rootViewController());
        return intro ? std::dynamic_pointer_cast<HallwayViewController>(intro->presentedViewController()) : nullptr;
    }
    void measure() {
        poll_->invalidate();
        start = Sample::take(host_);
        platform::RunLoop::main().performAfter(seconds_, [this] {
            end = Sample::take(host_);
            measured = true;
            hosttest::pushQuit();
        }, platform::RunLoopMode::Common);
    }

private:
    const platform::WindowHost& host_;
    double seconds_;
    std::shared_ptr<platform::Timer> poll_;
};

// Runs the game in the window host on `device` for each iteration with a delegate made by `make` and reports
// the CPU time per frame shown (whole process and main thread).
inline void measureFrames(benchmark::State& state, const char* device, const std::string& name, double seconds,
                          const std::function<std::shared_ptr<FrameDelegate>(const platform::WindowHost&)>& make) {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    platform::setLogHook([](const std::string&) {});
    const auto root = std::filesystem::temp_directory_path() / ("bench-" + name + "-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root);
    platform::AppContainer::setRoot(root.string());
    platform::AppContainer::setBundlePath(PURRWICK_BUNDLE_DIR);
    platform::DeviceProfile::setCurrent(device);

    Sample total;
    for (auto _ : state) {
        resetRun();
        platform::WindowHost::Settings settings;
        settings.quitAfter = seconds + 60;  // only if the measured state never comes
        platform::WindowHost host(settings);
        auto delegate = make(host);
        if (host.run(delegate) != 0 || !delegate->measured || delegate->end.frames == delegate->start.frames) {
            state.SkipWithError(("no " + name + " frames were shown").c_str());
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
    platform::setLogHook({});
    std::filesystem::remove_all(root);
    if (total.frames == 0) return;
    state.counters["frames"] = double(total.frames);
    state.counters["fps"] = double(total.frames) / total.wall;
    state.counters["cpu_ms_per_frame"] = total.process * 1e3 / double(total.frames);
    state.counters["main_ms_per_frame"] = total.mainThread * 1e3 / double(total.frames);
    state.counters["main_share"] = total.mainThread / total.process;
    // Cores busy on average: compares scenes whose frame rates differ (a frame is shown only when it changed).
    state.counters["cpu_cores"] = total.process / total.wall;
}

}  // namespace shellbench
