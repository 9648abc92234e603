/*
 * Runs a context's script operations through helper functions that live in the engine and hold the
 * try and catch themselves. The constructor evaluates the helper source once and takes its array
 * apart: a marker object, a box for the thrown value, then the helpers in the order of the Helper
 * enum. The public operations pack their operands as the matching helper expects them and go
 * through invoke, which compares the result with the marker. On a match the thrown value is moved
 * out of the box into the caller's *thrown and null is returned, so the box is empty again before
 * the next operation.
 */
#include "platform/script/ScriptGuard.h"

#include <vector>

#include "platform/foundation/Assert.h"
#include "platform/script/ScriptString.h"

namespace platform {

namespace {

// Sloppy code: an assignment that the object refuses is dropped, as the engine's API does it.
const char* const kHelpers = R"JS((function (globalEval) {
    var apply = Reflect.apply, slice = Array.prototype.slice, toPrimitiveKey = Symbol.toPrimitive;
    var failed = {}, box = {error: undefined};
    function fail(e) {
        box.error = e;
        return failed;
    }
    function isObject(x) { return (typeof x === 'object' && x !== null) || typeof x === 'function'; }
    function toPrimitive(x, preferString) {
        var exotic = x[toPrimitiveKey];
        if (exotic !== undefined && exotic !== null) {
            var r = apply(exotic, x, [preferString ? 'string' : 'number']);
            if (!isObject(r)) return r;
        } else {
            var names = preferString ? ['toString', 'valueOf'] : ['valueOf', 'toString'];
            for (var i = 0; i < 2; i++) {
                var method = x[names[i]];
                if (typeof method === 'function') {
                    var result = apply(method, x, []);
                    if (!isObject(result)) return result;
                }
            }
        }
        throw new TypeError('Cannot convert object to primitive value');
    }
    return [failed, box,
        function (source) { try { return globalEval(source); } catch (e) { return fail(e); } },
        function (f, self) { try { return apply(f, self, apply(slice, arguments, [2])); } catch (e) { return fail(e); } },
        function (o, k) { try { return o[k]; } catch (e) { return fail(e); } },
        function (o, k, v) { try { o[k] = v; return true; } catch (e) { return fail(e); } },
        function (x, preferString) { try { return toPrimitive(x, preferString); } catch (e) { return fail(e); } }];
})(eval))JS";

}  // namespace

// The context is stored without being retained, so it has to outlive the guard: the destructor
// still unprotects values through it. The property name is made once here, since invoke needs it
// on each failure.
ScriptGuard::ScriptGuard(JSGlobalContextRef context) : context_(context), error_(JSStringCreateWithUTF8CString("error")) {
    ScriptString source(kHelpers);
    // No exception is asked for: a failed evaluation shows as a null result, which the next step
    // carries on into a null list for the assertion.
    JSValueRef made = JSEvaluateScript(context_, source.ref(), nullptr, nullptr, 1, nullptr);
    JSObjectRef list = made ? JSValueToObject(context_, made, nullptr) : nullptr;
    PF_ASSERT_MSG(list, "The script guard's helpers failed.");
    // The members lie in memory that the collector does not scan, unlike the stack that holds
    // list. Without the protection the marker, the box and the helpers could be collected once the
    // constructor returns.
    const auto element = [this, list](unsigned i) {
        JSObjectRef object = JSValueToObject(context_, JSObjectGetPropertyAtIndex(context_, list, i, nullptr), nullptr);
        JSValueProtect(context_, object);
        return object;
    };
    failed_ = element(0);
    box_ = element(1);
    // The enum's values are positions in the array less two: Evaluate (0) is element 2 and
    // Primitive (4) is element 6. A new helper needs its enumerator before HelperCount and its
    // function at the same place in the script's array.
    for (unsigned i = 0; i < HelperCount; ++i) helpers_[i] = element(2 + i);
}

ScriptGuard::~ScriptGuard() {
    for (JSObjectRef helper : helpers_) JSValueUnprotect(context_, helper);
    JSValueUnprotect(context_, box_);
    JSValueUnprotect(context_, failed_);
    JSStringRelease(error_);
}

JSValueRef ScriptGuard::invoke(Helper helper, std::size_t count, const JSValueRef arguments[], JSValueRef* thrown) {
    *thrown = nullptr;
    // What the helper's own catch does not take, such as a stop, arrives in *thrown directly with
    // a null result. Null differs from the marker, so the comparison below passes it on as it is,
    // without looking in the box.
    JSValueRef result = JSObjectCallAsFunction(context_, helpers_[helper], nullptr, count, arguments, thrown);
    // An object's engine value is the object itself: the marker is told apart without a call.
    if (result != failed_) return result;
    // The box is ours alone: reading and emptying it runs no script.
    *thrown = JSObjectGetProperty(context_, box_, error_, nullptr);
    // The box is protected for the guard's whole life, so a value left in it would stay alive,
    // with all that it refers to, until the next throw replaced it.
    JSObjectSetProperty(context_, box_, error_, JSValueMakeUndefined(context_), kJSPropertyAttributeNone, nullptr);
    // A helper that succeeds gives an engine value even for undefined, so a null pointer stands
    // for failure alone.
    return nullptr;
}

// Indirect eval gives back anything but a string unchanged, so the source has to be a string value
// for code to run. Its var and function declarations become globals, while top-level let, const
// and class end with the call.
JSValueRef ScriptGuard::evaluate(JSValueRef source, JSValueRef* thrown) { return invoke(Evaluate, 1, &source, thrown); }

// The helper takes the function, then its this, then the arguments, and gets the arguments back by
// slicing from index 2: a count of 3 makes five entries, of which the slice leaves three.
JSValueRef ScriptGuard::call(JSObjectRef function, JSValueRef self, std::size_t count, const JSValueRef arguments[],
                             JSValueRef* thrown) {
    std::vector<JSValueRef> all;
    all.reserve(count + 2);
    all.push_back(function);
    // A null pointer is no engine value and cannot be handed to the helper. With undefined in its
    // place a strict function sees undefined as its this, a sloppy one the global object.
    all.push_back(self ? self : JSValueMakeUndefined(context_));
    all.insert(all.end(), arguments, arguments + count);
    return invoke(Call, all.size(), all.data(), thrown);
}

// The key is an engine value, so a symbol works as well as a string. Converting an object key, a
// getter and a proxy's trap all run inside the helper, under its catch.
JSValueRef ScriptGuard::get(JSObjectRef object, JSValueRef key, JSValueRef* thrown) {
    const JSValueRef arguments[] = {object, key};
    return invoke(Get, 2, arguments, thrown);
}

// The helper returns true once the assignment has run, even when the object dropped it, so the
// result tells that nothing was thrown and not that the value was stored.
JSValueRef ScriptGuard::set(JSObjectRef object, JSValueRef key, JSValueRef value, JSValueRef* thrown) {
    const JSValueRef arguments[] = {object, key, value};
    return invoke(Set, 3, arguments, thrown);
}

// An object's own Symbol.toPrimitive method decides alone when it has one. Otherwise preferString
// picks the order: with false, a valueOf that returns 7 ends the search and toString is not
// called. When no method gives a primitive, the helper's TypeError comes back in *thrown.
JSValueRef ScriptGuard::primitive(JSObjectRef object, bool preferString, JSValueRef* thrown) {
    const JSValueRef arguments[] = {object, JSValueMakeBoolean(context_, preferString)};
    return invoke(Primitive, 2, arguments, thrown);
}

}  // namespace platform
