// Expressions in their worker processes beside the host's own engine: the worker's start (an animation of one
// expression built, with and without the worker; the first worker, and those taken from the spare), a frame of
// 200 expression properties either way, many animations (100 and 500) sharing the pool's workers, and the texts
// that made the host abort or grow for seconds, now in the worker: each frame's wall time, the host's and the
// workers' memory, and the workers that failed. One host thread waits on one worker process at a time (the
// script engine's collector has threads of its own in whichever process runs the scripts).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "kinetra/expressions/KTExpressionInterface.h"
#include "kinetra/expressions/KTExpressionWorker.h"
#include "kinetra/expressions/KTExpressionWorkerClient.h"
#include "kinetra/expressions/KTExpressionWorkerProcess.h"
#include "kinetra/model/KTReader.h"
#include "kinetra/render/KTKinetraAnimation.h"
#include "platform/foundation/MediaClock.h"
#include "platform/foundation/ProcessMemory.h"

namespace {

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string rotationLayer(int id, const std::string& text) {
    std::string escaped;
    for (char c : text) escaped += c == '"' || c == '\\' ? std::string("\\") + c : std::string(1, c);
    return "{\"ID\":" + std::to_string(id) + ",\"p\":[{\"n\":\"n\",\"t\":15,\"v\":\"L" + std::to_string(id) +
           "\"},{\"n\":\"atg\",\"l\":\"Transform\",\"p\":[{\"n\":\"p\",\"l\":\"Position\",\"t\":1,\"k\":[{\"t\":0,"
           "\"v\":[0,0,0]},{\"t\":1,\"v\":[50,50,0]}],\"pEx\":\"value + [time, 0]\",\"exDef\":[\"value\",\"time\"]},"
           "{\"n\":\"rZ\",\"l\":\"Rotation\",\"t\":5,\"v\":0,\"pEx\":\"" + escaped + "\",\"exDef\":[\"value\",\"time\"]}]}]}";
}

std::string documentOf(const std::vector<std::string>& rotations) {
    std::string layers;
    for (size_t i = 0; i < rotations.size(); ++i) layers += (i ? "," : "") + rotationLayer(static_cast<int>(i + 1), rotations[i]);
    return "{\"v\":1.005,\"duration\":2,\"frameRate\":30,\"rootLayer\":{\"ID\":0,\"p\":[{\"n\":\"n\",\"t\":15,"
           "\"v\":\"Comp\"},{\"n\":\"w\",\"t\":5,\"v\":400},{\"n\":\"h\",\"t\":5,\"v\":300}],\"sL\":[" + layers + "]}}";
}

std::shared_ptr<KTKinetraAnimation> build(const std::string& json) {
    KTReader reader;
    auto animation = KTKinetraAnimation::create();
    animation->buildWithInformation(reader.parseData(json));
    return animation;
}

// Argument 1: in the worker; 0: in the host.
void BM_BuildOneExpression(benchmark::State& state) {
    platform::MediaClock::useManual(0);
    KTExpressionWorker::setEnabled(state.range(0) != 0);
    const std::string json = documentOf({"time * 10"});
    // The engine's own start-up, once per process; the first worker starts with no spare beside it.
    auto first = build(json);
    if (KTExpressionWorkerClient* worker = first->expressionInterface()->worker())
        state.counters["first_worker_start_ms"] = 1000 * worker->startSeconds();
    first.reset();
    double starts = 0;
    for (auto _ : state) {
        auto animation = build(json);
        if (KTExpressionWorkerClient* worker = animation->expressionInterface()->worker()) starts += worker->startSeconds();
    }
    KTExpressionWorker::setEnabled(true);
    // From the spawn (or the spare's taking) to the first answer: the document read, the build's expressions run.
    if (state.range(0)) state.counters["worker_start_ms"] = 1000 * starts / static_cast<double>(state.iterations());
    state.SetLabel(state.range(0) ? "worker" : "in process");
}
BENCHMARK(BM_BuildOneExpression)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_FrameOf200Expressions(benchmark::State& state) {
    platform::MediaClock::useManual(0);
    KTExpressionWorker::setEnabled(state.range(0) != 0);
    const char* const kinds[] = {"value + 10", "linear(time, 0, 2, 0, 100)", "thisComp.layer('L1').transform.rotation",
                                 "wiggle(2, 30)", "loopOut('cycle')"};
    std::vector<std::string> rotations;
    for (int i = 0; i < 100; ++i) rotations.push_back(kinds[i % 5]);
    auto animation = build(documentOf(rotations));
    double t = 0;
    for (auto _ : state) {
        t = t >= 1.9 ? 0 : t + 1.0 / 30;
        animation->setTime(t);
    }
    KTExpressionWorker::setEnabled(true);
    state.counters["expressions"] = 200;
    state.SetLabel(state.range(0) ? "worker" : "in process");
}
BENCHMARK(BM_FrameOf200Expressions)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A field of a process's /proc file in kB, as bytes (0 when the process is gone): "VmRSS:" of status, the
// resident bytes, or "Pss:" of smaps_rollup, those shared with other processes (the libraries' pages) divided
// among them.
double procBytes(pid_t pid, const char* file, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/" + file);
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field, 0) == 0) return std::atof(line.c_str() + field.size()) * 1024;
    return 0;
}

// Many animations of one expression each (range 0), built and given their first frame, then one frame across
// all of them and their release, on one host thread: in process (range 1 = 0) or through the workers, which the
// animations share once as many run as the machine has cores. Memory: the host's growth and the workers' and the
// spare's, resident and proportional (the libraries' shared pages divided among the processes); thread counts.
void BM_ManyAnimations(benchmark::State& state) {
    platform::MediaClock::useManual(0);
    const bool inWorker = state.range(1) != 0;
    KTExpressionWorker::setEnabled(inWorker);
    const std::string json = documentOf({"time * 20"});
    const double mb = 1048576.0;
    double buildSeconds = 0, frameSeconds = 0, hostMB = 0, workersMB = 0, workersPssMB = 0, hostPssMB = 0;
    double hostThreads = 0, workerThreads = 0, releaseSeconds = 0;
    std::size_t workers = 0;
    for (auto _ : state) {
        platform::ProcessMemory::returnFreedMemory("bench");
        const double hostBefore = static_cast<double>(platform::ProcessMemory::residentBytes());
        const double hostPssBefore = procBytes(getpid(), "smaps_rollup", "Pss:");
        std::vector<std::shared_ptr<KTKinetraAnimation>> animations;
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < state.range(0); ++i) {
            animations.push_back(build(json));
            animations.back()->setTime(0);
        }
        buildSeconds = secondsSince(start);
        start = std::chrono::steady_clock::now();
        for (const auto& animation : animations) animation->setTime(1.0 / 30);
        frameSeconds = secondsSince(start);
        hostMB = (static_cast<double>(platform::ProcessMemory::residentBytes()) - hostBefore) / mb;
        hostPssMB = (procBytes(getpid(), "smaps_rollup", "Pss:") - hostPssBefore) / mb;
        std::set<pid_t> pids;
        for (const auto& animation : animations)
            if (KTExpressionWorkerClient* worker = animation->expressionInterface()->worker())
                if (worker->process()) pids.insert(worker->process()->pid());
        workers = pids.size();
        if (const pid_t spare = KTExpressionWorkerProcess::sparePid(); spare && inWorker) pids.insert(spare);
        workersMB = workersPssMB = workerThreads = 0;
        hostThreads = procBytes(getpid(), "status", "Threads:") / 1024;
        for (pid_t pid : pids) {
            workerThreads += procBytes(pid, "status", "Threads:") / 1024;
            workersMB += procBytes(pid, "status", "VmRSS:") / mb;
            workersPssMB += procBytes(pid, "smaps_rollup", "Pss:") / mb;
        }
        start = std::chrono::steady_clock::now();
        animations.clear();
        releaseSeconds = secondsSince(start);
    }
    KTExpressionWorker::setEnabled(true);
    state.SetLabel(inWorker ? "worker" : "in process");
    state.counters["build_s"] = buildSeconds;
    state.counters["frame_across_all_s"] = frameSeconds;
    state.counters["host_MB"] = hostMB;
    state.counters["workers_MB"] = workersMB;
    state.counters["total_MB"] = hostMB + workersMB;
    state.counters["total_pss_MB"] = hostPssMB + workersPssMB;
    state.counters["workers"] = static_cast<double>(workers);
    state.counters["release_s"] = releaseSeconds;
    state.counters["host_threads"] = hostThreads;
    state.counters["worker_threads"] = workerThreads;
}
BENCHMARK(BM_ManyAnimations)->ArgsProduct({{100, 500}, {0, 1}})->Iterations(1)->Unit(benchmark::kSecond);

// A large animation (10 MB of layers, one of them with expressions) sharing its worker with one whose three
// expressions abort it in turn (at frames 3, 6 and 9): the large one's ordinary frames against those right after
// a failure, which open its document in the next worker.
void BM_NeighbourFailure(benchmark::State& state) {
    platform::MediaClock::useManual(0);
    KTExpressionWorker::setMostWorkers(1);
    KTExpressionWorker::setTestHooks(true);
    std::vector<std::string> rotations = {"time * 20"};
    std::string large = documentOf(rotations);
    std::string layers;
    for (int id = 2; layers.size() < 10 << 20; ++id)
        layers += ",{\"ID\":" + std::to_string(id) + ",\"p\":[{\"n\":\"n\",\"t\":15,\"v\":\"L" + std::to_string(id) +
                  "\"},{\"n\":\"atg\",\"l\":\"Transform\",\"p\":[{\"n\":\"p\",\"l\":\"Position\",\"t\":1,\"v\":[" +
                  std::to_string(id % 400) + "," + std::to_string(id % 300) +
                  ",0]},{\"n\":\"rZ\",\"l\":\"Rotation\",\"t\":5,\"v\":3}]}]}";
    large.insert(large.rfind("]}}"), layers);
    const std::string failing =
        documentOf({"/*worker:abort@0.1*/ 1", "/*worker:abort@0.2*/ 1", "/*worker:abort@0.3*/ 1"});
    double ordinary = 0, afterFailure = 0, firstAfterFailure = 0;
    int ordinaryFrames = 0, failureFrames = 0, openings = 0;
    for (auto _ : state) {
        auto largeAnimation = build(large);
        auto failingAnimation = build(failing);
        KTExpressionWorkerClient* failingClient = failingAnimation->expressionInterface()->worker();
        for (int frame = 1; frame <= 12; ++frame) {
            const int failuresBefore = failingClient->failures();
            failingAnimation->setTime(frame / 30.0);
            const auto start = std::chrono::steady_clock::now();
            largeAnimation->setTime(frame / 30.0);
            const double took = secondsSince(start);
            if (failingClient->failures() > failuresBefore) {
                if (failureFrames == 0) firstAfterFailure = took;
                afterFailure += took, ++failureFrames;
            } else {
                ordinary += took, ++ordinaryFrames;
            }
        }
        openings = largeAnimation->expressionInterface()->worker()->openings();
    }
    KTExpressionWorker::setMostWorkers(0);
    KTExpressionWorker::setTestHooks(false);
    state.counters["document_MB"] = static_cast<double>(large.size()) / 1048576.0;
    state.counters["ordinary_frame_ms"] = 1000 * ordinary / std::max(ordinaryFrames, 1);
    state.counters["frame_after_failure_ms"] = 1000 * afterFailure / std::max(failureFrames, 1);
    state.counters["first_frame_after_failure_ms"] = 1000 * firstAfterFailure;
    // Times the large document was read in a worker, its build's included.
    state.counters["large_openings"] = openings;
    state.counters["failures"] = failureFrames;
}
BENCHMARK(BM_NeighbourFailure)->Iterations(1)->Unit(benchmark::kSecond);

struct Case {
    const char* name;
    std::vector<std::string> rotations;
};

const Case kCases[] = {
    {"error_stack_displayName",
     {"var f = Function('d', 'return d==0 ? new Error().stack.length : arguments.callee(d-1)'); "
      "Object.defineProperty(f, 'displayName', {value: 'x'.repeat(1048000)}); Error.stackTraceLimit = Infinity; "
      "f(2100)/1e7",
      "time * 10"}},
    {"float16array", {"new Float16Array(1e9).length", "time * 10"}},
    {"toHex_of_admitted_memory", {"new Uint8Array(2e8).toHex().length", "time * 10"}},
    {"errors_8000_deep",
     std::vector<std::string>(5, "globalThis.kept = globalThis.kept || []; function d(n) { return n ? d(n - 1) : "
                                 "new Error(); } kept.push(d(8000)); kept.length")},
};

// Six frames of each case: the longest (the first counts the build), the host's and the worker's peaks.
void BM_WorkerCase(benchmark::State& state) {
    const Case& c = kCases[state.range(0)];
    platform::MediaClock::useManual(0);
    const double mb = 1048576.0;
    double longest = 0, hostPeak = 0, workerPeak = 0;
    int failures = 0;
    std::string frames;
    for (auto _ : state) {
        platform::ProcessMemory::resetPeakResident();
        const auto started = std::chrono::steady_clock::now();
        auto animation = build(documentOf(c.rotations));
        double took = secondsSince(started);
        for (int frame = 1; frame <= 6; ++frame) {
            longest = std::max(longest, took);
            frames += (frame > 1 ? " " : "") + std::to_string(took).substr(0, 5);
            const auto start = std::chrono::steady_clock::now();
            animation->setTime(frame / 30.0);
            took = secondsSince(start);
        }
        hostPeak = static_cast<double>(platform::ProcessMemory::peakResidentBytes());
        if (KTExpressionWorkerClient* worker = animation->expressionInterface()->worker()) {
            workerPeak = worker->peakResident();
            failures = worker->failures();
        }
    }
    state.SetLabel(std::string(c.name) + " frames(s): " + frames);
    state.counters["longest_frame_s"] = longest;
    state.counters["host_peak_MB"] = hostPeak / mb;
    state.counters["worker_peak_MB"] = workerPeak / mb;
    state.counters["failed_workers"] = failures;
}
BENCHMARK(BM_WorkerCase)->DenseRange(0, static_cast<int>(std::size(kCases)) - 1)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
