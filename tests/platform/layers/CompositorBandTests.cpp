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
