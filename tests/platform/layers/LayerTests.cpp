#include <cmath>

#include "platform/graphics/BitmapContext.h"
#include "platform/layers/ShapeLayer.h"
#include "platform/layers/TransformLayer.h"
#include "tests/platform/layers/LayerTestSupport.h"

using namespace platform;
using namespace layertest;

TEST(Layer, FrameFollowsPositionAnchorAndBounds) {
    auto layer = Layer::create();
    layer->setFrame({10, 20, 100, 50});
    EXPECT_EQ(layer->position(), Point(60, 45));
    EXPECT_EQ(layer->bounds(), Rect(0, 0, 100, 50));
    layer->setAnchorPoint({0, 0});
    EXPECT_EQ(layer->frame(), Rect(60, 45, 100, 50));
    layer->setTransform(Transform3D::scale(2, 3, 1));
    EXPECT_EQ(layer->frame(), Rect(60, 45, 200, 150));
    layer->setFrame({0, 0, -10, -20});  // negative sizes are standardized
    EXPECT_EQ(layer->bounds().size, Size(10, 20));
}

TEST(Layer, SublayerListOperations) {
    auto parent = Layer::create(), a = Layer::create(), b = Layer::create(), c = Layer::create();
    parent->addSublayer(a);
    parent->addSublayer(b);
    parent->insertSublayer(c, 1);
    EXPECT_EQ(parent->sublayers(), (std::vector<std::shared_ptr<Layer>>{a, c, b}));
    parent->insertSublayerBelow(b, a.get());
    EXPECT_EQ(parent->sublayers(), (std::vector<std::shared_ptr<Layer>>{b, a, c}));
    parent->insertSublayerAbove(b, c.get());
    EXPECT_EQ(parent->sublayers(), (std::vector<std::shared_ptr<Layer>>{a, c, b}));
    auto d = Layer::create();
    parent->replaceSublayer(c.get(), d);
    EXPECT_EQ(parent->sublayers(), (std::vector<std::shared_ptr<Layer>>{a, d, b}));
    EXPECT_FALSE(c->superlayer());
    // Moving to another parent leaves the first; cycles are refused.
    a->addSublayer(b);
    EXPECT_EQ(parent->sublayers().size(), 2u);
    EXPECT_EQ(b->superlayer(), a);
    b->addSublayer(parent);
    b->addSublayer(b);
    EXPECT_TRUE(b->sublayers().empty());
    parent->insertSublayer(c, 99);
    EXPECT_EQ(parent->sublayers().back(), c);
    d->removeFromSuperlayer();
    EXPECT_EQ(parent->sublayers().size(), 2u);
    // A mask is in no sublayer list, and becoming a sublayer removes it as a mask.
    parent->setMask(c);
    EXPECT_EQ(parent->sublayers().size(), 1u);
    a->addSublayer(c);
    EXPECT_FALSE(parent->mask());
}

TEST(Layer, ConvertPointRoundTripsThroughAnyTransforms) {
    auto root = makeRoot(400, 400);
    auto scaled = makeBox({50, 40, 200, 100}, Color::black());
    scaled->setTransform(Transform3D::scale(1.5, 0.5, 1));
    scaled->setBounds({-20, 10, 200, 100});
    auto rotated = makeBox({30, 20, 80, 60}, Color::black());
    rotated->setTransform(Transform3D::rotation(0.7, 0, 0, 1));
    auto perspective = Layer::create();
    perspective->setFrame({0, 0, 300, 300});
    perspective->setSublayerTransform(Transform3D::perspective(400));
    auto tilted = makeBox({50, 60, 120, 90}, Color::black());
    tilted->setTransform(Transform3D::rotation(0.6, 1, 0.3, 0));
    auto holder = TransformLayer::create();
    holder->setFrame({10, 10, 100, 100});
    auto deep = makeBox({20, 20, 40, 40}, Color::black());
    deep->setTransform(Transform3D::rotation(0.5, 0, 1, 0));
    root->addSublayer(scaled);
    scaled->addSublayer(rotated);
    root->addSublayer(perspective);
    perspective->addSublayer(tilted);
    perspective->addSublayer(holder);
    holder->addSublayer(deep);

    const Layer* layers[] = {root.get(), scaled.get(), rotated.get(), tilted.get(), deep.get(), nullptr};
    Point points[] = {{0, 0}, {10, 5}, {33.5, -7.25}, {60, 45}};
    for (const Layer* from : layers) {
        if (!from) continue;
        for (const Layer* to : layers) {
            for (Point p : points) {
                Point there = from->convertPoint(p, to);
                ASSERT_TRUE(there.isFinite());
                Point back = to ? to->convertPoint(there, from) : from->convertPointFrom(there, nullptr);
                EXPECT_NEAR(back.x, p.x, 1e-6);
                EXPECT_NEAR(back.y, p.y, 1e-6);
            }
        }
    }
    // Known values: rotation about the anchor, scale about the anchor.
    Point centre = rotated->convertPoint({40, 30}, scaled.get());
    EXPECT_NEAR(centre.x, 70, 1e-9);
    EXPECT_NEAR(centre.y, 50, 1e-9);
    Point corner = scaled->convertPoint({-20, 10}, root.get());
    EXPECT_NEAR(corner.x, 150 - 150, 1e-9);
    EXPECT_NEAR(corner.y, 90 - 25, 1e-9);
    // A rotation of the plane away under perspective shrinks the far side.
    Point near = tilted->convertPoint({0, 0}, perspective.get()), far = tilted->convertPoint({0, 90}, perspective.get());
    EXPECT_NE(near.y - far.y, 0);
}

TEST(Layer, HitTestFindsTheFrontmostVisibleLayer) {
    auto root = makeRoot(100, 100);
    auto back = makeBox({0, 0, 60, 60}, Color::black());
    auto front = makeBox({40, 40, 60, 60}, Color::black());
    auto clipped = makeBox({0, 0, 20, 20}, Color::black());
    clipped->setMasksToBounds(true);
    auto outside = makeBox({30, 0, 10, 10}, Color::black());  // outside its clipping parent
    root->addSublayer(back);
    root->addSublayer(front);
    root->addSublayer(clipped);
    clipped->addSublayer(outside);
    EXPECT_EQ(root->hitTest({50, 50}), front);
    EXPECT_EQ(root->hitTest({10, 50}), back);
    EXPECT_EQ(root->hitTest({35, 5}), back);
    front->setHidden(true);
    EXPECT_EQ(root->hitTest({50, 50}), back);
    EXPECT_EQ(root->hitTest({-5, 5}), nullptr);
    back->setTransform(Transform3D::rotation(M_PI / 4, 0, 0, 1));
    EXPECT_EQ(root->hitTest({30, -10}), back);  // the rotated corner
}

TEST(Layer, KeyValueStoreIsTyped) {
    auto layer = ShapeLayer::create();
    EXPECT_TRUE(layer->setValue("monitor", 2.5));
    EXPECT_EQ(layer->valueAs<double>("monitor"), 2.5);
    EXPECT_TRUE(layer->setValue("gradColors", std::vector<Color>{Color::black(), Color::white()}));
    EXPECT_EQ(layer->valueAs<std::vector<Color>>("gradColors")->size(), 2u);
    EXPECT_FALSE(layer->valueAs<double>("gradColors"));
    EXPECT_TRUE(std::holds_alternative<std::monostate>(layer->value("missing")));
    // Built-in keys refuse the wrong type and keep their value.
    EXPECT_FALSE(layer->setValue("opacity", std::string("half")));
    EXPECT_EQ(layer->opacity(), 1);
    EXPECT_TRUE(layer->setValue("position", Point(3, 4)));
    EXPECT_EQ(layer->valueAs<double>("position.y"), 4);
    EXPECT_TRUE(layer->setValue("strokeEnd", 0.25));
    EXPECT_EQ(layer->strokeEnd(), 0.25);
    layer->setBounds({1, 2, 30, 40});
    EXPECT_EQ(layer->valueAs<double>("bounds.size.width"), 30);
    layer->setTransform(Transform3D::concat(Transform3D::scale(2, 3, 1), Transform3D::rotation(0.5, 0, 0, 1)));
    EXPECT_NEAR(*layer->valueAs<double>("transform.scale.x"), 2, 1e-12);
    EXPECT_NEAR(*layer->valueAs<double>("transform.rotation.z"), 0.5, 1e-12);
    EXPECT_TRUE(layer->setValue("fillColor", std::monostate{}));
    EXPECT_FALSE(layer->fillColor());
    layer->setValue("monitor", std::monostate{});
    EXPECT_FALSE(layer->valueAs<double>("monitor"));
}

// Every built-in key reaches its property, and a key of the same length that is not built in stays custom.
TEST(Layer, BuiltInKeysReachTheirPropertiesAndNearMissesStayCustom) {
    struct Case {
        const char* key;
        LayerValue value;
        const char* nearMiss;
    };
    const Case cases[] = {
        {"bounds", Rect(1, 2, 30, 40), "Bounds"},
        {"frame", Rect(5, 6, 7, 8), "fram_"},
        {"position", Point(3, 4), "positioN"},
        {"anchorPoint", Point(0.25, 0.75), "anchorPoinT"},
        {"zPosition", 2.0, "zPositioN"},
        {"transform", Transform3D::scale(2, 3, 1), "transforM"},
        {"sublayerTransform", Transform3D::scale(4, 5, 1), "sublayerTransforM"},
        {"opacity", 0.5, "opacitY"},
        {"hidden", 1.0, "hiddeN"},
        {"masksToBounds", 1.0, "masksToBoundS"},
        {"contentsGravity", std::string("center"), "contentsGravitY"},
        {"contentsScale", 2.0, "contentsScalE"},
        {"cornerRadius", 6.0, "cornerRadiuS"},
        {"backgroundColor", Color(1, 0, 0), "backgroundColoR"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        auto layer = Layer::create();
        EXPECT_TRUE(layer->setValue(c.key, c.value));
        EXPECT_TRUE(layer->value(c.key) == c.value);
        // A built-in key refuses a path; a custom one stores it.
        EXPECT_FALSE(layer->setValue(c.key, Path()));
        EXPECT_TRUE(layer->value(c.key) == c.value);
        EXPECT_TRUE(layer->setValue(c.nearMiss, 9.0));
        EXPECT_EQ(layer->valueAs<double>(c.nearMiss), 9.0);
        EXPECT_TRUE(layer->value(c.key) == c.value);
    }
    auto layer = Layer::create();
    EXPECT_FALSE(layer->setValue("contents", 1.0));
    EXPECT_TRUE(layer->setValue("contentS", 1.0));
    EXPECT_EQ(layer->valueAs<double>("contentS"), 1.0);
}

namespace {

class FillDelegate : public LayerDelegate {
public:
    void drawLayer(Layer&, BitmapContext& context) override {
        ++draws;
        context.fillRect({0, 0, 10, 10}, Color(0, 0, 1));  // the top-left corner of the bounds
    }
    int draws = 0;
};

class RedrawOnKey : public Layer {
public:
    static std::shared_ptr<RedrawOnKey> create() { return std::shared_ptr<RedrawOnKey>(new RedrawOnKey()); }
    bool needsDisplayForKey(const std::string& key) const override { return key == "shapeRedraw"; }
};

}  // namespace

TEST(Layer, DelegateDrawsIntoABackingStoreWhenMarked) {
    FillDelegate delegate;
    auto root = makeRoot(40, 40);
    auto layer = RedrawOnKey::create();
    layer->setFrame({10, 10, 20, 20});
    layer->setContentsScale(2);
    layer->setDelegate(&delegate);
    root->addSublayer(layer);
    Compositor c;
    c.render(*root, {40, 40}, 2);
    EXPECT_EQ(delegate.draws, 0);
    layer->setNeedsDisplay();
    c.render(*root, {40, 40}, 2);
    EXPECT_EQ(delegate.draws, 1);
    ASSERT_TRUE(layer->contents());
    EXPECT_EQ(layer->contents()->width(), 40);
    expectPixels(c, {{25, 25, 0xFF0000FF}, {45, 45, 0xFFFFFFFF}, {15, 15, 0xFFFFFFFF}});
    c.render(*root, {40, 40}, 2);
    layer->setValue("other", 1.0);
    c.render(*root, {40, 40}, 2);
    EXPECT_EQ(delegate.draws, 1);
    layer->setValue("shapeRedraw", 1.0);
    c.render(*root, {40, 40}, 2);
    EXPECT_EQ(delegate.draws, 2);
    // Empty bounds give no backing store.
    layer->setBounds({0, 0, 0, 20});
    layer->setNeedsDisplay();
    c.render(*root, {40, 40}, 2);
    EXPECT_FALSE(layer->contents());
}

TEST(Layer, ThePresentationCopyIsDrawnInsteadOfTheModel) {
    auto root = makeRoot(20, 20);
    auto box = makeBox({0, 0, 10, 10}, Color(1, 0, 0));
    root->addSublayer(box);
    auto copy = box->makeCopy();
    EXPECT_FALSE(copy->superlayer());
    copy->setPosition({15, 15});
    copy->setBackgroundColor(Color(0, 1, 0));
    box->setPresentation(copy);
    Compositor c;
    c.render(*root, {20, 20});
    expectPixels(c, {{5, 5, 0xFFFFFFFF}, {15, 15, 0xFF00FF00}});
    EXPECT_EQ(box->position(), Point(5, 5));
    box->setPresentation(nullptr);
    c.render(*root, {20, 20});
    expectPixels(c, {{5, 5, 0xFFFF0000}, {15, 15, 0xFFFFFFFF}});
}

// Several changes between two reads of the tree revisions: each later change may stop at an ancestor the
// earlier ones already marked, yet every layer that links a changed one reads a new revision, also through a
// subtree moved under another branch in between; layers that link none of them read the old one.
TEST(Layer, ChangesBetweenReadsReachEveryLinkingAncestor) {
    struct Case {
        const char* name;
        std::vector<int> changed;  // indices into the tree below, changed in this order
        bool moveLeafToRight;      // the left leaf moves under the right branch after the changes
        std::vector<int> moved;    // ancestors that must read a new revision
        std::vector<int> still;    // layers that must read the old one
    };
    // 0 root; 1 left, 2 right under it; 3 left leaf under 1, 4 right leaf under 2.
    const std::vector<Case> cases{
        {"two leaves", {3, 4}, false, {0, 1, 2, 3, 4}, {}},
        {"leaf twice", {3, 3}, false, {0, 1, 3}, {2, 4}},
        {"branch then its leaf", {1, 3}, false, {0, 1, 3}, {2, 4}},
        {"moved leaf, then changed", {3}, true, {0, 1, 2, 3}, {4}},
    };
    for (const Case& c : cases) {
        std::vector<std::shared_ptr<Layer>> l;
        for (int i = 0; i < 5; ++i) l.push_back(Layer::create());
        l[0]->addSublayer(l[1]);
        l[0]->addSublayer(l[2]);
        l[1]->addSublayer(l[3]);
        l[2]->addSublayer(l[4]);
        std::vector<uint64_t> before;
        for (const auto& layer : l) before.push_back(layer->treeRevision());
        auto at = [&](int i) -> Layer& { return *l[static_cast<size_t>(i)]; };
        for (int i : c.changed) at(i).setOpacity(at(i).opacity() / 2);
        if (c.moveLeafToRight) {
            l[2]->addSublayer(l[3]);
            at(3).setOpacity(0.125);
        }
        for (int i : c.moved) EXPECT_NE(at(i).treeRevision(), before[static_cast<size_t>(i)]) << c.name << " " << i;
        for (int i : c.still) EXPECT_EQ(at(i).treeRevision(), before[static_cast<size_t>(i)]) << c.name << " " << i;
    }
}

// A change is seen in the tree revision of every layer that links the changed one (superlayers and mask
// owners), and nowhere once the link is gone, whichever way it went.
TEST(Layer, ChangesReachTheTreeRevisionOfLinkedAncestorsOnly) {
    auto root = Layer::create(), parent = Layer::create(), child = Layer::create(), mask = Layer::create();
    root->addSublayer(parent);
    parent->addSublayer(child);
    parent->setMask(mask);
    auto reaches = [](Layer& changed, const Layer& ancestor) {
        const uint64_t before = ancestor.treeRevision();
        changed.setOpacity(changed.opacity() == 1 ? 0.5 : 1);
        return ancestor.treeRevision() != before;
    };
    EXPECT_TRUE(reaches(*child, *root));
    const uint64_t parentOwn = parent->revision();
    EXPECT_TRUE(reaches(*child, *parent));
    EXPECT_EQ(parent->revision(), parentOwn);
    EXPECT_TRUE(reaches(*mask, *root));

    parent->setMask(Layer::create());
    EXPECT_FALSE(reaches(*mask, *parent));
    child->removeFromSuperlayer();
    EXPECT_FALSE(reaches(*child, *parent));
    parent->addSublayer(child);
    EXPECT_TRUE(reaches(*child, *root));

    // A superlayer that goes away leaves its sublayers unlinked.
    std::weak_ptr<Layer> gone = parent;
    root->setSublayers({});
    parent.reset();
    EXPECT_TRUE(gone.expired());
    EXPECT_FALSE(child->superlayer());
    child->setOpacity(0.25);

    // A layer that only its superlayer holds can take itself out.
    std::weak_ptr<Layer> lone;
    {
        auto layer = Layer::create();
        lone = layer;
        root->addSublayer(layer);
    }
    const uint64_t before = root->treeRevision();
    Layer* held = root->sublayers().front().get();
    held->removeFromSuperlayer();
    EXPECT_TRUE(lone.expired());
    EXPECT_TRUE(root->sublayers().empty());
    EXPECT_NE(root->treeRevision(), before);
}

TEST(Layer, RemovesManySublayersInOnePass) {
    auto parent = Layer::create(), other = Layer::create(), mask = Layer::create();
    std::vector<std::shared_ptr<Layer>> layers;
    for (int i = 0; i < 6; ++i) {
        layers.push_back(Layer::create());
        parent->addSublayer(layers.back());
    }
    auto elsewhere = Layer::create();
    other->addSublayer(elsewhere);
    parent->setMask(mask);
    const uint64_t before = parent->treeRevision();
    // Sublayers 1, 3 and 4 go; a layer of another tree, the mask and a null pointer are left alone.
    parent->removeSublayers(std::vector<std::shared_ptr<Layer>>{layers[3], elsewhere, layers[1], mask, nullptr, layers[4]});
    EXPECT_EQ(parent->sublayers(), (std::vector<std::shared_ptr<Layer>>{layers[0], layers[2], layers[5]}));
    for (int i : {1, 3, 4}) EXPECT_FALSE(layers[i]->superlayer());
    EXPECT_EQ(elsewhere->superlayer(), other);
    EXPECT_EQ(parent->mask(), mask);
    EXPECT_NE(parent->treeRevision(), before);
    // A removed layer can join a list again, and changes to it no longer reach its old superlayer.
    const uint64_t settled = parent->treeRevision();
    layers[1]->setOpacity(0.5);
    EXPECT_EQ(parent->treeRevision(), settled);
    other->addSublayer(layers[1]);
    EXPECT_EQ(layers[1]->superlayer(), other);
    // Setting the list takes the old sublayers out the same way.
    parent->setSublayers({layers[1], layers[3]});
    EXPECT_EQ(parent->sublayers(), (std::vector<std::shared_ptr<Layer>>{layers[1], layers[3]}));
    EXPECT_FALSE(layers[0]->superlayer());
    EXPECT_TRUE(other->sublayers().size() == 1);
}

// Trees far deeper than a thread's stack would hold as nested destructors are let go whole, by sublayers and by
// masks alike, and a layer still held elsewhere keeps its own subtree.
TEST(Layer, TreesDeeperThanTheStackAreDestroyed) {
    for (bool byMask : {false, true}) {
        SCOPED_TRACE(byMask ? "masks" : "sublayers");
        std::weak_ptr<Layer> deepest, midway;
        std::shared_ptr<Layer> kept;
        {
            // Built from the far end, so that no layer added has ancestors to look through.
            auto top = Layer::create();
            deepest = top;
            for (int i = 0; i < 300000; ++i) {
                auto above = Layer::create();
                if (byMask)
                    above->setMask(top);
                else
                    above->addSublayer(top);
                if (i == 1000) kept = top;
                if (i == 200000) midway = top;
                top = above;
            }
        }
        EXPECT_TRUE(midway.expired());
        ASSERT_TRUE(kept);
        EXPECT_FALSE(deepest.expired()) << "a held layer keeps its tree";
        kept.reset();
        EXPECT_TRUE(deepest.expired());
    }
}
