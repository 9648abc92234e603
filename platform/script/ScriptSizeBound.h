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

    // The worst case of normalize on 4,096 characters (marks of two classes in reverse order) takes about 45 ms
    // of the release build, half a run of 0.1 s; localeCompare on two of 2,048 about 15 ms.
    static constexpr double kCostlyElements = 4096;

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

    static void install(ScriptContext& context, const Options& options);
    // `elements`: the most elements or characters one call may be handed.
    static void install(ScriptContext& context, double elements);
};

}  // namespace platform
