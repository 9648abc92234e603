// Text layers built from documents: where their animators come from, what happens to them when the model
// goes, and baselines corrected by an animator's position at the time the tool sampled them.
#include "kinetra/render/KTTextLayer.h"

#include <gtest/gtest.h>

#include "kinetra/render/KTKinetraAnimation.h"
#include "platform/layers/TextLayer.h"
#include "tests/kinetra/player/PlayerTestSupport.h"

namespace {

using KTTextLayerModelTest = kptest::ManualClockTest;

// In the raw string \r stays two characters, which the JSON parser turns into a carriage return,
// so the text has five characters on two lines. `extra` lands inside the "v" object and must start
// with a comma when not empty.
std::string textDocument(const std::string& extra = "") {
    return R"({"n":"tD","t":12,"v":{"text":"ab\rcd","font":"DejaVu Sans","fontSize":20,"justification":7213,)"
           R"("fillColor":[0,0,0])" + extra + "}}";
}

// One animator over all characters, square, moving by `position` (a value or keys).
std::string animator(const std::string& position = R"("v":[0,10])") {
    // `position` closes the innermost property, so it must be a bare "v" or "k" member without
    // braces. The result is one array element, which callers wrap in the "atp" and "taa" groups.
    return R"({"n":"ta","p":[{"n":"tass","p":[{"n":"tas","p":[{"n":"trt","t":5,"v":1},{"n":"tru","t":5,"v":1},)"
           R"({"n":"tps","t":5,"v":0},{"n":"tpe","t":5,"v":100},{"n":"tra","p":[{"n":"trSh","t":5,"v":1}]}]}]},)"
           R"({"n":"taap","p":[{"n":"tp","t":3,)" + position + "}]}]}";
}

// `properties` follows the text document directly, so it is either empty or starts with a comma.
// Callers keep the result alive while they look at animators, because the label drops them with
// the model.
std::shared_ptr<KTKinetraAnimation> player(const std::string& properties, double duration = 1) {
    auto animation = KTKinetraAnimation::create();
    animation->buildWithInformation(kptest::parse(kptest::document(
        duration, 200, 200, kptest::layer(1, "Words", kptest::type("text") + "," + textDocument() + properties))));
    return animation;
}

TEST_F(KTTextLayerModelTest, AnimatorsComeFromTheTextProperties) {
    struct Case { const char* name; std::string properties; size_t animators; };
    const Case cases[] = {
        {"two", R"(,{"n":"atp","p":[{"n":"taa","p":[)" + animator() + "," + animator() + "]}]}", 2},
        {"no animator group", R"(,{"n":"atp","p":[]})", 0},
        {"empty group", R"(,{"n":"atp","p":[{"n":"taa","p":[]}]})", 0},
        {"no text properties", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto animation = player(c.properties);
        auto text = animation->getTextLayerWithName("Words");
        ASSERT_TRUE(text);
        EXPECT_EQ(text->label()->getAnimators().size(), c.animators);
        // The carriage return between "ab" and "cd" gets a layer too: 2 + 1 + 2 = 5.
        ASSERT_EQ(text->label()->layers().size(), 5u);
        // Two animators each move the glyphs by 10.
        EXPECT_EQ(text->label()->layers()[0]->transform().m42, 10.0 * static_cast<double>(c.animators));
    }
}

TEST_F(KTTextLayerModelTest, TheAnimatorsGoWithTheModel) {
    // Declared outside the block so that the text layer outlives the animation, whose local
    // pointer ends with the block.
    std::shared_ptr<KTTextLayer> text;
    {
        auto animation = player(R"(,{"n":"atp","p":[{"n":"taa","p":[)" + animator() + "]}]}");
        text = animation->getTextLayerWithName("Words");
        ASSERT_TRUE(text);
        // Without this check the empty list below could also mean that the animator was never
        // built.
        ASSERT_EQ(text->label()->getAnimators().size(), 1u);
    }
    EXPECT_TRUE(text->label()->getAnimators().empty());
    KTTextDocument document;
    document.setText("still here");
    text->setTextDocument(document);
    // The label still lays out new text without its model: ten characters, the space included.
    EXPECT_EQ(text->label()->layers().size(), 10u);
}

TEST_F(KTTextLayerModelTest, BaselinesLoseThePositionAtTheSampleTime) {
    const std::string keyed =
        R"("k":[{"t":0,"v":[0,0],"i":[1,1],"eT":[[0,0,0,0]]},{"t":1,"v":[0,30],"eT":[[0,0,0,0]]}])";
    auto animation = KTKinetraAnimation::create();
    animation->buildWithInformation(kptest::parse(kptest::document(
        1, 200, 200,
        kptest::layer(1, "Words",
                      kptest::type("text") + "," +
                          textDocument(R"(,"baselineLocs":[0,0,100,0,0,60,100,60],"textValueSampleTime":1)") +
                          R"(,{"n":"atp","p":[{"n":"taa","p":[)" + animator(keyed) + "]}]}"))));
    auto text = animation->getTextLayerWithName("Words");
    ASSERT_TRUE(text);
    ASSERT_TRUE(text->label()->normalizedBaselines());
    // The sampled lines lie at y 0 and 60, and the keys put the animator at y 30 at time 1, so 0 -
    // 30 = -30 and 60 - 30 = 30.
    EXPECT_EQ(*text->label()->normalizedBaselines(), (std::vector<double>{-30, 30}));
    const auto& glyphs = text->label()->layers();
    ASSERT_EQ(glyphs.size(), 5u);
    // At the sample time the glyphs stand on the sampled baselines again.
    animation->setProgress(1);
    // Glyph 3 is "c", the first of the second line, as index 2 is the carriage return: 30 from its
    // frame plus 30 from the animator.
    EXPECT_EQ(text->label()->refFrames()[3].minY() + glyphs[3]->transform().m42, 60.0);
    EXPECT_EQ(text->label()->refFrames()[0].minY() + glyphs[0]->transform().m42, 0.0);
    animation->setProgress(0);
    // The first key is zero, so the correction shows up in the reference frames and not in the
    // transform.
    EXPECT_EQ(glyphs[3]->transform().m42, 0.0);
}

}  // namespace
