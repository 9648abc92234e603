// The launch-time media job on the iPad class (28 clips of the generated bundle, the big ones at
// 2048x1536) against the encoder alone on the same pictures, side by side in each iteration:
// - the encoder alone: every clip's frames, read and drawn at the clip's render size beforehand (off the
//   clock), coded by an H264FrameEncoder with the clip's settings, as the job makes one per clip. Only the
//   encoder's calls count, in wall time and in CPU time of all threads (its session thread and libx264's
//   threads all run inside them);
// - the whole job: wall time from the activation that starts it to its finished mark on the main thread
//   (the iteration time), and the CPU time all threads spent on it; resident memory before the job, and
//   when it ends before and after the allocator's freed pages go back to the system.
// Both give frames per second over all the job's frames and the peak number of threads the process ran
// meanwhile; the ratio job/encoder alone is printed last.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

#include "bench/shell/ShellBenchSupport.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/GameInfo.h"
#include "app/shell/LaunchMediaJob.h"
#include "app/video/BGDecodeEncode.h"
#include "app/video/FrameRescaler.h"
#include "app/video/H264FrameEncoder.h"
#include "platform/foundation/AppContainer.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/ProcessMemory.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/AudioSession.h"
#include "platform/media/TrackReader.h"
#include "platform/ui/Application.h"
#include "platform/ui/DeviceProfile.h"
#include "platform/ui/Nib.h"
#include "platform/ui/Storyboard.h"

using namespace platform;

namespace {

using shellbench::resetRun;
using Clock = std::chrono::steady_clock;

// Frames per second of each side, for the closing line.
double encoderAloneFps = 0, jobFps = 0;

int processThreads() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
    return 0;
}

// The most threads the process runs while it lives (its own sampling thread not counted).
class ThreadPeak {
public:
    ThreadPeak() : sampler_([this] {
        while (!done_.load()) {
            peak_ = std::max(peak_.load(), processThreads() - 1);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }) {}
    ~ThreadPeak() { stop(); }
    int stop() {
        done_ = true;
        if (sampler_.joinable()) sampler_.join();
        return peak_.load();
    }

private:
    std::atomic<bool> done_{false};
    std::atomic<int> peak_{0};
    std::thread sampler_;
};

std::vector<MediaJobClip> ipadClips() {
    DeviceProfile::setCurrent("ipad");
    return LaunchMediaJob::plan(LaunchMediaJob::device(DeviceProfile::current(), LayoutFactors{}));
}

// The clip's pictures as the job hands them to its encoder, a batch at a time (bounded memory).
class ClipPictures {
public:
    explicit ClipPictures(const MediaJobClip& clip)
        : rescaler_(BGDecodeEncode::renderPixels(clip.renderSize.width),
                    BGDecodeEncode::renderPixels(clip.renderSize.height)) {
        auto asset = Asset::create(std::string(PURRWICK_BUNDLE_DIR) + "/" + clip.fileName);
        const auto tracks = asset->tracksWithMediaType(MediaType::Video);
        if (tracks.size() == 1) reader_ = TrackReader::create(asset, tracks[0], kPixelFormat32BGRA);
        if (reader_) reader_->startReading();
    }
    bool ok() const { return reader_ && reader_->status() != TrackReader::Status::Failed; }
    // Up to `count` more pictures; none at the end of the clip.
    std::vector<PixelBufferRef> next(size_t count) {
        std::vector<PixelBufferRef> pictures;
        while (reader_ && pictures.size() < count) {
            auto sample = reader_->copyNextSampleBuffer();
            if (!sample) break;
            pictures.push_back(rescaler_.atRenderSize(sample->imageBuffer()));
        }
        return pictures;
    }

private:
    FrameRescaler rescaler_;
    std::unique_ptr<TrackReader> reader_;
};

// One side's totals over the iterations.
struct Side {
    size_t frames = 0;
    double wall = 0, cpu = 0;
    int threads = 0;
    double fps() const { return wall > 0 ? double(frames) / wall : 0; }
};

// Every clip's pictures coded by an encoder of its own; only the encoder's calls count, in wall time and in
// CPU time of all threads. False when a clip could not be read or coded.
bool encodeAlone(const std::vector<MediaJobClip>& clips, Side& side) {
    constexpr size_t kBatch = 12;
    auto timed = [&side](const std::function<void()>& work) {
        const auto start = Clock::now();
        const double cpuBefore = shellbench::cpuSeconds();
        work();
        side.cpu += shellbench::cpuSeconds() - cpuBefore;
        side.wall += std::chrono::duration<double>(Clock::now() - start).count();
    };
    bool failed = false;
    ThreadPeak peak;
    std::thread([&] {
        for (const MediaJobClip& clip : clips) {
            ClipPictures source(clip);
            H264FrameEncoder encoder;
            encoder.setFrameDuration(LaunchMediaJob::videoFrameDuration);
            encoder.setAveBitrate(clip.aveBitrate);
            std::vector<SampleBufferRef> out;
            encoder.setSampleBufferBlock([&out](SampleBufferRef s) { out.push_back(std::move(s)); });
            for (auto batch = source.next(kBatch); !batch.empty(); batch = source.next(kBatch)) {
                timed([&] {
                    for (const auto& picture : batch)
                        if (encoder.encodeH264CoreMediaFrame(picture)) encoder.waitForFrame();
                });
                side.frames += batch.size();
            }
            timed([&] {
                encoder.setSampleBufferBlock(nullptr);
                encoder.endSession();
            });
            failed |= !source.ok() || out.empty();
        }
    }).join();
    side.threads = std::max(side.threads, peak.stop());
    return !failed;
}

// Each iteration runs the encoder alone, then the whole job, so both see much the same machine load.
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
    const auto clips = ipadClips();

    Side encoder, job;
    double launchMB = 0;
    for (auto _ : state) {
        const size_t framesBefore = encoder.frames;
        if (!encodeAlone(clips, encoder)) {
            state.SkipWithError("a clip could not be read or coded");
            break;
        }
        resetRun();
        auto app = std::make_shared<AppDelegate>();
        const double cpuBefore = shellbench::cpuSeconds();
        launchMB += ProcessMemory::residentBytes() / 1048576.0;
        ThreadPeak peak;
        const auto start = Clock::now();
        Application::shared().launch(app);  // becoming active starts the job
        const bool done = RunLoop::main().runUntil([&] { return !app->isEncodingRunning(); }, 600);
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        job.threads = std::max(job.threads, peak.stop());
        if (!done || !app->finishedEncoding()) {
            state.SkipWithError("the media job did not finish");
            break;
        }
        state.SetIterationTime(wall);
        job.wall += wall;
        job.cpu += shellbench::cpuSeconds() - cpuBefore;
        job.frames += encoder.frames - framesBefore;  // the same clips
    }
    resetRun();
    setLogHook({});
    std::filesystem::remove_all(root);
    if (job.wall <= 0 || encoder.wall <= 0) return;
    encoderAloneFps = encoder.fps();
    jobFps = job.fps();
    state.counters["clips"] = double(clips.size());
    state.counters["frames"] = benchmark::Counter(double(job.frames), benchmark::Counter::kAvgIterations);
    state.counters["job_fps"] = jobFps;
    state.counters["encoder_alone_fps"] = encoderAloneFps;
    state.counters["job_threads_peak"] = job.threads;
    state.counters["encoder_alone_threads_peak"] = encoder.threads;
    // All threads' CPU time per pass.
    state.counters["job_cpu_s"] = benchmark::Counter(job.cpu, benchmark::Counter::kAvgIterations);
    state.counters["encoder_alone_cpu_s"] = benchmark::Counter(encoder.cpu, benchmark::Counter::kAvgIterations);
    state.counters["rss_before_job_MB"] = benchmark::Counter(launchMB, benchmark::Counter::kAvgIterations);
    state.counters["rss_job_end_MB"] = benchmark::Counter(untrimmedMB, benchmark::Counter::kAvgIterations);
    state.counters["rss_trimmed_MB"] = benchmark::Counter(trimmedMB, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_LaunchJobIpad)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (encoderAloneFps > 0 && jobFps > 0)
        std::printf("launch job / encoder alone: %.2f (job %.1f fps, encoder alone %.1f fps)\n",
                    jobFps / encoderAloneFps, jobFps, encoderAloneFps);
    return 0;
}
