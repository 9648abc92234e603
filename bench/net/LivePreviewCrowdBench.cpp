// Live-preview receiver, defaults (8 workers and 2 threads for compressed bodies, 256 connections in all and 16
// per client address, 64 MB payload limit and bodies in flight), beside crowds of compressed posters:
// - CompressedCrowd: N posters, each from a loopback address of its own (127.1.x.y), post to "/animation" over and
//   over, each over a connection of its own: 60 MB of zeros in gzip (61 KB, crowd:0) or brotli (51 bytes,
//   crowd:2), or (crowd:1) a plain 1 MB animation. Beside them a bystander posts "/ping" every 100 ms, a plain 1 MB
//   animation every second and a small compressed animation every second (brotli beside the brotli crowd, gzip
//   otherwise), each over a connection of its own, for 30 s. Reported: pings sent and answered and the longest
//   wait of an answered one, the same for the bystander's animations of each kind (and the median wait of its
//   compressed ones), the posters' answers (200,
//   503, none), the bystander's compressed animations answered 503, and the refusals the receiver logged
//   (connections refused with every one being answered), and the process's peak resident memory (the crowd's
//   clients included: their bodies are shared strings).
// - SlowBodiesBesideDocuments: two posters post over and over a 60 MB gzip body of empty deflate blocks that
//   inflates to "{}" (their answers counted: 200, 503, none); beside them, for 30 s, a bystander posts a plain
//   1 MB animation every second and a small gzip animation every second. Reported: the longest and the median
//   wait of each kind and how many were answered 200.
// Both report the receiver's threads and the 1-minute load average.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/net/LivePreviewBenchClients.h"
#include "tests/platform/net/CompressedBodies.h"
#include "kinetra/render/KTLivePreview.h"
#include "platform/foundation/Log.h"
#include "platform/layers/Layer.h"

namespace {

using namespace livebench;

// Room for the crowd's sockets on both ends.
void raiseDescriptorLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
}

// Counts the connections the receiver logged as refused with every one being answered (each line counts
// itself and those it says were not logged).
struct RefusalCount {
    std::mutex mutex;
    long refused = 0;
    void note(const std::string& line) {
        if (line.find("being answered") == std::string::npos) return;
        const std::size_t more = line.find(" more since the last line");
        long count = 1;
        if (more != std::string::npos) {
            const std::size_t open = line.rfind('(', more);
            count += std::atol(line.c_str() + open + 1);
        }
        std::lock_guard<std::mutex> lock(mutex);
        refused += count;
    }
};

void BM_CompressedCrowd(benchmark::State& state) {
    raiseDescriptorLimit();
    const int addresses = static_cast<int>(state.range(0));
    const int crowd = static_cast<int>(state.range(1));
    const bool plain = crowd == 1;
    const std::string coding = crowd == 2 ? "br" : "gzip";
    RefusalCount refusals;
    platform::setLogHook([&](const std::string& line) { refusals.note(line); });
    const std::string crowdBody = plain ? document(1u << 20) : nettest::packed(std::string(60u << 20, '\0'), coding);
    const std::string codingHeader = "Content-Encoding: " + coding + "\r\n";
    const std::string crowdHeaders = plain ? "" : codingHeader;
    const std::string bystanderDocument = document(1u << 20);
    const std::string bystanderCompressed = nettest::packed(document(1u << 10), coding);
    auto preview = platform::Layer::create();
    preview->setBounds(platform::Rect(0, 0, 100, 100));
    for (auto _ : state) {
        const int threadsBefore = processThreads();
        auto live = receiver(preview);
        const int receiverThreads = processThreads() - threadsBefore;
        const int port = live->port();
        std::atomic<bool> stopPosters{false}, quitting{false};
        std::atomic<int> ok{0}, refused{0}, none{0};
        std::vector<std::thread> posters;
        for (int i = 0; i < addresses; ++i)
            posters.emplace_back([&, from = "127.1." + std::to_string(i / 200) + "." + std::to_string(1 + i % 200)] {
                while (!stopPosters) {
                    const int status = rawPostStatus(port, "/animation", crowdBody, from.c_str(), crowdHeaders);
                    if (!quitting) (status == 200 ? ok : status == 503 ? refused : none)++;
                }
            });
        // The crowd gathers first.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        Waits pings, documents, compressed;
        runBeside({[&](const std::atomic<bool>& stop) { pings.post(port, "/ping", "", "127.0.1.1", 0.1, stop); },
                   [&](const std::atomic<bool>& stop) {
                       documents.post(port, "/animation", bystanderDocument, "127.0.1.2", 1.0, stop);
                   },
                   [&](const std::atomic<bool>& stop) {
                       compressed.post(port, "/animation", bystanderCompressed, "127.0.1.3", 1.0, stop, codingHeader);
                   }},
                  30);
        state.counters["load_1min"] = loadAverage();
        quitting = true;
        live.reset();
        stopPosters = true;
        for (std::thread& thread : posters) thread.join();
        state.counters["ping_wait_max_ms"] = pings.longest * 1000;
        state.counters["pings_answered"] = pings.answered.load();
        state.counters["pings_sent"] = pings.sent.load();
        state.counters["document_wait_max_s"] = documents.longest;
        state.counters["documents_answered_200"] = documents.answered.load();
        state.counters["documents_sent"] = documents.sent.load();
        state.counters["compressed_wait_max_s"] = compressed.longest;
        state.counters["compressed_wait_median_s"] = compressed.median();
        state.counters["compressed_answered_200"] = compressed.answered.load();
        state.counters["compressed_sent"] = compressed.sent.load();
        state.counters["compressed_503"] = compressed.unavailable.load();
        state.counters["crowd_200"] = ok.load();
        state.counters["crowd_503"] = refused.load();
        state.counters["crowd_no_answer"] = none.load();
        state.counters["connections_refused"] = static_cast<double>(refusals.refused);
        state.counters["receiver_threads"] = receiverThreads;
        state.counters["peak_resident_MB"] = static_cast<double>(peakResidentKB()) / 1024;
    }
    platform::setLogHook({});
}
BENCHMARK(BM_CompressedCrowd)
    ->ArgNames({"addresses", "crowd"})
    ->Args({300, 0})
    ->Args({150, 0})
    ->Args({300, 2})
    ->Args({300, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_SlowBodiesBesideDocuments(benchmark::State& state) {
    platform::setLogHook([](const std::string&) {});
    const std::string slow = nettest::emptyBlockStream(60u << 20);
    const std::string small = nettest::packed(document(1u << 10), "gzip");
    const std::string large = document(1u << 20);
    auto preview = platform::Layer::create();
    preview->setBounds(platform::Rect(0, 0, 100, 100));
    for (auto _ : state) {
        const int threadsBefore = processThreads();
        auto live = receiver(preview);
        const int receiverThreads = processThreads() - threadsBefore;
        const int port = live->port();
        std::atomic<bool> stopPosters{false};
        std::atomic<int> slow200{0}, slow503{0}, slowOther{0};
        std::vector<std::thread> posters;
        for (const char* from : {"127.0.0.2", "127.0.0.3"})
            posters.emplace_back([&, from] {
                while (!stopPosters) {
                    const int status = rawPostStatus(port, "/animation", slow, from, "Content-Encoding: gzip\r\n");
                    (status == 200 ? slow200 : status == 503 ? slow503 : slowOther)++;
                }
            });
        std::this_thread::sleep_for(std::chrono::seconds(1));
        Waits larges, smalls;
        runBeside({[&](const std::atomic<bool>& stop) { larges.post(port, "/animation", large, "127.0.1.2", 1.0, stop); },
                   [&](const std::atomic<bool>& stop) {
                       smalls.post(port, "/animation", small, "127.0.1.3", 1.0, stop, "Content-Encoding: gzip\r\n");
                   }},
                  30);
        state.counters["load_1min"] = loadAverage();
        live.reset();
        stopPosters = true;
        for (std::thread& thread : posters) thread.join();
        state.counters["large_wait_max_s"] = larges.longest;
        state.counters["large_wait_median_s"] = larges.median();
        state.counters["large_answered_200"] = larges.answered.load();
        state.counters["large_sent"] = larges.sent.load();
        state.counters["small_gzip_wait_max_s"] = smalls.longest;
        state.counters["small_gzip_wait_median_s"] = smalls.median();
        state.counters["small_gzip_answered_200"] = smalls.answered.load();
        state.counters["small_gzip_sent"] = smalls.sent.load();
        state.counters["small_gzip_503"] = smalls.unavailable.load();
        state.counters["slow_200"] = slow200.load();
        state.counters["slow_503"] = slow503.load();
        state.counters["slow_other"] = slowOther.load();
        state.counters["receiver_threads"] = receiverThreads;
    }
    platform::setLogHook({});
}
BENCHMARK(BM_SlowBodiesBesideDocuments)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
