// A bound on the size of what one built-in call is handed.
//
// Rules:
// - The time limit stops scripts, not a native call in progress: a built-in looping over a huge array or
//   string (JSON.parse of 100 MB, split('') of a hundred million characters, toLocaleString over thirty
//   million holes) runs for seconds. install() wraps the built-ins that work over what they are handed (the
//   functions of Array, String, RegExp, JSON and Object and of their prototypes, of typed arrays, the global
//   parse and URI functions and the Function constructor): a call whose receiver or argument is a string,
//   array or typed array longer than the bound (an array method's receiver: any object whose length is) throws
//   a RangeError in the script instead of running. So does Array(n) for a count past the bound, through the
//   global and through the arrays' own constructor (which becomes the same function).
// - JSON.stringify walks nested arrays and objects: it counts every value it meets, and the characters of
//   every string, over the whole walk, and throws the RangeError once the count passes the bound.
// - On a string built up by concatenation, reading a single character lays the whole string out in one
//   piece first: the functions of String.prototype are all checked, charAt and charCodeAt included.
// - Scripts keep every built-in otherwise as it was (names, lengths, results). Those that take constant time
//   whatever they are handed (push, pop, at and valueOf of arrays, Array.isArray, Object.getPrototypeOf and
//   the like) are left as they are: scripts call them often.
#pragma once

#include "platform/script/ScriptContext.h"

namespace platform {

class ScriptSizeBound {
public:
    ScriptSizeBound() = delete;

    // `elements`: the most elements or characters one call may be handed.
    static void install(ScriptContext& context, double elements);
};

}  // namespace platform
