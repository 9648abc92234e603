// Live-preview receiver, defaults (8 workers and 2 threads for compressed bodies, 64 MB payload limit and bodies
// in flight), beside clients that post compressed bodies:
// - 32 posters, one after another for 30 s each, post to "/animation" a 61 KB gzip body that inflates to 60 MB
//   (from 32 addresses, or 16 connections from each of 2); beside them a bystander posts "/ping" every 100 ms
//   and a normal 1 MB animation every second, each over a connection of its own. Then the receiver is destroyed
//   while the posters still post. Reported: the longest ping wait and the pings answered, the longest wait of a
//   normal animation and those answered 200, the posters' answers before the end (200, 503, none), the seconds
//   the receiver took to go, the receiver's threads, and the 1-minute load average. With 2 addresses each poster
//   is at the cap of 16 connections per client: one that reconnects before the receiver has closed its last
//   connection is refused (counted with no answer) and tries again at once.
// - One client posts a 60 MB gzip body of empty blocks (it inflates to 2 bytes), then keeps its connection,
//   closes it, or resets it; 0.3 s later, while the body inflates, the receiver is destroyed. Reported: the
//   longest it took to go of 3 rounds.
// - A document of 8 MB, about 1 MB gzip, posted to "/ping" (its handler leaves the body alone), over a connection of
//   its own, one after another, compressed or plain: what inflating costs a post, in wall time and in the
//   process's processor time (every thread).
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <sys/socket.h>
#include <string>
#include <thread>
#include <vector>

#include <ctime>

#include "bench/net/LivePreviewBenchClients.h"
#include "tests/platform/net/CompressedBodies.h"
#include "kinetra/render/KTLivePreview.h"
#include "platform/foundation/Log.h"
#include "platform/layers/Layer.h"

namespace {

using namespace livebench;

void BM_CompressedPosters(benchmark::State& state) {
    platform::setLogHook([](const std::string&) {});
    const int addresses = static_cast<int>(state.range(0));
    const std::string gzip = nettest::packed(std::string(60u << 20, '\0'), "gzip");
    const std::string document = livebench::document(1u << 20);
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
        for (int i = 0; i < 32; ++i)
            posters.emplace_back([&, from = "127.0.0." + std::to_string(2 + i % addresses)] {
                while (!stopPosters) {
                    const int status = rawPostStatus(port, "/animation", gzip, from.c_str(), "Content-Encoding: gzip\r\n");
                    // Posts the receiver's end cut short are not counted.
                    if (!quitting) (status == 200 ? ok : status == 503 ? refused : none)++;
                }
            });
        Waits pings, documents;
        runBeside({[&](const std::atomic<bool>& stop) { pings.post(port, "/ping", "", "127.0.1.1", 0.1, stop); },
                   [&](const std::atomic<bool>& stop) { documents.post(port, "/animation", document, "127.0.1.2", 1.0, stop); }},
                  30);
        quitting = true;
        const auto quit = std::chrono::steady_clock::now();
        live.reset();
        state.counters["quit_s"] = secondsSince(quit);
        stopPosters = true;
        for (std::thread& thread : posters) thread.join();
        state.counters["ping_wait_max_ms"] = pings.longest * 1000;
        state.counters["pings_answered"] = pings.answered.load();
        state.counters["pings_sent"] = pings.sent.load();
        state.counters["document_wait_max_s"] = documents.longest;
        state.counters["documents_answered_200"] = documents.answered.load();
        state.counters["documents_sent"] = documents.sent.load();
        state.counters["compressed_200"] = ok.load();
        state.counters["compressed_503"] = refused.load();
        state.counters["compressed_no_answer"] = none.load();
        state.counters["receiver_threads"] = receiverThreads;
        state.counters["load_1min"] = loadAverage();
    }
    platform::setLogHook({});
}
BENCHMARK(BM_CompressedPosters)->ArgName("addresses")->Arg(32)->Arg(2)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EmptyBlockStreamQuit(benchmark::State& state) {
    platform::setLogHook([](const std::string&) {});
    const int client = static_cast<int>(state.range(0));  // 0: kept, 1: closed, 2: reset
    const std::string stream = nettest::emptyBlockStream(60u << 20);
    auto preview = platform::Layer::create();
    preview->setBounds(platform::Rect(0, 0, 100, 100));
    double longest = 0;
    for (auto _ : state) {
        const int threadsBefore = processThreads();
        auto live = receiver(preview);
        state.counters["receiver_threads"] = processThreads() - threadsBefore;
        const int sock = connectTo(live->port());
        const std::string head = "POST /animation HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Encoding: gzip\r\nContent-Length: " +
                                 std::to_string(stream.size()) + "\r\n\r\n";
        sendAll(sock, head.data(), head.size());
        sendAll(sock, stream.data(), stream.size());
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        if (client == 2) {
            const linger abort{1, 0};
            setsockopt(sock, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        }
        if (client != 0) close(sock);
        const auto quit = std::chrono::steady_clock::now();
        live.reset();
        longest = std::max(longest, secondsSince(quit));
        if (client == 0) close(sock);
        state.counters["load_1min"] = loadAverage();
    }
    state.counters["quit_s_max"] = longest;
    platform::setLogHook({});
}
BENCHMARK(BM_EmptyBlockStreamQuit)->ArgName("client_kept0_closed1_reset2")->DenseRange(0, 2)->Iterations(3)
    ->Unit(benchmark::kMillisecond)->UseRealTime();

double processSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void BM_CompressedDocumentCost(benchmark::State& state) {
    platform::setLogHook([](const std::string&) {});
    const bool compressed = state.range(0) != 0;
    // Layers with names of numbers: it deflates about as a real document does.
    std::string children;
    for (int i = 1; children.size() < (8u << 20); ++i) {
        if (i > 1) children += ',';
        children += "{\"ID\":" + std::to_string(i) + ",\"p\":[{\"n\":\"n\",\"t\":15,\"v\":\"L" +
                    std::to_string(i * 7919 % 1000003) + "\"},{\"n\":\"w\",\"t\":5,\"v\":" + std::to_string(i % 97) + "}]}";
    }
    const std::string document = "{\"v\":1.005,\"rootLayer\":{\"ID\":0,\"sL\":[" + children + "]}}";
    const std::string gzip = nettest::packed(document, "gzip");
    const std::string& body = compressed ? gzip : document;
    auto preview = platform::Layer::create();
    preview->setBounds(platform::Rect(0, 0, 100, 100));
    auto live = receiver(preview);
    int posts = 0, answered = 0;
    const double cpuBefore = processSeconds();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        ++posts;
        answered += rawPostStatus(live->port(), "/ping", body, nullptr, compressed ? "Content-Encoding: gzip\r\n" : "") == 200;
    }
    state.counters["wall_ms_per_post"] = secondsSince(start) * 1000 / posts;
    state.counters["cpu_ms_per_post"] = (processSeconds() - cpuBefore) * 1000 / posts;
    state.counters["answered_200"] = answered;
    state.counters["wire_MB"] = static_cast<double>(body.size()) / (1u << 20);
    state.counters["inflated_MB"] = static_cast<double>(document.size()) / (1u << 20);
    state.counters["load_1min"] = loadAverage();
    live.reset();
    platform::setLogHook({});
}
BENCHMARK(BM_CompressedDocumentCost)->ArgName("gzip")->Arg(1)->Arg(0)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
