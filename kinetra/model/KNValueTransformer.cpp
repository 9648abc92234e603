/*
 * Converts values between the model's float vectors and the tagged objects used by callers and
 * scripts, and does script arithmetic on those objects. Inward, valueToBKValue is lenient and
 * judges by the object's own kind, while BKValueFromID goes by the declared type and logs a
 * mismatch. Outward, strings come from the object value and everything else from the floats.
 * valueFromProperty builds the object its type calls for, whereas the NSObject functions give
 * plain numbers or arrays. The four arithmetic functions share one routine, which works on copies
 * and leaves its operands unchanged.
 */
#include "kinetra/model/KNValueTransformer.h"

#include <cmath>
#include <cstdlib>

#include "kinetra/model/KNKeyFrame.h"
#include "kinetra/model/KNProperty.h"
#include "kinetra/model/KNString.h"
#include "kinetra/model/KTTools.h"

namespace {

constexpr double kColorScale = 255.0;

// Callers pass their own __LINE__, so the log points at the check that failed and not at this
// helper.
void reject(int line, const char* message) { KTTools::logAssertion(__FILE__, line, message); }

KTObject stringOf(const KNObject* object) {
    // A null object fails the cast as well, so it gives a null result just like an object of
    // another kind.
    if (const auto* s = dynamic_cast<const KNString*>(object)) return KTObject(s->getString());
    return KTObject();
}

KTObject numbersOf(const BKValue& v, double factor) {
    KTObject::Array numbers;
    numbers.reserve(v.size());
    for (int i = 0; i < v.size(); ++i) numbers.emplace_back(static_cast<double>(v[i]) * factor);
    return KTObject(std::move(numbers));
}

}  // namespace

platform::Color KNValueTransformer::colorRGBFromValue(const BKValue& v) {
    return {v.get(0) / kColorScale, v.get(1) / kColorScale, v.get(2) / kColorScale, 1.0};
}

platform::Color KNValueTransformer::colorRGBAFromValue(const BKValue& v) {
    return {v.get(0) / kColorScale, v.get(1) / kColorScale, v.get(2) / kColorScale, v.get(3) / kColorScale};
}

// The given alpha is already in 0 to 1 and is not scaled; the value's fourth component is ignored.
platform::Color KNValueTransformer::colorRGBAFromValue(const BKValue& v, double alpha) {
    return {v.get(0) / kColorScale, v.get(1) / kColorScale, v.get(2) / kColorScale, alpha};
}

BKValue KNValueTransformer::numberArrayFromValue(const KTObject::Array& array) {
    // The result keeps the array's full length. Skipped elements close up and leave zeros at the
    // end: [1, null, "3"] gives [1, 3, 0].
    BKValue result(std::vector<float>(array.size(), 0.0f));
    int next = 0;
    for (const KTObject& element : array) {
        if (element.isNumber()) {
            result[next++] = static_cast<float>(element.number());
        } else if (element.isString()) {
            // atof reads a leading number and gives 0 when there is none: "12px" becomes 12 and
            // "abc" becomes 0.
            result[next++] = static_cast<float>(std::atof(element.string().c_str()));
        }
    }
    return result;
}

brisk::optional<BKValue> KNValueTransformer::valueToBKValue(const KTObject& object) {
    if (object.isNumber()) return BKValue(static_cast<float>(object.number()));
    if (!object.isArray()) return {};
    const KTObject::Array& elements = object.array();
    // Only the first element is examined to choose this route.
    if (object.isScriptValue() && !elements.empty() && elements.front().isDictionary()) {
        // Script arrays of objects ({value: …}) give the first number of each element's value.
        std::vector<float> numbers;
        for (const KTObject& element : elements) {
            // An undefined element ends the list, so the result can be shorter than the array.
            if (element.isUndefined()) break;
            const brisk::optional<BKValue> v = valueToBKValue(element.member("value"));
            // An unreadable value still takes its place as 0, which keeps later elements at their
            // index: values 5, "x" and [7, 8] give [5, 0, 7].
            numbers.push_back(v.has_value() ? v->get(0) : 0.0f);
        }
        return BKValue(numbers);
    }
    return numberArrayFromValue(elements);
}

brisk::optional<BKValue> KNValueTransformer::BKValueFromID(const KTObject& object, KTValueType type) {
    if (KTValueTypeIsArray(type)) {
        if (!object.isArray()) {
            reject(__LINE__, "Incompatible value type. Value needs to be an array.");
            return {};
        }
        std::vector<float> numbers;
        for (const KTObject& element : object.array()) {
            // Stricter than numberArrayFromValue: one element that is not a number, even a numeric
            // string, rejects the whole array.
            if (!element.isNumber()) {
                reject(__LINE__, "Incompatible value type. Array needs to contain numbers.");
                return {};
            }
            numbers.push_back(static_cast<float>(element.number()));
        }
        // Short arrays are padded to three components, so [10, 20] is stored as [10, 20, 0];
        // longer ones keep their length.
        if (numbers.size() < 3) numbers.resize(3, 0.0f);
        return BKValue(numbers);
    }
    if (KTValueTypeIsPoint(type)) {
        if (!object.isPoint()) {
            reject(__LINE__, "Incompatible value type. Value needs to be a CGPoint value.");
            return {};
        }
        return BKValue(object.point());
    }
    if (KTValueTypeIsNumber(type) || KTValueTypeIsInteger(type)) {
        if (!object.isNumber()) {
            reject(__LINE__, "Incompatible value type. Value needs to be a number.");
            return {};
        }
        // Integer types are stored unrounded; valueFromProperty cuts off the fraction when the
        // value is read.
        return BKValue(static_cast<float>(object.number()));
    }
    if (type == KTValueTypeColor) {
        if (!object.isColor()) {
            reject(__LINE__, "Incompatible value type. Value needs to be a UIColor.");
            return {};
        }
        // Components are neither rounded nor clamped: 0.5 is stored as 127.5.
        const platform::Color c = object.color();
        return BKValue({static_cast<float>(c.red * kColorScale), static_cast<float>(c.green * kColorScale),
                        static_cast<float>(c.blue * kColorScale), static_cast<float>(c.alpha * kColorScale)});
    }
    // Strings are stored as object values by the caller.
    if (type == KTValueTypeString && !object.isString()) reject(__LINE__, "Incompatible value type. Value needs to be a string.");
    // A valid string also ends here, so an empty result does not by itself mean that the object
    // was rejected.
    return {};
}

KTObject KNValueTransformer::valueFromProperty(KNProperty* property) {
    if (!property) return KTObject();
    const KTValueType type = property->getValueType();
    // This comes before the float checks because a string property's text is not in its floats.
    if (type == KTValueTypeString) return stringOf(property->getObjValue());
    const brisk::optional<BKValue>& current = *property->getValue();
    if (!current.has_value() || current->empty()) return KTObject();
    const BKValue& v = current.value();
    if (KTValueTypeIsArray(type)) return numbersOf(v, 1.0);
    // Extra components are dropped, but fewer than two give null, not a point padded with 0.
    if (KTValueTypeIsPoint(type)) return v.size() >= 2 ? KTObject(platform::Point(v[0], v[1])) : KTObject();
    if (KTValueTypeIsNumber(type)) return KTObject(static_cast<double>(v.get(0)));
    // An incomplete colour gives null; colorRGBAFromValue alone would read the missing alpha as 0.
    if (type == KTValueTypeColor) return v.size() >= 4 ? KTObject(colorRGBAFromValue(v)) : KTObject();
    // Truncation is towards zero, so -2.7 gives -2.
    if (KTValueTypeIsInteger(type)) return KTObject(std::trunc(static_cast<double>(v.get(0))));
    return KTObject();
}

// The number of components decides the form, and the type affects only the scale. A point becomes
// a two-element array, and the colour [255, 0, 0, 255] becomes [1, 0, 0, 1].
KTObject KNValueTransformer::NSObjectFromBKValue(const BKValue& value, KTValueType type) {
    const double factor = type == KTValueTypeColor ? 1.0 / kColorScale : 1.0;
    if (value.size() == 0) return KTObject();
    if (value.size() == 1) return KTObject(static_cast<double>(value[0]) * factor);
    return numbersOf(value, factor);
}

KTObject KNValueTransformer::NSObjectFromKNProperty(KNProperty* property) {
    if (!property) return KTObject();
    if (property->getValueType() == KTValueTypeString) return stringOf(property->getObjValue());
    // The property must hold a value here; valueFromProperty is the one that tests for an absent
    // value.
    return NSObjectFromBKValue(property->getValue()->value(), property->getValueType());
}

KTObject KNValueTransformer::NSObjectFromKNKeyFrame(KNKeyFrame* key) {
    if (!key) return KTObject();
    // A key without a parent property gets the default type, so its components are not scaled as a
    // colour.
    const KTValueType type = key->getParentProperty() ? key->getParentProperty()->getValueType() : KTValueTypeDefault;
    if (type == KTValueTypeString) return stringOf(key->getObjValue());
    return NSObjectFromBKValue(key->getValue()->value(), type);
}

namespace {

enum class Operation { Add, Sub, Mult, Div };

double apply(Operation op, double a, double b) {
    switch (op) {
        case Operation::Add: return a + b;
        case Operation::Sub: return a - b;
        case Operation::Mult: return a * b;
        // A zero divisor is not special-cased: floating-point division gives an infinity or NaN.
        case Operation::Div: return a / b;
    }
    return a;
}

KTObject arithmetic(Operation op, const KTObject& a, const KTObject& b) {
    const bool additive = op == Operation::Add || op == Operation::Sub;
    if (a.isNumber() && b.isNumber()) return KTObject(apply(op, a.number(), b.number()));
    if (a.isArray() && b.isNumber()) {
        KTObject::Array result = a.array();
        for (size_t i = 0; i < result.size(); ++i) {
            // So [10, 20] + 5 gives [15, 20], while [10, 20] * 2 goes through every numeric
            // element and gives [20, 40].
            if (additive && i > 0) break;  // a number adds to the first element only
            if (result[i].isNumber()) result[i] = KTObject(apply(op, result[i].number(), b.number()));
        }
        return KTObject(std::move(result));
    }
    // Products and quotients with an array on the right stop here and return the left operand: 2 *
    // [10, 20] gives 2.
    if (!additive) return a;
    if (a.isNumber() && b.isArray()) {
        if (b.array().empty() || !b.array().front().isNumber()) return a;
        // A number on the left keeps the result a number: 5 + [10, 20] gives 15.
        return KTObject(apply(op, a.number(), b.array().front().number()));
    }
    if (a.isArray() && b.isArray()) {
        KTObject::Array result = a.array();
        const KTObject::Array& right = b.array();
        // The result has the left array's length, and unmatched elements stay as they are: [1, 2,
        // 3] + [10, 20] gives [11, 22, 3], and [1] + [10, 20] gives [11].
        for (size_t i = 0; i < result.size() && i < right.size(); ++i) {
            if (result[i].isNumber() && right[i].isNumber())
                result[i] = KTObject(apply(op, result[i].number(), right[i].number()));
        }
        return KTObject(std::move(result));
    }
    return a;
}

}  // namespace

KTObject KNValueTransformer::add(const KTObject& a, const KTObject& b) { return arithmetic(Operation::Add, a, b); }
KTObject KNValueTransformer::sub(const KTObject& a, const KTObject& b) { return arithmetic(Operation::Sub, a, b); }
KTObject KNValueTransformer::mult(const KTObject& a, const KTObject& b) { return arithmetic(Operation::Mult, a, b); }
KTObject KNValueTransformer::div(const KTObject& a, const KTObject& b) { return arithmetic(Operation::Div, a, b); }
