// What the compositor charges the frame's meter for drawings whose cost their pixels alone do not tell: a
// gradient's stops, the samples a downscaling filter reads, dashes at the frame's scale, and the animation
// engine's update of many layers, which stops at the budget and says so like any drawing.
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Path.h"
#include "platform/layers/FrameMeter.h"
#include "platform/layers/GradientLayer.h"
#include "platform/layers/ShapeLayer.h"
#include "tests/platform/layers/AnimationTestSupport.h"
#include "tests/platform/layers/LayerTestSupport.h"

using namespace platform;
using namespace layertest;

namespace {

// The units a frame of `layer` (in a 100-point root) spends at `scale`, and the meter.
const FrameMeter& frameOf(Compositor& compositor, const std::shared_ptr<Layer>& layer, double scale = 1,
                          int64_t budget = FrameMeter::kFrameBudget) {
    auto root = makeRoot(100, 100, std::nullopt);
    root->addSublayer(layer);
    compositor.setBandCount(1);
    compositor.setFrameBudget(budget);
    compositor.render(*root, {100, 100}, scale);
    return compositor.meter();
}

TEST(DrawingCharges, AGradientIsChargedForItsStops) {
    // 32,768 stops over 10,000 pixels: pixman walks the stops from the first for nearly every pixel.
    auto ramp = GradientLayer::create();
    ramp->setFrame({0, 0, 100, 100});
    ramp->setType("radial");
    ramp->setEndPoint({1, 0.5});
    std::vector<Color> colors;
    for (int i = 0; i < 32768; ++i) colors.push_back(i % 2 ? Color(1, 0, 0) : Color(0, 0, 1));
    ramp->setColors(colors);
    Compositor compositor;
    const FrameMeter& meter = frameOf(compositor, ramp, 1, 20'000'000);
    EXPECT_TRUE(meter.spent());
    EXPECT_STREQ(FrameMeter::name(meter.mostSpentOn()), "gradient stops times pixels");
}

TEST(DrawingCharges, ADownscaledPictureIsChargedForWhatItsFilterReads) {
    // A 1,024-pixel picture shown on 32 × 32 pixels: the filter reads a box of 16 × 16 pixels (and the one
    // beyond) for each of them, where a picture shown at its size reads one.
    struct Case {
        const char* what;
        double side;  // points the picture is shown on
        double least, most;
    };
    const Case cases[] = {
        {"shown at its size", 1024, 0, 1},
        {"shown 32 times smaller", 32, 32 * 32 * 17 * 17, 32 * 32 * 17 * 17 + 34 * 34 * 17 * 17},
    };
    auto picture = Image::fromPixels(1024, 1024, std::vector<uint32_t>(1024 * 1024, 0xFF336699u));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto layer = Layer::create();
        layer->setFrame({0, 0, c.side, c.side});
        layer->setContents(picture);
        Compositor compositor;
        const FrameMeter& meter = frameOf(compositor, layer);
        const int64_t others = meter.usedOn(FrameMeter::Cost::Drawings) + meter.usedOn(FrameMeter::Cost::Pixels) +
                               meter.usedOn(FrameMeter::Cost::Copies);
        const double filtered =
            double(meter.used() - others) / double(FrameMeter::weight(FrameMeter::Cost::PixelsFiltered));
        EXPECT_GE(filtered, c.least);
        EXPECT_LE(filtered, c.most);
        EXPECT_TRUE(pixelNear(compositor.pixel(16, 16), 0xFF336699u));
    }
}

TEST(DrawingCharges, DashesAreChargedAtTheFramesScale) {
    auto dashed = ShapeLayer::create();
    dashed->setFrame({0, 0, 100, 100});
    Path path;
    path.addRect({10, 10, 80, 80});
    dashed->setPath(path);
    dashed->setFillColor(std::nullopt);
    dashed->setStrokeColor(Color(0, 0, 1));
    dashed->setLineWidth(2);
    dashed->setLineDashPattern({0.5, 0.5});
    std::vector<int64_t> used;
    for (double scale : {1.0, 4.0}) {
        Compositor compositor;
        used.push_back(frameOf(compositor, dashed, scale).usedOn(FrameMeter::Cost::DashSegments));
    }
    // Each segment spans the rows of its width: 2 at scale 1, 8 at scale 4.
    EXPECT_GT(used[0], 0);
    EXPECT_EQ(used[1], 4 * used[0]);
}

class DrawingChargesAnimated : public animtest::AnimationTestBase {};

// The root of a tree whose many layers are all animated, listening for stopped frames.
class ListeningRoot : public Layer, public FrameMeter::Listener {
public:
    static std::shared_ptr<ListeningRoot> create() { return std::shared_ptr<ListeningRoot>(new ListeningRoot()); }
    void frameStoppedAtMeter(const FrameMeter& meter) override { reasons.push_back(meter.reason()); }
    std::vector<std::string> reasons;
};

TEST_F(DrawingChargesAnimated, TheEnginesUpdateOfManyLayersStopsAtTheBudgetAndSaysSo) {
    auto root = ListeningRoot::create();
    root->setAnchorPoint({0, 0});
    root->setBounds({0, 0, 100, 100});
    const int layers = 2000;
    for (int i = 0; i < layers; ++i) {
        auto layer = makeBox({0, 0, 1, 1}, Color(1, 0, 0));
        layer->addAnimation(animtest::basic("position", Point{0, 0}, Point{100, 100}, 1));
        root->addSublayer(layer);
    }
    // Half the layers' updates: a layer and its animation are two.
    const int64_t half = layers * FrameMeter::weight(FrameMeter::Cost::Animations);
    Compositor compositor;
    compositor.setBandCount(1);
    compositor.setFrameBudget(half);
    MediaClock::useManual(animtest::kStart + 0.5);
    compositor.render(*root, {100, 100});
    EXPECT_TRUE(compositor.meter().spent());
    EXPECT_STREQ(FrameMeter::name(compositor.meter().mostSpentOn()), "layers and animations updated");
    ASSERT_EQ(root->reasons.size(), 1u);
    // The layers past the stop still show where they were.
    EXPECT_FALSE(root->sublayers().back()->presentation());
    // With the whole budget the next frame updates and draws them all.
    compositor.setFrameBudget(FrameMeter::kFrameBudget);
    MediaClock::useManual(animtest::kStart + 0.6);
    compositor.render(*root, {100, 100});
    EXPECT_FALSE(compositor.meter().spent());
    EXPECT_TRUE(root->sublayers().back()->presentation());
    EXPECT_EQ(root->reasons.size(), 1u);
}

}  // namespace
