/*
 * Decodes Base64 by looking each character up in a table built at compile time and gathering four
 * six-bit values into three bytes.
 */
#include "kinetra/model/KTBase64.h"

#include <array>

namespace {

// With 256 entries any byte can be an index without a range check; -1 marks characters outside the
// alphabet.
constexpr std::array<std::int8_t, 256> makeTable() {
    std::array<std::int8_t, 256> table{};
    for (auto& entry : table) entry = -1;
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
    return table;
}

constexpr std::array<std::int8_t, 256> kTable = makeTable();

}  // namespace

std::vector<std::uint8_t> KTBase64::decode(const std::uint8_t* text, std::size_t length) {
    std::vector<std::uint8_t> out;
    out.reserve(length / 4 * 3);
    std::uint32_t bits = 0;
    int count = 0;
    for (std::size_t i = 0; i < length; ++i) {
        // Tested before the lookup, where '=' is also -1 and would merely be skipped, so that
        // decoding would run on past the padding.
        if (text[i] == '=') break;
        std::int8_t sextet = kTable[text[i]];
        if (sextet < 0) continue;
        // "TWFu" gives 19, 22, 5 and 46, together 0x4D616E: the bytes of "Man".
        bits = (bits << 6) | static_cast<std::uint32_t>(sextet);
        if (++count == 4) {
            out.push_back(static_cast<std::uint8_t>(bits >> 16));
            out.push_back(static_cast<std::uint8_t>(bits >> 8));
            out.push_back(static_cast<std::uint8_t>(bits));
            bits = 0;
            count = 0;
        }
    }
    // A short last group carries one byte per two characters beyond the first; a single character none.
    if (count == 2) {
        // Two characters hold 12 bits, of which the low 4 are filler; three hold 18 with 2 of
        // filler. "TWE=" gives 77 and 97, the bytes of "Ma".
        out.push_back(static_cast<std::uint8_t>(bits >> 4));
    } else if (count == 3) {
        out.push_back(static_cast<std::uint8_t>(bits >> 10));
        out.push_back(static_cast<std::uint8_t>(bits >> 2));
    }
    return out;
}
