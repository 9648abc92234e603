// A short notice shown over the key window's content (a rating prompt, an opened link): a banner at the top
// that takes no touches and goes away after kDuration seconds of media time. Without a key window nothing
// is shown.
#pragma once

#include <string>

namespace platform {

class SystemOverlay {
public:
    static constexpr double kDuration = 2.0;
    static void show(const std::string& text);
};

}  // namespace platform
