// Live-preview receiver, defaults (8 workers, 4 image slots, 2 per client, 256 MB decode budget, 10 s fetches),
// against what a picture or a body makes it do beside its bytes:
// - Scan bomb: the poster's server (127.0.0.1) serves an 80 KB progressive JPEG declaring 16384x4096 of 8,000
//   empty scans; while it is posted, 127.0.0.2 posts a 16x16 PNG as a data URL 8 times, one after another.
//   Reported: the bomb's answer time, and how many of the other poster's pictures were decoded (not dropped for
//   want of room) and how long each waited at most.
// - Text chunks: two posts at once of a 16x16 PNG carrying 60 zTXt chunks of 7 MB each inflated (420 KB as a
//   file), as data URLs. Reported: the peak of resident memory over the start, and the answer time.
// - Compressed post: 127.0.0.1 keeps image posts running on its own server that sends a byte every 2 s (a new
//   post every 3 s), and posts a 31-byte gzip "/animation"; then 127.0.0.2 posts a normal 10 MB animation.
//   Reported: that post's wait (the attack ends after 60 s, or once it is answered).
// - Inline pictures: 8 rounds of 4 posts at once (2 addresses) of a 15.5 MB data URL (an 11.6 MB PNG of noise),
//   then the receiver idle (the main loop run 1 s); and one 60 MB data URL. Reported: resident memory before,
//   the peak, and idle after each round (the largest), and the 60 MB post's peak over its start. With the
//   allocator's defaults, or the host's settings (ProcessMemory::returnLargeBlocksWhenFreed, as the app runs).
// Run each in a process of its own (--benchmark_filter=...): the peak of resident memory is the process's.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <random>
#include <thread>
#include <vector>

#include "bench/net/LivePreviewBenchClients.h"
#include "kinetra/render/KTLivePreview.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/ProcessMemory.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Image.h"
#include "platform/layers/Layer.h"
#include "tests/platform/net/BlankPNG.h"
#include "tests/platform/net/HostilePictures.h"
#include "tests/platform/net/HostileServer.h"

namespace {

using namespace livebench;

// Serves `body` to every request.
nettest::HostileServer::Script serving(const std::string& body) {
    return [body](nettest::HostileServer::Connection& c) {
        if (c.readHead()) c.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    };
}

double loadAverage() {
    double load[1] = {0};
    getloadavg(load, 1);
    return load[0];
}

void BM_ScanBombBesideAnotherPoster(benchmark::State& state) {
    std::atomic<int> dropped{0};
    platform::setLogHook([&](const std::string& line) { dropped += line.find("no room to decode") != std::string::npos; });
    auto preview = platform::Layer::create();
    auto live = receiver(preview);
    nettest::HostileServer server(serving(nettest::scanBombJPEG(16384, 4096, 8000)));
    const std::string small = nettest::pngDataURL(nettest::blankPNG(16, 16));
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto bomb = std::async(std::launch::async, [&] {
            rawPostStatus(live->port(), "/images", server.url("/bomb.jpg"));
            return secondsSince(start);
        });
        auto other = std::async(std::launch::async, [&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            double longest = 0;
            for (int i = 0; i < 8; ++i) {
                const auto posted = std::chrono::steady_clock::now();
                rawPostStatus(live->port(), "/images", small, "127.0.0.2");
                longest = std::max(longest, secondsSince(posted));
            }
            return longest;
        });
        const double otherLongest = pumpUntil(other);
        state.counters["bomb_answer_s"] = pumpUntil(bomb);
        state.counters["other_decoded_of_8"] = 8 - dropped.load();
        state.counters["other_longest_wait_s"] = otherLongest;
        state.counters["load_1min"] = loadAverage();
    }
    live.reset();
    platform::setLogHook({});
}
BENCHMARK(BM_ScanBombBesideAnotherPoster)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TextChunkPicturePeak(benchmark::State& state) {
    platform::setLogHook([](const std::string&) {});
    auto preview = platform::Layer::create();
    auto live = receiver(preview);
    const std::string url = nettest::pngDataURL(nettest::textChunkPNG(16, 16, 60, 7u << 20));
    for (auto _ : state) {
        rawPostStatus(live->port(), "/ping", "");
        platform::ProcessMemory::resetPeakResident();
        const long before = residentKB();
        const auto start = std::chrono::steady_clock::now();
        auto posts = std::async(std::launch::async, [&] {
            auto second = std::async(std::launch::async, [&] { return rawPostStatus(live->port(), "/images", url); });
            return (rawPostStatus(live->port(), "/images", url) == 200) + (second.get() == 200);
        });
        state.counters["answered_200"] = pumpUntil(posts);
        state.counters["answer_s"] = secondsSince(start);
        state.counters["peak_over_start_MB"] = double(peakResidentKB() - before) / 1024;
        state.counters["load_1min"] = loadAverage();
    }
    live.reset();
    platform::setLogHook({});
}
BENCHMARK(BM_TextChunkPicturePeak)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PostBehindCompressedPost(benchmark::State& state) {
    platform::setLogHook([](const std::string&) {});
    auto preview = platform::Layer::create();
    auto live = receiver(preview);
    nettest::HostileServer slow([](nettest::HostileServer::Connection& c) {
        if (!c.readHead() || !c.send("HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n")) return;
        while (c.send("b") && c.pause(2)) {}
    });
    std::string gzip;
    httplib::detail::gzip_compressor().compress("{}", 2, true, [&](const char* data, size_t n) {
        gzip.append(data, n);
        return true;
    });
    const std::string normal(10u << 20, 'n');
    for (auto _ : state) {
        std::atomic<bool> stop{false};
        std::vector<std::thread> images;
        std::thread attacker([&] {
            for (int i = 0; !stop && i < 20; ++i) {
                images.emplace_back([&] { rawPostStatus(live->port(), "/images", slow.url("/image.png")); });
                if (i == 1)
                    images.emplace_back([&] { rawPostStatus(live->port(), "/animation", gzip, nullptr, "Content-Encoding: gzip\r\n"); });
                for (int wait = 0; wait < 30 && !stop; ++wait) std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
        std::this_thread::sleep_for(std::chrono::seconds(4));
        const auto start = std::chrono::steady_clock::now();
        auto post = std::async(std::launch::async, [&] { return rawPostStatus(live->port(), "/animation", normal, "127.0.0.2"); });
        state.counters["normal_status"] = pumpUntil(post);
        state.counters["normal_wait_s"] = secondsSince(start);
        stop = true;
        attacker.join();
        // The image posts end at their fetches' deadline.
        auto ended = std::async(std::launch::async, [&] {
            for (auto& thread : images) thread.join();
            return true;
        });
        pumpUntil(ended);
        state.counters["load_1min"] = loadAverage();
    }
    live.reset();
    platform::setLogHook({});
}
BENCHMARK(BM_PostBehindCompressedPost)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A PNG of noise (it does not compress) of about `bytes`, as a data URL.
std::string noiseDataURL(std::size_t bytes) {
    const int side = int(std::sqrt(double(bytes) / 4));
    std::vector<uint32_t> pixels(std::size_t(side) * side);
    std::mt19937 random(7);
    for (uint32_t& pixel : pixels) pixel = random() | 0xFF000000u;
    const std::vector<uint8_t> png = platform::Image::fromPixels(side, side, std::move(pixels))->encodePNG();
    return nettest::pngDataURL(std::string(png.begin(), png.end()));
}

void BM_IdleMemoryAfterInlinePictures(benchmark::State& state) {
    // The host's allocator settings (for the process: run this one alone), or the allocator's defaults.
    if (state.range(0) == 1) platform::ProcessMemory::returnLargeBlocksWhenFreed();
    platform::setLogHook([](const std::string&) {});
    auto preview = platform::Layer::create();
    auto live = receiver(preview);
    const std::string url = noiseDataURL(11600u << 10);
    std::string large = "data:image/png;base64,";
    large.resize(60u << 20, 'A');
    for (auto _ : state) {
        rawPostStatus(live->port(), "/ping", "");
        const long start = residentKB();
        long worstIdle = 0, peak = 0;
        for (int round = 0; round < 8; ++round) {
            platform::ProcessMemory::resetPeakResident();
            auto posts = std::async(std::launch::async, [&] {
                std::vector<std::future<int>> each;
                for (int i = 0; i < 4; ++i)
                    each.push_back(std::async(std::launch::async, [&, i] {
                        return rawPostStatus(live->port(), "/images", url, i % 2 ? "127.0.0.2" : nullptr);
                    }));
                int answered = 0;
                for (auto& post : each) answered += post.get() == 200;
                return answered;
            });
            pumpUntil(posts);
            peak = std::max(peak, peakResidentKB());
            platform::RunLoop::main().runUntil([] { return false; }, 1.0);
            worstIdle = std::max(worstIdle, residentKB());
        }
        state.counters["resident_start_MB"] = double(start) / 1024;
        state.counters["resident_peak_MB"] = double(peak) / 1024;
        state.counters["idle_after_round_max_MB"] = double(worstIdle) / 1024;
        platform::RunLoop::main().runUntil([] { return false; }, 1.0);
        platform::ProcessMemory::resetPeakResident();
        const long before = residentKB();
        auto post = std::async(std::launch::async, [&] { return rawPostStatus(live->port(), "/images", large); });
        pumpUntil(post);
        state.counters["data_url_60MB_peak_over_start_MB"] = double(peakResidentKB() - before) / 1024;
        state.counters["load_1min"] = loadAverage();
    }
    live.reset();
    platform::setLogHook({});
}
BENCHMARK(BM_IdleMemoryAfterInlinePictures)->ArgName("host_allocator")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
