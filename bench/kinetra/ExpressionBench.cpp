// Expression costs: one property's evaluation of typical expressions against a precompiled engine call of
// the same expression, a frame of 200 expression properties, and making an expression context with its
// scripts (the first in the process, later ones, resident memory per context).
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "kinetra/expressions/KTExpression.h"
#include "kinetra/expressions/KTExpressionInterface.h"
#include "kinetra/model/KNLayerInformation.h"
#include "kinetra/model/KNProperty.h"
#include "kinetra/model/KTAnimationInformation.h"
#include "kinetra/model/KTReader.h"
#include "kinetra/render/KTKinetraAnimation.h"
#include "platform/foundation/MediaClock.h"

namespace {

const char* const kExpressions[] = {
    "value + [100, 0]",
    "linear(time, 0, 2, 0, 100)",
    "thisComp.layer('B').transform.rotation",
    "wiggle(2, 30)",
    "loopOut('cycle')",
};

std::string transformGroup(double x, double rotation, const std::string& positionExpression,
                           const std::string& rotationExpression) {
    const auto ex = [](const std::string& text) {
        return text.empty() ? std::string() : ",\"pEx\":\"" + text + "\",\"exDef\":[\"value\",\"time\"]";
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

// A frame of an animation whose 200 layers carry one expression each (the five kinds in turn).
void BM_FrameOf200ExpressionProperties(benchmark::State& state) {
    std::string layers = layerJSON(1, "B", transformGroup(10, 45, "", ""));
    for (int i = 0; i < 200; ++i) {
        const bool onRotation = i % 5 == 1 || i % 5 == 2;
        const std::string text = kExpressions[i % 5];
        layers += "," + layerJSON(i + 2, "L" + std::to_string(i),
                                  transformGroup(i, 0, onRotation ? "" : text, onRotation ? text : ""));
    }
    auto animation = play(documentJSON(layers));
    double t = 0;
    for (auto _ : state) {
        t = t >= 1.9 ? 0 : t + 1.0 / 30;
        animation->setTime(t);
    }
    state.counters["expressions"] = 200;
}
BENCHMARK(BM_FrameOf200ExpressionProperties)->Unit(benchmark::kMillisecond);

long residentKilobytes() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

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

}  // namespace

BENCHMARK_MAIN();
