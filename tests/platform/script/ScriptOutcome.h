// What a script expression gives in a test: "refused" for a RangeError, the value's text otherwise.
#pragma once

#include <string>

#include "platform/script/ScriptContext.h"

namespace platform::testing {

inline std::string outcome(ScriptContext& context, const std::string& script) {
    std::string exception;
    ScriptValue result =
        context.evaluate("(function () { try { return String(" + script + "); } catch (e) {"
                         " return e instanceof RangeError ? 'refused' : 'other: ' + e; } })()",
                         {}, &exception);
    return result.isEmpty() ? "failed: " + exception : result.toString();
}

}  // namespace platform::testing
