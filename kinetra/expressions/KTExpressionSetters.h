// The native core of the tool's expression language: attributes of layers and properties, their member
// functions, the global standard functions, loops, sampling over time, interpolation and conversions
// between layer, world and composition space. Class methods only; the natives find the running expression
// interface (and so the current property, layer and script context) through
// KTExpressionInterface::currentInterface().
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "kinetra/brisk/BKValue.h"
#include "kinetra/brisk/Vec3.h"
#include "kinetra/brisk/optional.h"
#include "kinetra/model/KTObject.h"
#include "platform/graphics/Transform3D.h"
#include "platform/script/ScriptContext.h"

class KNKeyFrame;
class KNLayerInformation;
class KNProperty;
class KTExpressionInterface;
class LayerProtocol;

class KTExpressionSetters {
public:
    using ScriptValue = platform::ScriptValue;
    KTExpressionSetters() = delete;

    // The most components the natives read of an array that stands for a value (a point, a colour).
    static constexpr unsigned kMostComponents = 64;

    // --- standard functions ---
    static void bindStandardFunctionsToContext(platform::ScriptContext& context, KTExpressionInterface& interface);
    // Colours as [h, s, l, a] / [r, g, b, a] in 0..1; any other length gives [0, 0, 0, 0].
    static std::vector<double> hslToRgb(const std::vector<float>& hsla);
    static std::vector<double> rgbToHsl(const std::vector<float>& rgba);
    // Rotations in degrees about x, y and z that turn the view from `from` towards `at`.
    static std::array<double, 3> lookAt(const Vec3& from, const Vec3& at);

    // --- attributes ---
    // The attribute of that capitalised name for the layer and property; empty for no value.
    static ScriptValue getValueForArgument(const std::string& name, KNLayerInformation* layer, KNProperty* property);

    // --- member functions ---
    // The callable of the member of that capitalised name; empty for a name that is not a member.
    static ScriptValue functionBlockWithName(const std::string& name, KNProperty* property, KNLayerInformation* layer);
    // In proxy mode a proxy stands for its member "value".
    static ScriptValue ensureValue(const ScriptValue& value);
    // The key nearest to t (a near tie within a millisecond goes to the earlier key); null without keys.
    static KNKeyFrame* nearestKey(KNProperty* property, double t);

    // --- loops ---
    // N keys (0: all) or the duration D; no value inside the keys gives the value at the property's time.
    static brisk::optional<BKValue> loopForProperty(KNProperty* property, const std::string& type, std::int32_t n,
                                                    brisk::optional<float> duration, bool isOut);

    // --- sampling and interpolation (value objects; null for no value) ---
    static KTObject valueAtTime(double t, KNProperty* property);
    static KTObject velocityAtTime(double t, KNProperty* property);
    static KTObject speedAtTime(double t, KNProperty* property);
    // Arrays element by element, over at most kMostComponents of nMin's elements.
    static ScriptValue lerpAt(double t, const ScriptValue& nMin, const ScriptValue& nMax);
    static ScriptValue easeWithMode(unsigned mode, double value, double oMin, double oMax, const ScriptValue& nMin,
                                    const ScriptValue& nMax);

    // --- space conversions ---
    static platform::Transform3D transformFromLayer(const LayerProtocol* from, const LayerProtocol* to);
    static Vec3 convertPointToWorld(const Vec3& p, const LayerProtocol* from, const LayerProtocol* to);
    static Vec3 convertPointFromWorld(const Vec3& p, const LayerProtocol* from, const LayerProtocol* to);
    static Vec3 convertVectorToWorld(const Vec3& v, const LayerProtocol* from, const LayerProtocol* to);
    static Vec3 convertVectorFromWorld(const Vec3& v, const LayerProtocol* from, const LayerProtocol* to);
    static Vec3 convertPointToScreen(const Vec3& p, const LayerProtocol* from, const LayerProtocol* screen);
    static Vec3 convertVectorToScreen(const Vec3& v, const LayerProtocol* from, const LayerProtocol* screen);
    static Vec3 convertPoint(const Vec3& p, const LayerProtocol* screen, const LayerProtocol* to);
    static Vec3 convertVector(const Vec3& v, const LayerProtocol* screen, const LayerProtocol* to);
    static Vec3 vectorFromValue(const ScriptValue& value);
    // A point through the matrix (with the divide by w); a vector as the image of its end minus the image
    // of the origin.
    static Vec3 mapPoint(const platform::Transform3D& m, const Vec3& p);
    static Vec3 mapVector(const platform::Transform3D& m, const Vec3& v);

    // --- conversions shared by the natives ---
    // A value object as a script value of the context (empty for null).
    static ScriptValue scriptValue(platform::ScriptContext& context, const KTObject& object);
    // The script's ToInt32: NaN and infinities give 0, other numbers wrap modulo 2^32.
    static std::int32_t toInt32(double number);
    // Element i of an array value as a single-precision number; NaN when missing.
    static float elementAsFloat(const ScriptValue& array, unsigned i);
};
