// Bounds on what one built-in call is handed, what it costs and what it makes.
//
// Rules:
// - The time limit stops scripts, not a native call in progress: a built-in looping over a huge array or
//   string (JSON.parse of 100 MB, split('') of a hundred million characters, toLocaleString over thirty
//   million holes) runs for seconds. install() wraps the built-ins that work over what they are handed (the
//   functions of Array, String, RegExp (those keyed by symbols too), JSON and Object and of their prototypes,
//   of typed arrays, Uint8Array's own (hex and Base64) and of its prototype, the global parse and URI functions): a call whose receiver or argument is a string,
//   array or typed array longer than `elements` (an array method's receiver: any object whose length is)
//   throws a RangeError in the script instead of running. So does Array(n) for a count past the bound,
//   through the global and through the arrays' own constructor (which becomes the same function).
// - A call whose cost grows faster than what it is handed, or whose result could outgrow it, has a bound of
//   its own (ScriptResultBound): normalize, localeCompare and patterns made from strings take at most
//   `costlyElements` characters, lastIndexOf and a plain sort compare at most kScanUnits characters, and a
//   call whose result would pass `elements` (replace, join, concat, padding, repeat, String.raw and the
//   like) throws the RangeError before it runs or, for those that make at most a few times their input,
//   before the script gets the result. No built-in gives a script a string past `elements`.
// - The four constructors that compile source (Function, and the async, generator and async generator
//   functions' constructors, which scripts reach through the prototypes of their functions) take
//   parameters and body of at most `elements` characters together, each converted to a string once, and
//   hand them to the source filter when there is one; their instances' constructor and the prototype of
//   the three others are the checked Function.
// - JSON.stringify walks nested arrays and objects: it counts, over the whole walk, what it will write for
//   every value it meets (its text with escapes at their longest, its key, its separator, the indentation of
//   its depth when a gap is given), and throws the RangeError once the count passes the bound: a long key
//   repeated or deep nesting indented writes far more than the values it holds.
// - Object.keys, values, entries, getOwnPropertyNames, getOwnPropertyDescriptors, assign, freeze, seal,
//   preventExtensions, isFrozen, isSealed, defineProperty and defineProperties, and Reflect.ownKeys,
//   defineProperty and preventExtensions may go over every key of what they are handed and make a string of
//   each index: an array, typed array or string (a String object too) handed to them has at most
//   kKeyedElements indexes. Any other object (a function too; for a proxy a script made, its target) is
//   probed: the engine keeps index keys in a vector at least about an eighth full (in order, eight bytes a
//   key: 16 M fit under a 256 MB heap, and one call over 11 M took 21 to 26 s and 900 MB) or in a map at
//   some 64 bytes a key. Sixteen own-property probes at secret indexes in each power-of-two range, from the
//   bound's up to the longest vector, estimate the keys there; past the bound the call is refused. An
//   object whose index keys all lie below twice the bound never is; one with keys in order past four times
//   the bound always is. JSON.stringify checks each object before it writes it (the engine lists its keys
//   first), and install() gives the check that a for-in loop's object goes through, its prototypes too.
//   Each check takes about 10 us. Left to the memory bound: keys spread far thinner than an eighth of their
//   range (in the map, or a vector thinned by deletion), of which 256 MB hold about 3 M (2 M took 3.1 s in
//   one call), and keys at an eighth whose layout the probes happen to miss (about one in 5,000 at a
//   million keys, one in 300,000 at four).
// - A set or map grows its table in one call that copies every entry (0.75 s at 3.1 M entries): add and set
//   throw the RangeError rather than take a new key past `elements` entries (the constructors fill through
//   them), and union and symmetricDifference refuse two sets or maps whose sizes together pass it, and a
//   result past it (another set-like object's keys come through script, which the time limit stops). A weak
//   map or set cannot tell how many of its keys are alive: it takes at most `elements` keys over its life,
//   less those deleted.
// - On a string built up by concatenation, reading a single character lays the whole string out in one
//   piece first: the functions of String.prototype are all checked, charAt and charCodeAt included.
// - Intl is removed from the global object: its formatting, collation and segmentation take input of any
//   size, and scripts here do not need them. The locale-aware methods of strings, numbers and dates stay.
// - Big integers are out of reach too: BigInt, BigInt64Array and BigUint64Array are removed from the global
//   object and DataView's four big integer methods from its prototype. Converting one of a million bits to or
//   from text takes about a second in one call (a third of one to divide it), and scripts convert implicitly
//   (a sum with a string, a comparison, a key). No other built-in makes one; a literal (1n) is part of a
//   script's source, for whoever compiles it (and the source filter) to refuse.
// - Not bounded here: a regular expression's backtracking inside one match, which only the engine's own
//   cap ends (about 1 s for /^(a+)+$/ on 41 characters, 3.5 s with three nested quantifiers).
// - Scripts keep every built-in otherwise as it was (names, lengths, results). Those that take constant time
//   whatever they are handed (push, pop, at and valueOf of arrays, Array.isArray, Object.getPrototypeOf and
//   the like) are left as they are: scripts call them often.
#pragma once

#include "platform/script/ScriptContext.h"

namespace platform {

class ScriptSizeBound {
public:
    ScriptSizeBound() = delete;

    // The worst case of normalize on 4,096 characters (marks of two classes in reverse order) takes about 45 ms
    // of the release build, half a run of 0.1 s; localeCompare on two of 2,048 about 20 ms, a pattern of
    // 4,096 characters 10 to 30 ms.
    static constexpr double kCostlyElements = 4096;
    // Object.keys and the other built-ins that may go over every key of an object make a string of each index
    // of an array, typed array or string: 65,536 take about 50 ms, a million 1.1 to 1.7 s.
    static constexpr double kKeyedElements = 65536;

    struct Options {
        // The most elements or characters one call may be handed or make.
        double elements = 0;
        // The most characters, receiver and arguments together, that a built-in whose cost grows faster than
        // its input is handed; 0: kCostlyElements.
        double costlyElements = 0;
        // A script function called as filter(parameters, body, kind) by the constructors that compile
        // source, with kind one of 'function', 'async function', 'function*', 'async function*',
        // parameters the parameter arguments as strings joined by ',', body the last argument as a string
        // (each after the size check); it returns [parameters, body], what is then compiled. Empty: none.
        ScriptValue sourceFilter;
    };

    // Gives keyedLoop(x): what a for-in loop over x should go over instead (x itself), after the check that
    // neither x nor an object on its prototype chain holds more index keys than Object.keys may go over.
    static ScriptValue install(ScriptContext& context, const Options& options);
    // `elements`: the most elements or characters one call may be handed.
    static ScriptValue install(ScriptContext& context, double elements);
};

}  // namespace platform
