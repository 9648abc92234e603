// Text layer costs, in the shipped face at 20 points.
//
// 1. A text of 100 characters (five lines) that changes every frame: the new document's layout (one glyph
//    layer per character), alone and with the render of the frame at 512 × 512.
// 2. Three animators re-applied every frame (as when an animator property is keyed) on those 100
//    characters: the reset of every glyph and the three passes; one animator uses the random order, so its
//    pass sorts the units.
// 3. A long text on one line (16 KiB, 128 KiB and 1 MiB): a document read from its bytes, built, and its first frame
//    drawn at 512 × 512 on the calling thread with the compositor's render workers; the resident memory it
//    takes is reported beside the time. Then 128 KiB replaced by another text as long, and drawn.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <memory>
#include <string>

#include "kinetra/model/KTReader.h"
#include "kinetra/render/KTKinetraAnimation.h"
#include "kinetra/render/KTTextLayer.h"
#include "platform/layers/Compositor.h"
#include "platform/foundation/ProcessMemory.h"

namespace {

constexpr int kSize = 512;

// 100 characters: five lines of 19 letters and spaces, each ended by a line feed but the last.
std::string hundredCharacters(int shift) {
    const std::string alphabet = "Purrwick plays with a ball of wool ";
    std::string text;
    for (int line = 0; line < 5; ++line) {
        for (int i = 0; i < 19; ++i) text += alphabet[(shift + line * 7 + i) % alphabet.size()];
        if (line < 4) text += '\n';
    }
    return text + std::string(100 - text.size(), '.');
}

std::string scalar(const std::string& key, double v) {
    return "{\"n\":\"" + key + "\",\"t\":5,\"v\":" + std::to_string(v) + "}";
}

// An animator over characters from 20 % to 80 % with the given shape and extra selector and animated values.
std::string animator(int shape, const std::string& selectorExtra, const std::string& animated) {
    return "{\"n\":\"ta\",\"p\":[{\"n\":\"tass\",\"p\":[{\"n\":\"tas\",\"p\":[" + scalar("trt", 1) + "," + scalar("tru", 1) +
           "," + scalar("tps", 20) + "," + scalar("tpe", 80) + "," + scalar("tpo", 0) + selectorExtra +
           ",{\"n\":\"tra\",\"p\":[" + scalar("trSh", shape) + "," + scalar("tss", 100) + "," + scalar("tme", 30) + "," +
           scalar("tmine", 30) + "]}]}]},{\"n\":\"taap\",\"p\":[" + animated + "]}]}";
}

std::shared_ptr<KTKinetraAnimation> animation(bool withAnimators) {
    std::string properties =
        "{\"n\":\"n\",\"t\":15,\"v\":\"Text\"},{\"n\":\"lt\",\"t\":15,\"v\":\"text\"},"
        "{\"n\":\"atg\",\"p\":[{\"n\":\"a\",\"t\":1,\"v\":[0,0,0]},{\"n\":\"p\",\"t\":1,\"v\":[20,40,0]}]},"
        "{\"n\":\"tD\",\"t\":12,\"v\":{\"text\":\"x\",\"font\":\"DejaVu Sans\",\"fontSize\":20,\"justification\":7213,"
        "\"fillColor\":[0,0,0]}}";
    if (withAnimators) {
        properties += ",{\"n\":\"atp\",\"p\":[{\"n\":\"taa\",\"p\":[" +
                      animator(2, "", "{\"n\":\"tp\",\"t\":3,\"v\":[0,-12]},{\"n\":\"tr\",\"t\":5,\"v\":15}") + "," +
                      animator(6, "", "{\"n\":\"tfc\",\"t\":6,\"v\":[230,40,40,255]}," + scalar("tfh", 40)) + "," +
                      animator(1, "," + scalar("tro", 1) + "," + scalar("trs", 42), scalar("to", 20)) + "]}]}";
    }
    const std::string json = "{\"v\":1.005,\"duration\":1,\"frameRate\":30,\"rootLayer\":{\"ID\":0,\"p\":["
                             "{\"n\":\"n\",\"t\":15,\"v\":\"Comp\"},{\"n\":\"w\",\"t\":5,\"v\":512},{\"n\":\"h\",\"t\":5,"
                             "\"v\":512}],\"sL\":[{\"ID\":1,\"p\":[" + properties + "]}]}}";
    auto player = KTKinetraAnimation::create();
    KTReader reader;
    player->buildWithInformation(reader.parseData(json));
    player->setFrame(platform::Rect(0, 0, kSize, kSize));
    return player;
}

KTTextDocument documentWith(const std::string& text) {
    KTTextDocument document;
    document.setText(text);
    document.setFont("DejaVu Sans");
    document.setFontSize(20);
    document.setJustification("left");
    document.setFillColor(platform::Color::black());
    return document;
}

void BM_TextChangesEveryFrame(benchmark::State& state) {
    const bool render = state.range(0) != 0;
    auto player = animation(false);
    auto text = player->getTextLayerWithName("Text");
    const KTTextDocument documents[] = {documentWith(hundredCharacters(0)), documentWith(hundredCharacters(3))};
    platform::Compositor compositor;
    size_t frame = 0;
    for (auto _ : state) {
        text->setTextDocument(documents[frame++ % 2]);
        if (render) compositor.render(*player, {kSize, kSize});
    }
    state.counters["glyphs"] = static_cast<double>(text->label()->layers().size());
}
BENCHMARK(BM_TextChangesEveryFrame)->Arg(0)->Arg(1)->ArgNames({"render"})->Unit(benchmark::kMicrosecond);

void BM_ThreeAnimatorsEveryFrame(benchmark::State& state) {
    auto player = animation(true);
    auto text = player->getTextLayerWithName("Text");
    text->setTextDocument(documentWith(hundredCharacters(0)));
    for (auto _ : state) text->updateAnimators();
    state.counters["animators"] = static_cast<double>(text->label()->getAnimators().size());
    state.counters["glyphs"] = static_cast<double>(text->label()->layers().size());
}
BENCHMARK(BM_ThreeAnimatorsEveryFrame)->Unit(benchmark::kMicrosecond);


// A document whose one text layer holds `bytes` of words and spaces without a line break.
std::string longTextDocument(size_t bytes) {
    const std::string words = "Purrwick plays with a ball of wool ";
    std::string text;
    text.reserve(bytes);
    while (text.size() < bytes) text += words[text.size() % words.size()];
    return "{\"v\":1.005,\"duration\":1,\"frameRate\":30,\"rootLayer\":{\"ID\":0,\"p\":["
           "{\"n\":\"n\",\"t\":15,\"v\":\"Comp\"},{\"n\":\"w\",\"t\":5,\"v\":512},{\"n\":\"h\",\"t\":5,\"v\":512}],"
           "\"sL\":[{\"ID\":1,\"p\":[{\"n\":\"n\",\"t\":15,\"v\":\"Text\"},{\"n\":\"lt\",\"t\":15,\"v\":\"text\"},"
           "{\"n\":\"atg\",\"p\":[{\"n\":\"a\",\"t\":1,\"v\":[0,0,0]},{\"n\":\"p\",\"t\":1,\"v\":[20,40,0]}]},"
           "{\"n\":\"tD\",\"t\":12,\"v\":{\"text\":\"" + text +
           "\",\"font\":\"DejaVu Sans\",\"fontSize\":20,\"justification\":7213,\"fillColor\":[0,0,0]}}]}]}}";
}

// Read, build and first frame of a long text, timed together; the player is freed outside the timing.
void BM_LongTextFirstFrame(benchmark::State& state) {
    const size_t bytes = static_cast<size_t>(state.range(0)) * 1024;
    const std::string json = longTextDocument(bytes);
    platform::Compositor compositor;
    double glyphs = 0, growthMB = 0;
    bool refused = false;
    for (auto _ : state) {
        malloc_trim(0);
        const double before = double(platform::ProcessMemory::residentBytes());
        auto player = KTKinetraAnimation::create();
        KTReader reader;
        platform::Error error;
        auto information = reader.parseData(json, &error);
        refused = !information;
        if (information) {
            player->buildWithInformation(information);
            player->setFrame(platform::Rect(0, 0, kSize, kSize));
            player->setTime(0);
            compositor.render(*player, {kSize, kSize});
            if (auto text = player->getTextLayerWithName("Text")) glyphs = static_cast<double>(text->label()->layers().size());
        }
        growthMB = (double(platform::ProcessMemory::residentBytes()) - before) / 1048576.0;
        state.PauseTiming();
        information.reset();
        player.reset();
        state.ResumeTiming();
    }
    state.counters["glyphs"] = glyphs;
    state.counters["refused"] = refused ? 1 : 0;
    state.counters["rss_growth_MB"] = growthMB;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
// The long text replaced by another as long (the old glyph layers go, the new ones come) and the frame drawn.
void BM_LongTextReplaced(benchmark::State& state) {
    const size_t bytes = static_cast<size_t>(state.range(0)) * 1024;
    auto player = animation(false);
    auto text = player->getTextLayerWithName("Text");
    std::string characters;
    for (size_t i = 0; characters.size() < bytes; ++i) characters += "Purrwick plays with a ball of wool "[i % 35];
    const KTTextDocument documents[] = {documentWith(characters), documentWith("x" + characters.substr(1))};
    platform::Compositor compositor;
    text->setTextDocument(documents[0]);
    compositor.render(*player, {kSize, kSize});
    size_t frame = 1;
    for (auto _ : state) {
        text->setTextDocument(documents[frame++ % 2]);
        compositor.render(*player, {kSize, kSize});
    }
    state.counters["glyphs"] = static_cast<double>(text->label()->layers().size());
}
BENCHMARK(BM_LongTextReplaced)->Arg(128)->ArgNames({"KiB"})->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_LongTextFirstFrame)->Arg(16)->Arg(128)->Arg(1024)->ArgNames({"KiB"})->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
