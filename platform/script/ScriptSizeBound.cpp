#include "platform/script/ScriptSizeBound.h"

namespace platform {

namespace {

// Called with the bound and the global object. The wrappers take what they use from the built-ins once, so
// that a script that replaces them later changes nothing here.
const char* const kWrappers = R"JS((function (bound, global) {
    'use strict';
    var apply = Reflect.apply, isArray = Array.isArray, toNumber = Number, toText = String;
    var describe = Object.getOwnPropertyDescriptor, defineProperty = Object.defineProperty;
    var ownKeys = Object.getOwnPropertyNames, getPrototypeOf = Object.getPrototypeOf, isView = ArrayBuffer.isView;
    var typedPrototype = getPrototypeOf(Int8Array.prototype);
    var typedLength = describe(typedPrototype, 'length').get;
    // A typed array's length, -1 for anything else (a data view is a view too, without one).
    function typedSize(x) {
        if (!isView(x)) return -1;
        try { return apply(typedLength, x, []); } catch (e) { return -1; }
    }
    function refuse(size) {
        throw new RangeError('Too large: a built-in was handed ' + size + ' elements, at most ' + bound + ' are allowed');
    }
    function branded(getter) {
        return function (x) {
            try { apply(getter, x, []); return true; } catch (e) { return false; }
        };
    }
    function hidden(value) { return {value: value, writable: true, configurable: true, enumerable: false}; }
    function check(x, anyLength) {
        var size;
        if (typeof x === 'string') size = x.length;
        else if (x === null || typeof x !== 'object') return;
        else if (isArray(x)) size = x.length;
        else if ((size = typedSize(x)) < 0) size = anyLength ? toNumber(x.length) : 0;
        if (size > bound) refuse(size);
    }
    function checkAll(args) {
        for (var i = 0; i < args.length; i++) check(args[i], false);
    }
    var constantTime = {charAt: 1, charCodeAt: 1, codePointAt: 1, at: 1, push: 1, pop: 1, valueOf: 1, isArray: 1,
                        is: 1, getPrototypeOf: 1, defineProperty: 1, getOwnPropertyDescriptor: 1, hasOwn: 1,
                        constructor: 1};
    // On a string built up by concatenation, reading one character first copies the whole string into one
    // piece: only these keep their time and memory whatever the string.
    var stringConstantTime = {valueOf: 1, constructor: 1};
    // anyLength: the functions treat their receiver as an array-like, whatever it is.
    function wrapAll(owner, anyLength) {
        var exempt = owner === String.prototype ? stringConstantTime : constantTime;
        ownKeys(owner).forEach(function (key) {
            if (exempt[key] === 1) return;
            var d = describe(owner, key);
            if (!d || typeof d.value !== 'function' || !d.configurable) return;
            var original = d.value;
            var wrapped = ({[key]() {
                check(this, anyLength);
                checkAll(arguments);
                return apply(original, this, arguments);
            }})[key];
            defineProperty(wrapped, 'length', {value: original.length, configurable: true});
            d.value = wrapped;
            defineProperty(owner, key, d);
        });
    }
    // JSON.stringify walks what it is handed to any depth without calling back into script: it is given a
    // replacer of ours, which counts the values and the characters of the strings it meets (after toJSON
    // and the caller's own replacer) and ends the walk past the bound. A caller's list of keys is applied
    // by it, in the list's order.
    var stringify = JSON.stringify, indexOf = Array.prototype.indexOf;
    var isRawJSON = typeof JSON.isRawJSON === 'function' ? JSON.isRawJSON : function () { return false; };
    var hasNumber = branded(Number.prototype.valueOf), hasString = branded(String.prototype.valueOf);
    var hasBoolean = branded(Boolean.prototype.valueOf);
    function listed(replacer) {
        var keys = [];
        for (var i = 0; i < replacer.length && keys.length <= bound; i++) {
            var k = replacer[i];
            if (typeof k === 'number' || (k !== null && typeof k === 'object' && (hasNumber(k) || hasString(k))))
                k = toText(k);
            if (typeof k === 'string' && apply(indexOf, keys, [k]) < 0) keys[keys.length] = k;
        }
        return keys;
    }
    function plainObject(v) {
        return v !== null && typeof v === 'object' && !isArray(v) && !hasNumber(v) && !hasString(v) &&
               !hasBoolean(v) && !isRawJSON(v);
    }
    defineProperty(JSON, 'stringify', hidden(({stringify(value, replacer, space) {
        var seen = 0, keys = isArray(replacer) ? listed(replacer) : null;
        var own = typeof replacer === 'function' ? replacer : null;
        function counting(key, v) {
            if (own) v = apply(own, this, [key, v]);
            seen += typeof v === 'string' ? v.length + 1 : 1;
            if (seen > bound) refuse(seen);
            if (!keys || !plainObject(v)) return v;
            var picked = {};
            for (var i = 0; i < keys.length; i++)
                if (keys[i] in v)
                    defineProperty(picked, keys[i], {value: v[keys[i]], writable: true, enumerable: true, configurable: true});
            return picked;
        }
        return apply(stringify, JSON, [value, counting, space]);
    }}).stringify));
    wrapAll(Array.prototype, true);
    wrapAll(typedPrototype, true);
    [String.prototype, RegExp.prototype, Array, String, JSON, Object, getPrototypeOf(Int8Array)].forEach(
        function (owner) { wrapAll(owner, false); });
    var globals = {};
    ['parseInt', 'parseFloat', 'escape', 'unescape', 'encodeURI', 'encodeURIComponent', 'decodeURI',
     'decodeURIComponent'].forEach(function (name) { globals[name] = global[name]; });
    wrapAll(globals, false);
    ownKeys(globals).forEach(function (name) { defineProperty(global, name, hidden(globals[name])); });
    // A constructor behind a check of its arguments, put in place as the global of its name and as its
    // instances' own constructor.
    function guardConstructor(name, checkArguments) {
        var original = global[name];
        var guarded = new Proxy(original, {
            apply: function (target, self, args) {
                checkArguments(args);
                return apply(target, self, args);
            },
            construct: function (target, args, newTarget) {
                checkArguments(args);
                return Reflect.construct(target, args, newTarget === guarded ? target : newTarget);
            }
        });
        defineProperty(original.prototype, 'constructor', hidden(guarded));
        defineProperty(global, name, hidden(guarded));
    }
    // Array(n) fills n slots at once: the count is what it is handed; [].constructor reaches the same guard.
    guardConstructor('Array', function (args) {
        if (args.length === 1 && typeof args[0] === 'number' && args[0] > bound) refuse(args[0]);
    });
    // The Function constructor compiles what it is handed; every function reaches it as its constructor.
    guardConstructor('Function', checkAll);
}))JS";

}  // namespace

void ScriptSizeBound::install(ScriptContext& context, double elements) {
    ScriptValue wrappers = context.evaluate(kWrappers, "ScriptSizeBound.js");
    wrappers.call({context.makeNumber(elements), context.globalObject()});
}

}  // namespace platform
