// Expression hook of KNProperty: the property keeps its expression and runs it through the expression
// engine of its layer's animation; the result is converted to the model's units and stored like any value.
#include <charconv>
#include <cmath>

#include "kinetra/expressions/KTExpression.h"
#include "kinetra/expressions/KTExpressionEngine.h"
#include "kinetra/model/KNPointer.h"
#include "kinetra/model/KNProperty.h"
#include "kinetra/model/KNValueTransformer.h"
#include "kinetra/model/KTTextDocument.h"

namespace {

// Until the player installs its lookup there is no engine, and expressions leave their properties alone.
KNProperty::ExpressionInterfaceLookup& expressionInterfaceLookup() {
    static KNProperty::ExpressionInterfaceLookup lookup;
    return lookup;
}

// A number as the script engine prints it: plain digits from 1e-6 up to 1e21, exponent form outside.
std::string describeNumber(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
    if (v == 0.0) return "0";
    char buffer[64];
    const double magnitude = std::fabs(v);
    const bool plain = magnitude >= 1e-6 && magnitude < 1e21;
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, v,
                                      plain ? std::chars_format::fixed : std::chars_format::scientific);
    std::string text(buffer, result.ptr);
    if (plain) return text;
    // "1.5e-07" → "1.5e-7"; positive exponents keep their sign ("1e+21").
    const size_t e = text.find('e');
    size_t digits = e + 2;
    while (digits + 1 < text.size() && text[digits] == '0') text.erase(digits, 1);
    return text;
}

// The script value's text, as the script's own string conversion gives it.
std::string describe(const KTObject& object) {
    switch (object.kind()) {
        case KTObject::Kind::String: return object.string();
        case KTObject::Kind::Number: return describeNumber(object.number());
        case KTObject::Kind::Null: return "null";
        case KTObject::Kind::Undefined: return "undefined";
        case KTObject::Kind::Array: {
            std::string text;
            bool first = true;
            for (const KTObject& element : object.array()) {
                if (!first) text += ',';
                first = false;
                if (!element.isNull() && !element.isUndefined()) text += describe(element);
            }
            return text;
        }
        default: return "[object Object]";
    }
}

}  // namespace

void KNProperty::setExpressionInterfaceLookup(ExpressionInterfaceLookup lookup) {
    expressionInterfaceLookup() = std::move(lookup);
}

KTExpression* KNProperty::getExpression() {
    Rare& rare = writableRare();
    if (!rare.expression) {
        rare.expression = std::make_shared<KTExpression>();
        ++expressionsMade_;
    }
    return rare.expression.get();
}

void KNProperty::setExpressionString(std::string expression) {
    getExpression()->setExpression(std::move(expression));
    rare_->lastExpressionTime = -1.0;
}

void KNProperty::setExpressionPropertiesToDefine(std::vector<std::string> names) {
    getExpression()->setPropertiesToDefine(std::move(names));
}

brisk::optional<BKValue> KNProperty::evaluateExpression(bool force) {
    if (!expression() || evaluating_ || (!force && time_ == rare_->lastExpressionTime)) return currentValue_;
    evaluating_ = true;
    // Run again at the same time, the expression reads the value it started from, not its own last result.
    if (rare_->lastExpressionTime == time_)
        if (brisk::optional<BKValue> before = evaluateAtTime(time_); before.has_value()) setValue(std::move(before));
    rare_->lastExpressionTime = time_;
    std::optional<KTObject> result;
    const ExpressionInterfaceLookup& lookup = expressionInterfaceLookup();
    if (KTExpressionEngine* engine = lookup ? lookup(layerInformation_) : nullptr)
        result = engine->evaluateExpressionForModel(*expression(), this, layerInformation_);
    if (result.has_value()) {
        if (getValueType() == KTValueTypeTextDocument) {
            auto* pointer = (getObjValue() ? getObjValue()->asPointer() : nullptr);
            if (auto document = pointer ? pointer->getObject<KTTextDocument>() : nullptr) {
                // A copy takes the text: the keys' and baked frames' documents keep their own.
                auto changed = std::make_shared<KTTextDocument>(*document);
                changed->setText(describe(*result));
                setObjValue(KNPointer::createKNPointerWithPointer(changed));
            }
        } else {
            brisk::optional<BKValue> value = KNValueTransformer::valueToBKValue(*result);
            // Scripts give colours in 0..1, the model holds 0..255.
            if (value.has_value() && getValueType() == KTValueTypeColor) value = value.value() * 255.0;
            // A result that converts to no value leaves the property as it is.
            if (value.has_value()) setValue(std::move(value));
        }
    }
    evaluating_ = false;
    return currentValue_;
}

brisk::optional<BKValue>* KNProperty::getValueAfterExpression() {
    evaluateExpression(false);
    return &currentValue_;
}

void KNProperty::evaluateExpressionsForProperties(const std::vector<std::string>& names) {
    KNPropertyGroup* parent = getParentContainer();
    if (!parent) return;
    for (const std::string& name : names) {
        auto it = parent->getProperties().find(name);
        if (it != parent->getProperties().end() && it->second) it->second->evaluateExpression(false);
    }
}
