// Small text helpers for HTTP's framing lines.
#pragma once

#include <string>

namespace platform {

// The text without the blanks (spaces, tabs, a carriage return) around it.
inline std::string httpTrimmed(const std::string& text) {
    const size_t begin = text.find_first_not_of(" \t\r");
    if (begin == std::string::npos) return {};
    return text.substr(begin, text.find_last_not_of(" \t\r") - begin + 1);
}

}  // namespace platform
