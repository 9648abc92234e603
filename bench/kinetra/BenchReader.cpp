// Document model costs: loading a generated 5 MB kna document against a bare DOM parse of the same bytes,
// freeing the loaded model, evaluating every property of a 200-layer animation per frame, and the heap the
// loaded model holds, what the parser keeps after a load and after a while, and the load memory of 100,000 flat layers. The last lines set load, parse, heap and teardown side by side (ranges over the
// repetitions).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include <simdjson.h>

#include "kinetra/model/KNLayerInformation.h"
#include "kinetra/model/KTReader.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ProcessMemory.h"

// Every heap allocation made through operator new is counted, so the model's live bytes and the peak of a
// load are exact (the parser's buffers and the model's objects all come from here).
namespace {
std::atomic<std::size_t> liveBytes{0};
std::atomic<std::size_t> peakBytes{0};
std::atomic<std::size_t> allocations{0};

void* countedAllocation(std::size_t size) {
    void* p = std::malloc(size ? size : 1);
    if (!p) return nullptr;
    ++allocations;
    const std::size_t live = liveBytes += malloc_usable_size(p);
    std::size_t peak = peakBytes.load();
    while (live > peak && !peakBytes.compare_exchange_weak(peak, live)) {}
    return p;
}

void countedRelease(void* p) {
    if (!p) return;
    liveBytes -= malloc_usable_size(p);
    std::free(p);
}
}  // namespace

void* operator new(std::size_t size) {
    if (void* p = countedAllocation(size)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return countedAllocation(size); }
void operator delete(void* p) noexcept { countedRelease(p); }
void operator delete(void* p, std::size_t) noexcept { countedRelease(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { countedRelease(p); }

namespace {

// One layer as an exporting tool writes it: identity, in/out points and a transform group whose position,
// scale, rotation and opacity are keyframed with temporal easing (position also with spatial tangents),
// plus a baked property.
void appendLayer(std::string& out, int id, double duration) {
    char buffer[256];
    auto add = [&](const char* format, auto... args) {
        std::snprintf(buffer, sizeof buffer, format, args...);
        out += buffer;
    };
    add(R"({"ID":%d,"p":[{"n":"n","t":15,"v":"Layer %d"},{"n":"w","t":5,"v":100},{"n":"h","t":5,"v":100},)", id, id);
    add(R"({"n":"iP","t":5,"v":0},{"n":"oP","t":5,"v":%g},{"n":"atg","p":[{"n":"a","t":1,"v":[50,50,0]},)", duration);
    const int keys = 8;
    out += R"({"n":"p","t":1,"k":[)";
    for (int k = 0; k < keys; ++k) {
        add(R"(%s{"t":%g,"v":[%d,%d,0],"i":[1,1],"eT":[[16.7,%d,33.3,0]],"eS":[0,0,0,%d,%d,0]})", k ? "," : "",
            duration * k / (keys - 1), (id * 7 + k * 31) % 500, (id * 13 + k * 17) % 400, k % 3, k * 2 + 1, k);
    }
    out += "]},";
    for (const char* name : {"s", "rZ", "o"}) {
        add(R"({"n":"%s","t":%d,"k":[)", name, name[0] == 's' ? 1 : 5);
        for (int k = 0; k < keys; ++k) {
            const double v = (id + k * 11) % 100;
            if (name[0] == 's') add(R"(%s{"t":%g,"v":[%g,%g,100],"eT":[[33.3,0,33.3,0]]})", k ? "," : "",
                                    duration * k / (keys - 1), v, v);
            else add(R"(%s{"t":%g,"v":%g,"i":[1,%d],"eT":[[33.3,0,33.3,0]]})", k ? "," : "",
                     duration * k / (keys - 1), v, k == 3 ? 2 : 1);
        }
        out += "]},";
    }
    out += R"({"n":"rX","t":5,"eHz":30,"eH":[[3,6]],"e":[)";
    for (int s = 0; s < 30; ++s) add("%s%d", s ? "," : "", (id + s) % 90);
    out += "]}]}]}";
}

// A composition whose root holds `layers` children, or as many as reach `minimumBytes`.
std::string generateDocument(int layers, std::size_t minimumBytes, double duration = 10) {
    std::string out = R"({"v":1.005,"duration":)" + std::to_string(duration) +
                      R"(,"frameRate":30,"rootLayer":{"ID":0,"p":[{"n":"n","t":15,"v":"Comp"},)"
                      R"({"n":"w","t":5,"v":512},{"n":"h","t":5,"v":512}],"sL":[)";
    for (int id = 1; id <= layers || out.size() < minimumBytes; ++id) {
        if (id > 1) out += ',';
        appendLayer(out, id, duration);
    }
    out += "]}}";
    return out;
}

const std::string& fiveMegabytes() {
    static const std::string document = generateDocument(0, 5u << 20);
    return document;
}

std::shared_ptr<KTAnimationInformation> load(const std::string& document) {
    KTReader reader;
    return reader.parseData(document);
}

void silenceLog() {
    static const bool once = (platform::setLogHook([](const std::string&) {}), true);
    (void)once;
}

// The load alone: the model is freed outside the timing.
void BM_KTReaderLoad5MB(benchmark::State& state) {
    silenceLog();
    const std::string& document = fiveMegabytes();
    auto first = load(document);
    if (!first) return state.SkipWithError("the generated document does not load");
    state.counters["layers"] = static_cast<double>(first->layers().size());
    first.reset();
    for (auto _ : state) {
        auto information = load(document);
        benchmark::DoNotOptimize(information);
        state.PauseTiming();
        information.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document.size()));
    // Loads in a row keep the parser's buffers warm: the size of document they are for.
    state.counters["parser_capacity_MB"] = KTReader::threadParserCapacity() / (1024.0 * 1024.0);
}
BENCHMARK(BM_KTReaderLoad5MB)->Unit(benchmark::kMillisecond);

// Freeing a loaded model: the load is outside the timing.
void BM_KTReaderTeardown5MB(benchmark::State& state) {
    silenceLog();
    const std::string& document = fiveMegabytes();
    for (auto _ : state) {
        state.PauseTiming();
        auto information = load(document);
        if (!information) {
            state.SkipWithError("the generated document does not load");
            break;
        }
        state.ResumeTiming();
        information.reset();
    }
}
BENCHMARK(BM_KTReaderTeardown5MB)->Unit(benchmark::kMillisecond);

void BM_SimdjsonDOMParse5MB(benchmark::State& state) {
    const std::string& document = fiveMegabytes();
    simdjson::dom::parser parser;
    // Warm, as the reader's parser of the thread is: its buffers are made and touched outside the timing.
    simdjson::dom::element warm;
    if (parser.parse(document).get(warm)) return state.SkipWithError("the generated document is not JSON");
    for (auto _ : state) {
        simdjson::dom::element root;
        if (parser.parse(document).get(root)) state.SkipWithError("the generated document is not JSON");
        benchmark::DoNotOptimize(root);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document.size()));
}
BENCHMARK(BM_SimdjsonDOMParse5MB)->Unit(benchmark::kMillisecond);

// One frame of the model: every layer set to the frame's time, as a player does before drawing; the layer
// tree is built first so that appliers reach real layers.
void BM_KNLayerInformationSetTime200Layers(benchmark::State& state) {
    silenceLog();
    const double duration = 10;
    auto information = load(generateDocument(200, 0, duration));
    if (!information) return state.SkipWithError("the generated document does not load");
    const auto& layers = information->layers();
    for (const auto& layer : layers) layer->determineLayerType();
    layers.front()->addChildren();
    for (const auto& layer : layers) layer->setTime(0);
    int frame = 0;
    for (auto _ : state) {
        frame = (frame + 1) % static_cast<int>(duration * 30);
        const double t = frame / 30.0;
        for (const auto& layer : layers) layer->setTime(t);
    }
    state.counters["layers"] = static_cast<double>(layers.size());
}
BENCHMARK(BM_KNLayerInformationSetTime200Layers)->Unit(benchmark::kMicrosecond);


// Heap held by the loaded model once the reader is gone, the peak of the heap during the load (document
// parse and model together), the resident-set growth, and what the thread's parser still holds after the
// load (kept warm for the next document) and once the main loop has run for KTReader::kParserWarmSeconds,
// beside the size of the document. Each load runs on a thread of its own, whose parser starts fresh, so the
// parser's figures are those of this load whatever ran before.
void BM_KTReaderModelMemory5MB(benchmark::State& state) {
    silenceLog();
    const std::string& document = fiveMegabytes();
    std::size_t modelBytes = 0, loadPeakBytes = 0, allocationCount = 0, parserBytes = 0, parserIdleBytes = 0;
    long rssGrowthKiB = 0;
    for (auto _ : state) {
        std::atomic<bool> loaded{false}, waited{false};
        std::thread loader([&] {
            malloc_trim(0);
            const std::size_t before = liveBytes.load();
            const long rssBefore = long(platform::ProcessMemory::residentBytes() / 1024);
            peakBytes = before;
            const std::size_t allocationsBefore = allocations.load();
            auto information = load(document);
            allocationCount = allocations.load() - allocationsBefore;
            loadPeakBytes = peakBytes.load() - before;
            const std::size_t loadedBytes = liveBytes.load() - before;
            rssGrowthKiB = long(platform::ProcessMemory::residentBytes() / 1024) - rssBefore;
            benchmark::DoNotOptimize(information);
            information.reset();
            // Other threads free a few bytes meanwhile, which can take the live total below where the load began.
            const std::size_t afterModel = liveBytes.load();
            parserBytes = afterModel - std::min(before, afterModel);
            modelBytes = loadedBytes - std::min(loadedBytes, parserBytes);
            const std::size_t liveWhenLoaded = liveBytes.load();
            loaded = true;
            while (!waited) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // What was freed meanwhile is the parser's (other objects come and go by a few bytes).
            const std::size_t freed = liveWhenLoaded - std::min(liveWhenLoaded, liveBytes.load());
            parserIdleBytes = parserBytes - std::min(parserBytes, freed);
        });
        platform::RunLoop::main().runUntil([&] { return loaded.load(); }, 60);
        platform::RunLoop::main().runFor(KTReader::kParserWarmSeconds + 0.1);
        waited = true;
        loader.join();
    }
    const double mb = 1024.0 * 1024.0;
    state.counters["document_MB"] = document.size() / mb;
    state.counters["model_MB"] = modelBytes / mb;
    state.counters["load_peak_MB"] = loadPeakBytes / mb;
    state.counters["rss_growth_MB"] = rssGrowthKiB / 1024.0;
    state.counters["parser_MB"] = parserBytes / mb;
    state.counters["parser_idle_MB"] = parserIdleBytes / mb;
    state.counters["allocations"] = static_cast<double>(allocationCount);
    state.counters["model_per_document"] = static_cast<double>(modelBytes) / document.size();
    state.counters["load_peak_per_document"] = static_cast<double>(loadPeakBytes) / document.size();
}
BENCHMARK(BM_KTReaderModelMemory5MB)->Iterations(1)->Unit(benchmark::kMillisecond);

// A flat composition of 100,000 small layers (about 5 MB): the most model per byte of document.
const std::string& flatLayers() {
    static const std::string document = [] {
        std::string out = R"({"v":1.005,"duration":10,"frameRate":30,"rootLayer":{"ID":0,"sL":[)";
        char buffer[128];
        for (int id = 1; id <= 100000; ++id) {
            std::snprintf(buffer, sizeof buffer, R"(%s{"ID":%d,"p":[{"n":"n","t":15,"v":"Layer %d"}]})", id > 1 ? "," : "",
                          id, id);
            out += buffer;
        }
        return out + "]}}";
    }();
    return document;
}

// Heap while loading the flat document (peak, the parser's buffers included) and after (model), each per
// byte of document; on a thread of its own, whose parser starts fresh.
void BM_KTReaderFlatLayersMemory(benchmark::State& state) {
    silenceLog();
    const std::string& document = flatLayers();
    std::size_t modelBytes = 0, loadPeakBytes = 0;
    double layers = 0;
    for (auto _ : state) {
        std::thread([&] {
            malloc_trim(0);
            const std::size_t before = liveBytes.load();
            peakBytes = before;
            auto information = load(document);
            loadPeakBytes = peakBytes.load() - before;
            const std::size_t loaded = liveBytes.load() - before;
            layers = information ? static_cast<double>(information->layers().size()) : 0;
            information.reset();
            modelBytes = loaded - (liveBytes.load() - before);
        }).join();
    }
    if (layers == 0) return state.SkipWithError("the flat document does not load");
    state.counters["layers"] = layers;
    state.counters["document_MB"] = document.size() / (1024.0 * 1024.0);
    state.counters["load_peak_MB"] = loadPeakBytes / (1024.0 * 1024.0);
    state.counters["load_peak_per_document"] = static_cast<double>(loadPeakBytes) / document.size();
    state.counters["model_per_document"] = static_cast<double>(modelBytes) / document.size();
}
BENCHMARK(BM_KTReaderFlatLayersMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

// Collects the figures of every repetition while the console shows them as usual.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    SummaryReporter() : ConsoleReporter(OO_Tabular) {}

    // Every repetition counts; when only aggregates are reported (--benchmark_report_aggregates_only), their
    // medians stand in for the repetitions.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred || run.iterations == 0) continue;
            if (run.run_type == Run::RT_Iteration) collect(run, each_);
            else if (run.aggregate_name == "median") collect(run, medians_);
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void printSummary() const {
        const Figures& f = each_.load.empty() && each_.parse.empty() && each_.heap.empty() ? medians_ : each_;
        const auto& [load_, parse_, teardown_, heap_, peak_] = f;
        const double megabytes = fiveMegabytes().size() / (1024.0 * 1024.0);
        std::printf("reader 5 MB: load %s MB/s, parse %s MB/s, load/parse %s, heap/document %s, "
                    "load peak/document %s, teardown/load %s\n",
                    range(inverse(load_, megabytes), "%.0f").c_str(), range(inverse(parse_, megabytes), "%.0f").c_str(),
                    range(ratios(parse_, load_)).c_str(), range(heap_).c_str(), range(peak_).c_str(),
                    range(ratios(teardown_, load_)).c_str());
    }

private:
    struct Figures {
        std::vector<double> load, parse, teardown, heap, peak;
    };

    static void collect(const Run& run, Figures& figures) {
        const std::string name = run.run_name.function_name;
        const double seconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
        if (name == "BM_KTReaderLoad5MB") figures.load.push_back(seconds);
        if (name == "BM_SimdjsonDOMParse5MB") figures.parse.push_back(seconds);
        if (name == "BM_KTReaderTeardown5MB") figures.teardown.push_back(seconds);
        if (name == "BM_KTReaderModelMemory5MB") {
            figures.heap.push_back(run.counters.at("model_per_document"));
            figures.peak.push_back(run.counters.at("load_peak_per_document"));
        }
    }

    // "low-high" over the runs; "n/a" when the benchmark did not run.
    static std::string range(const std::vector<double>& values, const char* format = "%.2f") {
        if (values.empty()) return "n/a";
        char low[32], high[32];
        std::snprintf(low, sizeof low, format, *std::min_element(values.begin(), values.end()));
        std::snprintf(high, sizeof high, format, *std::max_element(values.begin(), values.end()));
        return std::string(low) + "-" + high;
    }
    static std::vector<double> inverse(const std::vector<double>& values, double scale) {
        std::vector<double> out;
        for (double v : values) out.push_back(scale / v);
        return out;
    }
    // a/b for every pairing of the repetitions.
    static std::vector<double> ratios(const std::vector<double>& a, const std::vector<double>& b) {
        std::vector<double> out;
        for (double x : a)
            for (double y : b) out.push_back(x / y);
        return out;
    }

    Figures each_, medians_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    reporter.printSummary();
    return 0;
}
