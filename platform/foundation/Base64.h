// Base64 (the standard alphabet) as property lists and data URLs carry it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace platform {

// Whitespace is skipped and '=' padding is optional; null for a character outside the alphabet, a character
// after padding, or a dangling single character.
std::optional<std::vector<std::uint8_t>> decodeBase64(std::string_view text);

}  // namespace platform
