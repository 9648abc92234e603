/*
 * Resolves a font in steps: the requested name, then the shipped face, then the platform's system
 * font.
 */
#include "kinetra/render/KTFallbackFont.h"

#include <mutex>

#include "platform/foundation/Log.h"

namespace {

// The family name the shipped file declares.
const char* const kFamily = "DejaVu Sans";

bool registered() {
    static std::once_flag once;
    static bool ok = false;
    // Callers that arrive together wait for one attempt, and its outcome is kept: a failure is
    // logged once and not tried again.
    std::call_once(once, [] {
        platform::Error error;
        ok = platform::Font::registerFile(KTFallbackFont::path(), &error);
        if (!ok) platform::log("KTFallbackFont: %s", error.message.c_str());
    });
    return ok;
}

}  // namespace

const std::string& KTFallbackFont::path() {
    static const std::string file = KINETRA_FALLBACK_FONT;
    return file;
}

platform::FontRef KTFallbackFont::systemFont(double pointSize) {
    if (registered()) {
        // Even after registration the lookup by family can yield no font.
        if (platform::FontRef font = platform::Font::named(kFamily, pointSize)) return font;
    }
    return platform::Font::systemFont(pointSize);
}

platform::FontRef KTFallbackFont::fontNamed(const std::string& name, double pointSize) {
    if (!name.empty()) {
        if (platform::FontRef font = platform::Font::named(name, pointSize)) return font;
    }
    return systemFont(pointSize);
}
