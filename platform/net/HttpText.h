// Small text helpers for HTTP's framing lines.
#pragma once

#include <cctype>
#include <string>

namespace platform {

// The text without the blanks (spaces, tabs, a carriage return) around it.
inline std::string httpTrimmed(const std::string& text) {
    const size_t begin = text.find_first_not_of(" \t\r");
    if (begin == std::string::npos) return {};
    return text.substr(begin, text.find_last_not_of(" \t\r") - begin + 1);
}

// A character of a token: a name of a field, a method, a coding.
inline bool httpIsTokenChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || std::string("!#$%&'*+-.^_`|~").find(c) != std::string::npos;
}

}  // namespace platform
