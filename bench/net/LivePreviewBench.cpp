// Live-preview receiver on 127.0.0.1.
// - In process: one client, keep-alive; "/ping", and a posted 100 KB animation followed by the main-loop
//   pass that builds it (the resident memory before and after 10,000 such posts is reported: it must
//   level off, since each post replaces the shown animation).
// - `bench_live_preview serve PORT SECONDS`: serves for wrk (wrk.sh) while the main loop runs.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "kinetra/render/KTLivePreview.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/layers/Layer.h"

namespace {

// A valid animation of about 100 KB: a few layers, the rest a long layer name.
std::string animation100KB() {
    std::string name(100 * 1024, 'n');
    return "{\"v\":1.005,\"duration\":2,\"frameRate\":30,\"rootLayer\":{\"ID\":0,\"p\":[{\"n\":\"n\",\"t\":15,\"v\":\"Comp\"},"
           "{\"n\":\"w\",\"t\":5,\"v\":100},{\"n\":\"h\",\"t\":5,\"v\":100}],\"sL\":[{\"ID\":1,\"p\":[{\"n\":\"n\",\"t\":15,\"v\":\"" +
           name + "\"},{\"n\":\"w\",\"t\":5,\"v\":10},{\"n\":\"h\",\"t\":5,\"v\":10}]}]}}";
}

long residentKB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

std::shared_ptr<KTLivePreview> receiver(int port, const std::shared_ptr<platform::Layer>& preview) {
    KTLivePreview::Settings settings;
    settings.port = port;
    settings.bindAddress = "127.0.0.1";
    settings.serviceName.clear();
    return KTLivePreview::createWithPreviewLayer(preview, settings);
}

void BM_Ping(benchmark::State& state) {
    platform::setLogHook([](const std::string&) {});
    auto preview = platform::Layer::create();
    auto live = receiver(0, preview);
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
    auto live = receiver(0, preview);
    httplib::Client client("127.0.0.1", live->port());
    client.set_keep_alive(true);
    const std::string body = animation100KB();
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

int serve(int port, double seconds) {
    platform::setLogHook([](const std::string&) {});
    auto preview = platform::Layer::create();
    preview->setBounds(platform::Rect(0, 0, 100, 100));
    auto live = receiver(port, preview);
    if (live->port() == 0) return 1;
    std::fprintf(stderr, "serving on 127.0.0.1:%d, resident %ld KB\n", live->port(), residentKB());
    platform::RunLoop::main().runUntil([] { return false; }, seconds);
    std::fprintf(stderr, "resident %ld KB\n", residentKB());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && std::strcmp(argv[1], "serve") == 0) return serve(std::atoi(argv[2]), std::atof(argv[3]));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
