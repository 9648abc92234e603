// Wall time of the whole launch-time media job on the iPad class (28 clips of the generated bundle, the big
// ones at 2048x1536), from the activation that starts it to its finished mark on the main thread, and the
// CPU time all threads spent on it.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "bench/shell/ShellBenchSupport.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/GameInfo.h"
#include "platform/foundation/AppContainer.h"
#include "platform/foundation/Log.h"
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
    setLogHook([](const std::string&) {});  // every clip logs
    const auto root = std::filesystem::temp_directory_path() / ("bench-launch-job-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root);
    AppContainer::setRoot(root.string());
    AppContainer::setBundlePath(PURRWICK_BUNDLE_DIR);
    DeviceProfile::setCurrent("ipad");

    double cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        resetRun();
        auto app = std::make_shared<AppDelegate>();
        const double cpuBefore = shellbench::cpuSeconds();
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
}
BENCHMARK(BM_LaunchJobIpad)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
