// A layer's own picture (display's backing store) is drawn only where the frame shows it, with the pixels the
// whole picture gives there, as the layer moves too; it is charged before it is drawn; and the animation
// engine leaves it to the frame that places it.
#include <cmath>
#include <string>
#include <vector>

#include "platform/graphics/BitmapContext.h"
#include "platform/layers/FrameMeter.h"
#include "tests/platform/layers/AnimationTestSupport.h"
#include "tests/platform/layers/LayerTestSupport.h"

using namespace platform;
using namespace layertest;

namespace {

// Paints a ramp across its bounds into its picture, redrawn when "monitor" changes.
class PaintedLayer : public Layer {
public:
    static std::shared_ptr<PaintedLayer> create(double stops = 2) {
        auto layer = std::shared_ptr<PaintedLayer>(new PaintedLayer());
        layer->stops_ = stops;
        return layer;
    }
    bool needsDisplayForKey(const std::string& key) const override { return key == "monitor"; }
    double pictureGradientStops() const override { return stops_; }
    void drawInContext(BitmapContext& context) override {
        ++draws;
        const Rect b = bounds().standardized();
        Gradient ramp;
        ramp.colors = {Color(1, 0, 0), Color(0, 0, 1), Color(0, 1, 0, 0.5)};
        ramp.locations = {0, 0.5, 1};
        context.drawLinearGradient(ramp, b.origin, {b.maxX(), b.maxY()});
    }
    int draws = 0;

private:
    double stops_ = 2;
};

size_t contentsPixels(const Layer& layer) {
    auto image = layer.renderLayer().contents();
    return image ? static_cast<size_t>(image->width()) * image->height() : 0;
}

struct Placement {
    const char* what;
    Rect frame;            // of the painted layer, in a 100-point root
    double contentsScale;
    double scale;          // of the frame
    double turn;           // radians
};

// The frame of a root holding one painted layer, its picture drawn by the frame's display pass (`whole`:
// drawn beforehand by display() itself, as it was before frames placed it).
struct Scene {
    std::shared_ptr<Layer> root = makeRoot(100, 100);
    std::shared_ptr<PaintedLayer> layer = PaintedLayer::create();
    Compositor compositor;
    Scene(const Placement& p, bool whole) {
        layer->setFrame(p.frame);
        layer->setContentsScale(p.contentsScale);
        layer->setAffineTransform(AffineTransform::rotation(p.turn));
        root->addSublayer(layer);
        compositor.setBandCount(1);
        if (whole) layer->display();
        else layer->setNeedsDisplay();
    }
    void draw(const Placement& p) { compositor.render(*root, {100, 100}, p.scale); }
};

// The same pixels, but for a step of a colour ramp drawn from another pixel than before.
void expectSamePixels(const Compositor& a, const Compositor& b) {
    ASSERT_EQ(a.width(), b.width());
    ASSERT_EQ(a.height(), b.height());
    int differing = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (!pixelNear(a.pixel(x, y), b.pixel(x, y), 1) && ++differing <= 3)
                ADD_FAILURE() << "at (" << x << ", " << y << "): "
                              << pixelNear(a.pixel(x, y), b.pixel(x, y), 1).message();
}

TEST(LayerPicture, IsDrawnOnlyWhereTheFrameShowsItWithTheWholePicturesPixels) {
    const Placement placements[] = {
        {"a corner of a layer 40 times the frame", {-20, -30, 4000, 4000}, 1, 1, 0},
        {"its picture finer than the frame", {-300, -200, 1000, 1000}, 2, 1, 0},
        {"the frame finer than its picture", {-300, -200, 1000, 1000}, 1, 3, 0},
        {"turned", {-150, -100, 600, 500}, 1, 2, 0.5},
        {"all of it in the frame", {10, 20, 50, 40}, 2, 2, 0},
    };
    for (const Placement& p : placements) {
        SCOPED_TRACE(p.what);
        Scene shown(p, false), whole(p, true);
        shown.draw(p), whole.draw(p);
        expectSamePixels(shown.compositor, whole.compositor);
        // The frame's pixels at most (the box of them in the layer's grid), with the margin the filter reads,
        // however large the layer.
        const double framePixels =
            100 * p.contentsScale * (std::fabs(std::cos(p.turn)) + std::fabs(std::sin(p.turn))) + 40;
        const double most = std::min(framePixels * framePixels, double(contentsPixels(*whole.layer)));
        EXPECT_LE(contentsPixels(*shown.layer), most);
        // Moved so that other parts of it show, it shows them as the whole picture does.
        for (Scene* scene : {&shown, &whole}) scene->layer->setPosition(scene->layer->position() + Point{70, 45});
        shown.draw(p), whole.draw(p);
        expectSamePixels(shown.compositor, whole.compositor);
        EXPECT_LE(contentsPixels(*shown.layer), most);
    }
}

// A picture far larger than the frame is drawn on a coarser grid while it is shown small; zoomed into, a frame
// drawn after the earlier ones (the picture kept where it still covers what is shown) shows the stripes as
// sharp as a fresh render of that frame, and zoomed out again as soft.
TEST(LayerPicture, AKeptPictureIsOneDrawnOnTheGridTheFrameNeeds) {
    class Striped : public Layer {
    public:
        void drawInContext(BitmapContext& context) override {
            const Rect b = bounds().standardized();
            for (double x = b.minX(); x < b.maxX(); x += 12)
                context.fillRect({x, b.minY(), 6, b.height()}, Color(0, 0, 1));
        }
    };
    auto scene = [](double scale) {
        auto root = makeRoot(512, 512);
        auto layer = std::shared_ptr<Layer>(new Striped());
        layer->setFrame({-2744, -2744, 6000, 6000});
        layer->setAffineTransform(AffineTransform::scale(scale, scale));
        layer->setNeedsDisplay();
        root->addSublayer(layer);
        return std::make_pair(root, layer);
    };
    auto [root, layer] = scene(0.08);
    Compositor kept;
    kept.setBandCount(1);
    for (double scale : {0.08, 0.2, 0.5, 1.0, 0.3, 0.08}) {
        SCOPED_TRACE(testing::Message() << "scaled " << scale);
        layer->setAffineTransform(AffineTransform::scale(scale, scale));
        kept.render(*root, {512, 512});
        auto fresh = scene(scale);
        Compositor drawn;
        drawn.setBandCount(1);
        drawn.render(*fresh.first, {512, 512});
        expectSamePixels(kept, drawn);
    }
}

TEST(LayerPicture, IsChargedBeforeItIsDrawn) {
    struct Case {
        const char* what;
        double stops;
        int64_t budget;
        const char* mostSpentOn;
    };
    // A picture of 10,000 pixels: 1,500 units, 0.2 a byte and 0.25 a pixel (12,000 in all), and a unit for each
    // four stops of a pixel.
    const Case cases[] = {
        {"its pixels", 2, 5'000, "bytes of offscreen pictures"},
        {"its gradient's stops", 32768, 10'000'000, "gradient stops times pixels"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto root = makeRoot(100, 100);
        auto layer = PaintedLayer::create(c.stops);
        layer->setFrame({0, 0, 100, 100});
        root->addSublayer(layer);
        layer->setNeedsDisplay();
        Compositor compositor;
        compositor.setFrameBudget(c.budget);
        compositor.render(*root, {100, 100});
        EXPECT_TRUE(compositor.meter().spent());
        EXPECT_STREQ(FrameMeter::name(compositor.meter().mostSpentOn()), c.mostSpentOn);
        EXPECT_EQ(layer->draws, 0);
        // Drawn by the next frame that can pay for it.
        compositor.setFrameBudget(FrameMeter::kFrameBudget);
        compositor.invalidate();
        compositor.render(*root, {100, 100});
        EXPECT_FALSE(compositor.meter().spent());
        EXPECT_EQ(layer->draws, 1);
    }
}

class LayerPictureAnimated : public animtest::AnimationTestBase {};

TEST_F(LayerPictureAnimated, TheEngineLeavesThePictureToTheFrameThatPlacesIt) {
    auto root = makeRoot(100, 100);
    auto layer = PaintedLayer::create();
    layer->setFrame({-20, -30, 4000, 4000});
    root->addSublayer(layer);
    auto monitor = animtest::keyframes("monitor", {0.0, 1.0}, 1);
    monitor->setRemovedOnCompletion(false);
    layer->addAnimation(monitor);
    Compositor compositor;
    compositor.setBandCount(1);
    for (double t : {0.1, 0.2}) {
        runTo(t);
        compositor.render(*root, {100, 100});
        EXPECT_LE(contentsPixels(*layer), 140u * 140u);
        // The presentation shows the picture drawn for this frame: the ramp's red corner.
        EXPECT_TRUE(pixelNear(compositor.pixel(0, 0), 0xFFFF0000u, 16)) << t;
    }
    EXPECT_EQ(layer->draws, 2);
}

}  // namespace
