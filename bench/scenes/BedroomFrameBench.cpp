// The bedroom in the window host, presented over the hallway as its stairs present it:
// - the room alone (idle clip, no balloon) as the baseline;
// - CPU time per frame the window shows with the idle clip playing, ten balloons up and an egg falling: the
//   whole process (layout and compositing, movie decoding, each falling egg's clock thread, the audio mixer,
//   the window system) and the main thread's share. Ten eggs are dropped and left to land; then, for a fixed
//   stretch of real time, a new egg starts as soon as the last one lands. The room keeps at most ten, so each
//   new egg pops the oldest balloon: nine or ten balloons float while one egg falls.
// - Resident memory with ten eggs falling at once: sampled every 10 ms from just before the ten drops until
//   all ten have landed; the peak and the rise over the room before the drops (freed pages of earlier runs
//   are handed back to the system first, but caches they filled stay: for the rise, run one case alone with
//   --benchmark_filter=TenEggsMemory/ipad/).
// Counters: picture (composited frame) width and height in pixels; the most threads the process had while
// measured.
//
// Video: SDL's dummy driver unless SDL_VIDEODRIVER says otherwise.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/scenes/bedroom/BedroomBalloons.h"
#include "app/scenes/bedroom/BedroomViewController.h"
#include "bench/shell/ShellBenchSupport.h"
#include "platform/foundation/ProcessMemory.h"
#include "platform/media/Player.h"
#include "platform/ui/ImageView.h"

using namespace platform;

namespace {

int processThreads() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
    return 0;
}

// Presents the room over the hallway, waits for its idle clip, then hands over to ready().
class BedroomDelegate : public shellbench::FrameDelegate {
public:
    using FrameDelegate::FrameDelegate;

    int threads = 0;

protected:
    std::shared_ptr<BedroomViewController> room_;

    // Drops one item the way the doll does: a new empty view over the room.
    void dropEgg() {
        auto item = ImageView::create();
        item->setFrame(room_->view()->frame());
        room_->view()->addSubview(item);
        room_->startDropping(item, 6.0f);
    }
    bool allLanded() const {
        const auto& all = room_->balloonsArray();
        return std::all_of(all.begin(), all.end(), [](const auto& v) { return v->tag() == bedroom::kBalloonTag; });
    }
    virtual void ready() = 0;

private:
    void poll() override {
        if (!room_) {
            auto hall = hallway();
            if (!hall) return;
            room_ = std::dynamic_pointer_cast<BedroomViewController>(
                Storyboard::main()->instantiateViewControllerWithIdentifier(BedroomViewController::kIdentifier));
            if (!room_) return;
            room_->setModalPresentationStyle(ModalPresentationStyle::FullScreen);
            hall->presentViewController(room_, false);
            return;
        }
        if (!room_->view()->window()) return;
        const auto& idle = room_->idleChannel().player();
        if (idle && idle->currentTime() >= 0.1) ready();
    }
};

// The room alone: the idle clip, no balloon; the baseline for the two below.
class IdleDelegate : public BedroomDelegate {
public:
    using BedroomDelegate::BedroomDelegate;

private:
    void ready() override {
        threads = processThreads();
        measure();
    }
};

// Ten balloons up, then one egg always falling while measured.
class BalloonsDelegate : public BedroomDelegate {
public:
    using BedroomDelegate::BedroomDelegate;
    void applicationWillTerminate(Application& app) override {
        if (refill_) refill_->invalidate();
        BedroomDelegate::applicationWillTerminate(app);
    }

private:
    void ready() override {
        if (!dropped_) {
            for (int i = 0; i < bedroom::kBalloonLimit; ++i) dropEgg();
            dropped_ = true;
            return;
        }
        if (!allLanded()) return;
        dropEgg();
        measure();
        refill_ = Timer::schedule(0.01, true, [this] {
            if (allLanded()) dropEgg();
            threads = std::max(threads, processThreads());
        }, RunLoopMode::Common);
    }

    bool dropped_ = false;
    std::shared_ptr<Timer> refill_;
};

// Ten eggs dropped at once; resident memory sampled until they have all landed.
class TenEggsDelegate : public BedroomDelegate {
public:
    using BedroomDelegate::BedroomDelegate;
    double baselineMB = 0, peakMB = 0;
    bool landed = false;

    void applicationWillTerminate(Application& app) override {
        if (sample_) sample_->invalidate();
        BedroomDelegate::applicationWillTerminate(app);
    }

private:
    void ready() override {
        // Earlier runs in this process left freed pages with the allocator; the rise counts only new ones.
        ProcessMemory::returnFreedMemory("the room before ten eggs");
        baselineMB = peakMB = ProcessMemory::residentBytes() / 1048576.0;
        for (int i = 0; i < bedroom::kBalloonLimit; ++i) dropEgg();
        measure();
        sample_ = Timer::schedule(0.01, true, [this] {
            peakMB = std::max(peakMB, ProcessMemory::residentBytes() / 1048576.0);
            threads = std::max(threads, processThreads());
            if (allLanded()) landed = true;
        }, RunLoopMode::Common);
    }

    std::shared_ptr<Timer> sample_;
};

// Runs the room with a delegate of type D for `seconds` of frames and adds the picture and thread counters.
template <typename D>
std::shared_ptr<D> runRoom(benchmark::State& state, const char* device, const char* name, double seconds) {
    std::shared_ptr<D> last;
    shellbench::measureFrames(state, device, name, seconds, [&last, seconds](const WindowHost& host) {
        return last = std::make_shared<D>(host, seconds);
    });
    if (const DeviceProfile* d = DeviceProfile::find(device)) {
        state.counters["picture_w"] = d->bounds.width * d->scale;
        state.counters["picture_h"] = d->bounds.height * d->scale;
    }
    if (last) state.counters["threads"] = last->threads;
    return last;
}

void BM_BedroomIdleFrame(benchmark::State& state, const char* device) {
    runRoom<IdleDelegate>(state, device, "bedroom-idle", 5);
}

void BM_BedroomBalloonsFrame(benchmark::State& state, const char* device) {
    runRoom<BalloonsDelegate>(state, device, "bedroom", 5);
}

void BM_BedroomTenEggsMemory(benchmark::State& state, const char* device) {
    // The eggs fall for 1.5 s; 2 s of frames covers the fall and the landing.
    auto last = runRoom<TenEggsDelegate>(state, device, "bedroom-eggs", 2);
    if (!last) return;
    if (!last->landed) state.SkipWithError("the ten eggs did not land");
    state.counters["rss_before_MB"] = last->baselineMB;
    state.counters["rss_peak_MB"] = last->peakMB;
    state.counters["rss_rise_MB"] = last->peakMB - last->baselineMB;
}

#define BEDROOM_BENCH(fn, name, device) \
    BENCHMARK_CAPTURE(fn, name, device)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)

BEDROOM_BENCH(BM_BedroomIdleFrame, ipad, "ipad");
BEDROOM_BENCH(BM_BedroomIdleFrame, ipad_pro, "ipad-pro-12.9");
BEDROOM_BENCH(BM_BedroomIdleFrame, iphone_x, "iphone-x");
BEDROOM_BENCH(BM_BedroomBalloonsFrame, ipad, "ipad");
BEDROOM_BENCH(BM_BedroomBalloonsFrame, ipad_pro, "ipad-pro-12.9");
BEDROOM_BENCH(BM_BedroomBalloonsFrame, iphone_x, "iphone-x");
BEDROOM_BENCH(BM_BedroomTenEggsMemory, ipad, "ipad");
BEDROOM_BENCH(BM_BedroomTenEggsMemory, ipad_pro, "ipad-pro-12.9");

}  // namespace

BENCHMARK_MAIN();
