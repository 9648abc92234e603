/*
 * Converts between UTF-8 text and engine strings. Building one decodes the bytes to code points,
 * writes those as UTF-16 units and creates an engine string from them, which the destructor
 * releases. Reading back is independent of any instance: it takes an engine string, cuts it first
 * if asked, and lets the engine do the encoding.
 */
#include "platform/script/ScriptString.h"

#include <vector>

namespace platform {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point at s[i], advancing i; malformed, overlong or surrogate forms give U+FFFD and
// consume one byte.
char32_t decode(std::string_view s, size_t& i) {
    const auto byte = [&s](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char lead = byte(i);
    int length;
    char32_t cp, minimum;
    if (lead < 0x80) { ++i; return lead; }
    // Here minimum is the smallest code point that needs this length. The bytes C0 80 decode to 0,
    // below 0x80, so they are refused further down and give two U+FFFD, one for each byte.
    if ((lead & 0xE0) == 0xC0) length = 2, cp = lead & 0x1F, minimum = 0x80;
    else if ((lead & 0xF0) == 0xE0) length = 3, cp = lead & 0x0F, minimum = 0x800;
    else if ((lead & 0xF8) == 0xF0) length = 4, cp = lead & 0x07, minimum = 0x10000;
    else { ++i; return kReplacement; }
    if (i + length > s.size()) { ++i; return kReplacement; }
    for (int k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) { ++i; return kReplacement; }
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) { ++i; return kReplacement; }
    i += length;
    return cp;
}

}  // namespace

ScriptString::ScriptString(std::string_view utf8) {
    std::vector<JSChar> units;
    // The byte count is enough room: four bytes make at most two units, and each malformed byte
    // makes one.
    units.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        const char32_t cp = decode(utf8, i);
        if (cp < 0x10000) {
            units.push_back(static_cast<JSChar>(cp));
        } else {
            // U+1F600 less 0x10000 is 0xF600; its top ten bits, 0x3D, give 0xD83D and its low ten,
            // 0x200, give 0xDE00.
            units.push_back(static_cast<JSChar>(0xD800 + ((cp - 0x10000) >> 10)));
            units.push_back(static_cast<JSChar>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        }
    }
    string_ = JSStringCreateWithCharacters(units.data(), units.size());
}

ScriptString::~ScriptString() { JSStringRelease(string_); }

std::string ScriptString::toUTF8(JSStringRef string, std::size_t keep) {
    if (!string) return {};
    if (keep < JSStringGetLength(string)) {
        const JSChar* units = JSStringGetCharactersPtr(string);
        // A pair split by the cut loses its first half too.
        if (keep > 0 && units[keep - 1] >= 0xD800 && units[keep - 1] <= 0xDBFF) --keep;
        // The copy is exactly keep units long, so the nested call skips this branch and converts
        // it whole.
        JSStringRef kept = JSStringCreateWithCharacters(units, keep);
        std::string text = toUTF8(kept);
        JSStringRelease(kept);
        return text;
    }
    const size_t capacity = JSStringGetMaximumUTF8CStringSize(string);
    std::string text(capacity, '\0');
    const size_t written = JSStringGetUTF8CString(string, text.data(), capacity);  // includes the final NUL
    // Setting the length from the count, not from the first NUL, keeps NUL characters inside the
    // text.
    text.resize(written > 0 ? written - 1 : 0);
    return text;
}

}  // namespace platform
