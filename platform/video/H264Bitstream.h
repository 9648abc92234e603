// H.264 NAL-unit framing: the start-code form (Annex B) FFmpeg's encoder writes, and the length-prefixed
// form (4-byte big-endian lengths) our compressed samples carry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

inline constexpr int kNalTypeIdrSlice = 5;
inline constexpr int kNalTypeSps = 7;
inline constexpr int kNalTypePps = 8;

struct NalUnit {
    const uint8_t* data;
    size_t size;
    int type() const { return size ? (data[0] & 0x1F) : 0; }
};

// The NAL units between start codes (00 00 01 or 00 00 00 01).
std::vector<NalUnit> splitAnnexB(const uint8_t* data, size_t size);

// The same units, each preceded by its 4-byte length.
std::vector<uint8_t> annexBToLengthPrefixed(const uint8_t* data, size_t size);

// The NAL units of a length-prefixed sample; false when a length runs past the end.
bool splitLengthPrefixed(const uint8_t* data, size_t size, std::vector<NalUnit>* units);

}  // namespace platform
