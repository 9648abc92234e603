/*
 * Capitalizes the first code point of a UTF-8 string: its bytes are decoded, mapped to upper case,
 * encoded again and joined to the untouched rest. A start that cannot be decoded returns the
 * string unchanged.
 */
#include "kinetra/tools/StringExtensions.h"

#include <cwctype>

namespace {

// Length of the UTF-8 sequence that starts with this byte, 0 for a byte that cannot start one.
int sequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 0;
}

// Each branch puts the high bits in the lead byte and six bits in each byte after it: 0x20AC
// becomes E2 82 AC.
void appendUTF8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

char32_t upper(char32_t c) {
    // ASCII is mapped by hand so that it does not depend on the C locale, as towupper does.
    if (c < 0x80) return (c >= 'a' && c <= 'z') ? c - ('a' - 'A') : c;
    return static_cast<char32_t>(std::towupper(static_cast<std::wint_t>(c)));
}

}  // namespace

std::string firstCharacterCapitalizedString(const std::string& s) {
    if (s.empty()) return s;
    const int length = sequenceLength(static_cast<unsigned char>(s[0]));
    if (length == 0 || static_cast<size_t>(length) > s.size()) return s;  // not valid UTF-8 at the start
    // The mask strips the length marker from the lead byte: for length 2 it is 0x1F, so C3 A9
    // starts as 3 and ends as 0xE9 in the loop.
    char32_t c = length == 1 ? static_cast<unsigned char>(s[0])
                             : static_cast<unsigned char>(s[0]) & (0xFF >> (length + 1));
    for (int i = 1; i < length; ++i) {
        const unsigned char byte = static_cast<unsigned char>(s[i]);
        if ((byte & 0xC0) != 0x80) return s;
        c = (c << 6) | (byte & 0x3F);
    }
    // Built anew, since the capital may take a different number of bytes than the original
    // character.
    std::string result;
    appendUTF8(result, upper(c));
    result.append(s, length, std::string::npos);
    return result;
}
