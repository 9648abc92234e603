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
// 4. Twenty text layers of 131,000 characters each: in the document, and made by an expression from a
//    5.9 KB document. Load (read and build), first frame (512 x 512, the compositor's render workers) and
//    the peak resident memory of the two. Then texts of 131,075 characters an expression changes every
//    frame (one layer, twenty, and one whose glyphs all land on the screen): the cost of a frame, its
//    expressions, layout and drawing. The animation's glyph bound cuts all of these.
// 5. Combining marks: one text layer of "a" and 30,000 (or 10,000) marks U+0300-U+036F at 2048 points,
//    drawn at scale 4: load, first frame, peak resident, and resident once the animation and the frame that
//    drew it have gone (before and after giving the allocator's free pages back), each against the
//    resident size after the same text was drawn at 12 points. Then a text whose
//    expression puts up to 32,000 marks on one "a", another count every frame: the worst of 40 frames.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "kinetra/model/KTReader.h"
#include "kinetra/render/KTKinetraAnimation.h"
#include "kinetra/render/KTTextLayer.h"
#include "platform/layers/Compositor.h"
#include "platform/foundation/ProcessMemory.h"
#include "platform/text/AttributedString.h"

namespace {

constexpr int kSize = 512;

// The document read and built into a player of kSize points square; null when the reader refuses it.
std::shared_ptr<KTKinetraAnimation> load(const std::string& json) {
    KTReader reader;
    auto information = reader.parseData(json);
    if (!information) return nullptr;
    auto player = KTKinetraAnimation::create();
    player->buildWithInformation(information);
    player->setFrame(platform::Rect(0, 0, kSize, kSize));
    return player;
}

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
    return load(json);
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
    for (auto _ : state) {
        text->updateAnimators();
        text->propertiesUpdated();
    }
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
        auto player = load(json);
        refused = !player;
        if (player) {
            player->setTime(0);
            compositor.render(*player, {kSize, kSize});
            if (auto text = player->getTextLayerWithName("Text")) glyphs = static_cast<double>(text->label()->layers().size());
        }
        growthMB = (double(platform::ProcessMemory::residentBytes()) - before) / 1048576.0;
        state.PauseTiming();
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

// `count` text layers, one below the other, each with the text-document value `document` and, when given,
// the expression `expression` on it.
std::string textLayersDocument(int count, const std::string& document, const std::string& expression) {
    std::string layers;
    for (int i = 0; i < count; ++i) {
        layers += std::string(i ? "," : "") + "{\"ID\":" + std::to_string(i + 1) + ",\"p\":[{\"n\":\"n\",\"t\":15,\"v\":\"Text" +
                  std::to_string(i) + "\"},{\"n\":\"lt\",\"t\":15,\"v\":\"text\"},{\"n\":\"atg\",\"p\":[{\"n\":\"p\",\"t\":1,"
                  "\"v\":[4," + std::to_string(20 + i * 24) + ",0]}]},{\"n\":\"tD\",\"t\":12,\"v\":" + document +
                  (expression.empty() ? "" : ",\"pEx\":\"" + expression + "\",\"cEx\":\"" + expression + "\"") + "}]}";
    }
    return "{\"v\":1.005,\"duration\":10,\"frameRate\":30,\"rootLayer\":{\"ID\":0,\"p\":[{\"n\":\"n\",\"t\":15,\"v\":"
           "\"Comp\"},{\"n\":\"w\",\"t\":5,\"v\":512},{\"n\":\"h\",\"t\":5,\"v\":512}],\"sL\":[" + layers + "]}}";
}

std::string textValue(const std::string& text) {
    return "{\"text\":\"" + text + "\",\"font\":\"DejaVu Sans\",\"fontSize\":12,\"justification\":7213,"
           "\"fillColor\":[0,0,0]}";
}

// 48 points of a monospaced face whose tracking takes back each advance: every glyph lands on one spot on
// the screen, so every glyph is drawn.
std::string stackedTextValue(const std::string& text) {
    return "{\"text\":\"" + text + "\",\"font\":\"DejaVu Sans Mono\",\"fontSize\":48,\"tracking\":-602,"
           "\"justification\":7213,\"fillColor\":[0,0,0]}";
}

// 131,000 characters of words, or an expression's 131,075 ('Kitten ' 18,725 times), in 20 text layers.
std::string twentyTextsDocument() {
    std::string text;
    while (text.size() < 131000) text += "Kitten "[text.size() % 7];
    return textLayersDocument(20, textValue(text), "");
}
std::string twentyExpressionTextsDocument() {
    return textLayersDocument(20, textValue("x"), "'Kitten '.repeat(18725)");
}

double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

size_t glyphLayers(KTKinetraAnimation& player, int layers) {
    size_t glyphs = 0;
    for (int i = 0; i < layers; ++i)
        if (auto text = player.getTextLayerWithName("Text" + std::to_string(i))) glyphs += text->label()->layers().size();
    return glyphs;
}

// Load (read and build) and first frame of a document, each timed, with the peak resident memory of both.
void BM_TextDocumentLoadAndFirstFrame(benchmark::State& state) {
    const std::string json = state.range(0) == 0 ? twentyTextsDocument() : twentyExpressionTextsDocument();
    platform::Compositor compositor;
    double loadMs = 0, frameMs = 0, peakMB = 0, glyphs = 0;
    bool refused = false;
    for (auto _ : state) {
        malloc_trim(0);
        platform::ProcessMemory::resetPeakResident();
        const double before = double(platform::ProcessMemory::residentBytes());
        const auto start = std::chrono::steady_clock::now();
        auto player = load(json);
        refused = !player;
        loadMs = millisecondsSince(start);
        const auto drawn = std::chrono::steady_clock::now();
        if (player) {
            player->setTime(0);
            compositor.render(*player, {kSize, kSize});
            glyphs = static_cast<double>(glyphLayers(*player, 20));
        }
        frameMs = millisecondsSince(drawn);
        peakMB = (double(platform::ProcessMemory::peakResidentBytes()) - before) / 1048576.0;
        state.PauseTiming();
        player.reset();
        state.ResumeTiming();
    }
    state.counters["document_KB"] = static_cast<double>(json.size()) / 1024.0;
    state.counters["refused"] = refused ? 1 : 0;
    state.counters["load_ms"] = loadMs;
    state.counters["first_frame_ms"] = frameMs;
    state.counters["peak_growth_MB"] = peakMB;
    state.counters["glyphs"] = glyphs;
}
BENCHMARK(BM_TextDocumentLoadAndFirstFrame)
    ->Arg(0)->Arg(1)->ArgNames({"expression"})->Iterations(1)->Unit(benchmark::kMillisecond);

// `layers` texts an expression makes 131,075 characters long and changes every frame (its first character
// is the frame's last digit): each frame evaluated and drawn. Stacked: the glyphs all lie on the screen.
void BM_ExpressionTextChangesEveryFrame(benchmark::State& state) {
    const int layers = static_cast<int>(state.range(0));
    const std::string value = state.range(1) ? stackedTextValue("x") : textValue("x");
    const std::string json = textLayersDocument(layers, value, "(timeToFrames() % 10 + 'itten ').repeat(18725)");
    auto player = load(json);
    platform::Compositor compositor;
    player->setTime(0);
    compositor.render(*player, {kSize, kSize});
    int frame = 1;
    for (auto _ : state) {
        player->setTime(frame++ / 30.0);
        compositor.render(*player, {kSize, kSize});
    }
    state.counters["glyphs"] = static_cast<double>(glyphLayers(*player, layers));
}
BENCHMARK(BM_ExpressionTextChangesEveryFrame)
    ->Args({1, 0})->Args({20, 0})->Args({1, 1})->ArgNames({"layers", "stacked"})->Iterations(3)->Unit(benchmark::kMillisecond);

// "a" and `marks` combining marks, cycling through U+0300-U+036F.
std::string markedText(int marks) {
    std::u32string text = U"a";
    for (int i = 0; i < marks; ++i) text += static_cast<char32_t>(0x300 + i % 0x70);
    return platform::AttributedString::encodeUTF8(text);
}

double megabytes(size_t bytes) { return static_cast<double>(bytes) / 1048576.0; }

std::string markedDocument(int marks, double size) {
    return textLayersDocument(1, "{\"text\":\"" + markedText(marks) + "\",\"font\":\"DejaVu Sans\",\"fontSize\":" +
                                     std::to_string(size) + ",\"justification\":7213,\"fillColor\":[0,0,0]}", "");
}

void BM_CombiningMarksFirstFrame(benchmark::State& state) {
    const int marks = static_cast<int>(state.range(0));
    const std::string json = markedDocument(marks, 2048);
    {
        // The face, the render workers and the frame's size once, small, before the start figure.
        platform::Compositor compositor;
        if (auto player = load(markedDocument(marks, 12))) compositor.render(*player, {kSize, kSize}, 4);
    }
    double loadMs = 0, frameMs = 0, peakMB = 0, releasedMB = 0, trimmedMB = 0, glyphs = 0;
    for (auto _ : state) {
        malloc_trim(0);
        const size_t start = platform::ProcessMemory::residentBytes();
        platform::ProcessMemory::resetPeakResident();
        {
            platform::Compositor compositor;
            auto begin = std::chrono::steady_clock::now();
            auto player = load(json);
            loadMs = millisecondsSince(begin);
            if (!player) continue;
            begin = std::chrono::steady_clock::now();
            player->setTime(0);
            compositor.render(*player, {kSize, kSize}, 4);
            frameMs = millisecondsSince(begin);
            glyphs = static_cast<double>(glyphLayers(*player, 1));
        }
        peakMB = megabytes(platform::ProcessMemory::peakResidentBytes() - start);
        releasedMB = megabytes(platform::ProcessMemory::residentBytes()) - megabytes(start);
        malloc_trim(0);
        trimmedMB = megabytes(platform::ProcessMemory::residentBytes()) - megabytes(start);
    }
    state.counters["load_ms"] = loadMs;
    state.counters["first_frame_ms"] = frameMs;
    state.counters["peak_growth_MB"] = peakMB;
    state.counters["released_growth_MB"] = releasedMB;
    state.counters["trimmed_growth_MB"] = trimmedMB;
    state.counters["glyphs"] = glyphs;
}
BENCHMARK(BM_CombiningMarksFirstFrame)->Arg(30000)->Arg(10000)->ArgNames({"marks"})->Iterations(1)->Unit(benchmark::kMillisecond);

// The expression's mark count jumps by 997 every frame (1 to 32,000); each frame evaluated and drawn at
// 512 x 512, scale 2.
void BM_ChangingMarkText(benchmark::State& state) {
    const std::string expression = R"('a' + '\\u0301'.repeat(1 + Math.floor(time*30*997) % 32000))";
    auto player = load(textLayersDocument(1, textValue("x"), expression));
    platform::Compositor compositor;
    double worstMs = 0, marks = 0;
    int frame = 0;
    for (auto _ : state) {
        for (int k = 0; k < 40; ++k, ++frame) {
            const auto begin = std::chrono::steady_clock::now();
            player->setTime(frame / 30.0);
            compositor.render(*player, {kSize, kSize}, 2);
            worstMs = std::max(worstMs, millisecondsSince(begin));
            if (auto text = player->getTextLayerWithName("Text0"); text && text->text())
                marks = std::max(marks, static_cast<double>(platform::AttributedString(*text->text()).length() - 1));
        }
    }
    state.counters["worst_frame_ms"] = worstMs;
    state.counters["most_marks"] = marks;
    state.counters["glyphs"] = static_cast<double>(glyphLayers(*player, 1));
}
BENCHMARK(BM_ChangingMarkText)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_LongTextFirstFrame)->Arg(16)->Arg(128)->Arg(1024)->ArgNames({"KiB"})->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
