#include "platform/script/ScriptValue.h"

#include <cmath>

#include "platform/foundation/Assert.h"
#include "platform/script/ScriptContext.h"
#include "platform/script/ScriptString.h"

namespace platform {

ScriptValue::ScriptValue(std::shared_ptr<ScriptContext> context, JSValueRef value) {
    if (!context || !value) return;
    context_ = std::move(context);
    value_ = value;
    JSValueProtect(context_->ref(), value_);
}

ScriptValue::ScriptValue(const ScriptValue& other) : ScriptValue(other.context_, other.value_) {}

ScriptValue::ScriptValue(ScriptValue&& other) noexcept
    : context_(std::move(other.context_)), value_(other.value_) {
    other.value_ = nullptr;
}

ScriptValue& ScriptValue::operator=(const ScriptValue& other) {
    if (this != &other) *this = ScriptValue(other);
    return *this;
}

ScriptValue& ScriptValue::operator=(ScriptValue&& other) noexcept {
    if (this != &other) {
        reset();
        context_ = std::move(other.context_);
        value_ = other.value_;
        other.value_ = nullptr;
    }
    return *this;
}

ScriptValue::~ScriptValue() { reset(); }

void ScriptValue::reset() {
    if (value_) JSValueUnprotect(context_->ref(), value_);
    value_ = nullptr;
    context_.reset();
}

JSGlobalContextRef ScriptValue::contextRef() const { return context_ ? context_->ref() : nullptr; }

bool ScriptValue::isUndefined() const { return value_ && JSValueIsUndefined(contextRef(), value_); }
bool ScriptValue::isNull() const { return value_ && JSValueIsNull(contextRef(), value_); }
bool ScriptValue::isBoolean() const { return value_ && JSValueIsBoolean(contextRef(), value_); }
bool ScriptValue::isNumber() const { return value_ && JSValueIsNumber(contextRef(), value_); }
bool ScriptValue::isString() const { return value_ && JSValueIsString(contextRef(), value_); }
bool ScriptValue::isObject() const { return value_ && JSValueIsObject(contextRef(), value_); }
bool ScriptValue::isArray() const { return value_ && JSValueIsArray(contextRef(), value_); }

bool ScriptValue::isFunction() const {
    JSObjectRef o = object();
    return o && JSObjectIsFunction(contextRef(), o);
}

double ScriptValue::toNumber() const {
    if (!value_) return std::nan("");
    JSValueRef thrown = nullptr;
    const double number = JSValueToNumber(contextRef(), value_, &thrown);
    return thrown ? std::nan("") : number;
}

std::string ScriptValue::toString() const {
    if (!value_) return {};
    JSValueRef thrown = nullptr;
    JSStringRef text = JSValueToStringCopy(contextRef(), value_, &thrown);
    if (!text) return {};
    std::string result = ScriptString::toUTF8(text);
    JSStringRelease(text);
    return result;
}

bool ScriptValue::toBool() const { return value_ && JSValueToBoolean(contextRef(), value_); }

JSObjectRef ScriptValue::object() const {
    if (!isObject()) return nullptr;
    return JSValueToObject(contextRef(), value_, nullptr);
}

namespace {

// Wraps an operation's result: the value, or an empty value and the exception's message.
ScriptValue finish(ScriptContext& context, JSValueRef result, JSValueRef thrown, std::string* exception) {
    if (thrown || !result) {
        context.noteFailure(thrown);
        if (exception) *exception = context.exceptionMessage(thrown);
        return {};
    }
    return context.wrap(result);
}

void checkSameContext(const ScriptValue& a, const ScriptValue& b) {
    PF_ASSERT_MSG(b.isEmpty() || a.context() == b.context(), "A value of another script context was used.");
}

}  // namespace

ScriptValue ScriptValue::property(const std::string& name, std::string* exception) const {
    if (!value_) return {};
    JSObjectRef o = object();
    if (!o) return context_->makeUndefined();
    ScriptContext::Entry entry(*context_);
    ScriptString key(name);
    JSValueRef thrown = nullptr;
    JSValueRef result = JSObjectGetProperty(contextRef(), o, key.ref(), &thrown);
    return finish(*context_, result, thrown, exception);
}

ScriptValue ScriptValue::at(unsigned index, std::string* exception) const {
    if (!value_) return {};
    JSObjectRef o = object();
    if (!o) return context_->makeUndefined();
    ScriptContext::Entry entry(*context_);
    JSValueRef thrown = nullptr;
    JSValueRef result = JSObjectGetPropertyAtIndex(contextRef(), o, index, &thrown);
    return finish(*context_, result, thrown, exception);
}

bool ScriptValue::setProperty(const std::string& name, const ScriptValue& value, std::string* exception) const {
    checkSameContext(*this, value);
    JSObjectRef o = object();
    if (!o) return false;
    ScriptContext::Entry entry(*context_);
    ScriptString key(name);
    JSValueRef thrown = nullptr;
    JSValueRef v = value.isEmpty() ? JSValueMakeUndefined(contextRef()) : value.value_;
    JSObjectSetProperty(contextRef(), o, key.ref(), v, kJSPropertyAttributeNone, &thrown);
    if (thrown && exception) *exception = context_->exceptionMessage(thrown);
    return !thrown;
}

bool ScriptValue::setAt(unsigned index, const ScriptValue& value, std::string* exception) const {
    checkSameContext(*this, value);
    JSObjectRef o = object();
    if (!o) return false;
    ScriptContext::Entry entry(*context_);
    JSValueRef thrown = nullptr;
    JSValueRef v = value.isEmpty() ? JSValueMakeUndefined(contextRef()) : value.value_;
    JSObjectSetPropertyAtIndex(contextRef(), o, index, v, &thrown);
    if (thrown && exception) *exception = context_->exceptionMessage(thrown);
    return !thrown;
}

ScriptValue ScriptValue::call(const std::vector<ScriptValue>& arguments, std::string* exception) const {
    return call(ScriptValue(), arguments, exception);
}

ScriptValue ScriptValue::call(const ScriptValue& thisObject, const std::vector<ScriptValue>& arguments,
                              std::string* exception) const {
    if (!value_) return {};
    if (!isFunction()) {
        if (exception) *exception = "TypeError: the value is not a function";
        return {};
    }
    checkSameContext(*this, thisObject);
    std::vector<JSValueRef> refs;
    refs.reserve(arguments.size());
    for (const ScriptValue& argument : arguments) {
        checkSameContext(*this, argument);
        refs.push_back(argument.isEmpty() ? JSValueMakeUndefined(contextRef()) : argument.value_);
    }
    ScriptContext::Entry entry(*context_);
    JSValueRef thrown = nullptr;
    JSValueRef result =
        JSObjectCallAsFunction(contextRef(), object(), thisObject.object(), refs.size(), refs.data(), &thrown);
    return finish(*context_, result, thrown, exception);
}

}  // namespace platform
