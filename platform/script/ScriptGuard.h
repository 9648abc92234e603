// The calls through which a context's operations enter script: each runs under a catch of its own inside
// the engine, made from the built-ins before any other script ran, so that what a script throws comes back
// as a value and never reaches the engine's API. There the engine would report it to its inspector: turn
// it into text (laying a long string out in one piece, running a thrown object's own toString), keep up to
// a hundred such texts, and look up the native stack symbol by symbol. A stop passes through the catch.
#pragma once

#include <cstddef>

#include <JavaScriptCore/JavaScript.h>

namespace platform {

class ScriptGuard {
public:
    explicit ScriptGuard(JSGlobalContextRef context);
    ~ScriptGuard();
    ScriptGuard(const ScriptGuard&) = delete;
    ScriptGuard& operator=(const ScriptGuard&) = delete;

    // Each gives its result, or null and what was thrown in *thrown.
    // The source as global code (the engine's indirect eval).
    JSValueRef evaluate(JSValueRef source, JSValueRef* thrown);
    JSValueRef call(JSObjectRef function, JSValueRef self, std::size_t count, const JSValueRef arguments[],
                    JSValueRef* thrown);
    JSValueRef get(JSObjectRef object, JSValueRef key, JSValueRef* thrown);
    // An assignment as sloppy code makes it: a read-only or refused property stays as it is, unthrown.
    JSValueRef set(JSObjectRef object, JSValueRef key, JSValueRef value, JSValueRef* thrown);
    // ToPrimitive with the hint "string" or "number", as the engine's conversions begin.
    JSValueRef primitive(JSObjectRef object, bool preferString, JSValueRef* thrown);

private:
    enum Helper { Evaluate, Call, Get, Set, Primitive, HelperCount };
    JSValueRef invoke(Helper helper, std::size_t count, const JSValueRef arguments[], JSValueRef* thrown);

    JSGlobalContextRef context_;
    JSObjectRef helpers_[HelperCount] = {};
    JSObjectRef failed_ = nullptr;  // what a helper returns when the script threw
    JSObjectRef box_ = nullptr;     // where it leaves the thrown value
    JSStringRef error_;
};

}  // namespace platform
