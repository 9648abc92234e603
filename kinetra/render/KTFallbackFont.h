// The face text layers fall back on: the framework ships it among its resources and makes it known to the
// platform's font service by path the first time it is asked for, so text looks the same on every machine.
// It is the system font of the text layers and the face for every name the platform does not know.
#pragma once

#include <string>

#include "platform/text/Font.h"

class KTFallbackFont {
public:
    KTFallbackFont() = delete;

    // The shipped face at that size; the platform's system font when the resource cannot be read.
    static platform::FontRef systemFont(double pointSize);
    // The platform's font of that name, or systemFont of the same size.
    static platform::FontRef fontNamed(const std::string& name, double pointSize);
    // Where the shipped face lies.
    static const std::string& path();
};
