/*
 * Wraps string, array, typed array and regular expression built-ins, so that a call whose result
 * would pass the element bound, or whose input costs too much for one native call, throws a
 * RangeError in the script. install evaluates the wrapper source and calls the resulting function
 * once; afterwards the checks run in script alone. A wrapper works out the size beforehand
 * (repeat), adds it up piece by piece (concat, join) or looks at the finished string
 * (toUpperCase). The joining wrappers share a stack of the arrays in progress, so that an array
 * containing itself gives an empty string instead of endless recursion.
 */
#include "platform/script/ScriptResultBound.h"

namespace platform {

namespace {

// Called with the element bound, the cost bound, kScanUnits and the global object. Conversions are made once,
// here, in the order the built-ins make them, and the converted values are what the built-ins are handed: a
// script's toString or valueOf runs once per call, as before.
const char* const kWrappers = R"JS((function (bound, costly, scanUnits, global) {
    'use strict';
    var apply = Reflect.apply, toObject = Object, isArray = Array.isArray, floor = Math.floor, min = Math.min;
    var log2 = Math.log2, ceil = Math.ceil;
    var describe = Object.getOwnPropertyDescriptor, defineProperty = Object.defineProperty;
    var getPrototypeOf = Object.getPrototypeOf, isView = ArrayBuffer.isView;
    var typedPrototype = getPrototypeOf(Int8Array.prototype);
    var typedLength = describe(typedPrototype, 'length').get;
    var join = Array.prototype.join, indexOf = String.prototype.indexOf, slice = String.prototype.slice;
    var replaceKey = Symbol.replace;
    function text(x) { return `${x}`; }  // ToString: throws for a symbol, as the built-ins do
    function number(x) { return +x; }
    function toLength(x) { x = number(x); return x > 0 ? floor(x) : 0; }
    function toInteger(x) { x = number(x); return x !== x ? 0 : x < 0 ? -floor(-x) : floor(x); }
    function coercible(x) { return x !== null && x !== undefined; }
    function typedSize(x) {
        if (!isView(x)) return -1;
        try { return apply(typedLength, x, []); } catch (e) { return -1; }
    }
    function tooLarge(size) {
        throw new RangeError('Too large: a built-in would make ' + size + ' elements, at most ' + bound + ' are allowed');
    }
    function tooCostly(size, most) {
        throw new RangeError('Too large: a built-in was handed ' + size + ' characters, at most ' + most +
                             ' are allowed for it');
    }
    // Puts the function that make() builds around the original in its place, with the original's length.
    function wrap(owner, key, make) {
        var d = describe(owner, key);
        if (!d || typeof d.value !== 'function') return;
        var wrapped = make(d.value);
        defineProperty(wrapped, 'name', {value: d.value.name, configurable: true});
        defineProperty(wrapped, 'length', {value: d.value.length, configurable: true});
        d.value = wrapped;
        defineProperty(owner, key, d);
    }

    // Cost: characters of the receiver and the arguments, a list (of locales) by its entries too.
    function characters(s, args) {
        var n = s.length;
        for (var i = 0; i < args.length; i++) {
            var a = args[i];
            if (typeof a === 'string') n += a.length;
            else if (isArray(a)) {
                n += a.length;
                for (var j = 0; j < a.length && n <= costly; j++) if (typeof a[j] === 'string') n += a[j].length;
            }
        }
        return n;
    }
    var strings = String.prototype;
    wrap(strings, 'normalize', function (original) {
        return ({normalize(form) {
            if (!coercible(this)) return apply(original, this, arguments);
            var s = text(this), args = arguments.length ? [form === undefined ? form : text(form)] : [];
            var n = characters(s, args);
            if (n > costly) tooCostly(n, costly);
            return apply(original, s, args);
        }}).normalize;
    });
    wrap(strings, 'localeCompare', function (original) {
        return ({localeCompare(that, locales, options) {
            if (!coercible(this)) return apply(original, this, arguments);
            var args = [text(this), text(that), locales, options];
            var n = characters('', args);
            if (n > costly) tooCostly(n, costly);
            return apply(original, args[0], [args[1], locales, options]);
        }}).localeCompare;
    });
    wrap(strings, 'lastIndexOf', function (original) {
        return ({lastIndexOf(search) {
            if (!coercible(this)) return apply(original, this, arguments);
            var s = text(this), t = text(search), n = s.length, m = t.length;
            if (n >= m && (n - m + 1) * m > scanUnits) tooCostly(n + m, floor(scanUnits / m) + m - 1);
            return apply(original, s, arguments.length > 1 ? [t, arguments[1]] : [t]);
        }}).lastIndexOf;
    });
    // A pattern's compilation and first match grow faster than it does ((a|b) repeated: 8 K characters 28 ms,
    // 64 K 0.31 s, 1 M 2.4 s in one call): its characters count against `costly` (and the size bound) wherever
    // a string becomes one.
    var sourceOf = describe(RegExp.prototype, 'source').get, matchKey = Symbol.match, most = min(costly, bound);
    function pattern(p) {
        var size = 0;
        if (typeof p === 'string') size = p.length;
        else if (p !== null && typeof p === 'object') {
            try {
                size = apply(sourceOf, p, []).length;
            } catch (e) {
                if (p[matchKey]) size = text(p.source).length;
                else size = (p = text(p)).length;
            }
        } else if (p !== undefined) size = (p = text(p)).length;
        if (size > most) tooCostly(size, most);
        return p;
    }
    var RegExpOriginal = RegExp;
    var regExpGuarded = new Proxy(RegExpOriginal, {
        apply: function (target, self, args) {
            if (args.length > 0) args[0] = pattern(args[0]);
            return apply(target, self, args);
        },
        construct: function (target, args, newTarget) {
            if (args.length > 0) args[0] = pattern(args[0]);
            return Reflect.construct(target, args, newTarget === regExpGuarded ? target : newTarget);
        }
    });
    // Its instances keep their own constructor: RegExp(r) gives r back only for that one.
    defineProperty(global, 'RegExp', {value: regExpGuarded, writable: true, configurable: true, enumerable: false});
    wrap(RegExp.prototype, 'compile', function (original) {
        return ({compile(p, flags) { return apply(original, this, [pattern(p), flags]); }}).compile;
    });
    [['match', matchKey], ['matchAll', Symbol.matchAll], ['search', Symbol.search]].forEach(function (entry) {
        var key = entry[0], own = entry[1];
        wrap(strings, key, function (original) {
            return ({[key](p) {
                if (!coercible(this) || (coercible(p) && coercible(toObject(p)[own])))
                    return apply(original, this, arguments);
                return apply(original, this, [pattern(p)]);
            }})[key];
        });
    });

    // Without a comparator, sort compares the elements' strings inside one native call.
    function compareText(a, b) {
        var x = text(a), y = text(b);
        return x < y ? -1 : y < x ? 1 : 0;
    }
    ['sort', 'toSorted'].forEach(function (key) {
        wrap(Array.prototype, key, function (original) {
            return ({[key](comparator) {
                if (comparator !== undefined || !coercible(this)) return apply(original, this, arguments);
                var o = toObject(this), n = toLength(o.length), total = 0;
                for (var k = 0; k < n; k++) {
                    var e = o[k];
                    if (typeof e === 'string') total += e.length;
                    else if (e !== null && (typeof e === 'object' || typeof e === 'function')) total = Infinity;
                    if (total > scanUnits) break;
                }
                return apply(original, o, [total * ceil(log2(n + 1)) > scanUnits ? compareText : comparator]);
            }})[key];
        });
    });

    // Results past the bound.
    function counted(total, more) {
        total += more;
        if (total > bound) tooLarge(total);
        return total;
    }
    wrap(strings, 'repeat', function (original) {
        return ({repeat(count) {
            if (!coercible(this)) return apply(original, this, arguments);
            var s = text(this), n = toInteger(count);
            if (n > 0 && s.length * n > bound) tooLarge(s.length * n);
            return apply(original, s, [n]);
        }}).repeat;
    });
    ['padStart', 'padEnd'].forEach(function (key) {
        wrap(strings, key, function (original) {
            return ({[key](maxLength, fillString) {
                if (!coercible(this)) return apply(original, this, arguments);
                var s = text(this), most = toLength(maxLength);
                if (most <= s.length) return s;
                var fill = fillString === undefined ? ' ' : text(fillString);
                if (fill.length > 0 && most > bound) tooLarge(most);
                return apply(original, s, [most, fill]);
            }})[key];
        });
    });
    wrap(strings, 'concat', function (original) {
        return ({concat() {
            if (!coercible(this)) return apply(original, this, arguments);
            var s = text(this), parts = [], total = s.length;
            for (var i = 0; i < arguments.length; i++) total = counted(total, (parts[i] = text(arguments[i])).length);
            return apply(original, s, parts);
        }}).concat;
    });
    wrap(String, 'raw', function () {
        return ({raw(template) {
            var literals = toObject(toObject(template).raw), n = toLength(literals.length), parts = [], total = 0;
            if (n > bound) tooLarge(n);
            for (var i = 0; i < n; i++) {
                total = counted(total, (parts[parts.length] = text(literals[i])).length);
                if (i + 1 < n && i + 1 < arguments.length)
                    total = counted(total, (parts[parts.length] = text(arguments[i + 1])).length);
            }
            return apply(join, parts, ['']);
        }}).raw;
    });

    // replace: the result is the string less what matched plus what each match is replaced by.
    // The most one replacement string can make of a match in a string of n characters ($& at most `matched`).
    function largest(r, n, matched) {
        var size = r.length;
        for (var i = apply(indexOf, r, ['$']); i >= 0 && i + 1 < r.length; i = apply(indexOf, r, ['$', i])) {
            var c = r[i + 1];
            if (c === '$') size -= 1;
            else if (c === '&') size += matched;
            else if (c === '`' || c === "'" || c === '<' || (c >= '0' && c <= '9')) size += n;
            i += c === '$' ? 2 : 1;
        }
        return size;
    }
    function capture(list, i) { return list[i] === undefined ? '' : text(list[i]); }
    // What the engine makes of a replacement string for one match.
    function substitute(r, matched, position, s, captures, groups) {
        var out = '', i = 0, m = captures.length;
        for (;;) {
            var j = apply(indexOf, r, ['$', i]);
            if (j < 0 || j + 1 >= r.length) return out + apply(slice, r, [i]);
            out += apply(slice, r, [i, j]);
            var c = r[j + 1];
            i = j + 2;
            if (c === '$') out += '$';
            else if (c === '&') out += matched;
            else if (c === '`') out += apply(slice, s, [0, position]);
            else if (c === "'") out += apply(slice, s, [min(position + matched.length, s.length)]);
            else if (c >= '0' && c <= '9') {
                var one = +c, d = r[j + 2], two = d >= '0' && d <= '9' ? one * 10 + +d : 0;
                if (two >= 1 && two <= m) { out += capture(captures, two - 1); i = j + 3; }
                else if (one >= 1 && one <= m) out += capture(captures, one - 1);
                else out += '$' + c;
            } else if (c === '<' && groups !== undefined) {
                var close = apply(indexOf, r, ['>', j + 2]);
                if (close < 0) out += '$<';
                else {
                    var value = groups[apply(slice, r, [j + 2, close])];
                    if (value !== undefined) out += text(value);
                    i = close + 1;
                }
            } else out += '$' + c;
        }
    }
    // A replacement function that counts the result as it is made and ends the call once it passes the bound.
    function counting(replacer, n) {
        var total = n;
        return function (matched) {
            var r = text(apply(replacer, undefined, arguments));
            total = counted(total, r.length - text(matched).length);
            return r;
        };
    }
    function substituting(r) {
        return function (matched) {
            var count = arguments.length, groups = arguments[count - 1];
            var named = groups !== null && typeof groups === 'object', tail = named ? 3 : 2, captures = [];
            for (var i = 1; i < count - tail; i++) captures[i - 1] = arguments[i];
            return substitute(r, matched, arguments[count - tail], arguments[count - tail + 1], captures,
                              named ? groups : undefined);
        };
    }
    // The replacement to hand the built-in: as given when its largest result over `matches` fits.
    function bounded(replacement, n, matches, matched) {
        if (typeof replacement === 'function') return counting(replacement, n);
        var r = text(replacement);
        return n + matches * largest(r, n, matched) <= bound ? r : counting(substituting(r), n);
    }
    ['replace', 'replaceAll'].forEach(function (key) {
        var all = key === 'replaceAll';
        wrap(strings, key, function (original) {
            return ({[key](search, replacement) {
                // Anything with a replace of its own (a regular expression) goes there, checked below.
                if (!coercible(this) || (coercible(search) && coercible(toObject(search)[replaceKey])))
                    return apply(original, this, arguments);
                var s = text(this), p = text(search), n = s.length;
                var matches = !all ? 1 : p.length ? floor(n / p.length) : n + 1;
                return apply(original, s, [p, bounded(replacement, n, matches, p.length)]);
            }})[key];
        });
    });
    wrap(RegExp.prototype, replaceKey, function (original) {
        return ({[replaceKey](string, replacement) {
            if (this === null || typeof this !== 'object') return apply(original, this, arguments);
            var s = text(string), n = s.length;
            var r = typeof replacement === 'function' ? replacement : text(replacement);
            return apply(original, this, [s, bounded(r, n, this.global ? n + 1 : 1, n)]);
        }})[replaceKey];
    });

    // join and its kin: an array met again inside its own join gives '', as in the engine.
    var joining = [];
    function joins(o) {
        for (var i = 0; i < joining.length; i++) if (joining[i] === o) return true;
        return false;
    }
    // The strings of o's first n elements, counted with the separators between them.
    function elementStrings(o, n, separator, convert) {
        var parts = [], total = counted(0, n > 0 ? (n - 1) * separator.length : 0);
        joining[joining.length] = o;
        try {
            for (var k = 0; k < n; k++) {
                var e = o[k];
                total = counted(total, (parts[k] = e === undefined || e === null ? '' : convert(e)).length);
            }
        } finally {
            joining.length -= 1;
        }
        return parts;
    }
    function localeText(locales, options) {
        return function (e) { return text(apply(toObject(e).toLocaleString, e, [locales, options])); };
    }
    wrap(Array.prototype, 'join', function (original) {
        return ({join(separator) {
            if (!coercible(this)) return apply(original, this, arguments);
            var o = toObject(this), n = toLength(o.length);
            var gap = separator === undefined ? ',' : text(separator);
            if (joins(o)) return '';
            return apply(original, elementStrings(o, n, gap, text), [gap]);
        }}).join;
    });
    [Array.prototype, typedPrototype].forEach(function (owner) {
        wrap(owner, 'toLocaleString', function (original) {
            return ({toLocaleString(locales, options) {
                if (!coercible(this)) return apply(original, this, arguments);
                var o = toObject(this), n = owner === typedPrototype ? typedSize(o) : toLength(o.length);
                if (n < 0 || joins(o)) return n < 0 ? apply(original, this, arguments) : '';
                return apply(join, elementStrings(o, n, ',', localeText(locales, options)), [',']);
            }}).toLocaleString;
        });
    });
    // A number's string has at most 25 characters: counted one by one only when that much could not fit.
    wrap(typedPrototype, 'join', function (original) {
        return ({join(separator) {
            var n = typedSize(this);
            if (n < 0) return apply(original, this, arguments);
            var gap = separator === undefined ? ',' : text(separator);
            if (n * 25 + (n > 0 ? n - 1 : 0) * gap.length > bound) elementStrings(this, n, gap, text);
            return apply(original, this, [gap]);
        }}).join;
    });
    wrap(Array.prototype, 'concat', function (original) {
        return ({concat() {
            var total = isArray(this) ? this.length : 1;
            for (var i = 0; i < arguments.length; i++) total = counted(total, isArray(arguments[i]) ? arguments[i].length : 1);
            return apply(original, this, arguments);
        }}).concat;
    });

    // At most a few times what they are handed: checked after the call.
    function checkedAfter(original) {
        return ({checked() {
            var result = apply(original, this, arguments);
            if (typeof result === 'string' && result.length > bound) tooLarge(result.length);
            return result;
        }}).checked;
    }
    [[strings, ['toUpperCase', 'toLowerCase', 'toLocaleUpperCase', 'toLocaleLowerCase']],
     [global, ['escape', 'encodeURI', 'encodeURIComponent']], [RegExp, ['escape']],
     [Uint8Array.prototype, ['toHex', 'toBase64']],
     [Error.prototype, ['toString']]].forEach(function (entry) {
        entry[1].forEach(function (key) { wrap(entry[0], key, checkedAfter); });
    });
}))JS";

}  // namespace

// The wrappers take the built-ins as they stand now, so this belongs before scripts that may
// replace them. On a built-in that ScriptMemoryBound covers too, the one installed later is
// entered first and calls the other as its original. elements bounds results: at 1000,
// 'abc'.repeat(333) makes 999 and passes, while repeat(334) would make 1002 and throws. costly
// bounds the characters handed to normalize and localeCompare; a regular expression's pattern must
// keep within the smaller of the two.
void ScriptResultBound::install(ScriptContext& context, double elements, double costly) {
    // This gives the function that does the wrapping. It changes just the value in a built-in's
    // property descriptor, so the other attributes stay, and passes over one that is absent. Its
    // strict mode matters: in sloppy code a null this would turn into the global object, and the
    // wrappers could not leave that case to the original. For replaceAll of 'ab' by '$&-$&' in 100
    // characters, at most 50 matches of 9 characters give 100 + 450 = 550: within a bound of 1000
    // the string is handed on, otherwise a function expands and counts it match by match.
    ScriptValue wrappers = context.evaluate(kWrappers, "ScriptResultBound.js");
    // The order has to match the parameters: bound, costly, scanUnits, global. kScanUnits limits
    // the work of a scan, not a size. lastIndexOf for 100 characters in 1000 counts 901 * 100 =
    // 90100 units and throws when that is over the limit. sort without a comparator never throws
    // for it: 1000 strings of 50 characters count 50000 * 10 = 500000 units, and past the limit,
    // or with an object among the elements scanned, it gets a comparator in script that compares
    // the elements as strings, so the work is no longer one native stretch.
    wrappers.call({context.makeNumber(elements), context.makeNumber(costly), context.makeNumber(kScanUnits),
                   context.globalObject()});
}

}  // namespace platform
