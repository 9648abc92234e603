/*
 * Exercises a proxy that stores geometry for a layer model and makes its internal layer only when
 * one is asked for or needed. Values are followed from the proxy's setters to the internal layer
 * and to the model's dirty flag. Other tests cover the links between proxies and the case where
 * geometry and base transform come from an ancestor's model. Models are handed over as raw
 * pointers, so each one is held in a local declared before the proxy that uses it.
 */
#include <gtest/gtest.h>

#include "kinetra/model/KNProperty.h"
#include "tests/kinetra/layers/KTLayerTestSupport.h"

namespace {

using namespace kltest;
using platform::Point;
using platform::Rect;
using platform::Transform3D;

// Counts what reaches the internal layer.
class CountingLayer : public KTLayer {
public:
    static std::shared_ptr<CountingLayer> make() { return std::shared_ptr<CountingLayer>(new CountingLayer()); }
    // Counts and then forwards, so position() still answers with the real value.
    void setPosition(Point p) override {
        ++positions;
        KTLayer::setPosition(p);
    }
    int positions = 0;
};

TEST(KTLayerProxy, EqualValuesChangeNothing) {
    auto model = makeLayer(1);
    auto proxy = KTLayerProxy::create();
    proxy->setLayerInformation(model.get());
    proxy->setPosition({0, 0});  // already (0, 0)
    EXPECT_FALSE(model->isTransformDirty());

    auto internal = CountingLayer::make();
    proxy->setInternalLayer(internal);
    // Attaching the layer may already hand it the stored position, so counting starts after that.
    internal->positions = 0;
    proxy->setPosition({5, 6});
    // The proxy compares before it forwards, so this repeat stops there and the count stays at 1.
    proxy->setPosition({5, 6});
    EXPECT_EQ(internal->positions, 1);
    EXPECT_EQ(internal->position(), Point(5, 6));
    EXPECT_TRUE(model->isTransformDirty());
}

TEST(KTLayerProxy, InternalLayerIsMadeWithTheStoredGeometry) {
    auto model = makeLayer(1);
    model->setTime(0);
    auto proxy = KTLayerProxy::create();
    proxy->setLayerInformation(model.get());
    proxy->setBounds(Rect(0, 0, 8, 9));
    proxy->setPosition({1, 2});
    proxy->setAnchorPoint({0.5, 0.5});
    proxy->setTransform(Transform3D::scale(3, 3, 1));
    // The frame is stored on its own and does not rewrite the other geometry: the checks below
    // still find position (1, 2) and bounds of 8 by 9.
    proxy->setFrame(Rect(1, 1, 2, 2));
    EXPECT_FALSE(proxy->hasInteralLayer());
    EXPECT_EQ(proxy->frame(), Rect(1, 1, 2, 2));

    // The class is chosen before internalLayer() makes the layer, so each class is tried on a
    // fresh proxy.
    for (auto layerClass : {KTLayerProxy::LayerClass::Layer, KTLayerProxy::LayerClass::TransformLayer}) {
        auto fresh = KTLayerProxy::create();
        fresh->setLayerInformation(model.get());
        fresh->setBounds(proxy->bounds());
        fresh->setLayerClass(layerClass);
        auto layer = fresh->internalLayer();
        EXPECT_EQ(layerClass == KTLayerProxy::LayerClass::TransformLayer,
                  dynamic_cast<KTTransformLayer*>(layer.get()) != nullptr);
        EXPECT_EQ(layer->bounds(), Rect(0, 0, 8, 9));
    }
    auto layer = proxy->internalLayer();
    EXPECT_EQ(layer->position(), Point(1, 2));
    EXPECT_EQ(layer->anchorPoint(), Point(0.5, 0.5));
    EXPECT_EQ(layer->transform(), Transform3D::scale(3, 3, 1));
    // Asking again returns the layer made the first time, not a second one.
    EXPECT_EQ(proxy->internalLayer(), layer);
    EXPECT_TRUE(dynamic_cast<KTLayer*>(layer.get()));
}

TEST(KTLayerProxy, SizesItsLayerFromItsBoundsNotFromWidthAndHeight) {
    // The model's Width and Height of 100 by 50 must not show up: a proxy with its own bounds uses
    // those, and one without gets an empty rectangle.
    auto model = makeLayer(1, nullptr, 100, 50);
    auto proxy = KTLayerProxy::create();
    proxy->setLayerInformation(model.get());
    proxy->setBounds(Rect(0, 0, 30, 20));
    EXPECT_EQ(proxy->internalLayer()->bounds(), Rect(0, 0, 30, 20));
    auto empty = KTLayerProxy::create();
    empty->setLayerInformation(model.get());
    EXPECT_EQ(empty->internalLayer()->bounds(), Rect());
}

TEST(KTLayerProxy, BaseTransformOfAParentingLayerIsTheAncestors) {
    auto ancestor = makeLayer(1);
    auto own = makeLayer(2);
    ancestor->setBaseTransform(Transform3D::translation(7, 0, 0));
    own->setBaseTransform(Transform3D::translation(0, 3, 0));
    auto proxy = KTLayerProxy::create();
    EXPECT_EQ(proxy->baseTransform(), Transform3D::identity());
    proxy->setLayerInformation(own.get());
    EXPECT_EQ(proxy->baseTransform(), Transform3D::translation(0, 3, 0));
    // From here reads answer with the ancestor's base transform, while the write below still goes
    // to the proxy's own model.
    proxy->setParentLayerInformation(ancestor.get());
    EXPECT_EQ(proxy->baseTransform(), Transform3D::translation(7, 0, 0));
    proxy->setBaseTransform(Transform3D::scale(2, 2, 2));
    EXPECT_EQ(own->getBaseTransform(), Transform3D::scale(2, 2, 2));
}

TEST(KTLayerProxy, ParentLayerGeometryIsCopied) {
    auto ancestor = makeLayer(1);
    // The ancestor needs a drawing layer first, since the proxy copies bounds and transform from
    // that layer when the parent is set. The copy changes the proxy's geometry, which also marks
    // the child's transform dirty.
    ancestor->determineLayerType();
    ancestor->getLayer()->setBounds(Rect(0, 0, 10, 10));
    ancestor->getLayer()->setTransform(Transform3D::translation(5, 5, 0));
    auto child = makeLayer(2);
    auto proxy = KTLayerProxy::create();
    proxy->setLayerInformation(child.get());
    proxy->setParentLayerInformation(ancestor.get());
    EXPECT_EQ(proxy->bounds(), Rect(0, 0, 10, 10));
    EXPECT_EQ(proxy->transform(), Transform3D::translation(5, 5, 0));
    EXPECT_TRUE(child->isTransformDirty());
}

TEST(KTLayerProxy, AddSublayerKeepsTheLastAndLinksUp) {
    auto top = KTLayerProxy::create();
    auto first = KTLayerProxy::create(), second = KTLayerProxy::create();
    top->addSublayer(first);
    top->addSublayer(second);
    EXPECT_EQ(top->sublayer(), second);
    EXPECT_EQ(second->superlayerProxy(), top);
    // superlayer() returns a handle that can stand for a proxy or a platform layer, so the two are
    // compared through identity(), an address.
    EXPECT_EQ(second->superlayer()->identity(), top.get());
    // Linking proxies makes no internal layer while no Core Animation player is involved.
    EXPECT_FALSE(top->hasInteralLayer());

    // Without a proxy above, the internal layer's superlayer answers.
    auto lone = KTLayerProxy::create();
    EXPECT_FALSE(lone->superlayer());
    auto parent = platform::Layer::create();
    parent->addSublayer(lone->internalLayer());
    EXPECT_EQ(lone->superlayer()->identity(), parent.get());
    EXPECT_EQ(lone->superlayer()->baseTransform(), parent->transform());
}

TEST(KTLayerProxy, CoreAnimationPlayerJoinsInternalLayers) {
    auto model = makeLayer(1);
    auto animation = std::make_shared<FakeAnimation>(true);
    model->setAnimation(animation);
    auto top = KTLayerProxy::create();
    top->setLayerInformation(model.get());
    auto below = KTLayerProxy::create();
    top->addSublayer(below);
    // Asked before internalLayer(), which would make a missing layer itself and hide that
    // addSublayer had not done so.
    ASSERT_TRUE(top->hasInteralLayer() && below->hasInteralLayer());
    EXPECT_EQ(below->internalLayer()->superlayer(), top->internalLayer());
}

TEST(KTLayerProxy, SyncMakesTheParentLayerFirst) {
    auto parent = makeLayer(1);
    addString(*parent, parent.get(), "LayerType", kLayerType, "null");
    auto child = makeLayer(2, parent.get());
    parent->determineLayerType();
    EXPECT_FALSE(parent->getLayer());
    // The parent's type was already determined without making a layer. Determining the child's
    // type is what makes the parent's, and a "null" parent gets a transform layer.
    child->determineLayerType();
    EXPECT_TRUE(dynamic_cast<KTTransformLayer*>(parent->getLayer().get()));
}

}  // namespace
