// Wall time of the whole launch-time media job on the iPad class (28 clips of the generated bundle, the big
// ones at 2048x1536), from the activation that starts it to its finished mark on the main thread, and the
// CPU time all threads spent on it; resident memory before the job, and when it ends before and after the
// allocator's freed pages go back to the system.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "bench/shell/ShellBenchSupport.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/GameInfo.h"
#include "platform/foundation/AppContainer.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/ProcessMemory.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/AudioSession.h"
#include "platform/ui/Application.h"
#include "platform/ui/DeviceProfile.h"
#include "platform/ui/Nib.h"
#include "platform/ui/Storyboard.h"

using namespace platform;

namespace {

using shellbench::resetRun;

void BM_LaunchJobIpad(benchmark::State& state) {
    // Every clip logs; the job's end logs the resident size around giving freed memory back.
    double untrimmedMB = 0, trimmedMB = 0;
    setLogHook([&](const std::string& line) {
        double before = 0, after = 0;
        const auto at = line.find("resident ");
        if (at != std::string::npos && std::sscanf(line.c_str() + at, "resident %lf MB -> %lf MB", &before, &after) == 2) {
            untrimmedMB += before;
            trimmedMB += after;
        }
    });
    const auto root = std::filesystem::temp_directory_path() / ("bench-launch-job-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root);
    AppContainer::setRoot(root.string());
    AppContainer::setBundlePath(PURRWICK_BUNDLE_DIR);
    DeviceProfile::setCurrent("ipad");

    double cpu = 0, launchMB = 0;
    for (auto _ : state) {
        state.PauseTiming();
        resetRun();
        auto app = std::make_shared<AppDelegate>();
        const double cpuBefore = shellbench::cpuSeconds();
        launchMB += ProcessMemory::residentBytes() / 1048576.0;
        state.ResumeTiming();
        Application::shared().launch(app);  // becoming active starts the job
        const bool done = RunLoop::main().runUntil([&] { return !app->isEncodingRunning(); }, 600);
        if (!done || !app->finishedEncoding()) {
            state.SkipWithError("the media job did not finish");
            break;
        }
        cpu += shellbench::cpuSeconds() - cpuBefore;
    }
    resetRun();
    setLogHook({});
    std::filesystem::remove_all(root);
    state.counters["clips"] = 28;
    // All threads' CPU time per job: the wall time's floor on an idle machine with one core.
    state.counters["process_cpu_s"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
    state.counters["rss_before_job_MB"] = benchmark::Counter(launchMB, benchmark::Counter::kAvgIterations);
    state.counters["rss_job_end_MB"] = benchmark::Counter(untrimmedMB, benchmark::Counter::kAvgIterations);
    state.counters["rss_trimmed_MB"] = benchmark::Counter(trimmedMB, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_LaunchJobIpad)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
