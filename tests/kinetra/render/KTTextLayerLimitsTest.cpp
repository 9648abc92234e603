// Text layers against what a document can ask of them: texts in more faces than the drawing library keeps
// open, drawn on several bands at once; texts whose glyphs together pass the animation's bound, in the
// document or made by expressions; characters that carry thousands of marks.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "kinetra/model/KTReader.h"
#include "kinetra/model/KTTextDocument.h"
#include "kinetra/render/KTKinetraAnimation.h"
#include "kinetra/render/KTTextLayer.h"
#include "platform/foundation/ProcessMemory.h"
#include "platform/layers/Compositor.h"
#include "platform/layers/TextLayer.h"
#include "platform/text/AttributedString.h"
#include "platform/text/Font.h"

namespace {

constexpr size_t kReadmeGlyphMegabytes = 100;

struct TextLayer {
    std::string value;       // the text-document value
    std::string expression;  // on it, if any
};

// Text layers "Text0", "Text1"... one below the other in a 512-point composition.
std::string textLayersDocument(const std::vector<TextLayer>& texts) {
    std::string layers;
    for (size_t i = 0; i < texts.size(); ++i) {
        const std::string& expression = texts[i].expression;
        layers += std::string(i ? "," : "") + "{\"ID\":" + std::to_string(i + 1) + ",\"p\":[{\"n\":\"n\",\"t\":15,\"v\":\"Text" +
                  std::to_string(i) + "\"},{\"n\":\"lt\",\"t\":15,\"v\":\"text\"},{\"n\":\"atg\",\"p\":[{\"n\":\"p\",\"t\":1,"
                  "\"v\":[4," + std::to_string(20 + i * 24) + ",0]}]},{\"n\":\"tD\",\"t\":12,\"v\":" + texts[i].value +
                  (expression.empty() ? "" : ",\"pEx\":\"" + expression + "\",\"cEx\":\"" + expression + "\"") + "}]}";
    }
    return "{\"v\":1.005,\"duration\":10,\"frameRate\":30,\"rootLayer\":{\"ID\":0,\"p\":[{\"n\":\"n\",\"t\":15,\"v\":"
           "\"Comp\"},{\"n\":\"w\",\"t\":5,\"v\":512},{\"n\":\"h\",\"t\":5,\"v\":512}],\"sL\":[" + layers + "]}}";
}

std::string textValue(const std::string& text, const std::string& face = "DejaVu Sans", double size = 12,
                      double tracking = 0) {
    return "{\"text\":\"" + text + "\",\"font\":\"" + face + "\",\"fontSize\":" + std::to_string(size) +
           ",\"tracking\":" + std::to_string(tracking) + ",\"justification\":7213,\"fillColor\":[0,0,0]}";
}

std::shared_ptr<KTKinetraAnimation> build(const std::string& json) {
    KTReader reader;
    platform::Error error;
    auto information = reader.parseData(json, &error);
    EXPECT_TRUE(information) << error.message;
    if (!information) return nullptr;
    auto player = KTKinetraAnimation::create();
    player->buildWithInformation(information);
    player->setFrame(platform::Rect(0, 0, 512, 512));
    return player;
}

size_t glyphsOf(KTKinetraAnimation& player, size_t layer) {
    auto text = player.getTextLayerWithName("Text" + std::to_string(layer));
    return text ? text->label()->layers().size() : 0;
}

// The faces scripts/setup installs, by full name: more than the ten the drawing library keeps open.
const std::vector<std::string>& installedFaces() {
    static const std::vector<std::string> faces = {
        "DejaVu Sans", "DejaVu Sans Bold", "DejaVu Sans Oblique", "DejaVu Sans Bold Oblique",
        "DejaVu Sans ExtraLight", "DejaVu Sans Condensed", "DejaVu Sans Condensed Bold",
        "DejaVu Sans Condensed Oblique", "DejaVu Sans Condensed Bold Oblique", "DejaVu Sans Mono",
        "DejaVu Sans Mono Bold", "DejaVu Sans Mono Oblique", "DejaVu Sans Mono Bold Oblique", "DejaVu Serif",
        "DejaVu Serif Bold", "DejaVu Serif Italic", "DejaVu Serif Bold Italic", "DejaVu Serif Condensed",
        "DejaVu Serif Condensed Bold", "DejaVu Serif Condensed Italic", "DejaVu Serif Condensed Bold Italic",
        "DejaVuMathTeXGyre-Regular", "DancingScript", "DancingScript-Bold"};
    return faces;
}

// Text layers one below the other down a 512-point composition, each in its own face.
std::string facesDocument(const std::vector<std::string>& faces) {
    std::string layers;
    for (size_t i = 0; i < faces.size(); ++i) {
        if (i) layers += ",";
        layers += "{\"ID\":" + std::to_string(i + 1) + ",\"p\":[{\"n\":\"n\",\"t\":15,\"v\":\"Face" + std::to_string(i) +
                  "\"},{\"n\":\"lt\",\"t\":15,\"v\":\"text\"},{\"n\":\"atg\",\"p\":[{\"n\":\"p\",\"t\":1,\"v\":[4," +
                  std::to_string(16 + i * 512 / faces.size()) + ",0]}]},{\"n\":\"tD\",\"t\":12,\"v\":{\"text\":\"" +
                  "Purrwick chases the wool ball 0123456789" + "\",\"font\":\"" + faces[i] +
                  "\",\"fontSize\":14,\"justification\":7213,\"fillColor\":[0,0,0]}}]}";
    }
    return "{\"v\":1.005,\"duration\":1,\"frameRate\":30,\"rootLayer\":{\"ID\":0,\"p\":[{\"n\":\"n\",\"t\":15,\"v\":"
           "\"Comp\"},{\"n\":\"w\",\"t\":5,\"v\":512},{\"n\":\"h\",\"t\":5,\"v\":512}],\"sL\":[" + layers + "]}}";
}

TEST(KTTextLayer, TextInMoreFacesThanStayOpenDrawsOnSeveralBands) {
    for (const std::string& face : installedFaces()) ASSERT_TRUE(platform::Font::named(face, 12)) << face;
    KTReader reader;
    auto information = reader.parseData(facesDocument(installedFaces()));
    ASSERT_TRUE(information);
    auto player = KTKinetraAnimation::create();
    player->buildWithInformation(information);
    player->setFrame(platform::Rect(0, 0, 512, 512));
    platform::Compositor compositor;
    compositor.setBandCount(4);
    for (int frame = 0; frame < 30; ++frame) {
        // A new size each frame: every band loads new glyphs from every face.
        for (size_t i = 0; i < installedFaces().size(); ++i) {
            auto text = player->getTextLayerWithName("Face" + std::to_string(i));
            ASSERT_TRUE(text && text->textDocument());
            KTTextDocument document = *text->textDocument();
            document.setFontSize(10 + frame * 0.5);
            text->setTextDocument(document);
        }
        compositor.invalidate();
        ASSERT_TRUE(compositor.render(*player, {512, 512}, 2));
    }
}

TEST(KTTextLayer, TwentyLongTextsInTheDocumentAreRefusedAtLoad) {
    // 20 texts of 131,000 characters: each alone once passed, together they took gigabytes.
    std::string text;
    while (text.size() < 131000) text += "Kitten "[text.size() % 7];
    const std::vector<TextLayer> texts(20, TextLayer{textValue(text), ""});
    platform::Error error;
    EXPECT_EQ(KTReader().parseData(textLayersDocument(texts), &error), nullptr);
    EXPECT_NE(error.message.find("characters together"), std::string::npos) << error.message;
}

TEST(KTTextLayer, ExpressionTextsShowWhatFitsOfTheAnimationsGlyphs) {
    // Twenty expressions make texts of 131,075 characters from a 6 KB document; the last layer's document
    // text shows whole whatever they take.
    std::vector<TextLayer> texts(20, TextLayer{textValue("x"), "'Kitten '.repeat(18725)"});
    texts.push_back({textValue(std::string(100, 'k')), ""});
    const std::string json = textLayersDocument(texts);
    ASSERT_LT(json.size(), 8000u);
    platform::ProcessMemory::resetPeakResident();
    const size_t before = platform::ProcessMemory::residentBytes();
    auto player = build(json);
    ASSERT_TRUE(player);
    player->setTime(0);
    platform::Compositor compositor;
    compositor.render(*player, {512, 512});
    size_t glyphs = 0;
    for (size_t i = 0; i < texts.size(); ++i) glyphs += glyphsOf(*player, i);
    EXPECT_EQ(glyphs, KTTextDocument::kMostGlyphs);
    EXPECT_EQ(glyphsOf(*player, 0), KTTextDocument::kMostGlyphs - 19 - 100);  // the others keep their "x"
    EXPECT_EQ(glyphsOf(*player, 20), 100u);
#if !defined(__SANITIZE_ADDRESS__)
    // The README's figure for an animation's glyph layers.
    EXPECT_LT(platform::ProcessMemory::peakResidentBytes() - before, kReadmeGlyphMegabytes << 20);
#endif
}

TEST(KTTextLayer, AnExpressionTextAtTheBoundChangingEveryFrameSharesEachCharactersText) {
    // A monospaced face whose tracking takes back each advance: every glyph lies on the screen and is drawn.
    // What keeps such a frame short (bench_kinetra_text times it): every glyph of one character shares
    // one text and one layout, and no glyph is read from the font file again.
    const std::string json = textLayersDocument(
        {{textValue("x", "DejaVu Sans Mono", 48, -602), "(timeToFrames() % 10 + 'itten ').repeat(18725)"}});
    auto player = build(json);
    ASSERT_TRUE(player);
    platform::Compositor compositor;
    for (int frame = 0; frame < 4; ++frame) {
        const uint64_t loads = platform::Font::glyphLoads();
        player->setTime(frame / 30.0);
        EXPECT_TRUE(compositor.render(*player, {512, 512}));
        if (frame > 0) {
            EXPECT_LE(platform::Font::glyphLoads() - loads, 1u) << "frame " << frame;  // its new digit
        }
        auto text = player->getTextLayerWithName("Text0");
        ASSERT_TRUE(text && text->text());
        EXPECT_EQ(text->text()->front(), '0' + frame);
        const auto& glyphs = text->label()->layers();
        ASSERT_EQ(glyphs.size(), KTTextDocument::kMostGlyphs);
        std::set<const void*> strings, layouts;
        for (const auto& glyph : glyphs) {
            strings.insert(glyph->attributedString());
            layouts.insert(&glyph->layout());
        }
        EXPECT_EQ(strings.size(), 6u) << "frame " << frame;  // a digit and "iten "
        EXPECT_EQ(layouts.size(), 6u) << "frame " << frame;
    }
}

// "a" and `count` combining marks, cycling through U+0300-U+036F.
std::string markedText(char first, size_t count) {
    std::u32string text(1, static_cast<char32_t>(first));
    for (size_t i = 0; i < count; ++i) text += static_cast<char32_t>(0x300 + i % 0x70);
    return platform::AttributedString::encodeUTF8(text);
}

// The characters a glyph layer draws, without the spaces put before ink that starts left of the pen (a
// space's glyph has no ink, so none before it).
std::u32string drawnBy(const platform::TextLayer& glyph) {
    const std::u32string& characters = glyph.attributedString()->characters();
    const size_t first = characters.find_first_not_of(U' ');
    return first == std::u32string::npos ? characters.substr(0, 1) : characters.substr(first);
}

TEST(KTTextLayer, ACharacterKeepsThirtyMarksInTheDocumentAndFromAnExpression) {
    struct Case {
        const char* name;
        std::string text;        // the document's
        std::string expression;  // on it, if any
        size_t glyphs;           // laid out
        size_t characters;       // in all
    } cases[] = {
        {"document", markedText('a', 30000), "", 1, 31},
        {"expression", "x", R"('a' + '\\u0301'.repeat(30000))", 1, 31},
        {"starters, then marks", std::string(1000, 'b') + markedText('b', 30000).substr(1), "", 1000, 1030},
        {"starters, then marks from an expression", "x", R"('b'.repeat(1000) + '\\u20dd'.repeat(30000))", 1000, 1030},
        {"a mark on each of many", "x", R"('a\\u0301'.repeat(5000))", 5000, 10000},
        {"accented", "Cre\u0300me bru\u0302le\u0301e", "", 12, 15},
    };
    for (const Case& c : cases) {
        auto player = build(textLayersDocument({{textValue(c.text), c.expression}}));
        ASSERT_TRUE(player) << c.name;
        player->setTime(0);
        platform::Compositor compositor;
        compositor.render(*player, {512, 512});
        auto text = player->getTextLayerWithName("Text0");
        ASSERT_TRUE(text) << c.name;
        const auto& label = *text->label();
        EXPECT_EQ(label.layers().size(), c.glyphs) << c.name;
        EXPECT_EQ(label.attributedText().length(), c.characters) << c.name;
        size_t drawn = 0;
        for (const auto& glyph : label.layers()) {
            EXPECT_LE(drawnBy(*glyph).size(), 31u) << c.name;
            drawn += drawnBy(*glyph).size();
        }
        EXPECT_EQ(drawn, c.characters) << c.name;
    }
}

#if !defined(__SANITIZE_ADDRESS__)
TEST(KTTextLayer, MarksOnAGlyphThousandsOfPixelsHighAreGivenBackWhenTheAnimationGoes) {
    // The sanitizer's allocator keeps what is freed, so resident memory says nothing there.
    auto document = [](double size) {
        return textLayersDocument({{"{\"text\":\"" + markedText('a', 30000) +
                                        "\",\"font\":\"DejaVu Sans\",\"fontSize\":" + std::to_string(size) +
                                        ",\"justification\":7213,\"fillColor\":[0,0,0]}",
                                    ""}});
    };
    auto draw = [](const std::string& json) {
        auto player = build(json);
        ASSERT_TRUE(player);
        player->setTime(0);
        platform::Compositor compositor;
        ASSERT_TRUE(compositor.render(*player, {512, 512}, 4));
        EXPECT_EQ(glyphsOf(*player, 0), 1u);
    };
    // The face, the frame's workers and the document's parts made once, small.
    draw(document(12));
    platform::ProcessMemory::returnFreedMemory("a test");
    const size_t start = platform::ProcessMemory::residentBytes();
    platform::ProcessMemory::resetPeakResident();
    draw(document(2048));
    // The README's bound for an animation's glyph layers, and nothing of it held once they are gone.
    EXPECT_LT(platform::ProcessMemory::peakResidentBytes() - start, kReadmeGlyphMegabytes << 20);
    platform::ProcessMemory::returnFreedMemory("a test");
    EXPECT_LT(platform::ProcessMemory::residentBytes(), start + (64 << 20));
}
#endif

}  // namespace
