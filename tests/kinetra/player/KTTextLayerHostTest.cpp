// Text layers of animation files played in the headless host: justification, an animator whose range
// grows over the text, glyphs fading in the random order of seed 42, and lines on sampled baselines.
// Pictures are compared with stored references (tolerance in HostStageSupport.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "kinetra/render/KTKinetraAnimation.h"
#include "kinetra/render/KTRandomNumberGenerator.h"
#include "kinetra/render/KTTextLayer.h"
#include "platform/layers/TextLayer.h"
#include "tests/kinetra/player/HostStageSupport.h"

namespace {

using kphost::expectMatchesReference;

class KTTextLayerHost : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(stage_.launch()); }

    void load(const std::string& file, double width, double height) {
        place_ = platform::Rect(100, 100, width, height);
        player_ = KTKinetraAnimation::animationFromPath(kphost::kFixtures + "/" + file);
        ASSERT_TRUE(player_);
        player_->setFrame(place_);
        stage_.rootLayer()->addSublayer(player_);
    }

    std::shared_ptr<platform::Image> picture() { return stage_.picture(place_); }

    const std::vector<std::shared_ptr<platform::TextLayer>>& glyphs(const std::string& name) {
        text_ = player_->getTextLayerWithName(name);
        EXPECT_TRUE(text_) << name;
        static const std::vector<std::shared_ptr<platform::TextLayer>> none;
        return text_ ? text_->label()->layers() : none;
    }

    kphost::Stage stage_;
    platform::Rect place_;
    std::shared_ptr<KTKinetraAnimation> player_;
    std::shared_ptr<KTTextLayer> text_;
};

TEST_F(KTTextLayerHost, JustificationPlacesTheTextAroundItsAnchor) {
    load("text-align.kna", 300, 220);
    player_->setProgress(0);
    expectMatchesReference(picture(), "text-align.png");
    struct Case { const char* layer; double left, right; };  // of the label, in label widths
    const Case cases[] = {{"Left", 0, 1}, {"Center", -0.5, 0.5}, {"Right", -1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layer);
        ASSERT_EQ(glyphs(c.layer).size(), 7u);
        const platform::Rect label = text_->label()->frame();
        EXPECT_NEAR(label.minX(), c.left * label.width(), 1e-9);
        EXPECT_NEAR(label.maxX(), c.right * label.width(), 1e-9);
    }
}

TEST_F(KTTextLayerHost, AnimatorRangeGrowsOverTheText) {
    load("text-animator.kna", 300, 120);
    struct Case { double progress; size_t moved; const char* reference; };
    const Case cases[] = {{0, 0, "text-animator-000.png"}, {0.5, 4, "text-animator-050.png"},
                          {1, 7, "text-animator-100.png"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reference);
        player_->setProgress(c.progress);
        const auto& layers = glyphs("Moving");
        ASSERT_EQ(layers.size(), 7u);
        for (size_t k = 0; k < layers.size(); ++k) {
            const bool moved = k < c.moved;
            EXPECT_DOUBLE_EQ(layers[k]->transform().m42, moved ? -20 : 0) << k;
            const platform::Color color = *layers[k]->attributedString()->attributesAt(0).foregroundColor;
            EXPECT_TRUE(color.isEqual(moved ? platform::Color(1, 0, 0, 1) : platform::Color::black(), 1e-6)) << k;
        }
        expectMatchesReference(picture(), c.reference);
    }
}

TEST_F(KTTextLayerHost, GlyphsFadeInTheGeneratorsOrder) {
    load("text-random.kna", 300, 120);
    // Seed 42 gives each of the seven units a key; glyph n takes the place of the unit with the n-th smallest
    // key, and the square range selects a place once at least half of it lies inside.
    auto generator = KTRandomNumberGenerator::init();
    std::vector<std::pair<double, int>> keys;
    for (int unit = 0; unit < 7; ++unit) keys.emplace_back(generator->random(), unit);
    std::sort(keys.begin(), keys.end());
    for (double progress : {0.0, 2 / 7.0, 0.5, 1.0}) {
        SCOPED_TRACE(progress);
        player_->setProgress(progress);
        const auto& layers = glyphs("Fading");
        ASSERT_EQ(layers.size(), 7u);
        const double end = 7 * progress;
        for (size_t k = 0; k < 7; ++k) {
            const double position = keys[k].second + 0.5;
            EXPECT_EQ(layers[k]->opacity(), position <= end ? 0.0 : 1.0) << k;
        }
    }
    player_->setProgress(0.5);
    expectMatchesReference(picture(), "text-random-050.png");
}

TEST_F(KTTextLayerHost, LinesSitOnTheSampledBaselines) {
    load("text-baselines.kna", 300, 160);
    player_->setProgress(0);
    const auto& layers = glyphs("Lines");
    ASSERT_EQ(layers.size(), 7u);
    for (size_t k = 0; k < 7; ++k) EXPECT_EQ(text_->label()->refFrames()[k].minY(), k < 4 ? 0.0 : 70.0) << k;
    expectMatchesReference(picture(), "text-baselines.png");
}

}  // namespace
