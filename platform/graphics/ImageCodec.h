// PNG and JPEG decoding into premultiplied ARGB32 words (internal to Image).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform::imagecodec {

struct Decoded {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
};

bool isPNG(const uint8_t* bytes, size_t length);
bool isJPEG(const uint8_t* bytes, size_t length);

// The memory that decoding the data would hold at its peak, read from its header alone: the pixels, and the
// coefficients of a progressive JPEG. 0 when the header is unreadable or names a size that is refused.
size_t decodeBytes(const uint8_t* bytes, size_t length);

// False with a reason in *error when the data is bad or truncated.
bool decodePNG(const uint8_t* bytes, size_t length, Decoded* out, std::string* error);
bool decodeJPEG(const uint8_t* bytes, size_t length, Decoded* out, std::string* error);

}  // namespace platform::imagecodec
