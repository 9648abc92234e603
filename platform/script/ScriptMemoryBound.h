// A bound on the memory that the scripts of one context may hold.
//
// Rules:
// - The engine has no hard heap limit, and single native calls (a typed array of two hundred million
//   elements, 'x'.repeat(1 << 28), a join over a hundred million holes) allocate or loop far past any time
//   limit before a stop can reach them. install() puts guards on the built-ins that make such requests
//   from a size: the array buffer and typed array constructors (and their from), Array and Array.from,
//   repeat, padStart, padEnd and join, and those that make a string or buffer sized by what they are handed
//   (a byte array's toHex and toBase64, Uint8Array.fromHex and fromBase64, a buffer's slice, RegExp.escape:
//   each at its result's most bytes, where the engine has it). A guarded request is admitted against an estimate of what the
//   context's machine holds (its last measurement plus what was admitted since); when the estimate would
//   pass the bound, the garbage is collected and the heap measured, and a request that still does not fit
//   throws a RangeError in the script. The host never aborts.
// - What one call may make is bounded by ScriptSizeBound too: no built-in hands a script a string or array
//   past its element bound, whatever memory is left.
// - Memory that scripts build up without a guarded call (string ropes, many small objects) is not refused
//   here: the owner bounds it by measuring the heap (heapBytes, measure) between entries.
// - The context should have a group of its own: the measurement is the group's.
#pragma once

#include "platform/script/ScriptContext.h"

namespace platform {

class ScriptMemoryBound {
public:
    ScriptMemoryBound() = delete;

    static void install(ScriptContext& context, double bytes);
    // Bytes the context's machine holds now, after a full garbage collection. The collector's threads do
    // most of it while the calling thread waits (about 0.35 s for two million small objects, nearly none of
    // it the caller's processor time): ScriptGroup::threadTime counts that wait, its processor time does not.
    static double measure(ScriptContext& context);
    // Bytes the context's machine holds now, garbage included (not collected). Its cost grows with the
    // number of objects: about 1 ms per 30,000, on the calling thread.
    static double heapBytes(ScriptContext& context);
};

}  // namespace platform
