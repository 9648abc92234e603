// Text animators against what a document can ask of them: many animators whose properties all change in
// one frame, many animators over a long text (in the document or made by an expression), and far more
// baselines than the text has lines.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "kinetra/model/KTReader.h"
#include "kinetra/model/KTTextDocument.h"
#include "kinetra/render/KTGlyphBudget.h"
#include "kinetra/render/KTKinetraAnimation.h"
#include "kinetra/render/KTTextAnimator.h"
#include "kinetra/render/KTTextLayer.h"
#include "platform/layers/TextLayer.h"
#include "tests/kinetra/render/KTTextTestSupport.h"

namespace {

std::string scalar(const std::string& key, double v) {
    return "{\"n\":\"" + key + "\",\"t\":5,\"v\":" + std::to_string(v) + "}";
}

// Over all characters, square, its end keyed from 0 % to 100 % in the second: what it selects moves 10
// points down.
std::string animatorWithKeyedEnd() {
    return "{\"n\":\"ta\",\"p\":[{\"n\":\"tass\",\"p\":[{\"n\":\"tas\",\"p\":[" + scalar("trt", 1) + "," + scalar("tru", 1) +
           "," + scalar("tps", 0) + ",{\"n\":\"tpe\",\"t\":5,\"k\":[{\"t\":0,\"v\":0},{\"t\":1,\"v\":100}]}," +
           "{\"n\":\"tra\",\"p\":[" + scalar("trSh", 1) + "]}]}]},{\"n\":\"taap\",\"p\":[{\"n\":\"tp\",\"t\":3,\"v\":[0,10]}]}]}";
}

// One text layer "Text" with `animators` animators; `expression`, when given, makes its text.
std::string animatedTextDocument(const std::string& text, int animators, const std::string& expression = "") {
    std::string list;
    for (int i = 0; i < animators; ++i) list += (i ? "," : "") + animatorWithKeyedEnd();
    return "{\"v\":1.005,\"duration\":1,\"frameRate\":30,\"rootLayer\":{\"ID\":0,\"p\":["
           "{\"n\":\"n\",\"t\":15,\"v\":\"Comp\"},{\"n\":\"w\",\"t\":5,\"v\":512},{\"n\":\"h\",\"t\":5,\"v\":512}],"
           "\"sL\":[{\"ID\":1,\"p\":[{\"n\":\"n\",\"t\":15,\"v\":\"Text\"},{\"n\":\"lt\",\"t\":15,\"v\":\"text\"},"
           "{\"n\":\"tD\",\"t\":12,\"v\":{\"text\":\"" + text +
           "\",\"font\":\"DejaVu Sans\",\"fontSize\":12,\"justification\":7213,\"fillColor\":[0,0,0]}" +
           (expression.empty() ? "" : ",\"pEx\":\"" + expression + "\",\"cEx\":\"" + expression + "\"") +
           "},{\"n\":\"atp\",\"p\":[{\"n\":\"taa\",\"p\":[" + list + "]}]}]}]}}";
}

std::shared_ptr<KTKinetraAnimation> build(const std::string& json) {
    platform::Error error;
    auto information = KTReader().parseData(json, &error);
    EXPECT_TRUE(information) << error.message;
    if (!information) return nullptr;
    auto player = KTKinetraAnimation::create();
    player->buildWithInformation(information);
    return player;
}

TEST(KTTextLayer, AFrameAppliesTheAnimatorsOnceHoweverManyOfTheirPropertiesChanged) {
    // Five keyed ends change in every frame: each glyph is reset and moved by each animator once.
    constexpr int kAnimators = 5;
    auto player = build(animatedTextDocument("Purrwick", kAnimators));
    ASSERT_TRUE(player);
    auto text = player->getTextLayerWithName("Text");
    ASSERT_TRUE(text);
    const platform::TextLayer* first = text->label()->layers().at(0).get();
    int moves = 0;
    platform::Layer::ChangeObserver counting = [&](platform::Layer& layer, const char* key) {
        if (&layer == first && std::string(key) == "transform") ++moves;
    };
    player->setTime(0.5);
    platform::Layer::ChangeObserver* previous = platform::Layer::setChangeObserver(&counting);
    player->setTime(0.6);
    platform::Layer::setChangeObserver(previous);
    EXPECT_EQ(moves, 1 + kAnimators);
    EXPECT_EQ(first->transform().m42, 10.0 * kAnimators);

    // The glyphs stand where one pass of every animator at the frame's values puts them.
    std::vector<platform::Transform3D> played;
    for (const auto& glyph : text->label()->layers()) played.push_back(glyph->transform());
    text->label()->addAnimators();
    for (size_t k = 0; k < played.size(); ++k) EXPECT_TRUE(text->label()->layers()[k]->transform() == played[k]) << k;
}

std::string characters(size_t count) {
    std::string text;
    while (text.size() < count) text += "Kitten "[text.size() % 7];
    return text;
}

TEST(KTTextLayer, AnimatorsTimesCharactersPastTheBoundAreRefusedAtLoad) {
    struct Case { size_t characters; int animators; bool loads; };
    const size_t most = KTGlyphBudget::kMostAnimatedGlyphs;
    const Case cases[] = {
        {KTTextDocument::kMostGlyphs, 20, false},
        {KTTextDocument::kMostGlyphs, 1, true},
        {most / 20, 20, true},
        {most / 20 + 1, 20, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.characters) + " characters, " + std::to_string(c.animators) + " animators");
        platform::Error error;
        const bool loads = KTReader().parseData(animatedTextDocument(characters(c.characters), c.animators), &error) != nullptr;
        EXPECT_EQ(loads, c.loads) << error.message;
        if (!c.loads) {
            EXPECT_NE(error.message.find("animators"), std::string::npos) << error.message;
        }
    }
}

TEST(KTTextLayer, AnExpressionTextShowsWhatItsAnimatorsLeaveOfTheBound) {
    // A one-character document: the expression's 32,768 characters would take the frame past the bound.
    constexpr int kAnimators = 20;
    auto player = build(animatedTextDocument("x", kAnimators, "'Kitten '.repeat(4682)"));
    ASSERT_TRUE(player);
    player->setTime(0.5);
    auto text = player->getTextLayerWithName("Text");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->label()->layers().size(), KTGlyphBudget::kMostAnimatedGlyphs / kAnimators);
}

// `lines` lines of one letter each.
platform::AttributedString lettersOnLines(size_t lines) {
    std::string text;
    for (size_t i = 0; i < lines; ++i) text += i + 1 < lines ? "a\n" : "a";
    return kttest::styled(text);
}

std::shared_ptr<KNProperty> movingAnimator() {
    return kttest::animator({kttest::number("TextRangeType2", 1), kttest::number("TextRangeUnits", 1),
                             kttest::number("TextPercentStart", 0), kttest::number("TextPercentEnd", 100)},
                            {kttest::number("TextRangeShape", 2)},
                            {kttest::value("TextPosition", BKValue{0, 30})});
}

TEST(KTLabel, OnlyTheBaselinesOfItsLinesAreCorrected) {
    // 16,000 lines listing 200,000 baselines: ten lines are laid out, and only their baselines are read.
    std::vector<double> baselines(200000);
    for (size_t i = 0; i < baselines.size(); ++i) baselines[i] = static_cast<double>(i) * 24;
    auto label = KTLabel::initWithFrame(platform::Rect::zero());
    label->setFont(KTFallbackFont::systemFont(40));
    label->setBaselines(baselines);
    label->getAnimators().push_back(movingAnimator());
    label->setAttributedText(lettersOnLines(16000));
    ASSERT_TRUE(label->normalizedBaselines());
    const std::vector<double>& corrected = *label->normalizedBaselines();
    ASSERT_EQ(corrected.size(), KTLabel::kMaximumLines);

    KTTextAnimator animator;
    animator.updateWithProperties(label->getAnimators().front()->getProperties(), label->attributedText());
    const std::vector<double> expected =
        animator.normalizeBaselines(std::vector<double>(baselines.begin(), baselines.begin() + KTLabel::kMaximumLines));
    EXPECT_EQ(corrected, expected);
    for (size_t k = 0; k < label->layers().size(); ++k)
        EXPECT_EQ(label->refFrames()[k].minY(), corrected[label->lineIndices()[k]]) << k;
}

TEST(KTTextAnimator, BaselinesOfEveryLineAreCorrectedInLinearTime) {
    // Each line's first unit once took a sum over the lines before it: 200,000 lines took half a minute.
    constexpr size_t kLines = 200000;
    KTTextAnimator animator;
    animator.updateWithProperties(movingAnimator()->getProperties(), lettersOnLines(kLines));
    const std::vector<double> baselines(kLines, 100);
    const auto start = std::chrono::steady_clock::now();
    const std::vector<double> corrected = animator.normalizeBaselines(baselines);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    ASSERT_EQ(corrected.size(), kLines);
    // Line i starts at unit i of kLines, whose centre the ramp gives (i + 0.5) / kLines.
    for (size_t i : {size_t{0}, size_t{1}, kLines / 2, kLines - 1})
        EXPECT_NEAR(corrected[i], 100 - 30 * ((static_cast<double>(i) + 0.5) / kLines), 1e-6) << i;
}

}  // namespace
