// A value of a ScriptContext, protected from the engine's garbage collector for as long as any copy of it
// exists. Every copy also keeps its context alive, so a value may outlive the ScriptContext pointer it came
// from.
//
// Rules:
// - A default-made value is empty: "no value", what a failed evaluation or call gives. It is not
//   `undefined`; every query on it gives the empty answer (false, NaN, "", empty).
// - Values belong to one context: passing a value to another context's operations is a programming error
//   (asserted).
// - Conversions never fail: one that raises a script exception (a throwing toString) gives NaN, "" or
//   false and the exception is dropped. A string past the context's conversion bound converts as no text
//   (NaN, "") and is neither flattened nor copied (see ScriptContext).
// - Property access and calls may run script (getters, proxies); their exceptions are reported through
//   the optional `exception` out-parameter as the thrown value's string ("TypeError: ...") and give an
//   empty value.
// - Same thread rule as the context: one thread at a time.
#pragma once

#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <JavaScriptCore/JavaScript.h>

namespace platform {

class ScriptContext;

class ScriptValue {
public:
    ScriptValue() = default;
    ScriptValue(const ScriptValue& other);
    ScriptValue(ScriptValue&& other) noexcept;
    ScriptValue& operator=(const ScriptValue& other);
    ScriptValue& operator=(ScriptValue&& other) noexcept;
    ~ScriptValue();

    bool isEmpty() const { return value_ == nullptr; }
    bool isUndefined() const;
    bool isNull() const;
    bool isBoolean() const;
    bool isNumber() const;
    bool isString() const;
    bool isObject() const;
    bool isArray() const;
    bool isFunction() const;

    // The script's own conversions (Number(v), String(v), Boolean(v)).
    double toNumber() const;
    std::string toString() const;
    bool toBool() const;
    // String(v), its first `keep` UTF-16 units only (never cutting a surrogate pair); nothing when the
    // conversion throws, cannot run or meets a string past the conversion bound.
    std::optional<std::string> text(std::size_t keep = std::numeric_limits<std::size_t>::max()) const;

    // Members of an object, by name or index; `undefined` when the value is not an object.
    ScriptValue property(const std::string& name, std::string* exception = nullptr) const;
    ScriptValue at(unsigned index, std::string* exception = nullptr) const;
    // False (and nothing set) when the value is not an object or the assignment throws.
    bool setProperty(const std::string& name, const ScriptValue& value, std::string* exception = nullptr) const;
    bool setAt(unsigned index, const ScriptValue& value, std::string* exception = nullptr) const;

    // Calls the value as a function; a value that is not a function gives an empty value and a TypeError.
    ScriptValue call(const std::vector<ScriptValue>& arguments, std::string* exception = nullptr) const;
    ScriptValue call(const ScriptValue& thisObject, const std::vector<ScriptValue>& arguments,
                     std::string* exception = nullptr) const;

    // Raw access for code that talks to the engine directly; valid while this value exists.
    JSValueRef ref() const { return value_; }
    JSGlobalContextRef contextRef() const;
    const std::shared_ptr<ScriptContext>& context() const { return context_; }

private:
    friend class ScriptContext;
    // Takes a protecting reference of `value` (null makes an empty value).
    ScriptValue(std::shared_ptr<ScriptContext> context, JSValueRef value);

    JSObjectRef object() const;  // null when not an object
    template <class Operation>
    ScriptValue perform(Operation&& operation, std::string* exception) const;
    void reset();

    std::shared_ptr<ScriptContext> context_;
    JSValueRef value_ = nullptr;
};

}  // namespace platform
