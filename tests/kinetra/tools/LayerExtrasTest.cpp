/*
 * Checks the geometry helpers for layers and views against frames and transforms worked out by
 * hand. The layer tests build small trees with `layerWith`, whose layers share one size and
 * position, so that just the transform, the anchor or the place in the tree decides the result.
 * Root lookup comes first, because world scale and rotation are measured in the space of the root
 * it finds. The positioning tests then move edges, centres and anchors and compare whole frames,
 * which catches a setter that resizes or shifts the other axis. The view tests repeat this through
 * a minimal view type, as those helpers are templates.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "kinetra/tools/LayerExtras.h"
#include "kinetra/tools/LayerPositioning.h"
#include "kinetra/tools/ViewPositioning.h"
#include "platform/layers/Layer.h"
#include "platform/layers/Transaction.h"

namespace {

using platform::Layer;
using platform::Point;
using platform::Rect;
using platform::Transform3D;

// With the anchor at its default, the middle of the bounds, a plain transform gives the frame (30
// - 20, 15 - 10, 40, 20) = (10, 5, 40, 20). The expected frames below start from that, so changing
// the size or position here changes them all.
std::shared_ptr<Layer> layerWith(const Transform3D& transform, const std::shared_ptr<Layer>& parent = nullptr) {
    auto layer = Layer::create();
    layer->setBounds({0, 0, 40, 20});
    layer->setPosition({30, 15});
    layer->setTransform(transform);
    if (parent) parent->addSublayer(layer);
    return layer;
}

// A layer that names a root of its own, as the animation player layer does.
class OwnRootLayer : public Layer, public LayerRootProvider {
public:
    static std::shared_ptr<OwnRootLayer> create() { return std::shared_ptr<OwnRootLayer>(new OwnRootLayer()); }
    std::shared_ptr<Layer> rootLayer() const override { return root; }
    // Null until a test sets it. The tests put a sublayer of the player here, so the named root
    // lies below the layer that names it, not above.
    std::shared_ptr<Layer> root;
};

TEST(LayerExtras, RootLayerIsTheTopAncestor) {
    auto top = Layer::create();
    auto middle = layerWith({}, top);
    auto bottom = layerWith({}, middle);
    // A layer without a superlayer has no root: the answer is null, not the layer itself.
    EXPECT_EQ(LayerExtras::rootLayer(*top), nullptr);
    EXPECT_EQ(LayerExtras::rootLayer(*middle), top);
    EXPECT_EQ(LayerExtras::rootLayer(*bottom), top);

    auto player = OwnRootLayer::create();
    top->addSublayer(player);
    player->root = layerWith({}, player);
    // The player also hangs below `top`, so this shows that a root the layer names itself wins
    // over the walk up the tree.
    EXPECT_EQ(LayerExtras::rootLayer(*player), player->root);
}

TEST(LayerExtras, WorldRotationAndScaleInTheRootSpace) {
    // `parent` and `child` are the transforms of two nested layers; `rotation` and `scale` are
    // what the child should show in the root's space.
    struct Case { const char* name; Transform3D parent, child; double rotation, scale; };
    const Case cases[] = {
        {"unturned", {}, {}, -0.0, 1},
        {"scaled by 2", {}, Transform3D::scale(2, 2, 1), -0.0, 2},
        {"y axis onto -x", {}, Transform3D::rotation(M_PI / 2, 0, 0, 1), M_PI / 2, 1},
        {"y axis onto +x", {}, Transform3D::rotation(-M_PI / 2, 0, 0, 1), -M_PI / 2, 1},
        {"turned and scaled along the chain", Transform3D::rotation(M_PI / 2, 0, 0, 1), Transform3D::scale(3, 3, 1),
         M_PI / 2, 3},
        {"a quarter turn undone below", Transform3D::rotation(M_PI / 2, 0, 0, 1),
         Transform3D::rotation(-M_PI / 2, 0, 0, 1), -0.0, 1},
    };
    // The root keeps the identity transform, so the results come from parent and child alone. In
    // the fifth row the parent's quarter turn and the child's scale of 3 must both arrive; in the
    // last row the two turns cancel.
    for (const Case& c : cases) {
        auto root = Layer::create();
        auto parent = layerWith(c.parent, root);
        auto child = layerWith(c.child, parent);
        const double rotation = LayerExtras::worldRotationZ(*child);
        EXPECT_NEAR(rotation, c.rotation, 1e-6) << c.name;
        // -0.0 == 0 holds, so each unturned row enters here. EXPECT_NEAR cannot tell the two zeros
        // apart, hence the separate look at the sign bit: an unturned layer reports negative zero.
        if (c.rotation == 0) {
            EXPECT_TRUE(std::signbit(rotation)) << c.name;
        }
        EXPECT_NEAR(LayerExtras::worldScale(*child), c.scale, 1e-6) << c.name;
    }

    auto alone = layerWith(Transform3D::scale(5, 5, 1));  // no superlayer: measured in its own space
    EXPECT_EQ(LayerExtras::worldScale(*alone), 1);
    EXPECT_EQ(LayerExtras::worldRotationZ(*alone), 0);
    EXPECT_TRUE(std::signbit(LayerExtras::worldRotationZ(*alone)));
}

TEST(LayerExtras, OwnRootReplacesTheTopOfTheTree) {
    auto top = Layer::create();
    auto player = OwnRootLayer::create();
    top->addSublayer(player);
    // The root is a child of the player and scales by 2. One unit of the player is therefore 1 / 2
    // = 0.5 units in the root's space, the inverse of the child's own scale.
    player->root = layerWith(Transform3D::scale(2, 2, 1), player);
    // Seen from its own root, which magnifies by 2, the player's unit is half as long.
    EXPECT_NEAR(LayerExtras::worldScale(*player), 0.5, 1e-6);
}

TEST(LayerExtras, ChangesApplyAtOnceWithActionsEnabled) {
    auto layer = Layer::create();
    // Has to come before the change of opacity, which would otherwise be free to start an implicit
    // animation.
    LayerExtras::removeImplicitAnimations(*layer);
    platform::Transaction::begin();
    // Actions are switched on explicitly, so if nothing animates it is due to the call above and
    // not to the transaction.
    platform::Transaction::setDisableActions(false);
    layer->setOpacity(0.25);
    EXPECT_EQ(layer->opacity(), 0.25);
    platform::Transaction::commit();
    // Looked at after the commit, when the transaction has handed over whatever animations it
    // gathered.
    EXPECT_FALSE(layer->hasAnimations());
    EXPECT_EQ(layer->presentation(), nullptr);

    auto image = platform::Image::fromPixels(1, 1, {0xFF00FF00u});
    LayerExtras::setImage(*layer, image);
    EXPECT_EQ(layer->contents(), image);
}

TEST(LayerPositioning, EdgesAndCentreOfTheFrame) {
    auto layer = layerWith({});  // frame (10, 5, 40, 20)
    // Edges follow from the frame: maxX is 10 + 40 = 50, midY is 5 + 20 / 2 = 15 and maxY is 5 +
    // 20 = 25.
    EXPECT_EQ(LayerPositioning::minX(*layer), 10);
    EXPECT_EQ(LayerPositioning::maxX(*layer), 50);
    EXPECT_EQ(LayerPositioning::midY(*layer), 15);
    EXPECT_EQ(LayerPositioning::maxY(*layer), 25);

    // `frame` is the whole frame expected after `move` was given `value`, so the untouched axis is
    // checked too.
    struct Case { const char* name; void (*move)(Layer&, double); double value; Rect frame; };
    // Moving an edge keeps the size: maxX at 100 puts the origin at 100 - 40 = 60, midX at 100
    // puts it at 100 - 20 = 80. Width and height keep the origin instead, so with a centred anchor
    // the position has to follow: a width of 8 moves it from 30 to 10 + 4 = 14.
    const Case cases[] = {
        {"minX", LayerPositioning::setMinX, 0, {0, 5, 40, 20}},
        {"maxX", LayerPositioning::setMaxX, 100, {60, 5, 40, 20}},
        {"midX", LayerPositioning::setMidX, 100, {80, 5, 40, 20}},
        {"minY", LayerPositioning::setMinY, 0, {10, 0, 40, 20}},
        {"maxY", LayerPositioning::setMaxY, 100, {10, 80, 40, 20}},
        {"midY", LayerPositioning::setMidY, 100, {10, 90, 40, 20}},
        {"width", LayerPositioning::setWidth, 8, {10, 5, 8, 20}},
        {"height", LayerPositioning::setHeight, 8, {10, 5, 40, 8}},
    };
    for (const Case& c : cases) {
        // A fresh layer for each row, so that one move does not carry over into the next.
        auto moved = layerWith({});
        c.move(*moved, c.value);
        EXPECT_EQ(moved->frame(), c.frame) << c.name;
    }
    LayerPositioning::setCenter(*layer, {0, 0});
    EXPECT_EQ(layer->frame(), (Rect{-20, -10, 40, 20}));
    EXPECT_EQ(LayerPositioning::center(*layer), (Point{0, 0}));
}

TEST(LayerPositioning, AnchorChangeKeepsTheFrame) {
    for (Point anchor : {Point{0, 0}, Point{1, 1}, Point{0.25, 0.9}}) {
        // Scaled unevenly, so the offset has to be taken from the transformed size. The frame is
        // 80 by 60 around (30, 15), with its origin at (-10, -15). For the anchor (1, 1) the
        // position must become (70, 45) to leave it there; with the unscaled 40 by 20 it would
        // land elsewhere.
        auto layer = layerWith(Transform3D::scale(2, 3, 1));
        const Rect before = layer->frame();
        LayerPositioning::setAnchorAndOffsetPosition(*layer, anchor);
        EXPECT_EQ(layer->anchorPoint(), anchor);
        EXPECT_NEAR(layer->frame().origin.x, before.origin.x, 1e-9);
        EXPECT_NEAR(layer->frame().origin.y, before.origin.y, 1e-9);
        EXPECT_EQ(layer->frame().size, before.size);
    }
}

// A view as the platform's views behave: its frame is its layer's, its center the layer's position.
struct LayerView {
    std::shared_ptr<Layer> layer = layerWith({});
    Rect frame() const { return layer->frame(); }
    void setFrame(const Rect& r) { layer->setFrame(r); }
    // The position is the middle of the frame just when the anchor is (0.5, 0.5). With the anchor
    // (0, 0) the same position (30, 15) is the frame's origin and the middle lies at (50, 25), so
    // a helper that takes `center` for the middle fails the test below.
    Point center() const { return layer->position(); }
    void setCenter(Point p) { layer->setPosition(p); }
};

TEST(ViewPositioning, EdgesOfTheFrameAndSettersMoveWithoutResizing) {
    for (Point anchor : {Point{0.5, 0.5}, Point{0, 0}, Point{1, 0.25}}) {
        LayerView view;
        view.layer->setAnchorPoint(anchor);
        const Rect frame = view.frame();
        EXPECT_EQ(ViewPositioning::minX(view), frame.origin.x);
        // Half the width of 40 here, and the full height of 20 in the next check.
        EXPECT_EQ(ViewPositioning::midX(view), frame.origin.x + 20);
        EXPECT_EQ(ViewPositioning::maxY(view), frame.origin.y + 20);

        // Each setter is paired with the getter for the same edge, so a row is a round trip
        // through the view. The templates are instantiated explicitly because a function pointer
        // needs a concrete type.
        struct Case { const char* name; void (*move)(LayerView&, double); double (*read)(const LayerView&); };
        const Case cases[] = {
            {"minX", ViewPositioning::setMinX<LayerView>, ViewPositioning::minX<LayerView>},
            {"midX", ViewPositioning::setMidX<LayerView>, ViewPositioning::midX<LayerView>},
            {"maxX", ViewPositioning::setMaxX<LayerView>, ViewPositioning::maxX<LayerView>},
            {"minY", ViewPositioning::setMinY<LayerView>, ViewPositioning::minY<LayerView>},
            {"midY", ViewPositioning::setMidY<LayerView>, ViewPositioning::midY<LayerView>},
            {"maxY", ViewPositioning::setMaxY<LayerView>, ViewPositioning::maxY<LayerView>},
        };
        for (const Case& c : cases) {
            LayerView moved;
            moved.layer->setAnchorPoint(anchor);
            c.move(moved, 100);
            EXPECT_EQ(c.read(moved), 100) << c.name << " anchor " << anchor.x;
            // Guards against reaching the edge by stretching the frame instead of moving it.
            EXPECT_EQ(moved.frame().size, frame.size) << c.name;
        }
    }
    LayerView view;  // frame (10, 5, 40, 20)
    ViewPositioning::setWidth(view, 8);
    EXPECT_EQ(view.frame(), (Rect{10, 5, 8, 20}));
    // Applied to the view already narrowed to 8, so this also shows that the height setter leaves
    // the width alone.
    ViewPositioning::setHeight(view, 6);
    EXPECT_EQ(view.frame(), (Rect{10, 5, 8, 6}));
}

}  // namespace
