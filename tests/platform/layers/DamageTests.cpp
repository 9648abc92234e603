// The compositor's partial redraw must give the same pixels as drawing the frame afresh.
#include <random>
#include <utility>

#include "platform/layers/DamageTracker.h"
#include "platform/layers/ReplicatorLayer.h"
#include "platform/layers/ShapeLayer.h"
#include "platform/layers/TextLayer.h"
#include "tests/platform/layers/LayerTestSupport.h"

using namespace platform;
using namespace layertest;

namespace {

// Edges may differ slightly: Cairo antialiases clipped and unclipped drawing by different paths. Stale
// pixels differ by whole colours.
int differingPixels(const Compositor& incremental, const Image& fresh) {
    int bad = 0;
    for (int y = 0; y < fresh.height(); ++y)
        for (int x = 0; x < fresh.width(); ++x)
            if (!pixelNear(incremental.pixel(x, y), fresh.pixelARGB(x, y), 16)) {
                ++bad;
            }
    return bad;
}

}  // namespace

TEST(Compositor, PartialRedrawsMatchFreshFrames) {
    auto root = makeRoot(160, 120);
    std::vector<std::shared_ptr<Layer>> layers;
    auto box = makeBox({10, 10, 30, 20}, Color(1, 0, 0));
    auto child = makeBox({5, 5, 10, 10}, Color(0, 0, 1));
    box->addSublayer(child);
    auto shape = ShapeLayer::create();
    Path star;
    star.moveTo({0, 0});
    star.lineTo({40, 10});
    star.lineTo({5, 30});
    star.close();
    shape->setPath(star);
    shape->setPosition({60, 20});
    shape->setStrokeColor(Color(0, 0.5, 0));
    shape->setLineWidth(4);
    auto replicator = ReplicatorLayer::create();
    replicator->setFrame({90, 50, 60, 60});
    replicator->setInstanceCount(4);
    replicator->setInstanceTransform(Transform3D::rotation(M_PI / 2, 0, 0, 1));
    replicator->setInstanceAlphaOffset(-0.2);
    auto petal = makeBox({25, 2, 10, 20}, Color(0.5, 0, 0.5));
    replicator->addSublayer(petal);
    auto text = TextLayer::create();
    text->setFrame({10, 80, 80, 30});
    text->setFontSize(18);
    text->setForegroundColor(Color::black());
    text->setString("Hi!");
    auto masked = makeBox({50, 60, 30, 30}, Color(0, 0.6, 0.6));
    auto mask = makeBox({0, 0, 15, 30}, Color::black());
    masked->setMask(mask);
    for (auto& l : {box, std::shared_ptr<Layer>(shape), std::shared_ptr<Layer>(replicator), std::shared_ptr<Layer>(text), masked})
        root->addSublayer(l);
    layers = {box, child, shape, replicator, petal, text, masked, mask};

    std::mt19937 random(7);
    root->setSublayerTransform(Transform3D::perspective(300));
    std::vector<uint32_t> checker(64);
    for (int i = 0; i < 64; ++i) checker[i] = (i + i / 8) % 2 ? 0xFF000000 : 0xFFFFFF00;
    std::shared_ptr<const Image> image = Image::fromPixels(8, 8, checker);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    auto coordinate = [&] { return static_cast<double>(pick(140)) + 10; };
    Compositor compositor;
    compositor.render(*root, {160, 120});
    for (int step = 0; step < 200; ++step) {
        auto& layer = layers[static_cast<size_t>(pick(static_cast<int>(layers.size())))];
        switch (pick(12)) {
            case 0: layer->setPosition({coordinate(), coordinate() * 0.7}); break;
            case 1: layer->setOpacity(pick(4) / 3.0); break;
            case 2: layer->setHidden(!layer->isHidden()); break;
            case 3: layer->setBackgroundColor(Color::fromHSB(pick(10) / 10.0, 1, 1)); break;
            case 4: layer->setTransform(Transform3D::rotation(pick(8) * 0.4, 0, 0, 1)); break;
            case 5: shape->setStrokeEnd(pick(5) / 4.0); break;
            case 6: replicator->setInstanceCount(pick(6)); break;
            case 7: text->setString(pick(2) ? "Hello" : "A\nB"); break;
            case 9: layer->setTransform(Transform3D::rotation(pick(4) * 0.3, 0, 1, 0)); break;
            case 10:
                layer->setContents(pick(2) ? image : nullptr);
                layer->setContentsGravity(pick(2) ? "center" : "resizeAspectFill");
                break;
            case 11:
                // Sublayers placed beyond the largest number (not drawn), and back.
                layer->setSublayerTransform(pick(2) ? Transform3D::scale(1e307, 1e307, 1) : Transform3D());
                break;
            case 8:
                if (layer != root && layer != mask && layer != petal && layer != child) {
                    if (layer->superlayer()) layer->removeFromSuperlayer();
                    else root->addSublayer(layer);
                }
                break;
        }
        compositor.render(*root, {160, 120});
        auto fresh = Compositor::renderImage(*root, {160, 120});
        ASSERT_TRUE(fresh);
        int bad = differingPixels(compositor, *fresh);
        if (bad) {
            keep(compositor, "damage-incremental");
            fresh->writePNG("/tmp/layers-damage-fresh.png");
        }
        ASSERT_EQ(bad, 0) << "after step " << step;
    }
}

TEST(Compositor, RedrawsOnlyWhatChanged) {
    auto root = makeRoot(100, 100);
    auto left = makeBox({0, 0, 40, 100}, Color(1, 0, 0));
    auto right = makeBox({60, 0, 40, 100}, Color(0, 0, 1));
    root->addSublayer(left);
    root->addSublayer(right);
    Compositor c;
    c.render(*root, {100, 100});
    // Paint over the right half behind the compositor's back: a redraw of the left layer must not touch it.
    auto* pixels = const_cast<uint32_t*>(c.pixels());
    for (int y = 0; y < 100; ++y) pixels[y * (c.bytesPerRow() / 4) + 80] = 0xFF00FF00;
    left->setBackgroundColor(Color(0, 0, 0));
    EXPECT_TRUE(c.render(*root, {100, 100}));
    expectPixels(c, {{20, 50, 0xFF000000}, {80, 50, 0xFF00FF00}, {70, 50, 0xFF0000FF}});
}

// Adding, removing or raising a sublayer redraws where that sublayer lies, not its parent's other
// sublayers: a picture laid over a small view must not redraw the whole room behind it.
TEST(Compositor, SublayerListChangesRedrawOnlyTheLayerMoved) {
    struct Case {
        const char* name;
        void (*change)(Layer& root, const std::shared_ptr<Layer>& low, const std::shared_ptr<Layer>& small);
        uint32_t smallArea;  // the pixel at (15, 15) afterwards
    };
    const Case cases[] = {
        {"add", [](Layer& root, const std::shared_ptr<Layer>&, const std::shared_ptr<Layer>& small) {
             root.addSublayer(small);
         }, 0xFF000000},
        {"remove", [](Layer&, const std::shared_ptr<Layer>&, const std::shared_ptr<Layer>& small) {
             small->removeFromSuperlayer();
         }, 0xFFFF0000},
        {"raise", [](Layer& root, const std::shared_ptr<Layer>& low, const std::shared_ptr<Layer>&) {
             root.insertSublayerAbove(low, root.sublayers().back().get());
         }, 0xFF0000FF},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        auto root = makeRoot(100, 100);
        auto room = makeBox({0, 0, 100, 100}, Color(1, 0, 0));
        auto low = makeBox({10, 10, 10, 10}, Color(0, 0, 1));
        auto small = makeBox({10, 10, 10, 10}, Color(0, 0, 0));
        root->addSublayer(low);
        root->addSublayer(room);
        if (std::string(test.name) != "add") root->addSublayer(small);
        Compositor c;
        c.render(*root, {100, 100});
        // Paint far from the small layer behind the compositor's back: the redraw must not touch it.
        auto* pixels = const_cast<uint32_t*>(c.pixels());
        pixels[80 * (c.bytesPerRow() / 4) + 80] = 0xFF00FF00;
        test.change(*root, low, small);
        EXPECT_TRUE(c.render(*root, {100, 100}));
        expectPixels(c, {{15, 15, test.smallArea}, {80, 80, 0xFF00FF00}, {50, 50, 0xFFFF0000}});
    }
}

// A layer's display code may change the tree while the compositor walks it: take itself, a sibling or its
// parent out, or put a layer in. The walk must neither touch a layer freed under it nor leave stale pixels.
TEST(Compositor, DisplayCodeThatChangesTheTreeDuringTheWalk) {
    struct Case {
        const char* name;
        // Runs once, from the display of the middle box of the group; `group` is the root's first sublayer.
        void (*change)(Layer& root, Layer& group, Layer& middle);
    };
    const Case cases[] = {
        {"removes itself", [](Layer&, Layer&, Layer& middle) { middle.removeFromSuperlayer(); }},
        {"removes the next sibling", [](Layer&, Layer& group, Layer&) { group.sublayers().back()->removeFromSuperlayer(); }},
        {"removes the one before", [](Layer&, Layer& group, Layer&) { group.sublayers().front()->removeFromSuperlayer(); }},
        {"removes its parent", [](Layer&, Layer& group, Layer&) { group.removeFromSuperlayer(); }},
        {"empties its parent", [](Layer&, Layer& group, Layer&) { group.setSublayers({}); }},
        {"adds before itself", [](Layer&, Layer& group, Layer&) {
             group.insertSublayer(makeBox({0, 60, 20, 20}, Color(1, 1, 0)), 0);
         }},
        {"adds to the root", [](Layer& root, Layer&, Layer&) { root.addSublayer(makeBox({70, 70, 20, 20}, Color(0, 1, 1))); }},
    };
    struct Changer : LayerDelegate {
        void (*change)(Layer&, Layer&, Layer&) = nullptr;
        Layer* root = nullptr;
        Layer* group = nullptr;
        bool displayLayer(Layer& layer) override {
            auto run = std::exchange(change, nullptr);
            if (run) run(*root, *group, layer);
            return true;
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto root = makeRoot(100, 100);
        Changer changer;
        {
            // Only the tree holds the layers: a layer taken out is freed at once.
            auto group = Layer::create();
            group->setFrame({0, 0, 100, 100});
            for (int i = 0; i < 3; ++i) group->addSublayer(makeBox({10.0 + 25 * i, 10, 20, 20}, Color(1, 0, 0)));
            auto tail = makeBox({10, 40, 20, 20}, Color(0, 0, 1));
            root->addSublayer(group);
            root->addSublayer(tail);
            changer.root = root.get();
            changer.group = group.get();
        }
        Compositor compositor;
        compositor.render(*root, {100, 100});
        Layer& middle = *root->sublayers().front()->sublayers()[1];
        middle.setDelegate(&changer);
        changer.change = c.change;
        middle.setNeedsDisplay();
        compositor.render(*root, {100, 100});
        EXPECT_EQ(changer.change, nullptr) << "the display code ran";
        auto fresh = Compositor::renderImage(*root, {100, 100});
        ASSERT_TRUE(fresh);
        EXPECT_EQ(differingPixels(compositor, *fresh), 0);
    }
}

// A walk on a smaller frame clips the old boxes of moved layers to that frame, not to the one they were seen in.
TEST(DamageTracker, OldBoxesAreClippedToTheFrameOfTheWalk) {
    auto root = Layer::create();
    root->setAnchorPoint({0, 0});
    root->setBounds({0, 0, 100, 100});
    auto box = Layer::create();
    box->setAnchorPoint({0, 0});
    box->setBounds({0, 0, 20, 20});
    box->setBackgroundColor(Color(1, 0, 0));
    root->addSublayer(box);
    DamageTracker tracker;
    const Rect small(0, 0, 50, 50);
    for (Point from : {Point{60, 60}, Point{10, 60}, Point{40, 40}}) {
        SCOPED_TRACE(from.x);
        box->setPosition(from);
        tracker.collect(*root, Transform3D(), Rect(0, 0, 100, 100));
        // Moved, then walked with the frame narrowed.
        box->setPosition({from.x + 3, from.y + 1});
        tracker.collect(*root, Transform3D(), Rect(0, 0, 100, 100));
        box->setPosition({5, 5});
        const std::vector<Rect> damage = tracker.collect(*root, Transform3D(), small);
        EXPECT_FALSE(damage.empty());
        for (const Rect& r : damage) EXPECT_EQ(r.intersection(small), r);
    }
}
