// Appliers of the shape style properties: each converts the property's new value into the unit of one
// setter of the shape layer and hands it over with the property, from which the layer finds its group.
#include <algorithm>
#include <cmath>

#include "kinetra/model/KNGradientValue.h"
#include "kinetra/model/KNLayerInformation.h"
#include "kinetra/model/KNPropertyAppliers.h"
#include "kinetra/model/KNPropertyEvaluatorSupport.h"
#include "kinetra/model/KNValueTransformer.h"
#include "kinetra/render/KTShapeLayer.h"
#include "platform/layers/Layer.h"

namespace {

using knappliers::Row;

// Calls the setter on the layer's shape layer; other layers have no shape style.
template <class Setter>
void onShapeLayer(KNLayerInformation& layer, Setter setter) {
    // The setter runs before this returns, so the lambdas below can capture their arguments by
    // reference.
    if (KTShapeLayer* shape = layer.getShapeLayer()) setter(*shape);
}

// Out-of-range percentages stop at the ends: 250 gives 1 and -20 gives 0.
double percentInUnitRange(float percent) { return std::clamp(percent * 0.01, 0.0, 1.0); }

long long integerOf(const BKValue& value) { return knevaluators::toInteger(value.get(0)); }

platform::Point pointOf(const BKValue& value) { return {value.get(0), value.get(1)}; }

void applyStrokeWidth(KNProperty& p, const BKValue& v, double, KNLayerInformation& layer) {
    // A negative width, which an expression or overshooting curve can produce, is drawn as 0.
    onShapeLayer(layer, [&](KTShapeLayer& s) { s.setStrokeWidth(std::max(v.get(0), 0.0f), &p); });
}

void applyStrokeColor(KNProperty& p, const BKValue& v, double, KNLayerInformation& layer) {
    // All four components are used, and a missing one reads as 0, so a colour without a fourth
    // component arrives fully transparent.
    onShapeLayer(layer, [&](KTShapeLayer& s) { s.setStrokeColor(KNValueTransformer::colorRGBAFromValue(v), &p); });
}

void applyStrokeLineCap(KNProperty& p, const BKValue& v, double, KNLayerInformation& layer) {
    const long long code = integerOf(v);
    // Codes other than 1 and 2, including 0 and negative ones, fall through to the square cap.
    const char* cap = code == 1 ? "butt" : code == 2 ? "round" : "square";
    onShapeLayer(layer, [&](KTShapeLayer& s) { s.setStrokeLineCap(cap, &p); });
}

void applyStrokeLineJoin(KNProperty& p, const BKValue& v, double, KNLayerInformation& layer) {
    const long long code = integerOf(v);
    // Bevel is the fallback here, in the same way as square is for caps.
    const char* join = code == 1 ? "miter" : code == 2 ? "round" : "bevel";
    onShapeLayer(layer, [&](KTShapeLayer& s) { s.setStrokeLineJoin(join, &p); });
}

void applyStrokeOffset(KNProperty& p, const BKValue& v, double, KNLayerInformation& layer) {
    // The offset goes through unscaled and may be negative.
    onShapeLayer(layer, [&](KTShapeLayer& s) { s.setStrokeOffset(v.get(0), &p); });
}

void applyGroupOpacity(KNProperty& p, const BKValue& v, double, KNLayerInformation& layer) {
    // Unlike the trim values, opacity is scaled but not clamped: 150 reaches the layer as 1.5.
    onShapeLayer(layer, [&](KTShapeLayer& s) { s.setGroupOpacity(v.get(0) * 0.01f, &p); });
}

void applyTrimStart(KNProperty& p, const BKValue& v, double, KNLayerInformation& layer) {
    // Start and end are handed over independently and are not put in order: a start of 80 with an
    // end of 20 arrives as 0.8 and 0.2.
    onShapeLayer(layer, [&](KTShapeLayer& s) { s.setTrimStart(percentInUnitRange(v.get(0)), &p); });
}

void applyTrimEnd(KNProperty& p, const BKValue& v, double, KNLayerInformation& layer) {
    onShapeLayer(layer, [&](KTShapeLayer& s) { s.setTrimEnd(percentInUnitRange(v.get(0)), &p); });
}

// Degrees to a fraction of a turn in [0, 1]; a whole negative turn gives 1.
float trimOffsetTurns(float degrees) {
    const float turns = degrees * 0.0027777778f;
    // Both branches drop whole turns but keep the position on the circle: 450 degrees is 1.25
    // turns and gives 0.25, while -90 is -0.25 turns and gives 0.75. A value of 0 takes the first
    // branch and stays 0.
    return turns >= 0 ? turns - std::floor(turns) : turns + 1.0f - std::ceil(turns);
}

void applyTrimOffset(KNProperty& p, const BKValue& v, double, KNLayerInformation& layer) {
    onShapeLayer(layer, [&](KTShapeLayer& s) { s.setTrimOffset(trimOffsetTurns(v.get(0)), &p); });
}

void applyGradColors(KNProperty& p, KNObject* object, double, KNLayerInformation& layer) {
    // The cast also covers a null object. Anything that is not a gradient leaves the layer's
    // current colours untouched.
    auto* gradient = dynamic_cast<KNGradientValue*>(object);
    if (!gradient) return;
    // Colours and locations go over in one call, so the layer does not see new colours paired with
    // old locations.
    onShapeLayer(layer, [&](KTShapeLayer& s) { s.setGradColors(gradient->getColors(), gradient->getLocations(), &p); });
}

void applyGradType(KNProperty& p, const BKValue& v, double, KNLayerInformation& layer) {
    // Code 2 passes true; every other code passes false.
    onShapeLayer(layer, [&](KTShapeLayer& s) { s.setGradType(integerOf(v) == 2, &p); });
}

void applyGradStartPt(KNProperty& p, const BKValue& v, double, KNLayerInformation& layer) {
    // Both gradient points are passed on as stored, with no conversion between spaces here.
    onShapeLayer(layer, [&](KTShapeLayer& s) { s.setGradStartPt(pointOf(v), &p); });
}

void applyGradEndPt(KNProperty& p, const BKValue& v, double, KNLayerInformation& layer) {
    onShapeLayer(layer, [&](KTShapeLayer& s) { s.setGradEndPt(pointOf(v), &p); });
}

void applyGradHiLiteLength(KNProperty& p, const BKValue& v, double, KNLayerInformation& layer) {
    // The percentage becomes a signed fraction without clamping, so -50 gives -0.5.
    onShapeLayer(layer, [&](KTShapeLayer& s) { s.setGradHiLiteLength(v.get(0) * 0.01, &p); });
}

void applyGradHiLiteAngle(KNProperty& p, const BKValue& v, double, KNLayerInformation& layer) {
    // The angle stays in the property's own unit; only the trim offset is turned into a fraction
    // of a turn.
    onShapeLayer(layer, [&](KTShapeLayer& s) { s.setGradHiLiteAngle(v.get(0), &p); });
}

}  // namespace

// An applier above takes effect only through its row here, keyed by the property's match name. The
// first entry of the braces takes numeric values and the second takes object values, so a new row
// must use the position that fits its applier's signature.
void knappliers::addShapeStyleRows(Table& table) {
    addRow(table, {"VectorStrokeWidth"}, {applyStrokeWidth});
    addRow(table, {"VectorStrokeColor"}, {applyStrokeColor});
    addRow(table, {"VectorStrokeLineCap"}, {applyStrokeLineCap});
    addRow(table, {"VectorStrokeLineJoin"}, {applyStrokeLineJoin});
    addRow(table, {"StrokeOffset"}, {applyStrokeOffset});
    addRow(table, {"VectorGroupOpacity"}, {applyGroupOpacity});
    addRow(table, {"VectorTrimStart"}, {applyTrimStart});
    addRow(table, {"VectorTrimEnd"}, {applyTrimEnd});
    addRow(table, {"VectorTrimOffset"}, {applyTrimOffset});
    // Gradient colours travel as an object, so the numeric position stays null.
    addRow(table, {"VectorGradColor"}, {nullptr, applyGradColors});
    addRow(table, {"VectorGradType"}, {applyGradType});
    addRow(table, {"VectorGradStartPt"}, {applyGradStartPt});
    addRow(table, {"VectorGradEndPt"}, {applyGradEndPt});
    addRow(table, {"VectorGradHiLiteLength"}, {applyGradHiLiteLength});
    addRow(table, {"VectorGradHiLiteAngle"}, {applyGradHiLiteAngle});
}
