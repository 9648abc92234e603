/*
 * Limits what one built-in call can be handed, by running a script in the context that swaps the
 * built-ins for checked versions. The result bounds go in first and the script wraps what it then
 * finds, so a wrapped call meets the size check, then whatever lies beneath it. The probes, the
 * map from proxies to their targets and the key counts of weak collections live in the script's
 * closure and last as long as the wrappers. What comes back to C++ is a check for for-in loops.
 * All this has to happen before the scripts to be bounded run: a reference they took earlier would
 * still lead to the unchecked function.
 */
#include "platform/script/ScriptSizeBound.h"

#include <random>

#include "platform/script/ScriptResultBound.h"

namespace platform {

namespace {

// Called with the bound, kKeyedElements, the global object, the source filter (or undefined) and a random seed; gives
// the check of what a for-in loop goes over. The wrappers take what they use from the built-ins once, so that a
// script that replaces them later changes nothing here.
const char* const kWrappers = R"JS((function (bound, keyed, global, filter, seed) {
    'use strict';
    var apply = Reflect.apply, isArray = Array.isArray, toNumber = Number, toText = String;
    var describe = Object.getOwnPropertyDescriptor, defineProperty = Object.defineProperty;
    var ownKeys = Object.getOwnPropertyNames, getPrototypeOf = Object.getPrototypeOf, isView = ArrayBuffer.isView;
    var getOwnSymbols = Object.getOwnPropertySymbols, iteratorKey = Symbol.iterator, hasOwn = Object.hasOwn;
    // Every proxy made after set-up (through the global or revocable), to its target.
    var proxies = new WeakMap();
    var typedPrototype = getPrototypeOf(Int8Array.prototype);
    var typedLength = describe(typedPrototype, 'length').get;
    // A typed array's length, -1 for anything else (a data view is a view too, without one).
    function typedSize(x) {
        if (!isView(x)) return -1;
        try { return apply(typedLength, x, []); } catch (e) { return -1; }
    }
    function refuse(size, most) {
        throw new RangeError('Too large: a built-in was handed ' + size + ' elements, at most ' + (most || bound) +
                             ' are allowed');
    }
    function branded(getter) {
        return function (x) {
            try { apply(getter, x, []); return true; } catch (e) { return false; }
        };
    }
    function hidden(value) { return {value: value, writable: true, configurable: true, enumerable: false}; }
    // Puts a wrapper in the place of owner[key], with the original's length.
    function replace(owner, key, wrapped) {
        defineProperty(wrapped, 'length', {value: owner[key].length, configurable: true});
        defineProperty(owner, key, hidden(wrapped));
    }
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
        // Keyed by symbols: RegExp's match, matchAll, replace, search and split. Iterators take one step a call.
        var symbols = getOwnSymbols(owner).filter(function (key) { return key !== iteratorKey; });
        ownKeys(owner).concat(symbols).forEach(function (key) {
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
    // replacer of ours, which counts what the walk will write for each value it meets (after toJSON and the
    // caller's own replacer): its text, escapes at their longest, its key, its separator and, with a gap, the
    // indentation of its depth, and ends the walk once that passes the bound. Many small values can write
    // far more than they are (a long key repeated, deep nesting indented). A caller's list of keys is applied
    // by it, in the list's order.
    var stringify = JSON.stringify, indexOf = Array.prototype.indexOf, join = Array.prototype.join;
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
    var numberValue = Number.prototype.valueOf, stringValue = String.prototype.valueOf, floor = Math.floor;
    var stringSlice = String.prototype.slice;
    var test = RegExp.prototype.test, escapable = /[\u0000-\u001f"\\\ud800-\udfff]/;
    var weakGet = WeakMap.prototype.get, weakSet = WeakMap.prototype.set, WeakMapOf = WeakMap;
    // A string written quoted; an escape takes at most six characters.
    function quoted(text) { return text.length + 2 + (apply(test, escapable, [text]) ? 5 * text.length : 0); }
    function numberText(n) { return n === n && n !== Infinity && n !== -Infinity ? toText(n).length : 4; }
    // The gap as the engine takes it, so that it is converted once.
    function gapOf(space) {
        if (hasNumber(space)) space = apply(numberValue, space, []);
        else if (hasString(space)) space = apply(stringValue, space, []);
        if (typeof space === 'number') {
            var n = space > 10 ? 10 : space >= 1 ? floor(space) : 0, text = '';
            while (text.length < n) text += ' ';
            return text;
        }
        return typeof space === 'string' ? apply(stringSlice, space, [0, 10]) : '';
    }
    function written(v) {
        if (typeof v === 'string') return quoted(v);
        if (typeof v === 'number') return numberText(v);
        if (typeof v === 'boolean') return 5;
        if (v === null || typeof v !== 'object') return 4;
        if (hasNumber(v)) return numberText(apply(numberValue, v, []));
        if (hasString(v)) return quoted(apply(stringValue, v, []));
        if (isRawJSON(v)) return toText(v.rawJSON).length;
        return 2;
    }
    function plainObject(v) {
        return v !== null && typeof v === 'object' && !isArray(v) && !hasNumber(v) && !hasString(v) &&
               !hasBoolean(v) && !isRawJSON(v);
    }
    defineProperty(JSON, 'stringify', hidden(({stringify(value, replacer, space) {
        var seen = 0, keys = isArray(replacer) ? listed(replacer) : null;
        var own = typeof replacer === 'function' ? replacer : null;
        var gap = gapOf(space), depths = new WeakMapOf();
        function counting(key, v) {
            if (own) v = apply(own, this, [key, v]);
            // The depth of the object that holds the value: its indentation.
            var depth = apply(weakGet, depths, [this]) || 0;
            var line = gap.length ? 1 + gap.length * depth : 0;
            seen += written(v) + line + 1 + (isArray(this) ? 0 : quoted(key) + 1 + (gap.length ? 1 : 0));
            if (v !== null && typeof v === 'object') seen += line;  // its closing bracket's line
            if (seen > bound) refuse(seen);
            if (keys && plainObject(v)) {
                var picked = {};
                for (var i = 0; i < keys.length; i++)
                    if (keys[i] in v)
                        defineProperty(picked, keys[i], {value: v[keys[i]], writable: true, enumerable: true, configurable: true});
                v = picked;
            }
            // The engine lists an object's keys before the walk reaches them.
            if (plainObject(v)) checkKeys(v);
            if (v !== null && typeof v === 'object') apply(weakSet, depths, [v, depth + 1]);
            return v;
        }
        return apply(stringify, JSON, [value, counting, gap]);
    }}).stringify));
    wrapAll(Array.prototype, true);
    wrapAll(typedPrototype, true);
    // Uint8Array and its prototype have hex and Base64 functions of their own; RegExp has escape.
    [String.prototype, RegExp.prototype, Array, String, RegExp, JSON, Object, getPrototypeOf(Int8Array), Uint8Array,
     Uint8Array.prototype].forEach(function (owner) { wrapAll(owner, false); });
    // These may go over every key of what they are handed, and make a string of each index of an array, a typed
    // array or a string (about a microsecond each): such objects take at most `keyed` indexes.
    function keyCount(x) {
        if (typeof x === 'string') return x.length;
        if (x === null || (typeof x !== 'object' && typeof x !== 'function')) return 0;
        // A proxy a script made is checked by its target, whose keys it goes over without a trap; none runs here.
        var target = apply(weakGet, proxies, [x]);
        if (target !== undefined) return keyCount(target);
        if (isArray(x)) return toNumber(x.length);
        var n = typedSize(x);
        return n >= 0 ? n : hasString(x) ? apply(stringValue, x, []).length : indexKeys(x);
    }
    function checkKeys(x) {
        var n = keyCount(x);
        if (n > mostKeyed) refuse(n, mostKeyed);
    }
    var mostKeyed = keyed < bound ? keyed : bound;
    // A plain object's index keys are in a vector at least about an eighth full, or in a map at some 64 bytes a
    // key that the memory bound caps. Own-property probes at secret indexes, kProbes in each power-of-two range
    // from the bound's up to the longest vector, estimate a vector's keys: a range's hits times its size over
    // kProbes. Keys below the first range are at most the bound. Proxies are left to their traps, which are
    // script. Each probe's key is a string made here once, which the engine then looks up without converting.
    var kProbes = 16, kLongestVector = 268435456, lowest = 1, probes = [], random = seed >>> 0 || 1;
    while (lowest * 2 <= mostKeyed) lowest *= 2;
    for (var size = lowest; size < kLongestVector; size *= 2) {
        for (var j = 0; j < kProbes; j++) {
            random ^= random << 13; random ^= random >>> 17; random ^= random << 5;
            var probe = toText(size + (random >>> 0) % size);
            hasOwn(probes, probe);
            probes[probes.length] = probe;
        }
    }
    function indexKeys(x) {
        var total = 0, p = 0;
        for (var size = lowest; size < kLongestVector; size *= 2) {
            var hits = 0;
            for (var end = p + kProbes; p < end; p++) if (hasOwn(x, probes[p])) hits++;
            total += size * hits / kProbes;
        }
        return total;
    }
    [[Object, ['keys', 'values', 'entries', 'getOwnPropertyNames', 'getOwnPropertyDescriptors', 'assign', 'freeze',
               'seal', 'preventExtensions', 'isFrozen', 'isSealed', 'defineProperty', 'defineProperties']],
     [Reflect, ['ownKeys', 'defineProperty', 'preventExtensions']]].forEach(function (entry) {
        var owner = entry[0];
        entry[1].forEach(function (key) {
            var original = owner[key];
            replace(owner, key, ({[key]() {
                for (var i = 0; i < arguments.length; i++) checkKeys(arguments[i]);
                return apply(original, this, arguments);
            }})[key]);
        });
    });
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
    // The constructors that compile source, reached through their functions' constructor and, for the three
    // that are no globals, as the prototype of their constructor too. Each is handed its parameters and body
    // as strings, within the bound together, and as the filter gave them back.
    function text(x) { return `${x}`; }
    var compilers = [[Function, 'function'], [getPrototypeOf(async function () {}).constructor, 'async function'],
                     [getPrototypeOf(function* () {}).constructor, 'function*'],
                     [getPrototypeOf(async function* () {}).constructor, 'async function*']];
    var originalFunction = Function, guardedFunction;
    function compiled(args, kind) {
        var n = args.length, parameters = [], size = n > 1 ? n - 2 : 0;
        for (var i = 0; i + 1 < n; i++) size += (parameters[i] = text(args[i])).length;
        var body = n > 0 ? text(args[n - 1]) : '';
        if (size + body.length > bound) refuse(size + body.length);
        if (filter === undefined) { parameters[parameters.length] = body; return parameters; }
        var given = apply(join, parameters, [',']), result = apply(filter, undefined, [given, body, kind]);
        if (!isArray(result) || typeof result[0] !== 'string' || typeof result[1] !== 'string')
            throw new TypeError('The source filter gave no [parameters, body] for a ' + kind);
        if (result[0].length + result[1].length > bound) refuse(result[0].length + result[1].length);
        return result[0] === '' ? [result[1]] : [result[0], result[1]];
    }
    compilers.forEach(function (entry) {
        var original = entry[0], kind = entry[1], prototype = original.prototype;
        var guarded = new Proxy(original, {
            apply: function (target, self, args) { return apply(target, self, compiled(args, kind)); },
            construct: function (target, args, newTarget) {
                return Reflect.construct(target, compiled(args, kind), newTarget === guarded ? target : newTarget);
            },
            getPrototypeOf: function (target) {
                var p = getPrototypeOf(target);
                return p === originalFunction ? guardedFunction : p;
            }
        });
        if (original === originalFunction) {
            guardedFunction = guarded;
            defineProperty(global, 'Function', hidden(guarded));
        }
        defineProperty(prototype, 'constructor', hidden(guarded));
    });
    // A set or map grows its table in one call, copying every entry (0.75 s at 3.1 M entries): none takes more
    // than the bound, and a union of two that could make more is refused. A union with any other set-like object
    // reads its keys through script, which the time limit stops; its result is checked after.
    var sizes = [[Set.prototype, 'add'], [Map.prototype, 'set']].map(function (entry) {
        var owner = entry[0], key = entry[1], original = owner[key], size = describe(owner, 'size').get;
        var has = owner.has;
        replace(owner, key, ({[key](k) {
            var n = collectionSize(size, this);
            if (n >= bound && !apply(has, this, [k])) refuse(n + 1);
            return apply(original, this, arguments);
        }})[key]);
        return size;
    });
    function collectionSize(size, x) {
        try { return apply(size, x, []); } catch (e) { return -1; }
    }
    function entries(x) {
        for (var i = 0; i < sizes.length; i++) {
            var n = collectionSize(sizes[i], x);
            if (n >= 0) return n;
        }
        return 0;
    }
    ['union', 'symmetricDifference'].forEach(function (key) {
        var original = Set.prototype[key];
        if (typeof original !== 'function') return;
        replace(Set.prototype, key, ({[key](other) {
            var n = entries(this) + entries(other);
            if (n > bound) refuse(n);
            var made = apply(original, this, arguments);
            if ((n = entries(made)) > bound) refuse(n);
            return made;
        }})[key]);
    });
    // Weak ones grow alike (0.37 s at 2 M keys) but cannot tell how many of their keys are still alive: each
    // counts the keys it was given (less those deleted), at most the bound.
    var given = new WeakMapOf();
    [[WeakMap.prototype, 'set'], [WeakSet.prototype, 'add']].forEach(function (entry) {
        var owner = entry[0], key = entry[1], original = owner[key], has = owner.has, remove = owner['delete'];
        replace(owner, key, ({[key](k) {
            var fresh;
            try { fresh = !apply(has, this, [k]); } catch (e) { return apply(original, this, arguments); }
            var n = apply(weakGet, given, [this]) || 0;
            if (fresh && n >= bound) refuse(n + 1);
            var result = apply(original, this, arguments);
            if (fresh) apply(weakSet, given, [this, n + 1]);
            return result;
        }})[key]);
        replace(owner, 'delete', ({delete(k) {
            var removed = apply(remove, this, arguments);
            if (removed) apply(weakSet, given, [this, (apply(weakGet, given, [this]) || 1) - 1]);
            return removed;
        }})['delete']);
    });
    // Formatting, collation and segmentation of any size, which scripts here do not need.
    delete global.Intl;
    // Big integers, which scripts here do not need either: one of a million bits takes a second to convert to or
    // from text, a third of one to divide, in one call, and conversions are implicit ('' + a, a < '9...', keys).
    // No other built-in makes one.
    var dataView = DataView.prototype;
    delete global.BigInt;
    delete global.BigInt64Array;
    delete global.BigUint64Array;
    ['getBigInt64', 'getBigUint64', 'setBigInt64', 'setBigUint64'].forEach(function (name) { delete dataView[name]; });
    var ProxyOf = Proxy, construct = Reflect.construct;
    function made(proxy, target) { apply(weakSet, proxies, [proxy, target]); return proxy; }
    var revocable = Proxy.revocable;
    replace(ProxyOf, 'revocable', ({revocable(target, handler) {
        var pair = apply(revocable, ProxyOf, [target, handler]);
        made(pair.proxy, target);
        return pair;
    }}).revocable);
    defineProperty(global, 'Proxy', hidden(new ProxyOf(ProxyOf, {
        construct: function (target, args) { return made(construct(target, args), args[0]); }
    })));
    // A for-in loop goes over the keys of x and of its prototypes, and the engine may list them all first.
    return function keyedLoop(x) {
        for (var o = x; o !== null && (typeof o === 'object' || typeof o === 'function'); o = getPrototypeOf(o)) {
            checkKeys(o);
            if (apply(weakGet, proxies, [o]) !== undefined) break;
        }
        if (typeof x === 'string') checkKeys(x);
        return x;
    };
}))JS";

}  // namespace

// Sets up the same checks from the size bound alone. `elements` is the largest size accepted, not
// the first one refused: check() tests size > bound, so with 1000 an array of 1000 elements passes
// and one of 1001 throws a RangeError. Sets and maps keep the same limit from the other side: add
// and set refuse a new key once the size has reached the bound, while a key already present still
// goes through, since it doesn't grow the table. The returned loop check matters here as much as
// with the other overload, so the caller shouldn't drop it.
ScriptValue ScriptSizeBound::install(ScriptContext& context, double elements) {
    // The values are matched by position: the bound, the costly bound, the source filter. A change
    // to the order of the fields in Options has to be carried over here. The 0 doesn't mean a
    // bound of zero: it fails the > 0 test in the other overload, which then takes
    // kCostlyElements. The filter is left at its default, and the other overload asks isEmpty()
    // about it before choosing what to hand to the script.
    return install(context, Options{elements, 0, {}});
}

// Does the whole set-up and returns the script's keyedLoop function. A for-in loop is syntax, so
// no replaced built-in sees it: the object a loop goes over has to be passed through this function
// first. It gives its argument back unchanged, so it can stand around the loop's expression, and
// throws a RangeError when the object or one of its prototypes has too many index keys. Run it
// once for a context: a second run would wrap the wrappers, and source handed to Function would
// then go through the filters of both runs, the later one first.
ScriptValue ScriptSizeBound::install(ScriptContext& context, const Options& options) {
    // Goes first because the script below takes each function it wraps from its owner as it stands
    // then, which puts the size check outside and the result bound inside. Both are needed. With a
    // bound of 1000, 'abc'.repeat(400) passes the size check, since the receiver has 3 characters
    // and check() ignores a number, but its result of 1200 characters is for the result bound to
    // refuse. A replacement must stay a configurable property holding a function, or wrapAll skips
    // it. A costly bound that is zero, negative or NaN fails the comparison and gives the default.
    ScriptResultBound::install(context, options.elements,
                               options.costlyElements > 0 ? options.costlyElements : kCostlyElements);
    // Evaluating the text only yields a function, as it is one parenthesised function expression;
    // no built-in changes until the call below. Within it order counts: JSON.stringify is replaced
    // before wrapAll reaches JSON, so that the replacement gets the size check too, and the key
    // checks of Object go around wrappers already in place. The stringify count is an upper
    // estimate. For {a: 1} the root adds 2 + 1 + 3 = 6 and the member 1 + 1 + 4 = 6, so 12 against
    // the 7 characters of {"a":1}; a text somewhat under the bound can therefore be refused.
    ScriptValue wrappers = context.evaluate(kWrappers, "ScriptSizeBound.js");
    // The script tests filter === undefined, so an absent filter must arrive as exactly that: any
    // other value would be called as a function. With undefined, source to compile is only
    // measured. Otherwise the filter gets the parameters joined by commas, the body and the kind
    // of function, and must return an array starting with two strings, or a TypeError is thrown;
    // the bound is then applied again to what it returned. The first measure includes the commas:
    // Function('a', 'b', 'return a') counts 1 comma, 2 parameter characters and 8 of body, 11 in
    // all, the same as 'a,b' plus the body.
    ScriptValue filter = options.sourceFilter.isEmpty() ? context.makeUndefined() : options.sourceFilter;
    // Drawn anew for each install, so the indexes probed in plain objects differ between contexts
    // and a script can't lay its keys around known ones. Within one context they stay fixed. An
    // unsigned value of 32 bits passes through a script number exactly, and the script turns 0
    // into 1, because its shift-and-xor generator would stay at 0 for good. With a key limit of
    // 1000 the ranges start at 512, 1024, 2048 and so on; an object holding indexes 0 to 4095 hits
    // every probe in those three and is estimated at 512 + 1024 + 2048 = 3584, so it is refused.
    const unsigned seed = std::random_device{}();
    // This call changes the context. The arguments follow the order of the script's parameters:
    // bound, keyed, global, filter, seed. Two numbers could be swapped without an error, so keep
    // both lists in step. The key limit in force is the smaller of kKeyedElements and the bound,
    // so a small bound also tightens Object.keys and for-in loops. The global object is passed in
    // because the script reads constructors and functions such as parseInt from it by name, puts
    // guarded ones back under the same names, and deletes Intl and the big integer types. Proxy is
    // replaced last, so the guards made earlier use the original and aren't recorded as proxies of
    // a script.
    return wrappers.call({context.makeNumber(options.elements), context.makeNumber(kKeyedElements),
                          context.globalObject(), filter, context.makeNumber(seed)});
}

}  // namespace platform
