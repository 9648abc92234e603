/*
 * Turns a script's result into a model value within limits set by the property it is for.
 * readingFor() picks the limits, read() walks the result recursively and spends them, and take()
 * wraps what was read and asks fits() whether the property can hold it. fitsAsTaken() converts
 * nothing: couldRead() walks a finished object under the same limits, so it and read() must change
 * together. One Reading is shared across all levels of a walk, which makes a text's character
 * budget cover the whole result rather than one branch.
 */
#include "kinetra/expressions/KTExpressionResult.h"

#include <algorithm>
#include <cmath>

#include "kinetra/expressions/KTExpression.h"
#include "kinetra/model/KNProperty.h"
#include "kinetra/model/KNValueTransformer.h"
#include "kinetra/model/KTTextDocument.h"
#include "platform/foundation/Log.h"

namespace {

using platform::ScriptValue;

// Elements taken by a property that holds no value; a value has a handful of components.
constexpr std::size_t kMostElements = 1 << 16;
// Arrays and objects open at depths 0 to 2; at depth 3 only plain values are read.
constexpr int kDeepest = 3;

struct Reading {
    bool text = false;
    std::size_t mostElements = kMostElements;
    std::size_t charactersLeft = KTTextDocument::kMostGlyphs;  // a text's, over all its parts
    bool unfit = false;

    // Characters of a string (code points of its UTF-8 form).
    static std::size_t characters(const std::string& made) {
        // Bytes of the form 10xxxxxx continue a character and are skipped, so a two-byte "é"
        // counts as one.
        return static_cast<std::size_t>(
            std::count_if(made.begin(), made.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
    }
    // Characters a part of a text made.
    void spend(const std::string& made) { charactersLeft -= std::min(charactersLeft, characters(made)); }
};

KTObject read(const ScriptValue& value, int depth, Reading& reading) {
    if (value.isEmpty() || value.isUndefined()) return KTObject::undefined();
    if (value.isNull()) return KTObject();
    if (value.isNumber()) return KTObject(value.toNumber());
    if (value.isBoolean()) return KTObject(value.toBool() ? 1.0 : 0.0);
    if (value.isString()) {
        std::optional<std::string> text = value.text(reading.text ? reading.charactersLeft : KTTextDocument::kMostGlyphs);
        if (!text) {
            // This also ends the element loops of the enclosing arrays, so no further elements are
            // read after a refusal.
            reading.unfit = true;
            return KTObject::undefined();
        }
        if (reading.text) reading.spend(*text);
        return KTObject(std::move(*text));
    }
    if (depth >= kDeepest) return KTObject::undefined();
    if (value.isArray()) {
        // The length first: what the property cannot hold is not read.
        const double length = value.property("length").toNumber();
        // A NaN or negative length counts as 0, and the cap comes before the cast because
        // converting an out-of-range double is undefined.
        std::size_t count = length > 0 ? static_cast<std::size_t>(std::min(length, 9007199254740992.0)) : 0;
        if (!reading.text) {
            // Only the outermost array is refused for its length; inner ones are cut. With three
            // components, [1, 2, 3, 4] is unfit, while an inner array of four has its first three
            // read.
            if (depth == 0 && count > reading.mostElements) {
                reading.unfit = true;
                return KTObject::undefined();
            }
            count = std::min(count, reading.mostElements);
        }
        KTObject::Array elements;
        // The length is only the script's claim, so little is reserved up front and storage grows
        // with what is read.
        elements.reserve(std::min<std::size_t>(count, 64));
        for (std::size_t i = 0; i < count && !reading.unfit; ++i) {
            // Each element of a text makes a character at least (its separator).
            if (reading.text) {
                // A spent budget ends the text early without making it unfit. For ["ab", "c"] the
                // cost is 1 + 2 + 1 + 1 = 5.
                if (reading.charactersLeft == 0) break;
                --reading.charactersLeft;
            }
            elements.push_back(read(value.at(static_cast<unsigned>(i)), depth + 1, reading));
        }
        return KTObject(std::move(elements));
    }
    // A proxy or any other object stands for its member "value".
    KTObject::Dictionary dictionary;
    dictionary["value"] = read(value.property("value"), depth + 1, reading);
    return KTObject(std::move(dictionary));
}

// Whether read() could have made `object` (see fitsAsTaken()).
bool couldRead(const KTObject& object, int depth, Reading& reading) {
    if (!object.isScriptValue()) return false;
    switch (object.kind()) {
    case KTObject::Kind::Undefined:
    case KTObject::Kind::Null:
    case KTObject::Kind::Number:
        return true;
    case KTObject::Kind::String: {
        const std::size_t characters = Reading::characters(object.string());
        if (!reading.text) return characters <= KTTextDocument::kMostGlyphs;
        if (characters > reading.charactersLeft) return false;
        reading.charactersLeft -= characters;
        return true;
    }
    case KTObject::Kind::Array:
        if (depth >= kDeepest || (!reading.text && object.array().size() > reading.mostElements)) return false;
        for (const KTObject& element : object.array()) {
            if (reading.text) {
                // read() stops before an element once the budget is gone, so a further element
                // here cannot have come from it.
                if (reading.charactersLeft == 0) return false;
                --reading.charactersLeft;
            }
            if (!couldRead(element, depth + 1, reading)) return false;
        }
        return true;
    case KTObject::Kind::Dictionary:
        return depth < kDeepest && object.dictionary().size() == 1 && object.dictionary().count("value") &&
               couldRead(object.dictionary().begin()->second, depth + 1, reading);
    default:
        return false;
    }
}

Reading readingFor(KNProperty* property) {
    Reading reading;
    if (property && property->getValueType() == KTValueTypeTextDocument) {
        reading.text = true;
    } else if (property && property->getValue()->has_value()) {
        // At least one, so a held value of zero components still lets a one-element array be read.
        reading.mostElements = static_cast<std::size_t>(std::max(1, property->getValue()->value().size()));
    }
    return reading;
}

}  // namespace

std::optional<KTObject> KTExpressionResult::take(const ScriptValue& result, KNProperty* property) {
    Reading reading = readingFor(property);
    KTObject object = KTObject::scriptValue(read(result, 0, reading));
    // The flag needs its own test: read() gives undefined for a refused string, which fits() would
    // accept for a text.
    if (reading.unfit || !fits(object, property)) return std::nullopt;
    return object;
}

bool KTExpressionResult::fits(const KTObject& result, KNProperty* property) {
    if (!property || property->getValueType() == KTValueTypeTextDocument) return true;
    const brisk::optional<BKValue> converted = KNValueTransformer::valueToBKValue(result);
    if (!converted.has_value()) return true;
    const BKValue& value = converted.value();
    // Runs before the current value is looked at, so a property that holds none still refuses NaN
    // and infinity.
    for (int i = 0; i < value.size(); ++i)
        if (!std::isfinite(value.get(i))) return false;
    const brisk::optional<BKValue>& current = *property->getValue();
    if (!current.has_value()) return true;
    const int components = current.value().size();
    // A three-component property takes two or three numbers but not one.
    return components <= 1 ? value.size() == 1 : value.size() >= 2 && value.size() <= components;
}

bool KTExpressionResult::fitsAsTaken(const KTObject& result, KNProperty* property) {
    Reading reading = readingFor(property);
    return couldRead(result, 0, reading) && fits(result, property);
}

void KTExpressionResult::noteUnfit(KTExpression& expression, const KNProperty* property) {
    if (expression.noteUnfitResult())
        platform::log("Expression of \"%s\" gave a value that is not finite or does not fit the property; the "
                      "property keeps its value.", property ? property->getName().c_str() : "");
}
