// Drawings cut into strips of rows (so that a frame's time bound can stop them part-way) give the pixels of the
// same drawings made at once, bit for bit.
#include <cstdint>
#include <vector>

#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Gradient.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/RowStrips.h"
#include "platform/layers/ReplicatorLayer.h"
#include "tests/platform/layers/LayerTestSupport.h"

using namespace platform;
using namespace layertest;

namespace {

// A picture of premultiplied noise, translucent in places, so that every sample a filter reads shows.
std::shared_ptr<Image> noise(int width, int height) {
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
    uint32_t seed = 12345;
    for (uint32_t& p : pixels) {
        seed = seed * 1664525u + 1013904223u;
        const uint32_t a = (seed >> 24) | 0x40, r = ((seed >> 16) & 0xFF) * a / 255, g = ((seed >> 8) & 0xFF) * a / 255,
                       b = (seed & 0xFF) * a / 255;
        p = (a << 24) | (r << 16) | (g << 8) | b;
    }
    return Image::fromPixels(width, height, std::move(pixels));
}

std::shared_ptr<Layer> picture(const Rect& frame, int width, int height, double turn) {
    auto layer = Layer::create();
    layer->setFrame(frame);
    layer->setContents(noise(width, height));
    layer->setTransform(Transform3D::rotation(turn, 0, 0, 1));
    return layer;
}

// Paints a linear gradient extended at its start only, and a radial one, into the layer's own picture.
class GradientPainter : public LayerDelegate {
public:
    void drawLayer(Layer& layer, BitmapContext& context) override {
        const Rect b = layer.bounds();
        Gradient ramp{{Color(1, 0, 0), Color(0, 0.5, 1, 0.7), Color(0.2, 0.9, 0.1)}, {}};
        ramp.extendStart = true;
        context.drawLinearGradient(ramp, {b.minX() + 5, b.minY() + 3}, {b.maxX() - 20, b.maxY() - 7});
        Gradient ring{{Color(1, 1, 0, 0.8), Color(0.3, 0, 0.6, 0.4)}, {}};
        ring.extendEnd = true;
        context.drawRadialGradient(ring, {b.midX(), b.midY()}, 3, {b.midX() + 7, b.midY()}, b.width() / 3);
    }
};

struct Scene {
    GradientPainter painter;
    std::shared_ptr<Layer> root = makeRoot(240, 200);

    Scene() {
        // Turned and enlarged, translucent (a group painted back with an alpha).
        auto turned = picture({10, 15, 150, 95}, 37, 23, 0.3);
        turned->setOpacity(0.7);
        root->addSublayer(turned);
        // Enlarged along its rows; filtered down; both turned a little.
        root->addSublayer(picture({120, 5, 110, 80}, 16, 12, 0));
        root->addSublayer(picture({150, 100, 70, 70}, 300, 280, 0));
        root->addSublayer(picture({20, 120, 90, 60}, 400, 250, 0.08));
        // A gradient drawn into its own picture, masked by a chain of masks (folded into one alpha), inside a
        // turned, rounded clip.
        auto clip = makeBox({60, 40, 150, 140}, std::nullopt);
        clip->setMasksToBounds(true);
        clip->setCornerRadius(23);
        clip->setTransform(Transform3D::rotation(-0.15, 0, 0, 1));
        auto ramp = Layer::create();
        ramp->setFrame({5, 5, 140, 125});
        ramp->setDelegate(&painter);
        ramp->setNeedsDisplay();
        auto mask = picture({10, 8, 120, 100}, 31, 29, 0.2);
        auto inner = makeBox({20, 10, 90, 60}, Color(0, 0, 0, 0.6));
        inner->setCornerRadius(12);
        mask->setMask(inner);
        ramp->setMask(mask);
        clip->addSublayer(ramp);
        root->addSublayer(clip);
        // Coloured copies of a picture (each a group multiplied and painted back).
        auto replicator = ReplicatorLayer::create();
        replicator->setFrame({100, 60, 120, 120});
        replicator->setInstanceCount(4);
        replicator->setInstanceTransform(Transform3D::rotation(0.9, 0, 0, 1));
        replicator->setInstanceAlphaOffset(-0.2);
        replicator->setInstanceColor(Color(1, 0.7, 0.9));
        replicator->addSublayer(picture({30, 5, 60, 40}, 20, 13, 0.1));
        root->addSublayer(replicator);
        // Under perspective: warped, then painted back.
        auto tilted = picture({5, 90, 100, 100}, 50, 50, 0);
        tilted->setTransform(Transform3D::concat(Transform3D::rotation(0.6, 0, 1, 0), Transform3D::perspective(250)));
        root->addSublayer(tilted);
    }
};

struct StripUnits {
    explicit StripUnits(double units) { RowStrips::setStripUnitsForTesting(units); }
    ~StripUnits() { RowStrips::setStripUnitsForTesting(RowStrips::kStripUnits); }
};

// The frame drawn whole, then a redraw of the part a moved box damaged, each with the pixels it holds then.
std::vector<std::vector<uint32_t>> frames(int bands, double scale) {
    Scene scene;
    auto moved = makeBox({30, 30, 20, 20}, Color(0, 0.3, 0.9, 0.5));
    scene.root->addSublayer(moved);
    Compositor compositor;
    compositor.setBandCount(bands);
    std::vector<std::vector<uint32_t>> out;
    for (int k = 0; k < 2; ++k) {
        if (k) moved->setPosition({150, 90});
        compositor.render(*scene.root, {240, 200}, scale);
        std::vector<uint32_t> pixels;
        for (int y = 0; y < compositor.height(); ++y)
            for (int x = 0; x < compositor.width(); ++x) pixels.push_back(compositor.pixel(x, y));
        out.push_back(std::move(pixels));
    }
    return out;
}

TEST(RowStrips, DrawingsCutIntoStripsOfRowsGiveThePixelsOfOneDrawing) {
    for (int bands : {1, 3})
        for (double scale : {1.0, 2.5}) {
            SCOPED_TRACE("bands " + std::to_string(bands) + ", scale " + std::to_string(scale));
            std::vector<std::vector<uint32_t>> whole, strips;
            {
                StripUnits never(1e18);
                whole = frames(bands, scale);
            }
            {
                // A strip of a row or two: every edge between strips there can be.
                StripUnits tiny(1);
                strips = frames(bands, scale);
            }
            ASSERT_EQ(whole.size(), strips.size());
            for (size_t k = 0; k < whole.size(); ++k) {
                ASSERT_EQ(whole[k].size(), strips[k].size());
                size_t differing = 0;
                for (size_t i = 0; i < whole[k].size(); ++i) differing += whole[k][i] != strips[k][i];
                EXPECT_EQ(differing, 0u) << "frame " << k;
            }
        }
}

}  // namespace
