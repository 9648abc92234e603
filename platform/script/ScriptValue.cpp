/*
 * Holds one protected engine value together with its context, and sends the operations that may
 * run script on it down one path. A non-empty handle has its own protection, which it drops while
 * its shared reference still keeps the context alive. Conversions reduce an object to a primitive
 * through the context and check the bound before asking the engine for a number or text. Member
 * access and calls choose an entry point of the guard and run it in perform, which enters the
 * context, wraps the result and turns a failure into an empty value and a message.
 */
#include "platform/script/ScriptValue.h"

#include <cmath>

#include "platform/foundation/Assert.h"
#include "platform/script/ScriptContext.h"
#include "platform/script/ScriptGuard.h"
#include "platform/script/ScriptString.h"

namespace platform {

ScriptValue::ScriptValue(std::shared_ptr<ScriptContext> context, JSValueRef value) {
    // Leaving both members unset when either is null means that a set value_ implies a set
    // context_. The other methods rely on this and test value_ alone.
    if (!context || !value) return;
    context_ = std::move(context);
    value_ = value;
    JSValueProtect(context_->ref(), value_);
}

// The engine counts protections, so a copy adds one of its own and each destructor undoes exactly
// one.
ScriptValue::ScriptValue(const ScriptValue& other) : ScriptValue(other.context_, other.value_) {}

ScriptValue::ScriptValue(ScriptValue&& other) noexcept
    : context_(std::move(other.context_)), value_(other.value_) {
    // The protection moves along with the pointer. Left set, the source's destructor would
    // unprotect the value again, through a context_ that is already null.
    other.value_ = nullptr;
}

ScriptValue& ScriptValue::operator=(const ScriptValue& other) {
    if (this != &other) *this = ScriptValue(other);
    return *this;
}

ScriptValue& ScriptValue::operator=(ScriptValue&& other) noexcept {
    // Without this test, moving a value onto itself would reset it and lose what it holds.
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
    // Unprotecting needs the context, and this handle may hold the last reference to it, so the
    // context is let go afterwards.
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
    JSValueRef primitive = value_;
    const JSType type = JSValueGetType(contextRef(), value_);
    // A number needs neither a conversion by the context nor the bound check, so it leaves early.
    if (type == kJSTypeNumber) return JSValueToNumber(contextRef(), value_, nullptr);
    if (type == kJSTypeObject) primitive = context_->primitive(value_, false);
    // The check looks at the primitive, not at the original value, because an object's own
    // conversion may return a very long string.
    if (!primitive || context_->pastBound(primitive)) return std::nan("");
    JSValueRef thrown = nullptr;
    const double number = JSValueToNumber(contextRef(), primitive, &thrown);
    // A primitive can still throw here: a symbol has no numeric value and ends as NaN.
    return thrown ? std::nan("") : number;
}

std::string ScriptValue::toString() const { return text().value_or(std::string()); }

std::optional<std::string> ScriptValue::text(std::size_t keep) const {
    if (!value_) return std::nullopt;
    JSValueRef primitive = value_;
    if (JSValueGetType(contextRef(), value_) == kJSTypeObject) primitive = context_->primitive(value_, true);
    if (!primitive || context_->pastBound(primitive)) return std::nullopt;
    JSValueRef thrown = nullptr;
    JSStringRef text = JSValueToStringCopy(contextRef(), primitive, &thrown);
    // The engine gives null when the conversion throws, as for a symbol, so thrown needs no
    // separate test.
    if (!text) return std::nullopt;
    std::string result = ScriptString::toUTF8(text, keep);
    JSStringRelease(text);
    return result;
}

bool ScriptValue::toBool() const { return value_ && JSValueToBoolean(contextRef(), value_); }

JSObjectRef ScriptValue::object() const {
    if (!isObject()) return nullptr;
    // The value is known to be an object here, so the engine hands it back without converting it
    // and there is no exception to collect.
    return JSValueToObject(contextRef(), value_, nullptr);
}

namespace {

void checkSameContext(const ScriptValue& a, const ScriptValue& b) {
    PF_ASSERT_MSG(b.isEmpty() || a.context() == b.context(), "A value of another script context was used.");
}

}  // namespace

// Runs one engine operation that may run script; its result, or an empty value and the exception's message
// (the time limit's, when script may not run).
template <class Operation>
ScriptValue ScriptValue::perform(Operation&& operation, std::string* exception) const {
    ScriptValue value;
    std::string message;
    const bool entered = context_->enter([&] {
        JSValueRef thrown = nullptr;
        JSValueRef result = operation(&thrown);
        // An operation must return a non-null result to count as successful, even when it has
        // nothing to report. The setters depend on this.
        if (result && !thrown) {
            value = context_->wrap(result);
            return;
        }
        // The context is told of the failure even when the caller did not ask for a message.
        context_->noteFailure(thrown);
        if (exception) message = context_->exceptionMessage(thrown);
    });
    if (!entered) message = context_->refusal();
    // On success the caller's string is left untouched, so an old message may remain in it.
    // Callers should judge by the result, not by the text.
    if (value.isEmpty() && exception) *exception = message;
    return value;
}

ScriptValue ScriptValue::property(const std::string& name, std::string* exception) const {
    if (!value_) return {};
    JSObjectRef o = object();
    // Primitives are not boxed for the lookup: "length" on a string value gives undefined here,
    // unlike in script.
    if (!o) return context_->makeUndefined();
    return perform([&](JSValueRef* thrown) { return context_->guard_->get(o, context_->key(name), thrown); },
                   exception);
}

ScriptValue ScriptValue::at(unsigned index, std::string* exception) const {
    if (!value_) return {};
    JSObjectRef o = object();
    if (!o) return context_->makeUndefined();
    return perform([&](JSValueRef* thrown) {
        // The index goes to the guard as a number, so no key string is made for it.
        return context_->guard_->get(o, JSValueMakeNumber(contextRef(), index), thrown);
    }, exception);
}

bool ScriptValue::setProperty(const std::string& name, const ScriptValue& value, std::string* exception) const {
    checkSameContext(*this, value);
    JSObjectRef o = object();
    if (!o) return false;
    // An empty value has no engine reference, so it is stored as undefined.
    JSValueRef v = value.isEmpty() ? JSValueMakeUndefined(contextRef()) : value.value_;
    return !perform([&](JSValueRef* thrown) { return context_->guard_->set(o, context_->key(name), v, thrown); },
                    exception).isEmpty();
}

bool ScriptValue::setAt(unsigned index, const ScriptValue& value, std::string* exception) const {
    checkSameContext(*this, value);
    JSObjectRef o = object();
    if (!o) return false;
    JSValueRef v = value.isEmpty() ? JSValueMakeUndefined(contextRef()) : value.value_;
    return !perform([&](JSValueRef* thrown) {
        return context_->guard_->set(o, JSValueMakeNumber(contextRef(), index), v, thrown);
    }, exception).isEmpty();
}

ScriptValue ScriptValue::call(const std::vector<ScriptValue>& arguments, std::string* exception) const {
    return call(ScriptValue(), arguments, exception);
}

ScriptValue ScriptValue::call(const ScriptValue& thisObject, const std::vector<ScriptValue>& arguments,
                              std::string* exception) const {
    if (!value_) return {};
    // This test comes before perform, so the context is not entered, and its failure note is not
    // made, for a value that cannot be called.
    if (!isFunction()) {
        if (exception) *exception = "TypeError: the value is not a function";
        return {};
    }
    checkSameContext(*this, thisObject);
    // The collector does not look inside this vector's storage. The raw references stay valid
    // because the ScriptValues in arguments protect them until the call returns.
    std::vector<JSValueRef> refs;
    refs.reserve(arguments.size());
    for (const ScriptValue& argument : arguments) {
        checkSameContext(*this, argument);
        refs.push_back(argument.isEmpty() ? JSValueMakeUndefined(contextRef()) : argument.value_);
    }
    JSValueRef self = thisObject.isEmpty() ? nullptr : thisObject.value_;
    return perform([&](JSValueRef* thrown) {
        return context_->guard_->call(object(), self, refs.size(), refs.data(), thrown);
    }, exception);
}

}  // namespace platform
