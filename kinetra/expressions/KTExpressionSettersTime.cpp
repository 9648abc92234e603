// KTExpressionSetters: sampling a property over time, interpolation, and the loops after the last key and
// before the first one.
#include <algorithm>
#include <cmath>

#include "kinetra/expressions/KTExpressionInterface.h"
#include "kinetra/expressions/KTExpressionSetters.h"
#include "kinetra/model/BKRemap.h"
#include "kinetra/model/KNKeyFrame.h"
#include "kinetra/model/KNProperty.h"
#include "kinetra/model/KNString.h"
#include "kinetra/model/KNValueTransformer.h"

namespace {

using platform::ScriptValue;

constexpr double kVelocityStep = 0.016666666666666666;

platform::ScriptContext& context() { return *KTExpressionInterface::currentInterface()->context(); }

// Rate of change over the two samples around t: the later one minus the earlier one, per second.
BKValue velocityVector(double t, KNProperty* property) {
    const brisk::optional<BKValue> earlier = property->evaluateAtTime(t - kVelocityStep);
    const brisk::optional<BKValue> later = property->evaluateAtTime(t + kVelocityStep);
    BKValue d = later.value() - earlier.value();
    // The samples are 2/60 s apart, and dividing by that is multiplying by 30, so this factor must
    // follow kVelocityStep: a difference of 2 gives 60 per second.
    for (int i = 0; i < d.size(); ++i) d[i] = d[i] * 30.0f;
    return d;
}

brisk::optional<BKValue> valueAt(KNProperty* property, double t) { return property->evaluateAtTime(t); }

}  // namespace

// A numeric value wins; only without one is the object asked for, and of objects only a string
// yields a result.
KTObject KTExpressionSetters::valueAtTime(double t, KNProperty* property) {
    if (!property) return KTObject();
    const brisk::optional<BKValue> value = property->evaluateAtTime(t);
    if (value.has_value()) return KNValueTransformer::NSObjectFromBKValue(value.value(), property->getValueType());
    std::shared_ptr<KNObject> object = property->evaluateObjectAtTime(t);
    if (auto* string = dynamic_cast<KNString*>(object.get())) return KTObject(string->getString());
    return KTObject();
}

KTObject KTExpressionSetters::velocityAtTime(double t, KNProperty* property) {
    if (!property) return KTObject();
    return KNValueTransformer::NSObjectFromBKValue(velocityVector(t, property), property->getValueType());
}

KTObject KTExpressionSetters::speedAtTime(double t, KNProperty* property) {
    if (!property) return KTObject();
    return KNValueTransformer::NSObjectFromBKValue(BKValue(velocityVector(t, property).length()),
                                                   property->getValueType());
}

ScriptValue KTExpressionSetters::lerpAt(double t, const ScriptValue& nMin, const ScriptValue& nMax) {
    platform::ScriptContext& c = context();
    if (nMin.isArray() && nMax.isArray()) {
        // The length as given, but no more components than a value has.
        const double length = nMin.property("length").toNumber();
        // Clamped while still a double, because converting a negative or oversized double to
        // unsigned is undefined.
        const auto count = static_cast<unsigned>(std::clamp(length, 0.0, static_cast<double>(kMostComponents)));
        std::vector<ScriptValue> elements;
        elements.reserve(count);
        // A shorter nMax reads NaN, never past its end.
        for (unsigned i = 0; i < count; ++i)
            elements.push_back(c.makeNumber(BKRemap::lerp(elementAsFloat(nMin, i), elementAsFloat(nMax, i), t)));
        return c.makeArray(elements);
    }
    // Each end is read once, and not at all after a stop.
    const double a = nMin.isArray() ? elementAsFloat(nMin, 0) : nMin.toNumber();
    const double b = nMax.isArray() ? elementAsFloat(nMax, 0) : nMax.toNumber();
    return c.makeNumber(a + (b - a) * t);
}

ScriptValue KTExpressionSetters::easeWithMode(unsigned mode, double value, double oMin, double oMax,
                                              const ScriptValue& nMin, const ScriptValue& nMax) {
    // The bounds may come in either order, but nMin stays tied to the lower one: oMin = 10, oMax =
    // 0 and value 2 give f = 0.2.
    const double lo = std::min(oMin, oMax), hi = std::max(oMin, oMax);
    if (value <= lo) return nMin;
    if (value >= hi) return nMax;
    double f = BKRemap::remapValueTo01(value, lo, hi);
    using P = platform::Point;
    // The curve bends only the fraction; lerpAt still mixes the ends. Mode 1 is flat at both ends
    // (0.25 becomes 0.15625), mode 2 only at the lower (0.5 becomes 0.375), mode 3 only at the
    // upper (0.5 becomes 0.625).
    switch (mode) {
        case 1: f = BKRemap::bezierValueForX(f, P{0.3333333333333333, 0}, P{0.6666666666666667, 1}); break;
        case 2: f = BKRemap::bezierValueForX(f, P{0.3333333333333333, 0}, P{0.6666666666666666, 0.6666666666666666}); break;
        case 3: f = BKRemap::bezierValueForX(f, P{0.3333333333333333, 0.3333333333333333}, P{0.6666666666666666, 1}); break;
        default: break;
    }
    return lerpAt(f, nMin, nMax);
}

// Past the keys, t is folded into a segment from S to E and the property evaluated there;
// "continue" instead extends the boundary key at its speed. n counts intervals between keys and
// sets the segment only when no duration is given.
brisk::optional<BKValue> KTExpressionSetters::loopForProperty(KNProperty* property, const std::string& type,
                                                              std::int32_t n, brisk::optional<float> duration,
                                                              bool isOut) {
    if (!property) return {};
    const double t = property->getTime();
    const KNKeyFrameList keys = property->getKeys();
    const int count = static_cast<int>(keys.size());
    // Without keys there is nothing to loop: the value at t, as inside the keys.
    if (count == 0 || (isOut && !(t > keys.back()->getTime())) || (!isOut && !(t < keys.front()->getTime())))
        return valueAt(property, t);
    // n intervals need n + 1 keys, so an n outside 1 to count - 1 takes them all. With 5 keys and
    // n = 2, looping out starts at key index 2 and looping in ends there.
    const bool allKeys = n < 1 || n > count - 1;
    const int f = allKeys ? 0 : count - 1 - n;
    const int l = allKeys ? count - 1 : n;
    const double first = keys.front()->getTime(), last = keys.back()->getTime();
    double S, E;
    if (isOut) {
        S = duration.has_value() ? last - duration.value() : keys[f]->getTime();
        E = last;
    } else if (!duration.has_value()) {
        S = first;
        E = keys[l]->getTime();
    } else {
        S = first;
        E = duration.value() != 0 ? first + duration.value() : last;
    }
    const double P = E - S;
    const double phase = P == 0 ? 0 : (t - S) / P;
    // floor rather than truncation keeps u from 0 up to 1 before the first key too. With S = 1 and
    // E = 3, t = 6 gives phase 2.5, c = 2 and u = 0.5; t = 0 gives phase -0.5, c = -1 and u = 0.5.
    const double c = std::floor(phase);
    const double u = phase - c;
    const auto stored = [](KNKeyFrameList::Pointer key) { return key->getValue()->value(); };

    if (type == "cycle") {
        if (duration.has_value() && P == 0) return stored(keys.back());
        return valueAt(property, BKRemap::lerp(S, E, u));
    }
    if (type == "pingpong") {
        // Even passes run forward and odd ones backward. Just before the first key c is -1, so
        // time mirrors around it: with S = 1 and E = 3, t = 0.5 has u = 0.75 and w = 0.25 and
        // reads time 1.5.
        double w = std::fmod(std::fabs(c), 2.0) == 0 ? u : 1 - u;
        // Here the mirror happens once: a full period or more before the first key, w stays 1 and
        // holds the value at E.
        if (!isOut && duration.has_value() && duration.value() == 0) w = std::floor(std::fabs(phase)) < 1 ? 1 - u : 1;
        return valueAt(property, S + P * w);
    }
    if (type == "offset") {
        if (duration.has_value() && duration.value() == 0) return valueAt(property, t);
        BKValue F, L;
        if (isOut) {
            F = duration.has_value() ? valueAt(property, S).value() : stored(keys[f]);
            L = stored(keys.back());
        } else {
            F = stored(keys.front());
            L = duration.has_value() ? valueAt(property, E).value() : stored(keys[l]);
        }
        BKValue step = L - F;
        // Each finished pass adds the segment's whole change: from 10 to 30 with c = 2 adds 40,
        // and c = -1 takes 20 away.
        for (int i = 0; i < step.size(); ++i) step[i] = static_cast<float>(static_cast<double>(step[i]) * c);
        return valueAt(property, S + P * u).value() + step;
    }
    if (type == "continue") {
        const KNKeyFrameList::Pointer K = isOut ? keys.back() : keys.front();
        const BKValue V = stored(K);
        const double dt = isOut ? t - K->getTime() : K->getTime() - t;
        const std::vector<BKValue> easing = K->getEasingTemporal();
        if (easing.size() == 1) {
            const float s = easing.front().get(isOut ? 1 : 3);
            const brisk::optional<BKValue>& tangent = isOut ? *K->getInTangentPath() : *K->getOutTangentPath();
            // A tangent of length 0 gives no direction: it counts as no tangent.
            if (tangent.has_value() && tangent.value().length() != 0) {
                BKValue direction = tangent.value().normalize();
                // The minus sign moves the value away from the side the tangent points to:
                // direction (-1, 0) with s = 50 shifts it by (100, 0) in 2 seconds.
                for (int i = 0; i < direction.size(); ++i) direction[i] = direction[i] * -s;
                return V + direction * dt;
            }
            return V + BKValue(static_cast<float>(s * dt));
        }
        const float s = easing.empty() ? 0.0f : easing.back().get(isOut ? 1 : 3);
        BKValue result = V;
        for (int i = 0; i < result.size(); ++i)
            result[i] = static_cast<float>(static_cast<double>(V[i]) + dt * s);
        return result;
    }
    // An unknown type is noticed only outside the keys; between them the value has already been
    // returned.
    return {};
}
