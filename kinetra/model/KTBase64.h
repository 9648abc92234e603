// Decodes Base64 text (standard alphabet). Characters outside the alphabet, line breaks among them, are
// skipped; decoding stops at the first padding character.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class KTBase64 {
public:
    static std::vector<std::uint8_t> decode(const std::uint8_t* text, std::size_t length);
};
