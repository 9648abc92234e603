// What an expression's script gives, taken over into a model value for its property: no more of it is
// read than the property can hold, and the reading is part of the run that made it (its deadline stops it
// like the script).
//
// Rules:
// - A property of n components (those of the value it holds; 65,536 when it holds none) takes a number, or
//   an array of at most n elements: the elements of a longer array are not read at all, and the result
//   does not fit. An element that is an object stands for its member "value"; arrays inside take at most n
//   elements too.
// - A text takes any result as its text: of it, arrays included (three levels deep), at most
//   KTTextDocument::kMostGlyphs characters are read, in order, and no more elements than that.
// - A string gives at most its first KTTextDocument::kMostGlyphs characters; one past the script context's
//   conversion bound is not read (neither flattened nor copied) and the result does not fit.
// - fits(): a result that is not finite, or has a number of components the property cannot take (a number
//   for a one-component property; two or more, up to its count, for the others), does not fit. A result
//   that converts to no value leaves the property alone anyway, and a text takes any result.
// - fitsAsTaken(): a result made elsewhere (by the expression worker) is one take() could have given: no more
//   elements, characters or depth than it reads, of the kinds it makes and marked as it marks them, and fitting.
#pragma once

#include <optional>

#include "kinetra/model/KTObject.h"
#include "platform/script/ScriptValue.h"

class KNProperty;
class KTExpression;

class KTExpressionResult {
public:
    KTExpressionResult() = delete;

    // The result as a script value of the model (KTObject::scriptValue); nothing when it does not fit.
    static std::optional<KTObject> take(const platform::ScriptValue& result, KNProperty* property);
    static bool fits(const KTObject& result, KNProperty* property);
    static bool fitsAsTaken(const KTObject& result, KNProperty* property);
    // A result that did not fit: the property keeps its value, and the expression's first such result is logged.
    static void noteUnfit(KTExpression& expression, const KNProperty* property);
};
