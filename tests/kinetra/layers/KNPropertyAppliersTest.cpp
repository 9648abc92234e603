/*
 * Checks what reaches a render layer when a model property's value is set: which setter is called,
 * with what converted number or text, and for which property. The tests file properties into a
 * small layer model while they are locked, which applies nothing, then set one unlocked property
 * and look at the layer, proxy or mask behind the model. For shapes, a recording layer takes the
 * place of the drawing layer and keeps the overridden setter calls in order. Sibling properties
 * that a conversion reads are therefore filed before the value that triggers it.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "kinetra/model/KNPointer.h"
#include "kinetra/model/KNProperty.h"
#include "kinetra/model/KTTextDocument.h"
#include "kinetra/render/KTMaskLayer.h"
#include "kinetra/render/KTShapeLayer.h"
#include "kinetra/render/KTShapePathLayer.h"
#include "kinetra/render/KTTextLayer.h"
#include "platform/foundation/AppContainer.h"
#include "platform/graphics/Image.h"
#include "tests/kinetra/layers/KTLayerTestSupport.h"

namespace {

using namespace kltest;
using platform::Transform3D;

// Records what the appliers hand to a shape layer.
class RecordingShapeLayer : public KTShapeLayer {
public:
    // The constructor is private, so std::make_shared could not reach it; new works here because
    // make is a member of the class.
    static std::shared_ptr<RecordingShapeLayer> make() {
        return std::shared_ptr<RecordingShapeLayer>(new RecordingShapeLayer());
    }
    // Flattens one setter call so that a single list can hold calls with different argument types.
    // number stays NaN for the setters that pass text. container does not own anything and is only
    // compared by address with the property that was set.
    struct Call {
        std::string setter;
        double number = NAN;
        std::string text;
        KNPropertyGroup* container = nullptr;
    };
    // Kept in call order, so back() is the latest call, and an unchanged size shows that nothing
    // arrived in between.
    std::vector<Call> calls;

    void record(const char* setter, double number, KNPropertyGroup* c, std::string text = {}) {
        calls.push_back({setter, number, std::move(text), c});
    }
    void setStrokeWidth(double w, KNPropertyGroup* c) override { record("setStrokeWidth", w, c); }
    void setStrokeLineCap(const std::string& s, KNPropertyGroup* c) override { record("setStrokeLineCap", NAN, c, s); }
    void setStrokeLineJoin(const std::string& s, KNPropertyGroup* c) override { record("setStrokeLineJoin", NAN, c, s); }
    void setStrokeOffset(double v, KNPropertyGroup* c) override { record("setStrokeOffset", v, c); }
    void setGroupOpacity(float v, KNPropertyGroup* c) override { record("setGroupOpacity", v, c); }
    void setTrimStart(double v, KNPropertyGroup* c) override { record("setTrimStart", v, c); }
    void setTrimEnd(double v, KNPropertyGroup* c) override { record("setTrimEnd", v, c); }
    void setTrimOffset(double v, KNPropertyGroup* c) override { record("setTrimOffset", v, c); }
    // The bool widens to a double, so a radial gradient is recorded as 1 and any other as 0.
    void setGradType(bool radial, KNPropertyGroup* c) override { record("setGradType", radial, c); }
    void setGradHiLiteLength(double v, KNPropertyGroup* c) override { record("setGradHiLiteLength", v, c); }
    void setGradHiLiteAngle(double v, KNPropertyGroup* c) override { record("setGradHiLiteAngle", v, c); }
    // Both coordinates fold into the one number: the point (3, 4) is recorded as 7.
    void setGradStartPt(platform::Point p, KNPropertyGroup* c) override { record("setGradStartPt", p.x + p.y, c); }
    // Only the red channel is kept, which is enough to show the scaling of an input of 255 to 1.0.
    void setStrokeColor(const platform::Color& color, KNPropertyGroup* c) override {
        record("setStrokeColor", color.red, c);
    }
    // Alpha is the channel kept here because the sibling fill opacity ends up in it.
    void setFillColor(const platform::Color& color, KNPropertyGroup* c) override { record("setFillColor", color.alpha, c); }
    // Records the number of entries in the pattern, not their lengths.
    void setLineDashPattern(const std::vector<double>& pattern, KNPropertyGroup* c) override {
        record("setLineDashPattern", static_cast<double>(pattern.size()), c);
    }
    // m41 is the x translation, so a group position of (9, 0) is recorded as 9.
    void setTransform(const Transform3D& t, KNPropertyGroup* c) override { record("setTransform", t.m41, c); }
    void setRepeaterCopies(std::int64_t copies, KNPropertyGroup* c) override {
        record("setRepeaterCopies", static_cast<double>(copies), c);
    }
    // Packs two arguments into one number. Alpha 1 with step −0.25 gives 1 + 10 × −0.25 = −1.5.
    void setRepeaterInstanceColor(const platform::Color& color, float step, KNPropertyGroup* c) override {
        record("setRepeaterInstanceColor", color.alpha + 10 * step, c);
    }

private:
    RecordingShapeLayer() = default;
};

// A model with one stroke group and a recording shape layer. Members are initialised in
// declaration order and group is filed into model, so model has to stay above group.
struct ShapeFixture {
    std::shared_ptr<KNLayerInformation> model = makeLayer(1);
    std::shared_ptr<RecordingShapeLayer> shape = RecordingShapeLayer::make();
    std::shared_ptr<KNProperty> group = add(*model, model.get(), "VectorGraphic-Stroke", 0);

    // The recording layer is set before the type is determined, and the tests rely on
    // determineLayerType leaving it in place.
    ShapeFixture() {
        model->setLayer(shape);
        model->determineLayerType();
    }
    // Applies the value through a new member of the group and returns the last call.
    RecordingShapeLayer::Call apply(const std::string& name, BKValue value) {
        auto property = add(*group, model.get(), name, 0);
        // add has unlocked the property again, so this call runs the applier at once and the
        // recorded call exists when it returns.
        property->setValue(value);
        EXPECT_FALSE(shape->calls.empty()) << name;
        // EXPECT_FALSE does not end the function, and back() on an empty vector is undefined, so
        // an empty list returns a default Call instead.
        if (shape->calls.empty()) return {};
        // The applier passes the property it ran for as the container, not the group around it.
        EXPECT_EQ(shape->calls.back().container, property.get()) << name;
        return shape->calls.back();
    }
};

TEST(KNPropertyAppliers, ShapeStyleValuesAreConverted) {
    struct Case {
        const char* name;
        float value;
        const char* setter;
        double number;  // NaN when the text is checked
        const char* text;
    };
    // Percentages are divided by 100, and trims are held within 0 to 1, so a start of 150 gives
    // 1.0 and −5 gives 0.0. Trim offsets are degrees reduced to a share of one turn: 450 is 1.25
    // turns and gives 0.25, −90 gives 0.75, while −360 gives 1.0 rather than 0. A line cap of 0
    // falls through to the same name as 3, and a negative stroke width becomes 0.
    const Case cases[] = {
        {"VectorStrokeLineCap", 1, "setStrokeLineCap", NAN, "butt"},
        {"VectorStrokeLineCap", 2, "setStrokeLineCap", NAN, "round"},
        {"VectorStrokeLineCap", 3, "setStrokeLineCap", NAN, "square"},
        {"VectorStrokeLineCap", 0, "setStrokeLineCap", NAN, "square"},
        {"VectorStrokeLineJoin", 1, "setStrokeLineJoin", NAN, "miter"},
        {"VectorStrokeLineJoin", 2, "setStrokeLineJoin", NAN, "round"},
        {"VectorStrokeLineJoin", 3, "setStrokeLineJoin", NAN, "bevel"},
        {"VectorTrimOffset", 450, "setTrimOffset", 0.25, ""},
        {"VectorTrimOffset", -90, "setTrimOffset", 0.75, ""},
        {"VectorTrimOffset", -360, "setTrimOffset", 1.0, ""},
        {"VectorTrimStart", 150, "setTrimStart", 1.0, ""},
        {"VectorTrimStart", -5, "setTrimStart", 0.0, ""},
        {"VectorTrimEnd", 40, "setTrimEnd", 0.4, ""},
        {"VectorStrokeWidth", -2, "setStrokeWidth", 0.0, ""},
        {"VectorStrokeWidth", 3.5, "setStrokeWidth", 3.5, ""},
        {"VectorGradType", 1, "setGradType", 0.0, ""},
        {"VectorGradType", 2, "setGradType", 1.0, ""},
        {"VectorGroupOpacity", 50, "setGroupOpacity", 0.5, ""},
        {"VectorGradHiLiteLength", 30, "setGradHiLiteLength", 0.3, ""},
        {"VectorGradHiLiteAngle", 45, "setGradHiLiteAngle", 45, ""},
        {"StrokeOffset", 7, "setStrokeOffset", 7, ""},
    };
    // Each row gets its own fixture, so a call recorded for one row can't satisfy the next one.
    for (const Case& c : cases) {
        ShapeFixture fixture;
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.value));
        RecordingShapeLayer::Call call = fixture.apply(c.name, c.value);
        EXPECT_EQ(call.setter, c.setter);
        // NaN compares unequal to itself, so isnan has to pick the rows that check text. The
        // others compare with a tolerance because some values pass through float.
        if (std::isnan(c.number))
            EXPECT_EQ(call.text, c.text);
        else
            EXPECT_NEAR(call.number, c.number, 1e-6);
    }
}

// The appliers reach the drawing layer the model holds now: a host's replacement takes over, one that is no
// shape layer takes no shape values.
TEST(KNPropertyAppliers, ShapeValuesFollowTheDrawingLayerTheHostSets) {
    ShapeFixture fixture;
    EXPECT_EQ(fixture.apply("VectorStrokeWidth", 2).number, 2);
    auto plain = platform::Layer::create();
    fixture.model->setLayer(plain);
    // Counted while the plain layer is in place, so an equal size afterwards shows that the old
    // shape layer no longer receives values from this model.
    const size_t before = fixture.shape->calls.size();
    add(*fixture.group, fixture.model.get(), "VectorStrokeWidth", 0)->setValue(BKValue(3));
    EXPECT_EQ(fixture.shape->calls.size(), before);
    auto next = RecordingShapeLayer::make();
    fixture.model->setLayer(next);
    add(*fixture.group, fixture.model.get(), "VectorStrokeWidth", 0)->setValue(BKValue(4));
    // Exactly one call also shows that setting a layer does not replay earlier values: neither the
    // 2 nor the 3 set before reaches the new layer.
    ASSERT_EQ(next->calls.size(), 1u);
    EXPECT_EQ(next->calls.back().number, 4);
    EXPECT_EQ(fixture.shape->calls.size(), before);
}

TEST(KNPropertyAppliers, PointsAndColours) {
    ShapeFixture fixture;
    // Point coordinates pass through unscaled, while colour channels go from the range 0 to 255 to
    // the range 0 to 1.
    EXPECT_DOUBLE_EQ(fixture.apply("VectorGradStartPt", BKValue({3, 4})).number, 7);
    EXPECT_DOUBLE_EQ(fixture.apply("VectorStrokeColor", BKValue({255, 0, 0, 255})).number, 1.0);
}

TEST(KNPropertyAppliers, GroupEvaluatorsBuildFromSiblings) {
    ShapeFixture fixture;
    // Stored while locked, so it causes no call of its own. The fill colour's applier finds it
    // among the siblings, and 50 percent turns the colour's full alpha of 255 into 0.5.
    add(*fixture.group, fixture.model.get(), "VectorFillOpacity", 0, {}, BKValue(50.0));
    EXPECT_DOUBLE_EQ(fixture.apply("VectorFillColor", BKValue({255, 255, 255, 255})).number, 0.5);

    add(*fixture.group, fixture.model.get(), "VectorStrokeGap1", 0, {}, BKValue(2.0));
    // The 2 expected here is the length of the pattern, one dash and one gap, and not the gap's
    // value, which happens to be 2 as well.
    EXPECT_DOUBLE_EQ(fixture.apply("VectorStrokeDash1", 4.0).number, 2);

    // A shape group's own transform goes to the shape layer, not to the layer's proxy.
    auto transformGroup = add(*fixture.model, fixture.model.get(), "VectorTransformGroup", 87);
    auto position = add(*transformGroup, fixture.model.get(), "VectorPosition", 50);
    position->setValue(BKValue({9, 0}));
    EXPECT_EQ(fixture.shape->calls.back().setter, "setTransform");
    EXPECT_DOUBLE_EQ(fixture.shape->calls.back().number, 9);
    // Identity shows that the group's position never entered the transform of the model itself.
    EXPECT_EQ(fixture.model->getBaseTransform(), Transform3D::identity());
}

TEST(KNPropertyAppliers, RepeaterCopiesAndOpacity) {
    ShapeFixture fixture;
    auto repeater = add(*fixture.model, fixture.model.get(), "VectorRepeater", 0);
    auto transform = add(*repeater, fixture.model.get(), "VectorRepeaterTransform", 99);
    // The first opacity gives the starting alpha, 100 / 100 = 1. The step is the change spread
    // over the number of copies, (0 − 1) / 4 = −0.25, so both opacities must be filed before the
    // copies are set.
    add(*transform, fixture.model.get(), "VectorRepeaterOpacity1", 104, {}, BKValue(100.0));
    add(*transform, fixture.model.get(), "VectorRepeaterOpacity2", 105, {}, BKValue(0.0));
    auto copies = add(*repeater, fixture.model.get(), "VectorRepeaterCopies", 98);
    copies->setValue(BKValue(4.0));
    // The index below is size() − 2 in an unsigned type and would wrap round with fewer than two
    // calls, so this has to stop the test.
    ASSERT_GE(fixture.shape->calls.size(), 2u);
    // Setting the copies causes two calls, first the count and then the instance colour, so the
    // count is the last but one.
    const auto& count = fixture.shape->calls[fixture.shape->calls.size() - 2];
    EXPECT_EQ(count.setter, "setRepeaterCopies");
    EXPECT_EQ(count.number, 4);
    EXPECT_EQ(count.container, copies.get());
    EXPECT_NEAR(fixture.shape->calls.back().number, 1.0 + 10 * -0.25, 1e-6);  // alpha 1, step −0.25
}

TEST(KNPropertyAppliers, DispatchByMatchName) {
    // These properties stand alone, without a group or a layer model, so the match name is what
    // selects the applier.
    EXPECT_TRUE(kntest::property("VectorStarRotation")->hasValueApplier());
    EXPECT_TRUE(kntest::property("Position_1")->hasValueApplier());
    EXPECT_TRUE(kntest::property("TextFillHue")->hasValueApplier());
    auto group = kntest::property("VectorGraphic-Fill");
    EXPECT_FALSE(group->hasValueApplier());
    EXPECT_FALSE(group->hasObjectApplier());
    // A text document arrives as an object through setObjValue, so it has an object applier and no
    // value applier; a plain group has neither.
    auto document = kntest::property("TextDocument");
    EXPECT_TRUE(document->hasObjectApplier());
    EXPECT_FALSE(document->hasValueApplier());
    // Without a layer model an applier does nothing.
    kntest::property("Opacity")->setValue(BKValue(50.0));
}

TEST(KNPropertyAppliers, LayerOpacityColourAndTransform) {
    Player player;
    auto layer = makeLayer(1);
    player.layers = {layer};
    player.build();
    auto opacity = addStatic(*layer, "Opacity", kOpacity, 0.0);
    // Opacity is a percentage, clamped after scaling: 120 gives 1.0 and −4 gives 0.0.
    opacity->setValue(BKValue(120.0));
    EXPECT_DOUBLE_EQ(layer->getLayer()->opacity(), 1.0);
    opacity->setValue(BKValue(-4.0));
    EXPECT_DOUBLE_EQ(layer->getLayer()->opacity(), 0.0);
    auto color = addStatic(*layer, "Color", 0, BKValue({0, 0, 0, 0}));
    // The fourth channel is not carried over: an alpha of 0 still gives an opaque background. The
    // blue channel shows the scaling, 51 / 255 = 0.2.
    color->setValue(BKValue({255, 0, 51, 0}));
    EXPECT_EQ(layer->getLayer()->backgroundColor(), platform::Color(1, 0, 0.2, 1));

    // A position set by hand, to show that composing replaces it. When the rotation is set, the
    // proxy gets the whole placement as one transform and its position goes back to (0, 0).
    layer->getLayerProxy()->setPosition({4, 4});
    auto rotation = addStatic(*layer, "RotateZ", kRotateZ, 0.0);
    rotation->setValue(BKValue(90.0));
    EXPECT_EQ(layer->getLayerProxy()->position(), platform::Point(0, 0));
    EXPECT_EQ(layer->getLayerProxy()->transform(), layer->getBaseTransform());
    EXPECT_NEAR(layer->getBaseTransform().m12, 1.0, 1e-6);  // a quarter turn
}

TEST(KNPropertyAppliers, ShapePathsReachThePathLayer) {
    ShapeFixture fixture;
    auto rectangle = add(*fixture.model, fixture.model.get(), "VectorShape-Rect", 0);
    auto pathLayer = add(*rectangle, fixture.model.get(), "pathLayer", 0);
    pathLayer->setValueType(KTValueTypePathLayer);
    auto drawn = KTShapePathLayer::create();
    // Locked so that storing the target layer applies nothing; the path is to be built only when
    // the size is set.
    pathLayer->setLock(true);
    pathLayer->setObjValue(KNPointer::createKNPointerWithPointer(drawn));
    pathLayer->setLock(false);
    add(*rectangle, fixture.model.get(), "VectorRectPosition", 0, {}, BKValue({0, 0}));
    add(*rectangle, fixture.model.get(), "VectorRectRoundness", 0, {}, BKValue(0.0));
    auto size = add(*rectangle, fixture.model.get(), "VectorRectSize", 0);
    // The size comes last because it is the trigger: position and roundness are already filed as
    // siblings, and the outline is built from all three.
    size->setValue(BKValue({10, 6}));
    ASSERT_TRUE(drawn->baseShape().has_value());
    EXPECT_TRUE(drawn->dirtyBaseShape());
    // baseShape counts numbers, not points: two for the start point and six for each of the four
    // sides make 26.
    EXPECT_GE(drawn->baseShape()->size(), 2 + 6 * 4);  // the start point and four sides at least
}

TEST(KNPropertyAppliers, MaskShapeModes) {
    struct Case {
        int mode;  // 0: no "MaskMode" sibling
        bool shapeLayer;
        size_t pathElements;
        bool dirty;
    };
    const BKValue triangle({0, 0, 0, 0, 4, 0, 4, 0, 4, 0, 4, 4, 4, 4, 0, 0, 0, 0});
    // Without a mode, or with mode 1, the mask path is the triangle alone, 5 elements. A filed
    // mode of 0 leaves the path empty. Mode 3 gives 10 elements, so the path holds more than the
    // triangle. In a shape layer the same mode leaves the path alone and instead stores the shape
    // on the mask and marks it dirty.
    for (const Case& c : {Case{0, false, 5, false}, Case{1, false, 5, false}, Case{-1, false, 0, false},
                          Case{3, false, 10, false}, Case{3, true, 0, true}}) {
        SCOPED_TRACE(c.mode);
        auto model = makeLayer(1);
        if (c.shapeLayer) addString(*model, model.get(), "LayerType", kLayerType, "shape");
        auto parade = add(*model, model.get(), "MaskParade", 0);
        auto atom = add(*parade, model.get(), "MaskAtom", 0);
        // −1 in the table stands for a sibling that exists with the value 0, because 0 itself
        // already means that no sibling is filed.
        if (c.mode) add(*atom, model.get(), "MaskMode", 83, {}, BKValue(static_cast<double>(c.mode == -1 ? 0 : c.mode)));
        // The masks are looked up only after this call, which has to find the parade, the atom and
        // its mode already filed.
        model->determineLayerType();
        auto mask = model->getMasks().at("MaskAtom");
        // Starts from an empty path, so the element count below comes from the MaskShape applier
        // alone.
        mask->setPath(platform::Path());
        auto shape = add(*atom, model.get(), "MaskShape", 0);
        shape->setValue(triangle);
        EXPECT_EQ(mask->path().elements().size(), c.pathElements);
        EXPECT_EQ(mask->dirtyShape(), c.dirty);
        EXPECT_EQ(mask->baseShape().has_value(), c.dirty);
    }
}

TEST(KNPropertyAppliers, TextDocumentAndAnimatorsReachTheTextLayer) {
    // The overrides do not call the base class, so the layer only records what arrives and lays
    // out no text.
    class RecordingTextLayer : public KTTextLayer {
    public:
        void setTextDocument(const KTTextDocument& document) override { texts.push_back(document.text()); }
        void updateAnimators() override { ++animatorUpdates; }
        std::vector<std::string> texts;
        int animatorUpdates = 0;
    };
    auto model = makeLayer(1);
    auto text = std::make_shared<RecordingTextLayer>();
    model->setLayer(text);
    auto documentProperty = add(*model, model.get(), "TextDocument", 0);
    documentProperty->setValueType(KTValueTypeTextDocument);
    auto document = std::make_shared<KTTextDocument>();
    document->setText("Hop!");
    documentProperty->setObjValue(KNPointer::createKNPointerWithPointer(document));
    // Comparing the whole vector also shows that the document was delivered once, not once per
    // setup step.
    EXPECT_EQ(text->texts, std::vector<std::string>{"Hop!"});

    auto animator = add(*model, model.get(), "TextAnimator", 0);
    auto offset = add(*animator, model.get(), "TextPercentOffset", 0);
    offset->setValue(BKValue(20.0));
    // An animator's value is not passed along itself; the text layer only gets one call to update
    // its animators. The check after it makes sure that the property is not left locked, which
    // would keep later values from being applied.
    EXPECT_EQ(text->animatorUpdates, 1);
    EXPECT_FALSE(offset->isLocked());
}

TEST(KNPropertyAppliers, SourceFootageLoadsBundleImages) {
    const std::string bundle = ::testing::TempDir() + "klayers-bundle";
    platform::AppContainer::makeFolders(bundle);
    platform::AppContainer::setBundlePath(bundle);
    auto image = platform::Image::fromPixels(2, 2, std::vector<uint32_t>(4, 0xFF00FF00u));
    // The lookups below need this file on disk, so a failed write ends the test here.
    ASSERT_TRUE(image->writePNG(bundle + "/paw.png"));

    auto model = makeLayer(1);
    // Gives the model its drawing layer; getLayer() is dereferenced below without a check.
    model->determineLayerType();
    auto footage = add(*model, model.get(), "SourceFootage", 0);
    // A name that matches no file leaves the contents empty instead of failing.
    footage->setObjValue(KNString::createKNString("missing.png"));
    EXPECT_FALSE(model->getLayer()->contents());
    // The name has no extension, yet it finds paw.png in the bundle folder.
    footage->setObjValue(KNString::createKNString("paw"));
    ASSERT_TRUE(model->getLayer()->contents());
    EXPECT_EQ(model->getLayer()->contents()->width(), 2);
    footage->setObjValue(KNString::createKNString("../paw.png"));
    EXPECT_EQ(model->getLayer()->contents()->width(), 2);
    // The path is set through a static function and would otherwise stay in force for tests that
    // run later in the same process.
    platform::AppContainer::setBundlePath("");
}

}  // namespace
