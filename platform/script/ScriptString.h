// An engine string owned for its lifetime, made from UTF-8 text, and engine strings read back as UTF-8.
// The whole text is kept, NUL characters included; bytes that are not valid UTF-8 become U+FFFD. Read back,
// a string may be cut after its first units (never inside a surrogate pair); only those are copied.
#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

#include <JavaScriptCore/JavaScript.h>

namespace platform {

class ScriptString {
public:
    explicit ScriptString(std::string_view utf8);
    ~ScriptString();
    ScriptString(const ScriptString&) = delete;
    ScriptString& operator=(const ScriptString&) = delete;

    JSStringRef ref() const { return string_; }

    // The first `keep` UTF-16 units of the string (all of them unless given) as UTF-8.
    static std::string toUTF8(JSStringRef string, std::size_t keep = std::numeric_limits<std::size_t>::max());

private:
    JSStringRef string_;
};

}  // namespace platform
