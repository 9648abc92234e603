// Expression costs: one property's evaluation of typical expressions against a precompiled engine call of
// the same expression, a frame of 200 expression properties, the first frame of a file with 50 expressions,
// making an expression context with its scripts (the first in the process, later ones, resident memory per
// context), the resident memory left after a hostile file's animation has gone, hostile files played frame
// by frame (peak resident memory, longest frame, memory after the animation has gone) and how long a healthy
// expression waits behind 50 slow ones, and calls that ran past every bound, a chain of weak-map entries that
// made the collector take minutes and 40 layers of long `eval` texts (each in a process of its own, with the
// animation's release time). All single-threaded (the script engine's collector has threads of its own).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "kinetra/expressions/KTExpression.h"
#include "kinetra/expressions/KTExpressionInterface.h"
#include "kinetra/model/KNLayerInformation.h"
#include "kinetra/model/KNProperty.h"
#include "kinetra/model/KTAnimationInformation.h"
#include "kinetra/model/KTReader.h"
#include "kinetra/render/KTKinetraAnimation.h"
#include "platform/foundation/MediaClock.h"
#include "platform/foundation/ProcessMemory.h"

namespace {

const char* const kExpressions[] = {
    "value + [100, 0]",
    "linear(time, 0, 2, 0, 100)",
    "thisComp.layer('B').transform.rotation",
    "wiggle(2, 30)",
    "loopOut('cycle')",
};

std::string transformGroup(double x, double rotation, const std::string& positionExpression,
                           const std::string& rotationExpression, const std::string& names = "\"value\",\"time\"") {
    const auto ex = [&names](const std::string& text) {
        return text.empty() ? std::string() : ",\"pEx\":\"" + text + "\",\"exDef\":[" + names + "]";
    };
    return "{\"n\":\"atg\",\"l\":\"Transform\",\"p\":[{\"n\":\"p\",\"l\":\"Position\",\"t\":1,\"k\":[{\"t\":0,\"v\":[" +
           std::to_string(x) + ",0,0]},{\"t\":1,\"v\":[" + std::to_string(x + 50) + ",50,0]}]" +
           ex(positionExpression) + "},{\"n\":\"rZ\",\"l\":\"Rotation\",\"t\":5,\"v\":" + std::to_string(rotation) +
           ex(rotationExpression) + "}]}";
}

std::string layerJSON(int id, const std::string& name, const std::string& properties) {
    return "{\"ID\":" + std::to_string(id) + ",\"p\":[{\"n\":\"n\",\"t\":15,\"v\":\"" + name + "\"}," + properties + "]}";
}

std::string documentJSON(const std::string& layers) {
    return "{\"v\":1.005,\"duration\":2,\"frameRate\":30,\"rootLayer\":{\"ID\":0,\"p\":[{\"n\":\"n\",\"t\":15,"
           "\"v\":\"Comp\"},{\"n\":\"w\",\"t\":5,\"v\":400},{\"n\":\"h\",\"t\":5,\"v\":300}],\"sL\":[" + layers + "]}}";
}

std::shared_ptr<KTKinetraAnimation> play(const std::string& json) {
    platform::MediaClock::useManual(0);
    KTReader reader;
    auto animation = KTKinetraAnimation::create();
    animation->buildWithInformation(reader.parseData(json));
    animation->setTime(0.5);
    return animation;
}

KNProperty* position(KTAnimation& animation, const char* name) {
    KNLayerInformation* layer = animation.animationInformation()->layerByName().at(name).front().get();
    return layer->getProperties().at("TransformGroup")->getProperties().at("Position").get();
}

// One property's expression per iteration, as the frame's expression pass runs it.
// Two layers, A and B; the expression of the benchmark's argument made for A's position.
struct Setup {
    std::shared_ptr<KTKinetraAnimation> animation;
    KNProperty* property;
    KTExpressionInterface* interface;
    std::shared_ptr<KTExpression> expression;
    std::string text;

    explicit Setup(const benchmark::State& state)
        : animation(play(documentJSON(layerJSON(1, "A", transformGroup(0, 0, "", "")) + "," +
                                      layerJSON(2, "B", transformGroup(10, 45, "", ""))))),
          property(position(*animation, "A")),
          interface(animation->expressionInterface()),
          expression(std::make_shared<KTExpression>()),
          text(kExpressions[state.range(0)]) {
        expression->setExpression(text);
        expression->setPropertiesToDefine({"value", "time"});
    }
};

void BM_ExpressionPerProperty(benchmark::State& state) {
    Setup setup(state);
    KTExpressionInterface* interface = setup.interface;
    KTExpression* expression = setup.expression.get();
    KNProperty* property = setup.property;
    const std::string text = setup.text;
    for (auto _ : state)
        benchmark::DoNotOptimize(interface->evaluateExpression(*expression, property, property->getLayerInformation()));
    state.SetLabel(text);
}
BENCHMARK(BM_ExpressionPerProperty)->DenseRange(0, 4);

// The same without the time limit: what the limit's bookkeeping costs per evaluation.
void BM_ExpressionPerPropertyWithoutLimit(benchmark::State& state) {
    KTExpressionInterface::setTimeLimit(0);
    BM_ExpressionPerProperty(state);
    KTExpressionInterface::setTimeLimit(0.1);
}
BENCHMARK(BM_ExpressionPerPropertyWithoutLimit)->DenseRange(0, 4);

// The same corrected expression compiled once into a function and called, its globals bound once.
void BM_PrecompiledCall(benchmark::State& state) {
    Setup setup(state);
    KTExpressionInterface* interface = setup.interface;
    KNProperty* property = setup.property;
    const std::string text = setup.text;
    // Bind the globals through one evaluation, then call the compiled text.
    std::shared_ptr<KTExpression> expression = setup.expression;
    interface->evaluateExpression(*expression, property, property->getLayerInformation());
    const std::string corrected = expression->correctedExpression("proxy").proxyExpression;
    auto context = interface->context();
    platform::ScriptValue function = context->evaluate("(function () { return " + corrected + "; })");
    KTExpressionInterface::setCurrentInterface(interface->shared_from_this());
    interface->setCurrentProperty(property);
    interface->setCurrentLayer(property->getLayerInformation());
    for (auto _ : state) benchmark::DoNotOptimize(function.call({}));
    KTExpressionInterface::setCurrentInterface(nullptr);
    interface->setCurrentProperty(nullptr);
    interface->setCurrentLayer(nullptr);
    state.SetLabel(text);
}
BENCHMARK(BM_PrecompiledCall)->DenseRange(0, 4);

// Layer B, then n layers that carry one expression each (the five kinds in turn).
std::string expressionLayers(int n) {
    std::string layers = layerJSON(1, "B", transformGroup(10, 45, "", ""));
    for (int i = 0; i < n; ++i) {
        const bool onRotation = i % 5 == 1 || i % 5 == 2;
        const std::string text = kExpressions[i % 5];
        layers += "," + layerJSON(i + 2, "L" + std::to_string(i),
                                  transformGroup(i, 0, onRotation ? "" : text, onRotation ? text : ""));
    }
    return layers;
}

// A frame of an animation whose 200 layers carry one expression each.
void BM_FrameOf200ExpressionProperties(benchmark::State& state) {
    auto animation = play(documentJSON(expressionLayers(200)));
    double t = 0;
    for (auto _ : state) {
        t = t >= 1.9 ? 0 : t + 1.0 / 30;
        animation->setTime(t);
    }
    state.counters["expressions"] = 200;
}
BENCHMARK(BM_FrameOf200ExpressionProperties)->Unit(benchmark::kMillisecond);

long residentKilobytes() { return static_cast<long>(platform::ProcessMemory::residentBytes() / 1024); }

// Making an interface: the scripts loaded, the bridge and the standard functions bound.
void BM_ContextCreation(benchmark::State& state) {
    static double firstMilliseconds = [] {
        const auto start = std::chrono::steady_clock::now();
        auto interface = KTExpressionInterface::interfaceForAnimation(nullptr);
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }();
    for (auto _ : state) benchmark::DoNotOptimize(KTExpressionInterface::interfaceForAnimation(nullptr));
    // Resident memory that 20 live interfaces add.
    const long before = residentKilobytes();
    std::vector<std::shared_ptr<KTExpressionInterface>> live;
    for (int i = 0; i < 20; ++i) live.push_back(KTExpressionInterface::interfaceForAnimation(nullptr));
    state.counters["first_ms"] = firstMilliseconds;
    state.counters["resident_kB_per_context"] = static_cast<double>(residentKilobytes() - before) / 20;
}
BENCHMARK(BM_ContextCreation)->Unit(benchmark::kMillisecond);

// Building a file with 50 expressions (the five kinds in turn) and its first frame at 0, as a player does
// when it opens the file.
void BM_FirstFrameOf50Expressions(benchmark::State& state) {
    KTReader reader;
    const std::string json = documentJSON(expressionLayers(50));
    platform::MediaClock::useManual(0);
    for (auto _ : state) {
        auto animation = KTKinetraAnimation::create();
        animation->buildWithInformation(reader.parseData(json));
        animation->setTime(0);
        benchmark::DoNotOptimize(animation);
    }
    state.counters["expressions"] = 50;
}
BENCHMARK(BM_FirstFrameOf50Expressions)->Unit(benchmark::kMillisecond);

// A file whose expressions ask for gigabytes (two typed arrays of 1.6 GB filled, two strings of 256 MB,
// and a healthy one): its first frame, and resident memory before it was loaded and after it has gone.
// Run alone (--benchmark_filter=Hostile): earlier benchmarks leave memory of their own.
void BM_ResidentAfterHostileAnimationGoes(benchmark::State& state) {
    const char* hostile[] = {"new Float64Array(2e8).fill(1).length", "'x'.repeat(1 << 28).length",
                             "new Float64Array(2e8).fill(2).length", "'y'.repeat(1 << 28).length", "time * 10"};
    std::string layers;
    for (int i = 0; i < 5; ++i)
        layers += std::string(i ? "," : "") +
                  layerJSON(i + 1, "L" + std::to_string(i), transformGroup(i, 0, "", hostile[i]));
    KTReader reader;
    const std::string json = documentJSON(layers);
    platform::MediaClock::useManual(0);
    // A first animation without expressions brings the engine's own start-up memory in beforehand.
    play(documentJSON(layerJSON(1, "A", transformGroup(0, 0, "", "time"))));
    const long before = residentKilobytes();
    double firstFrame = 0;
    long loaded = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto animation = KTKinetraAnimation::create();
        animation->buildWithInformation(reader.parseData(json));
        animation->setTime(0);
        firstFrame = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        loaded = residentKilobytes();
        animation.reset();
    }
    const long after = residentKilobytes();
    state.counters["first_frame_s"] = firstFrame;
    state.counters["resident_before_MB"] = before / 1024.0;
    state.counters["resident_loaded_MB"] = loaded / 1024.0;
    state.counters["resident_after_MB"] = after / 1024.0;
    state.counters["left_after_MB"] = (after - before) / 1024.0;
}
BENCHMARK(BM_ResidentAfterHostileAnimationGoes)->Iterations(1)->Unit(benchmark::kSecond);

// Hostile files, each with a healthy `time * 10` last, built and played frame by frame under the default limits (0.1 s a
// run, 0.5 s a frame, 256 MB of script memory): built-ins and WebAssembly asked for gigabytes, scripts that
// grow their globals, endless chains of microtasks, a native that reads an endless valueOf twice, a result of
// a million elements, interpolation of arrays of a hundred million holes, a result and a charCodeAt on a
// string of 2^30 characters made by doubling, JSON.stringify of 300 arrays of a million, and 300 names bound
// through setters of 90 ms on Object.prototype. Printed: the peak resident memory while they play, the longest frame,
// how many frames the healthy expression moved in, and the resident memory right after the animation has gone
// and 0.1 s later, against the resident memory before it was loaded. Run alone
// (--benchmark_filter=Hostile): earlier benchmarks leave memory of their own. One thread.
struct HostileFile {
    const char* name;
    std::vector<const char*> expressions;
    int frames;
    // When set, a first layer puts setters of 90 ms on Object.prototype for the names slow0 ... slowN-1, and
    // the hostile expressions read those names (their "exDef").
    int slowNames = 0;
};

const HostileFile kHostileFiles[] = {
    {"webassembly", {"new Uint8Array(new WebAssembly.Memory({initial: 16384}).buffer).fill(1).length"}, 3},
    {"constructor", {"[].constructor(5e7).fill(0).length"}, 4},
    {"global_growth",
     {"globalThis.k = globalThis.k || []; var t0 = Date.now(); while (Date.now() - t0 < 60) k.push({n: k.length}); "
      "k.length",
      "globalThis.s = (globalThis.s || '') + 'x'.repeat(1 << 20) + Math.random(); s.length"},
     120},
    {"native_calls",
     {"JSON.parse('[' + '1,'.repeat(5e7) + '1]').length", "'x'.repeat(1 << 27).split('').length",
      "[].constructor(3e7).toLocaleString().length"},
     3},
    {"microtask_chain", {"Promise.resolve().then(function f() { Promise.resolve().then(f); }); 1"}, 6},
    {"linear_valueOf", {"var o = {valueOf: function () { for (;;) {} }}; linear(0.5, 0, 1, o, o)"}, 6},
    {"nested_array", {"Array(1024).fill(Array(1024).fill(1))"}, 6},
    {"sparse_linear", {"var a = []; a.length = 1e8; var b = []; b.length = 1e8; linear(0.5, 0, 1, a, b)"}, 6},
    {"rope_result", {"var s = 'ab'; for (var i = 0; i < 29; i++) s += s; s"}, 3},
    {"rope_charCodeAt", {"var s = 'ab'; for (var i = 0; i < 29; i++) s += s; s.charCodeAt(5)"}, 3},
    {"nested_stringify", {"JSON.stringify(Array(300).fill(Array(1e6).fill(1))).length"}, 3},
    {"exdef_setters", {"7"}, 3, 300},
};

std::string slowNamesList(int n) {
    std::string names;
    for (int i = 0; i < n; ++i) names += std::string(i ? "," : "") + "\"slow" + std::to_string(i) + "\"";
    return names;
}

void BM_HostileFile(benchmark::State& state) {
    const HostileFile& file = kHostileFiles[state.range(0)];
    std::string layers;
    int n = 0;
    if (file.slowNames > 0) {
        const std::string setters = "if (!globalThis.installed) { installed = true; for (var i = 0; i < " +
                                    std::to_string(file.slowNames) + "; i++) Object.defineProperty(Object.prototype, "
                                    "'slow' + i, {set: function (v) { var t = Date.now(); while (Date.now() - t < 90) "
                                    "{} }, configurable: true}); } 1";
        layers += layerJSON(++n, "Setters", transformGroup(0, 0, "", setters));
    }
    const std::string names = file.slowNames > 0 ? slowNamesList(file.slowNames) : "\"value\",\"time\"";
    for (const char* text : file.expressions)
        layers += std::string(n ? "," : "") +
                  layerJSON(n + 1, "L" + std::to_string(n), transformGroup(n, 0, "", text, names)),
            ++n;
    layers += "," + layerJSON(n + 1, "Healthy", transformGroup(n, 0, "", "time * 10"));
    KTReader reader;
    const std::string json = documentJSON(layers);
    platform::MediaClock::useManual(0);
    // A first animation brings the engine's own start-up memory in beforehand.
    play(documentJSON(layerJSON(1, "A", transformGroup(0, 0, "", "time"))));
    const double mb = 1048576.0;
    double before = 0, peak = 0, longest = 0, first = 0, left = 0, leftLater = 0;
    int moved = 0;
    for (auto _ : state) {
        before = static_cast<double>(platform::ProcessMemory::residentBytes());
        platform::ProcessMemory::resetPeakResident();
        // The build runs each expression once (its preparation): the first frame includes it.
        const auto built = std::chrono::steady_clock::now();
        auto animation = KTKinetraAnimation::create();
        animation->buildWithInformation(reader.parseData(json));
        const double build = std::chrono::duration<double>(std::chrono::steady_clock::now() - built).count();
        KNLayerInformation* healthy = animation->animationInformation()->layerByName().at("Healthy").front().get();
        KNProperty* rotation = healthy->getProperties().at("TransformGroup")->getProperties().at("RotateZ").get();
        for (int frame = 0; frame < file.frames; ++frame) {
            const double t = frame / 30.0;
            const auto start = std::chrono::steady_clock::now();
            animation->setTime(t);
            const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() +
                                (frame == 0 ? build : 0);
            if (frame == 0) first = took;
            longest = std::max(longest, took);
            if (std::abs(rotation->getValue()->value().get(0) - t * 10) < 1e-3) ++moved;
        }
        peak = static_cast<double>(platform::ProcessMemory::peakResidentBytes());
        animation.reset();
        left = static_cast<double>(platform::ProcessMemory::residentBytes()) - before;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        leftLater = static_cast<double>(platform::ProcessMemory::residentBytes()) - before;
    }
    state.SetLabel(file.name);
    state.counters["frames"] = file.frames;
    state.counters["peak_resident_MB"] = peak / mb;
    state.counters["peak_over_before_MB"] = (peak - before) / mb;
    state.counters["first_frame_s"] = first;
    state.counters["longest_frame_s"] = longest;
    state.counters["healthy_moved_frames"] = moved;
    state.counters["left_after_gone_MB"] = left / mb;
    state.counters["left_0.1s_later_MB"] = leftLater / mb;
}
BENCHMARK(BM_HostileFile)->DenseRange(0, static_cast<int>(std::size(kHostileFiles)) - 1)->Iterations(1)->Unit(benchmark::kSecond);

// 50 expressions of 30 ms each (they end in time) before a healthy `time * 10`, under the default 0.5 s frame
// budget: the most frames the healthy one waits between two updates over 24 frames (24 when it never moves).
void BM_HealthyBehindSlowExpressions(benchmark::State& state) {
    const char* slow = "var t0 = Date.now(); while (Date.now() - t0 < 30) {} time";
    std::string layers;
    for (int i = 0; i < 50; ++i)
        layers += std::string(i ? "," : "") + layerJSON(i + 1, "L" + std::to_string(i), transformGroup(i, 0, "", slow));
    layers += "," + layerJSON(51, "Healthy", transformGroup(50, 0, "", "time * 10"));
    const int frames = 24;
    int longestWait = 0, updates = 0;
    for (auto _ : state) {
        auto animation = play(documentJSON(layers));
        KNLayerInformation* healthy = animation->animationInformation()->layerByName().at("Healthy").front().get();
        KNProperty* rotation = healthy->getProperties().at("TransformGroup")->getProperties().at("RotateZ").get();
        int waiting = 0;
        for (int frame = 1; frame <= frames; ++frame) {
            const double t = 1 + frame / 30.0;
            animation->setTime(t);
            if (std::abs(rotation->getValue()->value().get(0) - t * 10) < 1e-3) {
                ++updates;
                waiting = 0;
            } else {
                longestWait = std::max(longestWait, ++waiting);
            }
        }
    }
    state.counters["frames"] = frames;
    state.counters["healthy_updates"] = updates;
    state.counters["longest_wait_frames"] = longestWait;
}
BENCHMARK(BM_HealthyBehindSlowExpressions)->Iterations(1)->Unit(benchmark::kSecond);

// Calls that ran on past the run's deadline, built strings past every bound, made the process hold gigabytes or
// the collector work for minutes, each in a file with a healthy `time * 10` last, played for 24 frames under the
// default limits. Each case runs in a process of its own (what one leaves would skew the next), killed when it
// has not ended in 60 s (300 s for the weak chain). Printed: the worst frame, the peak and the held resident memory over what the process held before the
// file was loaded (held: after the last frame, the animation still there), the frames in which the healthy
// expression moved, how long the animation took to go after the last frame, the process's threads and the
// machine's load.
struct BoundedCase {
    const char* name;
    const char* expression;
    int copies;
    // Layers that go between those and the healthy one.
    const char* beside = nullptr;
    int besideCopies = 0;
    double cap = 60;  // seconds before the case is killed
};

const BoundedCase kBoundedCases[] = {
    {"normalization", "('\\u0301\\u0316').repeat(524288).normalize('NFD').length", 1},
    {"collation", "var a = ('\\u0301\\u0316').repeat(524288), b = ('\\u0316\\u0301').repeat(524288); "
                  "a.localeCompare(b)", 1},
    {"list_formatting", "var S = 'x'.repeat(1048576); new Intl.ListFormat('en').format(Array(256).fill(S)).length", 1},
    {"constructor", "Object.getPrototypeOf(async function () {}).constructor('1;'.repeat(1 << 23)); 7", 1},
    {"every_third_run", "globalThis.n = (globalThis.n || 0) + 1; if (n % 3 === 0) /^(a+)+$/.test('a'.repeat(40) + 'b'); 7",
     1},
    {"eight_regex", "/^(a+)+$/.test('a'.repeat(40) + 'b') ? 1 : 5", 8},
    {"rope_flattening", "var s = '\\u4e00'; for (var i = 0; i < 30; i++) s += s; (s + 'x') < (s + 'y')", 1},
    {"big_integer", "String(BigInt(2) ** BigInt(999999)).length", 8},
    {"pattern_literal", "eval('/' + '(?:a|b)'.repeat(140000) + '/.test(0)') ? 1 : 5", 1},
    // Four million index keys in order, added over runs kept in a global, then handed to Object.keys.
    {"plain_object_keys", "var o = globalThis.o || (globalThis.o = {}), n = globalThis.n || 0; if (n < 4e6) { "
                          "for (var e = n + 2.5e5; n < e; n++) o[n] = 1; globalThis.n = n; 7 } else Object.keys(o).length",
     1},
    // A chain of weak-map entries held by its first key (each entry's value the next one's key), 20,000 links a
    // run up to 200,000, beside four layers that keep arrays of small objects.
    {"weak_chain", "globalThis.m = globalThis.m || new WeakMap(); globalThis.head = globalThis.head || {}; "
                   "var k = globalThis.tail || head; if (m.n === undefined) m.n = 0; if (m.n < 2e5) { for (var i = 0; "
                   "i < 2e4; i++) { var n = {}; m.set(k, n); k = n; } m.n += 2e4; } globalThis.tail = k; 7",
     1, "globalThis.a = globalThis.a || []; for (var i = 0; i < 1e5; i++) a.push({n: i}); a.length", 4, 300},
    // 40 layers, each handing `eval` texts of a million CJK characters in a loop (the texts and their corrected
    // versions are kept), until the animation's expressions are switched off.
    {"eval_texts", "var q = String.fromCharCode(34), n = 0; for (var i = 0; i < 4; i++) n += eval(q + String."
                   "fromCharCode(0x4e00 + i).repeat(1048574) + q).length; n", 40},
};
constexpr int kBoundedFrames = 24;

int threadCount() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Threads:", 0) == 0) return std::atoi(line.c_str() + 8);
    return 0;
}

// The child's side: plays the case and prints one line of figures after each frame.
int runBoundedCase(int index) {
    const BoundedCase& c = kBoundedCases[index];
    std::string layers;
    for (int i = 0; i < c.copies; ++i)
        layers += std::string(i ? "," : "") + layerJSON(i + 1, "L" + std::to_string(i), transformGroup(i, 0, "", c.expression));
    for (int i = c.copies; i < c.copies + c.besideCopies; ++i)
        layers += "," + layerJSON(i + 1, "L" + std::to_string(i), transformGroup(i, 0, "", c.beside));
    const int n = c.copies + c.besideCopies;
    layers += "," + layerJSON(n + 1, "Healthy", transformGroup(n, 0, "", "time * 10"));
    KTReader reader;
    const std::string json = documentJSON(layers);
    platform::MediaClock::useManual(0);
    play(documentJSON(layerJSON(1, "A", transformGroup(0, 0, "", "time"))));
    const double mb = 1048576.0;
    const double before = static_cast<double>(platform::ProcessMemory::residentBytes());
    platform::ProcessMemory::resetPeakResident();
    // Frame 0: what the process held before; a case killed in a frame is measured from there.
    std::printf("0 0 %.1f 0 0 %d\n", before / mb, threadCount());
    std::fflush(stdout);
    double worst = 0;
    int moved = 0;
    const auto built = std::chrono::steady_clock::now();
    auto animation = KTKinetraAnimation::create();
    animation->buildWithInformation(reader.parseData(json));
    double build = std::chrono::duration<double>(std::chrono::steady_clock::now() - built).count();
    KNLayerInformation* healthy = animation->animationInformation()->layerByName().at("Healthy").front().get();
    KNProperty* rotation = healthy->getProperties().at("TransformGroup")->getProperties().at("RotateZ").get();
    for (int frame = 0; frame < kBoundedFrames; ++frame) {
        const double t = frame / 30.0;
        const auto start = std::chrono::steady_clock::now();
        animation->setTime(t);
        worst = std::max(worst, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() +
                                    std::exchange(build, 0.0));
        if (std::abs(rotation->getValue()->value().get(0) - t * 10) < 1e-3) ++moved;
        const double resident = static_cast<double>(platform::ProcessMemory::residentBytes());
        const double peak = static_cast<double>(platform::ProcessMemory::peakResidentBytes());
        std::printf("%d %.3f %.1f %.1f %d %d\n", frame + 1, worst, (peak - before) / mb, (resident - before) / mb, moved,
                    threadCount());
        std::fflush(stdout);
    }
    const auto release = std::chrono::steady_clock::now();
    animation.reset();
    std::printf("release %.3f\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - release).count());
    std::fflush(stdout);
    return 0;
}

// Peak and present resident memory of a process, in MB, from its status.
std::pair<double, double> residentOf(pid_t process) {
    std::ifstream status("/proc/" + std::to_string(process) + "/status");
    double peak = 0, resident = 0;
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) peak = std::atof(line.c_str() + 6) / 1024;
        if (line.rfind("VmRSS:", 0) == 0) resident = std::atof(line.c_str() + 6) / 1024;
    }
    return {peak, resident};
}

double loadAverage() {
    std::ifstream file("/proc/loadavg");
    double load = 0;
    file >> load;
    return load;
}

void BM_BoundedCase(benchmark::State& state) {
    const int index = static_cast<int>(state.range(0));
    int frames = 0, moved = 0, threads = 0;
    double worst = 0, peak = 0, held = 0, seconds = 0, lastLine = 0, before = 0, release = -1;
    bool killed = false;
    const double load = loadAverage();
    for (auto _ : state) {
        int out[2];
        if (::pipe(out) != 0) {
            state.SkipWithError("pipe");
            return;
        }
        const pid_t child = ::fork();
        if (child == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::close(out[0]);
            ::close(out[1]);
            char self[4096] = {};
            if (::readlink("/proc/self/exe", self, sizeof self - 1) < 0) ::_exit(127);
            const std::string argument = "--bounded-case=" + std::to_string(index);
            ::execl(self, self, argument.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        const auto start = std::chrono::steady_clock::now();
        std::string pending;
        for (;;) {
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (seconds > kBoundedCases[index].cap) {
                // The memory as it stood when it was killed.
                const auto [peakNow, residentNow] = residentOf(child);
                peak = peakNow - before;
                held = residentNow - before;
                ::kill(child, SIGKILL);
                killed = true;
                break;
            }
            pollfd p{out[0], POLLIN, 0};
            if (::poll(&p, 1, 200) <= 0) continue;
            char buffer[4096];
            const ssize_t n = ::read(out[0], buffer, sizeof buffer);
            if (n <= 0) break;
            pending.append(buffer, static_cast<size_t>(n));
            for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
                if (pending.rfind("release ", 0) == 0) {
                    release = std::atof(pending.c_str() + 8);
                    continue;
                }
                std::istringstream(pending.substr(0, end)) >> frames >> worst >> peak >> held >> moved >> threads;
                if (frames == 0) before = std::exchange(peak, 0.0);
                lastLine = seconds;
            }
        }
        ::close(out[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
    }
    state.SetLabel(std::string(kBoundedCases[index].name) +
                   (killed ? " (did not end: killed after " + std::to_string(static_cast<int>(kBoundedCases[index].cap)) +
                                 " s)"
                           : ""));
    state.counters["frames_done"] = frames;
    // A frame cut short by the kill took at least the time since the last one ended.
    state.counters["worst_frame_s"] = killed ? std::max(worst, seconds - lastLine) : worst;
    state.counters["peak_over_before_MB"] = peak;
    state.counters["held_over_before_MB"] = held;
    state.counters["healthy_moved_frames"] = moved;
    state.counters["release_s"] = release;  // -1: it did not get there
    state.counters["threads"] = threads;
    state.counters["load_1min"] = load;
}
BENCHMARK(BM_BoundedCase)
    ->DenseRange(0, static_cast<int>(std::size(kBoundedCases)) - 1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    const char* const flag = "--bounded-case=";
    if (argc == 2 && std::strncmp(argv[1], flag, std::strlen(flag)) == 0)
        return runBoundedCase(std::atoi(argv[1] + std::strlen(flag)));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
