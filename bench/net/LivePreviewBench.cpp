// Live-preview receiver on 127.0.0.1, with its defaults: 8 worker threads and one intake thread, 64 MB payload
// limit and bodies in flight.
// - In process: one client, keep-alive; "/ping", and a posted 100 KB animation followed by the main-loop
//   pass that builds it (the resident memory before and after 10,000 such posts is reported: it must
//   level off, since each post replaces the shown animation).
// - One, then eight clients post a 50 MB animation each at once (raw sockets, one shared body of 50 MB in this
//   process); reported: resident memory before, its peak, after the last build ran, and settled (once the
//   reader's parser has given back what the documents made it take).
// - A normal 1 KB post beside one client that sent the head of a 64 MB post (by length, or chunked) and then
//   nothing: the post's latency (the silent client is given 0.2 s to be read first).
// - A chunked post of 1-byte chunks each carrying a 1,000-byte extension, 256 MB on the wire (256 KB of data):
//   the answer, the seconds until it came, and the peak of resident memory over the start.
// - Image attacks, each from a local server of its own (raw TCP) or as data URLs: endless headers and a header
//   line that never ends (4 posts, 16 MB each on the wire), image bombs (8 posts of a 250 KB PNG declaring
//   16384x4096), large bodies (8 posts of 32 MB that are no image) and compressed bodies (8 posts of a gzip body
//   inflating to 1 GB). Reported: resident memory before, its peak, and idle after (answers in, the main loop
//   run 1 s), and how many posts were answered.
// - The longest "/ping" wait (a new connection every 20 ms) beside 8 image posts to servers that send a byte
//   every 4 s (for 16 s), and while the main loop builds a large document with 8 image posts waiting.
// - Image slots beside one holding client: 127.0.0.1 keeps four image posts running on a server that sends
//   a byte of the body every 0.5 s (each held until the fetch's 10 s deadline, then posted again), while
//   127.0.0.2 posts a small image as a data URL every 200 ms, 60 times. Reported: the other poster's 200s and
//   503s, the holder's, the process's threads at the end and the 1-minute load average. Run it in a process
//   of its own (--benchmark_filter=ImageSlots): the holder's fetches would otherwise outlive it.
// - `bench_live_preview serve PORT SECONDS`: serves for wrk (wrk.sh) while the main loop runs.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "bench/net/LivePreviewBenchClients.h"
#include "platform/foundation/ProcessMemory.h"
#include "tests/platform/net/BlankPNG.h"
#include "tests/platform/net/HostileServer.h"
#include "kinetra/model/KTReader.h"
#include "kinetra/render/KTLivePreview.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/layers/Layer.h"

namespace {

using namespace livebench;

// A valid animation of about `size` bytes: a few layers, the rest a long layer name.
std::string animation(std::size_t size = 100 * 1024) {
    std::string name(size, 'n');
    return "{\"v\":1.005,\"duration\":2,\"frameRate\":30,\"rootLayer\":{\"ID\":0,\"p\":[{\"n\":\"n\",\"t\":15,\"v\":\"Comp\"},"
           "{\"n\":\"w\",\"t\":5,\"v\":100},{\"n\":\"h\",\"t\":5,\"v\":100}],\"sL\":[{\"ID\":1,\"p\":[{\"n\":\"n\",\"t\":15,\"v\":\"" +
           name + "\"},{\"n\":\"w\",\"t\":5,\"v\":10},{\"n\":\"h\",\"t\":5,\"v\":10}]}]}}";
}

// Posts the body over a connection of its own; true for a 200 answer.
bool rawPost(int port, const std::string& path, const std::string& body) { return rawPostStatus(port, path, body) == 200; }

void BM_Ping(benchmark::State& state) {
    platform::setLogHook([](const std::string&) {});
    auto preview = platform::Layer::create();
    auto live = receiver(preview);
    httplib::Client client("127.0.0.1", live->port());
    client.set_keep_alive(true);
    for (auto _ : state) {
        auto answer = client.Post("/ping", "", "text/plain");
        if (!answer || answer->status != 200) return state.SkipWithError("no answer");
    }
}
BENCHMARK(BM_Ping)->Unit(benchmark::kMicrosecond);

void BM_PostAnimation100KB(benchmark::State& state) {
    platform::setLogHook([](const std::string&) {});
    auto preview = platform::Layer::create();
    preview->setBounds(platform::Rect(0, 0, 100, 100));
    auto live = receiver(preview);
    httplib::Client client("127.0.0.1", live->port());
    client.set_keep_alive(true);
    const std::string body = animation();
    const auto post = [&] {
        auto answer = client.Post("/animation", body, "application/json");
        platform::RunLoop::main().runOnce();
        return answer && answer->status == 200;
    };
    for (int i = 0; i < 100; ++i) post();
    const long before = residentKB();
    for (auto _ : state)
        if (!post()) return state.SkipWithError("no answer");
    for (int i = 0; i < 10000; ++i) post();
    state.counters["rss_before_kb"] = static_cast<double>(before);
    state.counters["rss_after_10k_kb"] = static_cast<double>(residentKB());
}
BENCHMARK(BM_PostAnimation100KB)->Unit(benchmark::kMicrosecond);

void BM_ParallelPosts50MB(benchmark::State& state) {
    platform::setLogHook([](const std::string&) {});
    auto preview = platform::Layer::create();
    preview->setBounds(platform::Rect(0, 0, 100, 100));
    auto live = receiver(preview);
    const std::string body = animation(50u << 20);
    long before = 0, after = 0, settled = 0;
    std::atomic<int> answered{0};
    for (auto _ : state) {
        platform::ProcessMemory::resetPeakResident();
        before = residentKB();
        std::vector<std::thread> clients;
        for (int i = 0; i < state.range(0); ++i)
            clients.emplace_back([&] { answered += rawPost(live->port(), "/animation", body) ? 1 : 0; });
        std::atomic<bool> done{false};
        std::thread joiner([&] {
            for (auto& client : clients) client.join();
            done = true;
        });
        while (!done || live->waitingAnimations() > 0) platform::RunLoop::main().runOnce();
        joiner.join();
        platform::RunLoop::main().runOnce();
        after = residentKB();
        // The reader keeps the parser's buffers a while for a next document, then gives them back.
        state.PauseTiming();
        platform::RunLoop::main().runFor(KTReader::kParserWarmSeconds + 0.5);
        settled = residentKB();
        state.ResumeTiming();
    }
    state.counters["answered_200"] = answered.load();
    state.counters["rss_before_mb"] = static_cast<double>(before) / 1024;
    state.counters["rss_peak_mb"] = static_cast<double>(peakResidentKB()) / 1024;
    state.counters["rss_after_mb"] = static_cast<double>(after) / 1024;
    state.counters["rss_settled_mb"] = static_cast<double>(settled) / 1024;
}
BENCHMARK(BM_ParallelPosts50MB)->Arg(1)->Arg(8)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PostBesideSilentHead(benchmark::State& state) {
    platform::setLogHook([](const std::string&) {});
    auto preview = platform::Layer::create();
    auto live = receiver(preview);
    const std::string body = animation(1024);
    double seconds = 0;
    bool answered = false;
    for (auto _ : state) {
        const int silent = connectTo(live->port());
        const std::string head = state.range(0) ? "POST /animation HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
                                                : "POST /animation HTTP/1.1\r\nHost: x\r\nContent-Length: 67108864\r\n\r\n";
        sendAll(silent, head.data(), head.size());
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const auto start = std::chrono::steady_clock::now();
        auto post = std::async(std::launch::async, [&] { return rawPost(live->port(), "/animation", body); });
        while (post.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) platform::RunLoop::main().runOnce();
        answered = post.get();
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        close(silent);
    }
    state.counters["answered_200"] = answered;
    state.counters["post_latency_s"] = seconds;
}
BENCHMARK(BM_PostBesideSilentHead)->ArgName("chunked")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ExtensionPaddedChunks(benchmark::State& state) {
    platform::setLogHook([](const std::string&) {});
    auto preview = platform::Layer::create();
    auto live = receiver(preview);
    // 1,024 chunks of 1 byte, each with its extension: about 1 MB, sent 256 times.
    std::string unit;
    for (int i = 0; i < 1024; ++i) unit += "1;" + std::string(1000, 'e') + "\r\na\r\n";
    const int rounds = 256;
    std::string status;
    double seconds = 0;
    long before = 0, peak = 0;
    for (auto _ : state) {
        platform::ProcessMemory::resetPeakResident();
        before = residentKB();
        const auto start = std::chrono::steady_clock::now();
        const int sock = connectTo(live->port());
        // The answer is read beside the sending: the receiver may answer before the body ends.
        auto answer = std::async(std::launch::async, [sock] {
            char text[13] = {};
            return recv(sock, text, 12, MSG_WAITALL) == 12 ? std::string(text) : std::string("no answer");
        });
        const std::string head = "POST /animation HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
        bool sending = sendAll(sock, head.data(), head.size());
        for (int i = 0; sending && i < rounds; ++i) sending = sendAll(sock, unit.data(), unit.size());
        if (sending) sendAll(sock, "0\r\n\r\n", 5);
        while (answer.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) platform::RunLoop::main().runOnce();
        status = answer.get();
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        peak = peakResidentKB();
        close(sock);
    }
    state.SetLabel(status);
    state.counters["answer_s"] = seconds;
    state.counters["rss_before_mb"] = static_cast<double>(before) / 1024;
    state.counters["rss_peak_grown_mb"] = static_cast<double>(peak - before) / 1024;
}
BENCHMARK(BM_ExtensionPaddedChunks)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Posts "/ping" on a new connection every 20 ms until finished; the longest wait for an answer.
class Pinger {
public:
    explicit Pinger(int port) {
        thread_ = std::thread([this, port] {
            while (!stop_) {
                const auto start = std::chrono::steady_clock::now();
                httplib::Client client("127.0.0.1", port);
                client.set_read_timeout(120, 0);
                auto answer = client.Post("/ping", "", "text/plain");
                longest_ = std::max(longest_.load(), secondsSince(start));
                (answer && answer->status == 200 ? answered_ : failed_)++;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    }
    void finish() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    ~Pinger() { finish(); }
    void report(benchmark::State& state) {
        finish();
        state.counters["ping_max_ms"] = longest_ * 1000;
        state.counters["pings_answered"] = answered_.load();
        state.counters["pings_failed"] = failed_.load();
    }

private:
    std::atomic<bool> stop_{false};
    std::atomic<double> longest_{0};
    std::atomic<int> answered_{0}, failed_{0};
    std::thread thread_;
};

// Posts each body to "/images" at once, each from a thread of its own, while the main loop runs; the 200s.
int postImages(int port, const std::vector<std::string>& urls) {
    std::atomic<int> answered{0};
    std::vector<std::thread> clients;
    for (const std::string& url : urls)
        clients.emplace_back([&, url] { answered += rawPost(port, "/images", url) ? 1 : 0; });
    std::atomic<bool> done{false};
    std::thread joiner([&] {
        for (auto& client : clients) client.join();
        done = true;
    });
    while (!done) platform::RunLoop::main().runOnce();
    joiner.join();
    return answered;
}

// Sends `start`, then `unit` until `total` bytes went or the client left.
nettest::HostileServer::Script endless(std::string start, const std::string& unit, std::size_t total) {
    std::string block;
    while (block.size() < 65536) block += unit;
    return [start = std::move(start), block, total](nettest::HostileServer::Connection& c) {
        if (!c.readHead() || !c.send(start)) return;
        for (std::size_t sent = 0; sent < total && c.send(block); sent += block.size()) {}
    };
}

void BM_ImageAttack(benchmark::State& state) {
    platform::setLogHook([](const std::string&) {});
    auto preview = platform::Layer::create();
    preview->setBounds(platform::Rect(0, 0, 100, 100));
    auto live = receiver(preview);
    const std::size_t onTheWire = 16u << 20;
    nettest::HostileServer::Script script;
    int posts = 8;
    std::vector<std::string> urls;
    std::string bomb = nettest::blankPNG(16384, 4096);
    std::string gzip;
    switch (state.range(0)) {
    case 0:
        state.SetLabel("endless headers");
        script = endless("HTTP/1.1 200 OK\r\n", "a: b\r\n", onTheWire);
        posts = 4;
        break;
    case 1:
        state.SetLabel("a header line that never ends");
        script = endless("HTTP/1.1 200 OK\r\nX-Long: ", "a", onTheWire);
        posts = 4;
        break;
    case 2:
        state.SetLabel("image bombs");
        script = [&bomb](nettest::HostileServer::Connection& c) {
            if (c.readHead()) c.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(bomb.size()) + "\r\n\r\n" + bomb);
        };
        break;
    case 3:
        state.SetLabel("large bodies");
        script = endless("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string((32u << 20) - 1024) + "\r\n\r\n", "b", (32u << 20) - 1024);
        break;
    default: {
        state.SetLabel("compressed bodies");
        const std::string zeros(1 << 20, '\0');
        httplib::detail::gzip_compressor compressor;
        for (int i = 0; i < 1024; ++i)
            compressor.compress(zeros.data(), zeros.size(), i == 1023, [&](const char* data, size_t n) {
                gzip.append(data, n);
                return true;
            });
        script = [&gzip](nettest::HostileServer::Connection& c) {
            if (c.readHead())
                c.send("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " + std::to_string(gzip.size()) + "\r\n\r\n" + gzip);
        };
        break;
    }
    }
    nettest::HostileServer server(script);
    for (int i = 0; i < posts; ++i)
        urls.push_back(state.range(0) == 2 && i % 2 ? nettest::pngDataURL(bomb) : server.url("/image.png"));
    if (state.range(0) != 2) std::string().swap(bomb);
    long before = 0, peak = 0, idle = 0;
    int answered = 0;
    for (auto _ : state) {
        platform::RunLoop::main().runFor(0.2);
        before = residentKB();
        platform::ProcessMemory::resetPeakResident();
        answered = postImages(live->port(), urls);
        peak = peakResidentKB();
        state.PauseTiming();
        const auto start = std::chrono::steady_clock::now();
        while (secondsSince(start) < 1) platform::RunLoop::main().runOnce();
        idle = residentKB();
        state.ResumeTiming();
    }
    state.counters["answered_200"] = answered;
    state.counters["rss_before_mb"] = static_cast<double>(before) / 1024;
    state.counters["rss_peak_mb"] = static_cast<double>(peak) / 1024;
    state.counters["rss_idle_mb"] = static_cast<double>(idle) / 1024;
}
BENCHMARK(BM_ImageAttack)->DenseRange(0, 4)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PingBesideSlowImageServers(benchmark::State& state) {
    platform::setLogHook([](const std::string&) {});
    auto preview = platform::Layer::create();
    auto live = receiver(preview);
    nettest::HostileServer server([](nettest::HostileServer::Connection& c) {
        if (!c.readHead()) return;
        const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n";
        for (int i = 0; i < 4; ++i)
            if (!c.send(std::string(1, answer[i])) || !c.pause(4)) return;
    });
    for (auto _ : state) {
        std::vector<std::string> urls(8, server.url("/image.png"));
        std::atomic<int> answered{0};
        std::vector<std::thread> clients;
        for (const std::string& url : urls) clients.emplace_back([&, url] { answered += rawPost(live->port(), "/images", url) ? 1 : 0; });
        // The posts reach the workers first.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        Pinger pinger(live->port());
        const auto start = std::chrono::steady_clock::now();
        while (secondsSince(start) < 12) platform::RunLoop::main().runOnce();
        pinger.finish();
        std::atomic<bool> done{false};
        std::thread joiner([&] {
            for (auto& client : clients) client.join();
            done = true;
        });
        while (!done) platform::RunLoop::main().runOnce();
        joiner.join();
        state.counters["images_answered_200"] = answered.load();
        pinger.report(state);
    }
}
BENCHMARK(BM_PingBesideSlowImageServers)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A valid document of `layers` small layers: building it keeps the main loop busy for seconds.
std::string manyLayers(int layers) {
    std::string children;
    for (int i = 1; i <= layers; ++i) {
        if (i > 1) children += ',';
        children += "{\"ID\":" + std::to_string(i) + ",\"p\":[{\"n\":\"n\",\"t\":15,\"v\":\"L\"},{\"n\":\"w\",\"t\":5,\"v\":10},"
                    "{\"n\":\"h\",\"t\":5,\"v\":10}]}";
    }
    return "{\"v\":1.005,\"duration\":2,\"frameRate\":30,\"rootLayer\":{\"ID\":0,\"p\":[{\"n\":\"n\",\"t\":15,\"v\":\"Comp\"},"
           "{\"n\":\"w\",\"t\":5,\"v\":100},{\"n\":\"h\",\"t\":5,\"v\":100}],\"sL\":[" + children + "]}}";
}

void BM_PingDuringLongBuild(benchmark::State& state) {
    platform::setLogHook([](const std::string&) {});
    auto preview = platform::Layer::create();
    preview->setBounds(platform::Rect(0, 0, 100, 100));
    auto live = receiver(preview);
    const std::string document = manyLayers(static_cast<int>(state.range(0)));
    const std::string image = nettest::pngDataURL(nettest::blankPNG(4, 4));
    for (auto _ : state) {
        if (!rawPost(live->port(), "/animation", document)) return state.SkipWithError("the document was refused");
        // The build runs in the next pass of the main loop; the image posts and the pings come while it runs.
        std::atomic<int> answered{0};
        std::vector<std::thread> clients;
        std::unique_ptr<Pinger> pinger;
        std::thread poster([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            for (int i = 0; i < 8; ++i) clients.emplace_back([&] { answered += rawPost(live->port(), "/images", image) ? 1 : 0; });
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            pinger = std::make_unique<Pinger>(live->port());
        });
        double longestPass = 0;
        const auto start = std::chrono::steady_clock::now();
        while (secondsSince(start) < 2 || live->waitingAnimations() > 0) {
            const auto pass = std::chrono::steady_clock::now();
            platform::RunLoop::main().runOnce();
            longestPass = std::max(longestPass, secondsSince(pass));
        }
        poster.join();
        std::atomic<bool> done{false};
        std::thread joiner([&] {
            for (auto& client : clients) client.join();
            done = true;
        });
        while (!done) platform::RunLoop::main().runOnce();
        joiner.join();
        state.counters["build_s"] = longestPass;
        state.counters["images_answered_200"] = answered.load();
        pinger->report(state);
    }
}
BENCHMARK(BM_PingDuringLongBuild)->Arg(300000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The threads of this process now.
int threadCount() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Threads:", 0) == 0) return std::atoi(line.c_str() + 8);
    return 0;
}

void BM_ImageSlotsBesideAHolder(benchmark::State& state) {
    platform::setLogHook([](const std::string&) {});
    auto preview = platform::Layer::create();
    auto live = receiver(preview);
    nettest::HostileServer server([](nettest::HostileServer::Connection& c) {
        if (!c.readHead() || !c.send("HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n")) return;
        while (c.send("b") && c.pause(0.5)) {}
    });
    const std::string image = nettest::pngDataURL(nettest::blankPNG(4, 4));
    for (auto _ : state) {
        std::atomic<bool> stop{false};
        std::atomic<int> holderOK{0}, holderBusy{0}, otherOK{0}, otherBusy{0};
        std::vector<std::thread> holder;
        for (int i = 0; i < 4; ++i)
            holder.emplace_back([&] {
                while (!stop) {
                    const int status = rawPostStatus(live->port(), "/images", server.url("/image.png"));
                    (status == 200 ? holderOK : holderBusy)++;
                    if (status != 200) std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
            });
        std::thread other([&] {
            // The holder's posts reach the workers first.
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            for (int i = 0; i < 60; ++i) {
                (rawPostStatus(live->port(), "/images", image, "127.0.0.2") == 200 ? otherOK : otherBusy)++;
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
            stop = true;
        });
        while (!stop) platform::RunLoop::main().runOnce();
        other.join();
        const int threads = threadCount();
        // The holder's last posts end with the receiver, which cancels them.
        live.reset();
        for (auto& thread : holder) thread.join();
        state.counters["other_answered_200"] = otherOK.load();
        state.counters["other_refused_503"] = otherBusy.load();
        state.counters["holder_answered_200"] = holderOK.load();
        state.counters["holder_refused"] = holderBusy.load();
        state.counters["threads"] = threads;
        state.counters["load_1min"] = loadAverage();
    }
}
BENCHMARK(BM_ImageSlotsBesideAHolder)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int serve(int port, double seconds) {
    platform::setLogHook([](const std::string&) {});
    auto preview = platform::Layer::create();
    preview->setBounds(platform::Rect(0, 0, 100, 100));
    auto live = receiver(preview, port);
    if (live->port() == 0) return 1;
    std::fprintf(stderr, "serving on 127.0.0.1:%d, resident %ld KB\n", live->port(), residentKB());
    platform::RunLoop::main().runUntil([] { return false; }, seconds);
    std::fprintf(stderr, "resident %ld KB (at most %ld KB)\n", residentKB(), peakResidentKB());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && std::strcmp(argv[1], "serve") == 0) return serve(std::atoi(argv[2]), std::atof(argv[3]));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
