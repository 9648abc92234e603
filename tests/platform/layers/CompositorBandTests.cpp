// The frame drawn in bands (on worker threads) against one pass, and what a redraw skips.
#include <atomic>

#include "platform/graphics/Path.h"
#include "platform/layers/GradientLayer.h"
#include "platform/layers/ReplicatorLayer.h"
#include "platform/layers/ShapeLayer.h"
#include "platform/layers/TextLayer.h"
#include "tests/platform/layers/LayerTestSupport.h"

using namespace platform;
using namespace layertest;

namespace {

// Counts its own drawing, which fills its bounds.
class CountingLayer : public Layer {
public:
    static std::shared_ptr<CountingLayer> create() { return std::shared_ptr<CountingLayer>(new CountingLayer()); }
    void renderContent(cairo_t*) const override { ++draws; }
    Rect drawnExtent() const override { return Layer::drawnExtent().unionWith(bounds().standardized()); }
    mutable std::atomic<int> draws{0};
};

// Layers of every kind whose edges cross band boundaries: antialiased shapes, text, a gradient, replicas,
// an opacity group, a mask and a layer under perspective.
struct Scene {
    std::shared_ptr<Layer> root = makeRoot(150, 130);
    std::shared_ptr<ShapeLayer> shape = ShapeLayer::create();
    std::shared_ptr<Layer> group = makeBox({70, 60, 50, 40}, Color(0, 0.6, 0.3));
    std::shared_ptr<Layer> tilted = makeBox({20, 70, 40, 40}, Color(0.9, 0.8, 0));

    Scene() {
        Path outline;
        outline.moveTo({3, 5});
        outline.cubicTo({60, -10}, {80, 70}, {10, 55});
        outline.close();
        shape->setPath(outline);
        shape->setPosition({10.3, 7.7});
        shape->setFillColor(Color(1, 0.4, 0.1));
        shape->setStrokeColor(Color(0.1, 0.2, 0.8));
        shape->setLineWidth(3);
        shape->setStrokeEnd(0.7);
        shape->setTransform(Transform3D::rotation(0.3, 0, 0, 1));
        auto text = TextLayer::create();
        text->setFrame({80, 3, 70, 30});
        text->setFontSize(17);
        text->setForegroundColor(Color::black());
        text->setString("Band");
        auto ramp = GradientLayer::create();
        ramp->setFrame({100, 30, 40, 90});
        ramp->setColors({Color(1, 0, 0), Color(0, 0, 1)});
        auto replicator = ReplicatorLayer::create();
        replicator->setFrame({40, 40, 60, 60});
        replicator->setInstanceCount(5);
        replicator->setInstanceTransform(Transform3D::rotation(1.2, 0, 0, 1));
        replicator->setInstanceAlphaOffset(-0.15);
        replicator->addSublayer(makeBox({27, 1.5, 7, 21}, Color(0.5, 0, 0.5)));
        group->setOpacity(0.6);
        group->setCornerRadius(9);
        group->setTransform(Transform3D::rotation(-0.2, 0, 0, 1));
        group->setMask(makeBox({0, 0, 30, 40}, Color::black()));
        group->addSublayer(makeBox({10, 10, 40, 10}, Color(1, 1, 1)));
        root->setSublayerTransform(Transform3D::perspective(300));
        tilted->setTransform(Transform3D::rotation(0.7, 0, 1, 0));
        for (const std::shared_ptr<Layer>& layer : {std::shared_ptr<Layer>(shape), std::shared_ptr<Layer>(text),
                                                   std::shared_ptr<Layer>(ramp), std::shared_ptr<Layer>(replicator),
                                                   group, tilted})
            root->addSublayer(layer);
    }
};

// Cairo may antialias a stroke cut by a band edge a few levels differently near that edge (as it does for
// the clip of a partial redraw); anything else, such as a band drawn twice, left out or shifted, differs by
// whole colours.
int differingPixels(const Compositor& a, const Compositor& b) {
    int bad = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) bad += !pixelNear(a.pixel(x, y), b.pixel(x, y), 16);
    return bad;
}

// Shapes that our own rasterizer draws whole (fills, solid and cut strokes, curves, both fill rules), each
// taller than a band, turned and placed off the pixel grid.
struct ShapeScene {
    std::shared_ptr<Layer> root = makeRoot(120, 140);
    std::vector<std::shared_ptr<ShapeLayer>> shapes;

    ShapeScene() {
        struct Kind {
            Point position;
            double angle;
            std::optional<Color> fill, stroke;
            double strokeEnd;
            FillRule rule;
        };
        const Kind kinds[] = {
            {{10.3, 4.6}, 0.3, Color(1, 0.4, 0.1), std::nullopt, 1, FillRule::Winding},
            {{50.5, 9.25}, -0.4, Color(1, 0.4, 0.1, 0.6), Color(0.1, 0.2, 0.8), 1, FillRule::EvenOdd},
            {{70.7, 20.1}, 1.1, std::nullopt, Color(0.1, 0.6, 0.2, 0.8), 0.65, FillRule::Winding},
            {{20.2, 60.9}, 2.0, Color(0.5, 0, 0.5), Color(0, 0, 0), 0.4, FillRule::Winding},
        };
        for (const Kind& k : kinds) {
            Path path;
            path.moveTo({3, 5});
            path.cubicTo({60, -10}, {80, 110}, {10, 95});
            path.lineTo({40, 40});
            path.close();
            path.addEllipseInRect({15, 20, 30, 50});
            auto shape = ShapeLayer::create();
            shape->setPath(path);
            shape->setAnchorPoint({0, 0});
            shape->setPosition(k.position);
            shape->setTransform(Transform3D::rotation(k.angle, 0, 0, 1));
            shape->setFillColor(k.fill);
            shape->setFillRule(k.rule);
            shape->setStrokeColor(k.stroke);
            shape->setLineWidth(3.5);
            shape->setLineJoin(LineJoin::Round);
            shape->setLineCap(LineCap::Round);
            shape->setStrokeEnd(k.strokeEnd);
            root->addSublayer(shape);
            shapes.push_back(shape);
        }
    }
};

}  // namespace

TEST(Compositor, BandsDrawShapesExactlyAsOnePassBuildingEachOutlineOnce) {
    ShapeScene scene;
    Compositor single;
    single.setBandCount(1);
    single.render(*scene.root, {120, 140}, 1.5);
    ASSERT_GT(single.width(), 0);
    // Each shape flattens its path once per frame (the fill-only one needs no outline), however many bands cut it.
    const uint64_t outlines = 3;
    for (int bands : {1, 2, 3, 8}) {
        SCOPED_TRACE(bands);
        Compositor banded;
        banded.setBandCount(bands);
        uint64_t before = ShapeLayer::outlinesBuilt();
        banded.render(*scene.root, {120, 140}, 1.5);
        EXPECT_EQ(ShapeLayer::outlinesBuilt() - before, outlines);
        int differing = 0;
        for (int y = 0; y < single.height(); ++y)
            for (int x = 0; x < single.width(); ++x) differing += single.pixel(x, y) != banded.pixel(x, y);
        if (differing) keep(banded, "shape-bands");
        EXPECT_EQ(differing, 0);
    }
}

TEST(Compositor, BandsDrawTheSamePixelsAsOnePass) {
    for (int bands : {2, 3, 8}) {
        SCOPED_TRACE(bands);
        Scene scene;
        Compositor single, banded;
        single.setBandCount(1);
        banded.setBandCount(bands);
        // A fresh frame, then partial redraws and a redraw of most of the frame.
        std::vector<std::function<void()>> changes = {
            [] {},
            [&] { scene.shape->setStrokeEnd(0.95); },
            [&] { scene.group->setPosition({72.5, 47.25}); },
            [&] { scene.tilted->setTransform(Transform3D::rotation(-0.5, 1, 0, 0)); },
            [&] { scene.root->setBackgroundColor(Color(0.9, 0.9, 1)); },
        };
        for (size_t step = 0; step < changes.size(); ++step) {
            changes[step]();
            single.render(*scene.root, {150, 130}, 1.5);
            banded.render(*scene.root, {150, 130}, 1.5);
            ASSERT_GT(single.width(), 0);
            int bad = differingPixels(single, banded);
            if (bad) {
                keep(single, "bands-single");
                keep(banded, "bands-banded");
            }
            EXPECT_EQ(bad, 0) << "after change " << step;
        }
    }
}

TEST(Compositor, RedrawSkipsLayersOutsideTheDamage) {
    // A container as large as the frame that paints nothing itself holds a small box on the left; a counting
    // layer sits on the right. Moving the container moves only what it paints: the box.
    auto root = makeRoot(200, 100);
    auto container = Layer::create();
    container->setFrame({0, 0, 200, 100});
    auto box = makeBox({10, 10, 20, 20}, Color(1, 0, 0));
    container->addSublayer(box);
    auto counter = CountingLayer::create();
    counter->setFrame({150, 40, 30, 30});
    root->addSublayer(container);
    root->addSublayer(counter);
    for (int bands : {1, 4}) {
        SCOPED_TRACE(bands);
        Compositor c;
        c.setBandCount(bands);
        c.render(*root, {200, 100});
        EXPECT_GE(counter->draws.exchange(0), 1);

        struct Case {
            const char* change;
            std::function<void()> apply;
            bool drawsCounter;
        };
        const Case cases[] = {
            {"box recoloured", [&] { box->setBackgroundColor(Color(0, 1, 0)); }, false},
            {"container moved", [&] { container->setPosition({container->position().x + 3, 50}); }, false},
            {"box moved next to the counter", [&] { box->setPosition({140, 30}); }, true},
            {"counter resized", [&] { counter->setBounds({0, 0, 20, 20}); }, true},
        };
        for (const Case& step : cases) {
            SCOPED_TRACE(step.change);
            step.apply();
            EXPECT_TRUE(c.render(*root, {200, 100}));
            EXPECT_EQ(counter->draws.exchange(0) > 0, step.drawsCounter);
            auto fresh = Compositor::renderImage(*root, {200, 100});
            counter->draws = 0;
            for (int y = 0; y < 100; y += 3)
                for (int x = 0; x < 200; x += 3) ASSERT_EQ(c.pixel(x, y), fresh->pixelARGB(x, y)) << x << ", " << y;
        }
        box->setBackgroundColor(Color(1, 0, 0));
        box->setPosition({20, 20});
        container->setPosition({100, 50});
        counter->setBounds({0, 0, 30, 30});
    }
}

// Direct fills take a band's clip from the compositor instead of asking Cairo for it: a layer that clips its
// sublayers must still hold a shape inside it, however it stands, in one band or four, fresh and redrawn.
TEST(Compositor, ClippingLayersHoldShapesInsideThemInBandsAndRedraws) {
    struct Case {
        const char* name;
        Rect frame;
        double angle;
        std::vector<PixelCase> expected;
    };
    const uint32_t white = 0xFFFFFFFF, red = 0xFFFF0000;
    // Turned by 45 degrees, the first square's clip reaches every edge of the frame but no corner.
    const Case cases[] = {
        {"turned", {0.5, 0.5, 99, 99}, M_PI / 4,
         {{2, 2, white}, {97, 2, white}, {2, 97, white}, {97, 97, white}, {50, 50, red}}},
        {"square on whole pixels", {20, 30, 40, 30}, 0, {{10, 10, white}, {25, 35, red}, {65, 35, white}, {30, 65, white}}},
        {"square off the grid", {20.5, 30.25, 40, 30}, 0, {{10, 10, white}, {25, 35, red}, {62, 35, white}, {30, 62, white}}},
    };
    for (const Case& c : cases) {
        for (int bands : {1, 4}) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << bands << " bands");
            auto root = makeRoot(100, 100);
            auto clip = Layer::create();
            clip->setFrame(c.frame);
            clip->setTransform(Transform3D::rotation(c.angle, 0, 0, 1));
            clip->setMasksToBounds(true);
            auto shape = ShapeLayer::create();
            shape->setAnchorPoint({0, 0});
            Path everywhere;
            everywhere.addRect({-200, -200, 500, 500});
            shape->setPath(everywhere);
            shape->setFillColor(Color(1, 0, 0));
            clip->addSublayer(shape);
            root->addSublayer(clip);
            Compositor compositor;
            compositor.setBandCount(bands);
            auto check = [&](const Compositor& drawn) {
                for (const PixelCase& p : c.expected)
                    EXPECT_TRUE(pixelNear(drawn.pixel(p.x, p.y), p.argb)) << "at (" << p.x << ", " << p.y << ")";
            };
            compositor.render(*root, {100, 100});
            check(compositor);
            // A redraw of part of the frame: a small box moves over the clipping layer.
            auto box = makeBox({48, 48, 4, 4}, Color(0, 0, 1));
            root->addSublayer(box);
            compositor.render(*root, {100, 100});
            box->setPosition({47, 47});
            compositor.render(*root, {100, 100});
            check(compositor);
        }
    }
}

// Redrawn rectangles that overlap are one clip: a translucent fill across both is blended once.
TEST(Compositor, TranslucentFillsOverOverlappingRedrawsBlendOnce) {
    auto root = makeRoot(300, 200);
    std::vector<std::shared_ptr<ShapeLayer>> shapes;
    for (int i = 0; i < 3; ++i) {
        auto shape = ShapeLayer::create();
        shape->setAnchorPoint({0, 0});
        Path blob;
        blob.addEllipseInRect({0, 0, 40, 30});
        shape->setPath(blob);
        shape->setPosition({20.0 + 15 * i, 20.0 + 5 * i});
        shape->setFillColor(Color(0.2, 0.3 * i, 0.9, 0.5));
        root->addSublayer(shape);
        shapes.push_back(shape);
    }
    for (int bands : {1, 3}) {
        SCOPED_TRACE(bands);
        Compositor compositor;
        compositor.setBandCount(bands);
        compositor.render(*root, {300, 200});
        for (int step = 1; step <= 3; ++step) {
            for (size_t i = 0; i < shapes.size(); ++i)
                shapes[i]->setPosition({shapes[i]->position().x + 3, shapes[i]->position().y + (i % 2 ? 2 : -1)});
            ASSERT_TRUE(compositor.render(*root, {300, 200}));
            // Each shape's old and new places, not the whole frame.
            ASSERT_GT(compositor.lastDrawn().size(), 1u);
            auto fresh = Compositor::renderImage(*root, {300, 200});
            int differing = 0;
            for (int y = 0; y < 200; ++y)
                for (int x = 0; x < 300; ++x) differing += compositor.pixel(x, y) != fresh->pixelARGB(x, y);
            EXPECT_EQ(differing, 0) << "step " << step;
        }
    }
}
