/*
 * Checks how a layer turns its properties into drawing layers, masks and transforms, and how these
 * follow the time. Some tests call determineLayerType directly to look at a single layer's tree;
 * others hand a list of layers to a Player, whose build creates the tree and evaluates it at time
 * 0 before frame or setTime moves it on. Results are read from the drawing layer, from the proxy
 * in front of it, and from the static layers that stand in for parents and mattes. A drawing layer
 * may be absent, as for a null layer without children, so several tests check for one first.
 */
#include <gtest/gtest.h>

#include "kinetra/model/KNProperty.h"
#include "kinetra/render/KTMaskLayer.h"
#include "kinetra/render/KTShapeLayer.h"
#include "kinetra/render/KTTextLayer.h"
#include "platform/foundation/Log.h"
#include "tests/kinetra/layers/KTLayerTestSupport.h"

namespace {

using namespace kltest;
using platform::Point;
using platform::Transform3D;

// A negative time means that the property is not added at all, which differs from adding it with
// the value 0. The layer comes back already built, so its drawing layer exists and time 0 has been
// evaluated.
std::shared_ptr<KNLayerInformation> builtLayer(Player& player, double in = -1, double out = -1) {
    auto layer = makeLayer(1);
    if (in >= 0) addStatic(*layer, "inPoint", kInPoint, in);
    if (out >= 0) addStatic(*layer, "outPoint", kOutPoint, out);
    player.layers = {layer};
    player.build();
    return layer;
}

// The layer has no keyed property, yet its drawing layer must still be hidden and shown as time
// passes. The last case steps back from 2.002 to 1.5, so a layer that has been hidden must come
// back. The flag on the drawing layer and the answer of isVisibleAtTime have to agree at every
// listed time.
TEST(KNLayerInformation, VisibilityFollowsInAndOutPoints) {
    struct Case {
        double time;
        bool hidden;
    };
    // Visible in [1.0, 2.0): 1.9999 floors to 1.999 in single precision; the out point itself is hidden.
    const Case cases[] = {{0.9999, true}, {1.0, false}, {1.9999, false}, {2.0, true}, {2.001, true}, {2.002, true},
                          {1.5, false}};
    Player player;
    auto layer = builtLayer(player, 1.0, 2.0);
    for (const Case& c : cases) {
        layer->setTime(c.time);
        EXPECT_EQ(layer->getLayer()->isHidden(), c.hidden) << "at " << c.time;
        EXPECT_EQ(layer->isVisibleAtTime(c.time), !c.hidden) << "at " << c.time;
    }
}

TEST(KNLayerInformation, MissingPointsNeverHide) {
    Player player;
    auto layer = builtLayer(player);
    for (double t : {0.0, 5.0, 1e6}) {
        layer->setTime(t);
        EXPECT_FALSE(layer->getLayer()->isHidden()) << t;
    }
    EXPECT_FALSE(layer->isVisibleAtTime(-0.5));  // the in point defaults to 0
}

// With no in or out point set, the guide flag alone does the hiding. The first check comes
// straight after the build, and the loop shows that later time changes do not bring the layer
// back.
TEST(KNLayerInformation, GuideLayerStaysHidden) {
    Player player;
    auto layer = makeLayer(1);
    layer->setIsGuide(true);
    player.layers = {layer};
    player.build();
    EXPECT_TRUE(layer->getLayer()->isHidden());
    for (double t : {0.0, 1.0, 3.0}) {
        layer->setTime(t);
        EXPECT_TRUE(layer->getLayer()->isHidden());
    }
}

TEST(KNLayerInformation, EvaluationWindowSkipsIdleFrames) {
    // Only animation from 2 s to 3 s: evaluated once on leaving the window on either side.
    Player player;
    auto layer = makeLayer(1);
    add(*layer, layer.get(), "Opacity", kOpacity, {{2.0, BKValue(0.0)}, {3.0, BKValue(100.0)}});
    player.layers = {layer};
    player.build();
    EXPECT_EQ(layer->getTime(), 0);
    struct Step {
        double time;
        double storedTime;
    };
    // Time 1 is still stored because it is the first change after the build's time 0. 2.5 is
    // inside the window, 4 is the one evaluation past its end, and 5 is skipped, so 4 remains.
    // Jumping back to 1 crosses to the other side and is evaluated; 0.5 is skipped again.
    for (const Step& s : {Step{1, 1}, Step{2.5, 2.5}, Step{4, 4}, Step{5, 4}, Step{1, 1}, Step{0.5, 1}}) {
        layer->setTime(s.time);
        EXPECT_EQ(layer->getTime(), s.storedTime) << "set " << s.time;
    }
    // Before its first key the opacity holds that key's value, 0. Had the jump from 4 s to 1 s
    // been skipped, the value of the last key, 1.0, would still be showing.
    EXPECT_DOUBLE_EQ(layer->getLayer()->opacity(), 0.0);
}

TEST(KNLayerInformation, LayerWithoutAnimationRestsAfterSecondTime) {
    Player player;
    auto layer = builtLayer(player);  // setTime(0) already ran once
    ASSERT_TRUE(layer->getEvaluationWindow().has_value());
    // A start after the end marks an empty window: no time can fall inside it, so the layer comes
    // to rest after one more evaluation.
    EXPECT_GT(layer->getEvaluationWindow()->first, layer->getEvaluationWindow()->second);
    layer->setTime(3);
    EXPECT_EQ(layer->getTime(), 3);
    layer->setTime(4);
    layer->setTime(5);
    EXPECT_EQ(layer->getTime(), 3);
}

TEST(KNLayerInformation, SetTimeMovesAndFadesTheLayers) {
    Player player;
    auto root = makeLayer(1, nullptr, 100, 100);
    auto child = makeLayer(2, root.get());
    add(*child, child.get(), "Position", kPosition, {{0, BKValue({0, 0, 0})}, {1, BKValue({30, 10, 0})}});
    add(*child, child.get(), "Opacity", kOpacity, {{0, BKValue(100.0)}, {1, BKValue(20.0)}});
    addStatic(*child, "Scale", kScale, BKValue({200, 100, 100}));
    player.layers = {root, child};
    player.build();

    auto drawing = child->getLayer();
    ASSERT_TRUE(drawing);
    EXPECT_EQ(drawing->superlayer(), root->getLayer());
    // Scale is given in percent, so 200 becomes a factor of 2. The position is 0 at this time and
    // adds nothing to the matrix.
    EXPECT_EQ(drawing->transform(), Transform3D::scale(2, 1, 1));
    EXPECT_DOUBLE_EQ(drawing->opacity(), 1.0);

    player.frame(1.0);
    // The order of the two matters: moving first and scaling afterwards would double the x offset
    // from 30 to 60.
    Transform3D expected = Transform3D::concat(Transform3D::scale(2, 1, 1), Transform3D::translation(30, 10, 0));
    EXPECT_EQ(drawing->transform(), expected);
    EXPECT_NEAR(drawing->opacity(), 0.2, 1e-6);
    // Movement goes into the transform while the position stays at the origin; setting both would
    // move the layer twice.
    EXPECT_EQ(child->getLayerProxy()->position(), Point(0, 0));
    EXPECT_EQ(child->getBaseTransform(), expected);
    EXPECT_FALSE(child->isTransformDirty());
}

// The type number does not tell a null layer from a plain or solid one, as all three have 0. The
// difference shows in the drawing layer: a null layer gets none, though it still has a proxy that
// points back to it.
TEST(KNLayerInformation, LayerTypeDecidesTheDrawingLayer) {
    struct Case {
        const char* type;  // nullptr: no "LayerType" property
        unsigned long layerType;
        const char* layerClass;
    };
    const Case cases[] = {{nullptr, 0, "KTLayer"}, {"shape", 3, "KTShapeLayer"}, {"text", 2, "KTTextLayer"},
                          {"null", 0, "none"},     {"solid", 0, "KTLayer"}};
    for (const Case& c : cases) {
        auto layer = makeLayer(1);
        if (c.type) addString(*layer, layer.get(), "LayerType", kLayerType, c.type);
        layer->determineLayerType();
        SCOPED_TRACE(c.type ? c.type : "(none)");
        EXPECT_EQ(layer->getLayerType(), c.layerType);
        ASSERT_TRUE(layer->getLayerProxy());
        EXPECT_EQ(layer->getLayerProxy()->layerInformation(), layer.get());
        auto drawing = layer->getLayer();
        // The plain KTLayer is tried last, so that a more specific class is reported under its own
        // name.
        std::string made = !drawing                                           ? "none"
                           : dynamic_cast<KTShapeLayer*>(drawing.get())       ? "KTShapeLayer"
                           : dynamic_cast<KTTextLayer*>(drawing.get())        ? "KTTextLayer"
                           : dynamic_cast<KTLayer*>(drawing.get())            ? "KTLayer"
                                                                              : "other";
        EXPECT_EQ(made, c.layerClass);
        if (drawing) {
            EXPECT_EQ(drawing->anchorPoint(), Point(0, 0));
            EXPECT_EQ(layer->getLayerProxy()->internalLayer(), drawing);
        } else {
            // The check uses hasInteralLayer because asking for internalLayer() would itself make
            // the layer.
            EXPECT_FALSE(layer->getLayerProxy()->hasInteralLayer());
            EXPECT_EQ(layer->getLayerProxy()->layerClass(), KTLayerProxy::LayerClass::TransformLayer);
        }
    }
}

// Both null layers are set up alike, but the holder has a child that needs a superlayer, so it
// gets a transform layer. The lonely one has nothing to hold and stays without a drawing layer.
TEST(KNLayerInformation, NullLayerMaterialisesOnlyForItsChildren) {
    Player player;
    auto root = makeLayer(1, nullptr, 100, 100);
    auto lonely = makeLayer(2, root.get());
    addString(*lonely, lonely.get(), "LayerType", kLayerType, "null");
    auto holder = makeLayer(3, root.get());
    addString(*holder, holder.get(), "LayerType", kLayerType, "null");
    auto child = makeLayer(4, holder.get());
    player.layers = {root, lonely, holder, child};
    player.build();
    EXPECT_FALSE(lonely->getLayer());
    ASSERT_TRUE(dynamic_cast<KTTransformLayer*>(holder->getLayer().get()));
    EXPECT_EQ(child->getLayer()->superlayer(), holder->getLayer());
    EXPECT_EQ(holder->getLayer()->superlayer(), root->getLayer());
    lonely->propertiesUpdated();  // nothing to forward to
}

// The host is set before the type is determined, so determineLayerType must adopt it instead of
// making a layer of its own. The guide flag reaches it at once in setLayer. Its anchor point stays
// at (0.5, 0.5), whereas layers made here get (0, 0).
TEST(KNLayerInformation, HostLayerKeepsItsPlacement) {
    auto layer = makeLayer(1);
    layer->setIsGuide(true);
    auto host = KTLayer::layer();
    host->setAnchorPoint({0.5, 0.5});
    host->setPosition({7, 9});
    layer->setLayer(host);
    EXPECT_TRUE(host->isHidden());
    layer->determineLayerType();
    EXPECT_EQ(layer->getLayerType(), KNLayerTypeHost);
    EXPECT_EQ(host->anchorPoint(), Point(0.5, 0.5));
    EXPECT_EQ(host->position(), Point(7, 9));
    EXPECT_EQ(layer->getLayerProxy()->internalLayer(), host);
}

// A mask parade with atoms of the given modes (0 for no "MaskMode"), named as the file names them.
std::shared_ptr<KNLayerInformation> maskedLayer(const std::vector<int>& modes, bool firstAtom = true) {
    auto layer = makeLayer(1);
    auto parade = add(*layer, layer.get(), "MaskParade", 0);
    for (size_t i = 0; i < modes.size(); ++i) {
        // Skipping index 0 leaves a parade whose first atom is named "MaskAtom1", with no plain
        // "MaskAtom" in it.
        if (i == 0 && !firstAtom) continue;
        auto atom = add(*parade, layer.get(), i == 0 ? "MaskAtom" : "MaskAtom" + std::to_string(i), 0);
        if (modes[i]) add(*atom, layer.get(), "MaskMode", 83, {}, BKValue(static_cast<double>(modes[i])));
    }
    // Masks are made while the type is determined, so these tests need neither a Player nor a
    // frame.
    layer->determineLayerType();
    return layer;
}

// Gives null for a name that has no mask, so a caller should check the result before using it
// where a mask may be absent.
std::shared_ptr<KTMaskLayer> maskOf(KNLayerInformation& layer, const std::string& name) {
    auto it = layer.getMasks().find(name);
    return it == layer.getMasks().end() ? nullptr : it->second;
}

// The layer's mask is a root that is not itself listed in getMasks, which is why the count is 2.
// The additive mask is a sublayer of that root, and the subtractive one becomes the mask of the
// additive one, with a weak link back to it.
TEST(KNLayerInformation, AdditiveThenSubtractiveMask) {
    auto layer = maskedLayer({1, 2});
    auto root = std::dynamic_pointer_cast<KTMaskLayer>(layer->getLayer()->mask());
    auto first = maskOf(*layer, "MaskAtom");
    auto second = maskOf(*layer, "MaskAtom1");
    ASSERT_TRUE(root && first && second);
    EXPECT_EQ(layer->getMasks().size(), 2u);
    ASSERT_EQ(root->sublayers().size(), 1u);
    EXPECT_EQ(root->sublayers()[0], first);
    EXPECT_EQ(first->mask(), second);
    EXPECT_EQ(second->masked().lock(), first);
    EXPECT_TRUE(first->additive());
    EXPECT_FALSE(second->additive());
    EXPECT_FALSE(root->additive());
    EXPECT_EQ(first->fillColor(), platform::Color::white());
}

TEST(KNLayerInformation, MaskPlacementCases) {
    // Additive after additive nests; additive after subtractive unites with what came before.
    auto nested = maskedLayer({1, 0, 1});
    auto a = maskOf(*nested, "MaskAtom"), b = maskOf(*nested, "MaskAtom1"), c = maskOf(*nested, "MaskAtom2");
    EXPECT_EQ(b->superlayer(), a);
    EXPECT_EQ(c->superlayer(), b);

    auto united = maskedLayer({2, 1});
    auto root = united->getLayer()->mask();
    // This local named add hides the helper function of the same name for the rest of the test.
    auto sub = maskOf(*united, "MaskAtom"), add = maskOf(*united, "MaskAtom1");
    ASSERT_EQ(root->sublayers().size(), 1u);
    EXPECT_EQ(root->sublayers()[0], add);
    EXPECT_EQ(sub->superlayer(), add);

    // Two subtractive masks after an additive one: a wrapper takes over the first cut.
    auto wrapped = maskedLayer({1, 2, 2});
    auto first = maskOf(*wrapped, "MaskAtom");
    auto wrapper = std::dynamic_pointer_cast<KTMaskLayer>(first->superlayer());
    ASSERT_TRUE(wrapper);
    EXPECT_EQ(wrapper->mask(), maskOf(*wrapped, "MaskAtom1"));
    EXPECT_EQ(first->mask(), maskOf(*wrapped, "MaskAtom2"));
}

// Without an atom named plain "MaskAtom" the parade yields no masks, even though a second atom
// with a mode is there. A layer whose type has not been determined has no drawing layer at all.
TEST(KNLayerInformation, NoMaskWithoutFirstAtom) {
    auto layer = maskedLayer({1, 1}, false);
    EXPECT_TRUE(layer->getMasks().empty());
    EXPECT_FALSE(layer->getLayer()->mask());
    EXPECT_FALSE(makeLayer(2)->getLayer());
    auto plain = makeLayer(3);
    plain->determineLayerType();
    EXPECT_FALSE(plain->getLayer()->mask());
}

// The tree parts (base transform, masks, static layers) are made on first use: every read before that
// sees the defaults.
TEST(KNLayerInformation, TreePartsReadAsDefaultsBeforeFirstUse) {
    auto layer = makeLayer(1);
    // Reading through a const reference keeps these calls on the const getters, which cannot hand
    // out a part for changing.
    const KNLayerInformation& unplaced = *layer;
    EXPECT_EQ(unplaced.getBaseTransform(), Transform3D::identity());
    EXPECT_EQ(unplaced.getMaskedLayer(), nullptr);
    EXPECT_EQ(unplaced.getTopStaticLayer(), nullptr);

    layer->determineLayerType();
    // With no static layers added, the layer's own proxy is the top of its chain.
    EXPECT_EQ(layer->getTopStaticLayer(), layer->getLayerProxy());
    layer->updateTransform();
    EXPECT_EQ(layer->getLayerProxy()->transform(), Transform3D::identity());
    EXPECT_TRUE(layer->getStaticLayers().empty());

    // Setting the base transform is not enough by itself here: updateTransform is then called to
    // carry it to the proxy.
    layer->setBaseTransform(Transform3D::scale(2, 3, 1));
    layer->updateTransform();
    EXPECT_EQ(layer->getLayerProxy()->transform(), Transform3D::scale(2, 3, 1));
}

// The index is the place among the parent's children, counted from 0, and a layer without a parent
// has 0. Unlinking a layer removes it from its parent's list and takes its drawing layer out of
// the superlayer.
TEST(KNLayerInformation, IndexNameAndUnlinking) {
    auto root = makeLayer(1);
    auto a = makeLayer(2, root.get()), b = makeLayer(3, root.get()), c = makeLayer(4, root.get());
    addString(*c, c.get(), "Name", kName, "kitten");
    EXPECT_EQ(root->getIndex(), 0);
    EXPECT_EQ(c->getIndex(), 2);
    EXPECT_EQ(c->getName(), "kitten");
    EXPECT_EQ(a->getName(), "");

    root->determineLayerType();
    b->determineLayerType();
    root->getLayer()->addSublayer(b->getLayer());
    b->setParent(nullptr);
    EXPECT_EQ(b->getParent(), nullptr);
    EXPECT_FALSE(b->getLayer()->superlayer());
    ASSERT_EQ(root->getChildren().size(), 2u);
    EXPECT_EQ(root->getChildren()[1], c);
    // The earlier getIndex call stored the 2, so it stays although c is now at place 1 in the
    // list.
    EXPECT_EQ(c->getIndex(), 2);  // cached before the unlink
}

// The four layers form two separate structures: in the tree the last three are siblings under the
// root, while the "Parent" values link child to parent to grandparent by ID. The drawing layers
// stay flat, and the ancestors' offsets are added to the child's own transform.
TEST(KNLayerInformation, ParentingCarriesTheAncestorsTransforms) {
    Player player;
    auto root = makeLayer(1, nullptr, 100, 100);
    auto grandparent = makeLayer(2, root.get());
    auto parent = makeLayer(3, root.get());
    auto child = makeLayer(4, root.get());
    add(*grandparent, grandparent.get(), "Position", kPosition, {{0, BKValue({10, 0, 0})}, {1, BKValue({20, 0, 0})}});
    addStatic(*parent, "Position", kPosition, BKValue({0, 5, 0}));
    addStatic(*parent, "Parent", kParent, 2.0);
    addStatic(*child, "Position", kPosition, BKValue({1, 1, 0}));
    addStatic(*child, "Parent", kParent, 3.0);
    player.layers = {root, grandparent, parent, child};
    player.build();

    ASSERT_EQ(child->getStaticLayers().size(), 2u);  // one per ancestor, nearest first
    EXPECT_EQ(child->getStaticLayers()[0]->parentLayerInformation(), parent.get());
    EXPECT_EQ(child->getStaticLayers()[1]->parentLayerInformation(), grandparent.get());
    EXPECT_EQ(child->getTopStaticLayer(), child->getStaticLayers()[1]);
    // Grandparent (10, 0) plus parent (0, 5) plus the child's own (1, 1) gives (11, 6).
    EXPECT_EQ(child->getLayer()->transform(), Transform3D::translation(11, 6, 0));

    // The grandparent moves: the child follows in the same frame.
    player.frame(1.0);
    // The child has no keys of its own, so it must not rest while an ancestor is animated.
    EXPECT_EQ(child->getLayer()->transform(), Transform3D::translation(21, 6, 0));
    EXPECT_EQ(parent->getLayer()->transform(), Transform3D::translation(20, 5, 0));
}

// Layers 2 and 3 name each other as parent, layer 4 hangs on that loop, and the root names itself.
// A chain stops before it would reach a layer it already holds or the layer it started from;
// otherwise the walk would not end.
TEST(KNLayerInformation, ParentCycleIsCutAndFramesEnd) {
    Player player;
    auto root = makeLayer(1, nullptr, 100, 100);
    auto a = makeLayer(2, root.get()), b = makeLayer(3, root.get()), c = makeLayer(4, root.get());
    add(*a, a.get(), "Position", kPosition, {{0, BKValue({1, 0, 0})}, {1, BKValue({2, 0, 0})}});
    addStatic(*a, "Parent", kParent, 3.0);
    addStatic(*b, "Parent", kParent, 2.0);
    addStatic(*c, "Parent", kParent, 2.0);
    addStatic(*root, "Parent", kParent, 1.0);  // its own parent
    player.layers = {root, a, b, c};
    platform::LogCapture log;
    const auto ids = player.byID();
    EXPECT_TRUE(root->getParentingChain(ids).empty());
    EXPECT_EQ(a->getParentingChain(ids), std::vector<KNLayerInformation*>{b.get()});
    // From layer 4 the walk takes 2, then 3, whose parent is 2 again; that last link is dropped
    // and logged.
    EXPECT_EQ(c->getParentingChain(ids), (std::vector<KNLayerInformation*>{a.get(), b.get()}));
    EXPECT_TRUE(log.contains("Layer 4: parent 2 closes a cycle of parent layers and is skipped."));

    player.build();
    player.frame(0.5);
    player.frame(1.0);
    // Layer 2 has reached (2, 0, 0) and the others add no offset, so layer 4 sees its movement
    // once, not once per round of the loop.
    EXPECT_EQ(c->getLayer()->transform(), Transform3D::translation(2, 0, 0));
    EXPECT_FALSE(a->isTransformDirty());
}

// An unknown ID ends the chain without a parent, but getParentID still returns the 99 as written.
// A layer with no "Parent" property returns no value, which keeps the two cases apart.
TEST(KNLayerInformation, ParentIDThatNamesNoLayerEndsTheChain) {
    auto root = makeLayer(1);
    auto child = makeLayer(2, root.get());
    addStatic(*child, "Parent", kParent, 99.0);
    EXPECT_TRUE(child->getParentingChain({{1, root}, {2, child}}).empty());
    EXPECT_EQ(child->getParentID().value(), 99);
    EXPECT_FALSE(root->getParentID().has_value());
}

TEST(KNLayerInformation, CoreAnimationParentingUsesRealLayers) {
    Player player;
    // The animation is set before the build, since the way parents are represented depends on it
    // when the tree is made.
    player.animation = std::make_shared<FakeAnimation>(true);
    auto root = makeLayer(1, nullptr, 100, 100);
    auto parent = makeLayer(2, root.get());
    auto child = makeLayer(3, root.get(), 10, 10);
    add(*parent, parent.get(), "Position", kPosition, {{0, BKValue({0, 0, 0})}, {1, BKValue({50, 0, 0})}});
    addStatic(*child, "Parent", kParent, 2.0);
    player.layers = {root, parent, child};
    player.build();
    player.frame(1.0);

    // Here the static layer has a drawing layer of its own, placed between the root's and the
    // child's. It carries the parent's movement of 50, so the child's own transform must stay the
    // identity or the offset would count twice.
    auto holder = child->getStaticLayers().at(0);
    ASSERT_TRUE(holder->hasInteralLayer());
    EXPECT_EQ(child->getLayer()->superlayer(), holder->internalLayer());
    EXPECT_EQ(holder->internalLayer()->superlayer(), root->getLayer());
    EXPECT_EQ(holder->transform(), Transform3D::translation(50, 0, 0));
    EXPECT_EQ(holder->internalLayer()->transform(), Transform3D::translation(50, 0, 0));
    EXPECT_EQ(holder->bounds(), parent->getLayerProxy()->bounds());
    EXPECT_EQ(child->getLayer()->transform(), Transform3D::identity());
}

// Both keys are 50, so the plain value is 0.5 at any time, while a working "value * 2" would give
// 1.0. Calling the expression step directly after the frame must leave the key value in place.
TEST(KNLayerInformation, ExpressionsKeepKeyValuesWithoutEngine) {
    Player player;
    auto layer = makeLayer(1);
    auto opacity = add(*layer, layer.get(), "Opacity", kOpacity, {{0, BKValue(50.0)}, {1, BKValue(50.0)}});
    opacity->setExpressionString("value * 2");
    player.layers = {layer};
    player.build();
    player.frame(0.5);
    layer->evaluateTransformExpressions();
    EXPECT_DOUBLE_EQ(layer->getLayer()->opacity(), 0.5);
}

TEST(KNLayerInformation, StaticLayersForMattes) {
    Player player;
    auto root = makeLayer(1, nullptr, 100, 100);
    auto matte = makeLayer(2, root.get());
    auto masked = makeLayer(3, root.get());
    player.layers = {root, matte, masked};
    player.build();
    // Passing false makes a static layer of the plain class, true one of the transform class. The
    // new one goes on top and takes the layer's proxy as its sublayer.
    auto top = matte->addStaticLayerAsTransform(false);
    EXPECT_EQ(top->layerClass(), KTLayerProxy::LayerClass::Layer);
    EXPECT_EQ(top->sublayer(), matte->getLayerProxy());
    EXPECT_EQ(matte->getTopStaticLayer(), top);
    matte->ensureTopLayerIsNotProxy();  // a proxy without a layer yet: only its class is set
    EXPECT_EQ(matte->getStaticLayers().size(), 1u);

    auto parented = masked->addStaticLayerAsTransform(true);
    // The result is dropped on purpose: the call is made so that the transform layer really
    // exists. With one in place its class can no longer simply be switched, so
    // ensureTopLayerIsNotProxy adds a second static layer of the plain class above it.
    parented->internalLayer();  // a transform layer on top cannot serve as a mask
    masked->ensureTopLayerIsNotProxy();
    ASSERT_EQ(masked->getStaticLayers().size(), 2u);
    EXPECT_EQ(masked->getTopStaticLayer()->layerClass(), KTLayerProxy::LayerClass::Layer);
}

}  // namespace
