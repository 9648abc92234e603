// Text documents through the model: read, built and played by the frame-driven player, in the shipped face.
//
// 1. One text layer of 32,768 characters (ten lines) with 10 or 20 animators, each with a keyed end: the
//    document's read and build, then frames 1/30 s apart, each the model's frame and its render at
//    512 x 512. A document the reader refuses says so (refused = 1) and plays nothing. Then 1 and 2
//    animators on 32,768 characters, and 20 on 3,276: the cost of an animator pass, and frames at the
//    bound on animators times characters.
// 2. 16,000 lines with 200,000 baselines and 1 or 10 animators: the read and build (which lays the text out
//    and corrects its baselines at the animators' sample time).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "kinetra/model/KTReader.h"
#include "kinetra/render/KTKinetraAnimation.h"
#include "kinetra/render/KTTextLayer.h"
#include "platform/layers/Compositor.h"

namespace {

constexpr int kSide = 512;

std::string scalar(const std::string& key, double v) {
    return "{\"n\":\"" + key + "\",\"t\":5,\"v\":" + std::to_string(v) + "}";
}

// An animator over characters, ramp up, whose end goes from 0 % to 100 % in the animation's second, moving
// and fading what it selects.
std::string animatorWithKeyedEnd() {
    return "{\"n\":\"ta\",\"p\":[{\"n\":\"tass\",\"p\":[{\"n\":\"tas\",\"p\":[" + scalar("trt", 1) + "," + scalar("tru", 1) +
           "," + scalar("tps", 0) +
           ",{\"n\":\"tpe\",\"t\":5,\"k\":[{\"t\":0,\"v\":0},{\"t\":1,\"v\":100}]},{\"n\":\"tra\",\"p\":[" +
           scalar("trSh", 2) + "]}]}]},{\"n\":\"taap\",\"p\":[{\"n\":\"tp\",\"t\":3,\"v\":[0,-12]}," + scalar("to", 20) +
           "]}]}";
}

// One text layer with the text and `animators` animators; `extra` goes into the text document's value.
std::string textDocument(const std::string& text, int animators, const std::string& extra = "") {
    std::string list;
    for (int i = 0; i < animators; ++i) list += (i ? "," : "") + animatorWithKeyedEnd();
    return "{\"v\":1.005,\"duration\":1,\"frameRate\":30,\"rootLayer\":{\"ID\":0,\"p\":["
           "{\"n\":\"n\",\"t\":15,\"v\":\"Comp\"},{\"n\":\"w\",\"t\":5,\"v\":512},{\"n\":\"h\",\"t\":5,\"v\":512}],"
           "\"sL\":[{\"ID\":1,\"p\":[{\"n\":\"n\",\"t\":15,\"v\":\"Text\"},{\"n\":\"lt\",\"t\":15,\"v\":\"text\"},"
           "{\"n\":\"atg\",\"p\":[{\"n\":\"p\",\"t\":1,\"v\":[20,40,0]}]},"
           "{\"n\":\"tD\",\"t\":12,\"v\":{\"text\":\"" + text +
           "\",\"font\":\"DejaVu Sans\",\"fontSize\":20,\"justification\":7213,\"fillColor\":[0,0,0]" + extra +
           "}},{\"n\":\"atp\",\"p\":[{\"n\":\"taa\",\"p\":[" + list + "]}]}]}]}}";
}

// `count` characters of words on ten lines.
std::string longText(int count) {
    const std::string words = "Purrwick plays with a ball of wool ";
    const int line = count / 10 + 1;
    std::string text;
    for (int i = 0; i < count; ++i) text += i % line == line - 1 ? std::string("\\r") : std::string(1, words[i % words.size()]);
    return text;
}

double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

struct Loaded {
    std::shared_ptr<KTKinetraAnimation> player;
    std::string refusal;
    double loadMs = 0;
};

Loaded load(const std::string& json) {
    Loaded loaded;
    const auto start = std::chrono::steady_clock::now();
    KTReader reader;
    platform::Error error;
    auto information = reader.parseData(json, &error);
    if (!information) {
        loaded.refusal = error.message;
        loaded.loadMs = millisecondsSince(start);
        return loaded;
    }
    loaded.player = KTKinetraAnimation::create();
    loaded.player->buildWithInformation(information);
    loaded.player->setFrame(platform::Rect(0, 0, kSide, kSide));
    loaded.loadMs = millisecondsSince(start);
    return loaded;
}

void BM_TextAnimatorsFrame(benchmark::State& state) {
    const int animators = static_cast<int>(state.range(0));
    Loaded loaded = load(textDocument(longText(static_cast<int>(state.range(1))), animators));
    if (!loaded.refusal.empty()) std::printf("%d animators: refused: %s\n", animators, loaded.refusal.c_str());
    platform::Compositor compositor;
    int frame = 1;
    for (auto _ : state) {
        if (!loaded.player) continue;
        loaded.player->setTime(frame++ / 30.0);
        compositor.render(*loaded.player, {kSide, kSide});
    }
    state.counters["refused"] = loaded.player ? 0 : 1;
    state.counters["load_ms"] = loaded.loadMs;
    if (loaded.player)
        if (auto text = loaded.player->getTextLayerWithName("Text"))
            state.counters["glyphs"] = static_cast<double>(text->label()->layers().size());
}
BENCHMARK(BM_TextAnimatorsFrame)
    ->Args({10, 32768})->Args({20, 32768})->Args({1, 32768})->Args({2, 32768})->Args({20, 3276})
    ->ArgNames({"animators", "characters"})->Iterations(3)->Unit(benchmark::kMillisecond);

// 16,000 lines of one letter and 200,000 baselines ("baselineLocs" holds four numbers for each).
std::string baselinesDocument(int animators) {
    std::string text;
    for (int i = 0; i < 16000; ++i) text += "a\\r";
    std::string locs;
    for (int i = 0; i < 200000; ++i) locs += (i ? ",0," : "0,") + std::to_string(i * 24) + ",100," + std::to_string(i * 24);
    return textDocument(text, animators, ",\"baselineLocs\":[" + locs + "],\"textValueSampleTime\":0.5");
}

void BM_BaselinesBuild(benchmark::State& state) {
    const int animators = static_cast<int>(state.range(0));
    const std::string json = baselinesDocument(animators);
    bool refused = false;
    for (auto _ : state) {
        Loaded loaded = load(json);
        refused = !loaded.player;
        if (refused) std::printf("%d animators, 200,000 baselines: refused: %s\n", animators, loaded.refusal.c_str());
        state.PauseTiming();
        loaded.player.reset();
        state.ResumeTiming();
    }
    state.counters["document_MB"] = static_cast<double>(json.size()) / 1048576.0;
    state.counters["refused"] = refused ? 1 : 0;
}
BENCHMARK(BM_BaselinesBuild)->Arg(1)->Arg(10)->ArgNames({"animators"})->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
