/*
 * Covers the render layers themselves: which setters mark the model's transform dirty, how a layer
 * acts with no model attached, and when stored model values are pushed into it. One table of
 * geometry setters runs against both KTLayer and KTTransformLayer. The link has two directions,
 * setLayerInformation on the layer and setLayer on the model, and a test sets up the ones its path
 * needs.
 */
#include <gtest/gtest.h>

#include "kinetra/model/KNProperty.h"
#include "kinetra/model/KTProperty.h"
#include "kinetra/render/KTMaskLayer.h"
#include "tests/kinetra/layers/KTLayerTestSupport.h"

namespace {

using namespace kltest;
using platform::Point;
using platform::Rect;
using platform::Transform3D;

// Each geometry setter: a value equal to the current one leaves the model clean, a new one marks it.
struct GeometrySetter {
    const char* name;
    std::function<void(platform::Layer&)> same;
    std::function<void(platform::Layer&)> changed;
};

// Built on first use and shared by both layer classes. The lambdas capture nothing and work on the
// layer passed in, so the table can be reused for each new layer.
const std::vector<GeometrySetter>& geometrySetters() {
    static const std::vector<GeometrySetter> setters{
        {"position", [](platform::Layer& l) { l.setPosition(l.position()); },
         [](platform::Layer& l) { l.setPosition({3, 4}); }},
        {"anchorPoint", [](platform::Layer& l) { l.setAnchorPoint(l.anchorPoint()); },
         [](platform::Layer& l) { l.setAnchorPoint({0.25, 0}); }},
        {"bounds", [](platform::Layer& l) { l.setBounds(l.bounds()); },
         [](platform::Layer& l) { l.setBounds(Rect(0, 0, 5, 6)); }},
        {"transform", [](platform::Layer& l) { l.setTransform(l.transform()); },
         [](platform::Layer& l) { l.setTransform(Transform3D::translation(1, 0, 0)); }},
    };
    return setters;
}

// make has to return a new layer on each call, as a pointer to a type that offers
// setLayerInformation and converts to platform::Layer. Model and layer are new for each setter, so
// a flag set by one can't leak into the next.
template <class MakeLayer>
void checkGeometrySetters(MakeLayer make) {
    for (const GeometrySetter& setter : geometrySetters()) {
        SCOPED_TRACE(setter.name);
        auto model = makeLayer(1);
        auto layer = make();
        layer->setLayerInformation(model.get());
        // The equal value has to go first, because nothing here clears the dirty flag once a
        // change has set it.
        setter.same(*layer);
        EXPECT_FALSE(model->isTransformDirty());
        setter.changed(*layer);
        EXPECT_TRUE(model->isTransformDirty());
    }
}

TEST(KTLayer, GeometrySettersMarkTheModelOnlyOnChange) {
    checkGeometrySetters([] { return KTLayer::layer(); });
    checkGeometrySetters([] { return KTTransformLayer::layer(); });
}

TEST(KTLayer, WithoutModelBehavesAsAPlainLayer) {
    auto layer = KTLayer::layer();
    layer->setPosition({2, 3});
    layer->setTransform(Transform3D::scale(2, 2, 1));
    // With no model there is no base transform to compose with, so the committed identity simply
    // replaces the scale.
    layer->commitTransform(Transform3D::identity());
    layer->evaluateExpressions();
    EXPECT_EQ(layer->position(), Point(2, 3));
    EXPECT_EQ(layer->transform(), Transform3D::identity());
    EXPECT_TRUE(layer->expressionControls().empty());
}

TEST(KTLayer, CommitTransformComposesAtOnce) {
    Player player;
    auto layer = makeLayer(1);
    player.layers = {layer};
    player.build();
    layer->setBaseTransform(Transform3D::translation(4, 0, 0));
    auto drawing = std::dynamic_pointer_cast<KTLayer>(layer->getLayer());
    // The committed identity is composed with the base translation, so (4, 0, 0) reaches both the
    // proxy and the drawing layer without waiting for a frame.
    drawing->commitTransform(Transform3D::identity());
    EXPECT_EQ(layer->getLayerProxy()->transform(), Transform3D::translation(4, 0, 0));
    EXPECT_EQ(drawing->transform(), Transform3D::translation(4, 0, 0));
}

TEST(KTLayer, ExpressionControlsComeFromTheEffectParade) {
    auto plain = makeLayer(1);
    auto layer = KTLayer::layer();
    layer->setLayerInformation(plain.get());
    EXPECT_TRUE(layer->expressionControls().empty());

    auto withEffects = makeLayer(2);
    auto parade = add(*withEffects, withEffects.get(), "EffectParade", 0);
    add(*parade, withEffects.get(), "Slider Control", 0);
    add(*parade, withEffects.get(), "Color Control", 0);
    auto other = KTLayer::layer();
    other->setLayerInformation(withEffects.get());
    const auto& controls = other->expressionControls();
    // One control for each effect in the parade and in the same order, which the index below
    // relies on.
    ASSERT_EQ(controls.size(), 2u);
    EXPECT_EQ(controls[1]->property(), parade->getPropertyList()[1]);
    EXPECT_EQ(&other->expressionControls(), &controls);  // built once
}

TEST(KTTransformLayer, PropagatesValuesOnlyToATimedModel) {
    auto model = makeLayer(1);
    auto opacity = addStatic(*model, "Opacity", kOpacity, 50.0);
    auto layer = KTTransformLayer::layer();
    layer->setLayerInformation(model.get());  // time −1: nothing is pushed
    EXPECT_FALSE(opacity->isApplied());

    auto timed = makeLayer(2);
    timed->setTime(0);
    EXPECT_EQ(timed->getTime(), 0);
    // Filed after the first time, as the reader leaves it: stored, never applied.
    addStatic(*timed, "Opacity", kOpacity, 50.0);
    auto second = KTTransformLayer::layer();
    // The model must know the layer before the next line pushes the values, because appliers write
    // to the layer the model holds. The stored 50 percent then arrives as 0.5.
    timed->setLayer(second);
    second->setLayerInformation(timed.get());
    EXPECT_DOUBLE_EQ(second->opacity(), 0.5);
}

TEST(KTMaskLayer, SetMaskRecordsTheMaskedLayer) {
    auto owner = KTMaskLayer::layer();
    auto plain = platform::Layer::create();
    // An ordinary platform layer is accepted as a mask too; it just has no place to record what it
    // masks.
    owner->setMask(plain);
    EXPECT_EQ(owner->mask(), plain);
    auto mask = KTMaskLayer::layer();
    owner->setMask(mask);
    // The link back is weak and has to be locked to be read. The owner already holds its mask, so
    // a strong link would keep both alive for good.
    EXPECT_EQ(mask->masked().lock(), owner);
    EXPECT_FALSE(mask->additive());
    EXPECT_FALSE(mask->subtractionBounds().has_value());
}

}  // namespace
