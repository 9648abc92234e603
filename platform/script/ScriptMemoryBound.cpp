/*
 * Puts guards around the built-ins that allocate by a requested size, so that each request is
 * counted in bytes before the original runs. install evaluates the guard source and calls it with
 * the bound, a host function that measures, and the global object. The guards share one running
 * estimate: it starts from a measurement, grows with what is admitted, and is replaced by a fresh
 * measurement when a request would take it past the bound. Nothing is subtracted when memory is
 * freed, so between measurements the estimate can stand above what is really held, and the
 * measurement corrects it.
 */
#include "platform/script/ScriptMemoryBound.h"

#include <string>

#include "platform/script/ScriptString.h"

// Exported by the engine library but absent from its installed headers.
extern "C" {
// These declarations have to match the library by hand. C linkage carries no parameter types, so a
// wrong signature would still link and go wrong only when called.
JS_EXPORT void JSSynchronousGarbageCollectForDebugging(JSContextRef context);
JS_EXPORT JSObjectRef JSGetMemoryUsageStatistics(JSContextRef context);
}

namespace platform {

namespace {

// Called with the bound in bytes, a function that collects and measures, and the global object; the guards
// keep the original built-ins to themselves.
// The guards take what they use from the built-ins once, so that a script that replaces them later cannot
// reach the originals through them.
const char* const kGuards = R"JS((function (bound, measure, global) {
    'use strict';
    var apply = Reflect.apply, construct = Reflect.construct, floor = Math.floor, toNumber = Number;
    var toText = String, toObject = Object, isArray = Array.isArray, arrayFrom = Array.from;
    var describe = Object.getOwnPropertyDescriptor, defineProperty = Object.defineProperty;
    var iteratorKey = Symbol.iterator, max = Math.max, min = Math.min, ceil = Math.ceil, trunc = Math.trunc;
    var estimate = measure();
    function refuse(bytes) {
        throw new RangeError('Out of memory: ' + bytes + ' bytes asked for, the scripts may hold ' + bound);
    }
    function admit(bytes) {
        if (!(bytes > 0)) return;
        if (bytes > bound) refuse(bytes);
        if (estimate + bytes > bound) {
            estimate = measure();
            if (estimate + bytes > bound) refuse(bytes);
        }
        estimate += bytes;
    }
    function count(x) {
        x = toNumber(x);
        return x > 0 ? floor(x) : 0;
    }
    function branded(getter) {
        return function (x) {
            try { apply(getter, x, []); return true; } catch (e) { return false; }
        };
    }
    function define(object, name, value) {
        defineProperty(object, name, {value: value, writable: true, configurable: true, enumerable: false});
    }
    var isBuffer = branded(describe(ArrayBuffer.prototype, 'byteLength').get);
    var isShared = typeof SharedArrayBuffer === 'function'
        ? branded(describe(SharedArrayBuffer.prototype, 'byteLength').get)
        : function () { return false; };
    var typedLength = describe(Object.getPrototypeOf(Int8Array).prototype, 'length').get;
    var isTyped = branded(typedLength);
    // Admits the elements a typed array constructor call asks for. Anything but a typed array or a buffer
    // is copied into a new array once its length is admitted (a loop in script, which the time limit
    // reaches), so that the engine reads the length that was admitted.
    function admitElements(args, perElement) {
        var a = args[0];
        if (a === undefined || a === null) return;
        if (typeof a !== 'object' && typeof a !== 'function') return admit(count(a) * perElement);
        if (isBuffer(a) || isShared(a)) return;
        if (isTyped(a)) return admit(apply(typedLength, a, []) * perElement);
        var n = typeof a[iteratorKey] === 'function' ? 0 : count(a.length);
        admit(n * perElement);
        args[0] = a = apply(arrayFrom, undefined, [a]);
        if (a.length > n) admit((a.length - n) * perElement);
    }
    function guard(name, admitArguments) {
        var original = global[name];
        if (typeof original !== 'function') return;
        var guarded = new Proxy(original, {
            construct: function (target, args, newTarget) {
                admitArguments(args, original);
                return construct(target, args, newTarget === guarded ? target : newTarget);
            },
            apply: function (target, self, args) {
                admitArguments(args, original);
                return apply(target, self, args);
            }
        });
        if (name !== 'Array') define(original.prototype, 'constructor', guarded);
        define(global, name, guarded);
    }
    ['Int8Array', 'Uint8Array', 'Uint8ClampedArray', 'Int16Array', 'Uint16Array', 'Float16Array', 'Int32Array',
     'Uint32Array', 'Float32Array', 'Float64Array', 'BigInt64Array', 'BigUint64Array'].forEach(function (name) {
        guard(name, function (args, original) { admitElements(args, original.BYTES_PER_ELEMENT); });
    });
    function admitBuffer(args) {
        var options = args[1];
        var most = options !== null && typeof options === 'object' ? count(options.maxByteLength) : 0;
        admit(max(count(args[0]), most));
    }
    guard('ArrayBuffer', admitBuffer);
    guard('SharedArrayBuffer', admitBuffer);
    ['transfer', 'transferToFixedLength'].forEach(function (name) {
        var original = ArrayBuffer.prototype[name];
        if (typeof original !== 'function') return;
        define(ArrayBuffer.prototype, name, function (length) {
            admit(length === undefined ? 0 : count(length));
            return apply(original, this, arguments);
        });
    });
    // Built-ins that make a new string or buffer sized by what they are handed admit its most bytes first,
    // and are handed the arguments as converted for that, so that a second conversion cannot ask for more.
    function guardResult(owner, name, admitResult) {
        var original = owner[name];
        if (typeof original !== 'function') return;
        var guarded = ({[name]() {
            var args = admitResult(this, arguments);
            return apply(original, this, args);
        }})[name];
        defineProperty(guarded, 'length', {value: original.length, configurable: true});
        define(owner, name, guarded);
    }
    function typedCount(x) { return isTyped(x) ? apply(typedLength, x, []) : 0; }
    function textCount(x) { return typeof x === 'string' ? x.length : 0; }
    var bytes = Uint8Array.prototype;
    guardResult(bytes, 'toHex', function (self, args) { admit(typedCount(self) * 2); return args; });
    guardResult(bytes, 'toBase64', function (self, args) { admit(ceil(typedCount(self) / 3) * 4); return args; });
    guardResult(Uint8Array, 'fromHex', function (self, args) { admit(ceil(textCount(args[0]) / 2)); return args; });
    guardResult(Uint8Array, 'fromBase64', function (self, args) {
        admit(ceil(textCount(args[0]) * 3 / 4));
        return args;
    });
    // An escaped character takes at most six.
    guardResult(RegExp, 'escape', function (self, args) { admit(textCount(args[0]) * 6); return args; });
    var bufferLength = describe(ArrayBuffer.prototype, 'byteLength').get;
    function relative(x, length, absent) {
        if (x === undefined) return absent;
        x = toNumber(x);
        x = x !== x ? 0 : trunc(x);
        return x < 0 ? max(length + x, 0) : min(x, length);
    }
    guardResult(ArrayBuffer.prototype, 'slice', function (self, args) {
        if (!isBuffer(self)) return args;
        var length = apply(bufferLength, self, []);
        var start = relative(args[0], length, 0), end = relative(args[1], length, length);
        admit(end - start);
        return [start, end];
    });
    // Array(n) makes n holes, over which native calls then loop. The arrays' own constructor stays as it
    // is: map, slice and the like make their results through it on every evaluation.
    guard('Array', function (args) { if (args.length === 1 && typeof args[0] === 'number') admit(count(args[0]) * 8); });
    define(Array, 'from', function from(items) {
        if (items !== null && items !== undefined && !isArray(items) && !isTyped(items) &&
            typeof items[iteratorKey] !== 'function')
            admit(count(toObject(items).length) * 8);
        return apply(arrayFrom, this, arguments);
    });
    var strings = String.prototype;
    [['repeat', function (s, n) { return s.length * count(n); }],
     ['padStart', function (s, n) { return count(n); }],
     ['padEnd', function (s, n) { return count(n); }]].forEach(function (entry) {
        var original = strings[entry[0]], size = entry[1];
        define(strings, entry[0], function (n) {
            if (this === null || this === undefined) return apply(original, this, arguments);
            var s = toText(this);
            admit(size(s, n));
            return apply(original, s, arguments);
        });
    });
    var join = Array.prototype.join;
    define(Array.prototype, 'join', function (separator) {
        if (this === null || this === undefined) return apply(join, this, arguments);
        var typed = isTyped(this);
        var list = typed ? this : apply(arrayFrom, undefined, [toObject(this)]);
        var gap = separator === undefined ? 1 : toText(separator).length;
        admit(max(0, (typed ? apply(typedLength, list, []) : list.length) - 1) * gap);
        return apply(join, list, [separator]);
    });
}))JS";

}  // namespace

// Also reached from script: a guard whose estimate would pass the bound calls it in the middle of
// a built-in's call, with the asking script still on the stack. If 40 MB are held and 30 MB of
// them are garbage, heapBytes alone would give about 40 MB and this about 10 MB.
double ScriptMemoryBound::measure(ScriptContext& context) {
    // The collection has to be finished before the heap is read. Otherwise garbage would count as
    // held, and a request that fits would be refused.
    JSSynchronousGarbageCollectForDebugging(context.ref());
    return heapBytes(context);
}

// Does not collect, so the result is what live objects and garbage take together. That makes it an
// upper figure for what scripts hold, good for deciding whether the dearer measure is worth its
// collection.
double ScriptMemoryBound::heapBytes(ScriptContext& context) {
    JSObjectRef statistics = JSGetMemoryUsageStatistics(context.ref());
    // Without statistics the heap counts as empty, and the guards' estimate then consists of what
    // they admit from there on.
    if (!statistics) return 0;
    ScriptString key("heapSize");
    // Script numbers are doubles, so the byte count keeps that type from here through the guards'
    // sums, exact up to 2^53.
    return JSValueToNumber(context.ref(), JSObjectGetProperty(context.ref(), statistics, key.ref(), nullptr), nullptr);
}

// The guards capture the built-ins as they stand at this call, so it has to come before scripts
// that may replace them. With a bound of 1000 and an estimate of 900, a request for 200 bytes
// forces a measurement. If that finds 700, the request is admitted and the estimate becomes 900;
// if it finds 850, 1050 would pass the bound and the script gets a RangeError. A request for 1001
// is refused at once, without measuring. A second install in the same context would wrap the
// guards again, with a second estimate of its own.
void ScriptMemoryBound::install(ScriptContext& context, double bytes) {
    // This yields a function and installs nothing yet. Once called, it counts a request by its
    // kind: new Float64Array(1000) as 8000 bytes, toBase64 of 10 bytes as 16, a join of 5 elements
    // with a two-character separator as 8, since just the separators are new there. A typed array
    // over an existing buffer counts nothing. An array-like without an iterator is admitted by its
    // length before it is copied; an iterable's length is known only after the copy, so it is
    // admitted then.
    ScriptValue guards = context.evaluate(kGuards, "ScriptMemoryBound.js");
    // The function captures nothing and takes its context from the call, so it does not depend on
    // the reference passed to install.
    ScriptValue measuring = context.makeFunction("measure", [](ScriptCall& call) -> ScriptValue {
        return call.context->makeNumber(measure(*call.context));
    });
    // The order has to match the script function's parameters: bound, measure, global. The first
    // measurement happens during this call, so installing costs a full collection. The measuring
    // function is passed as an argument and kept in the guards' closure, not defined on the global
    // object, so a script has no name by which to call it and force collections. No handle is kept
    // here: the guards live on through the properties they replace.
    guards.call({context.makeNumber(bytes), measuring, context.globalObject()});
}

}  // namespace platform
