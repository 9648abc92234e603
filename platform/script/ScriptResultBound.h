// Bounds on what one built-in call costs and makes, beyond the size of what it is handed (ScriptSizeBound
// installs them; see its header for the whole set of rules).
//
// Rules:
// - Cost: a built-in whose worst case grows faster than its input is handed at most what fits in a run.
//   normalize and localeCompare reorder combining marks in quadratic time: the characters of the receiver
//   and of every argument (a list of locales by its entries and their characters) count together against
//   `costly`. So do the characters of a pattern made from a string (RegExp, compile, match, matchAll and
//   search), whose compilation and first match grow faster than it. lastIndexOf compares its needle at every place from the end: (length - needle + 1) * needle
//   counts against kScanUnits, and so does sort without a comparator (the characters of the strings it
//   holds times log2 of its length); such a sort past it compares through a function of ours instead, each
//   comparison a script call that the time limit can stop.
// - Result: a call whose result could pass `elements` characters or elements throws a RangeError before
//   it runs: repeat, padStart, padEnd, concat and String.raw of strings, replace and replaceAll (a string or
//   a regular expression's Symbol.replace; a replacement's $ patterns count at their largest, and a
//   replacement function, or a replacement string whose largest count does not fit, runs counted: the call
//   throws once what it has made passes the bound), join, toString and toLocaleString of arrays and typed
//   arrays (what the elements convert to, as join converts them, plus the separators; an array met again
//   inside its own join gives ''), and concat of arrays.
// - Built-ins that make at most a small multiple of what they are handed (escape, encodeURI and
//   encodeURIComponent, case mapping, normalize, Error.prototype.toString, RegExp.escape, a byte array's toHex
//   and toBase64) are checked after the call: the
//   script never gets a string past `elements` from them.
#pragma once

#include "platform/script/ScriptContext.h"

namespace platform {

class ScriptResultBound {
public:
    ScriptResultBound() = delete;

    // What lastIndexOf and sort may compare in one call, in characters: about 30 ms of the release build.
    static constexpr double kScanUnits = 268435456.0;

    // Replaces the built-ins of the context's global object; call before the size checks are put around them.
    static void install(ScriptContext& context, double elements, double costly);
};

}  // namespace platform
