// An engine string owned for its lifetime, made from UTF-8 text, and engine strings read back as UTF-8.
// The whole text is kept, NUL characters included; bytes that are not valid UTF-8 become U+FFFD.
#pragma once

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

    static std::string toUTF8(JSStringRef string);

private:
    JSStringRef string_;
};

}  // namespace platform
