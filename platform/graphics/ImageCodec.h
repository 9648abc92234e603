// PNG and JPEG decoding into premultiplied ARGB32 words (internal to Image).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform::imagecodec {

struct Decoded {
    int width = 0;
    int height = 0;
    // Left unfilled until rows are written: its pages are only touched (and paid for) row by row, where a
    // decode can stop.
    std::unique_ptr<uint32_t[]> pixels;
};

bool isPNG(const uint8_t* bytes, size_t length);
bool isJPEG(const uint8_t* bytes, size_t length);

// The memory that decoding the data would hold at its peak, read from its header alone: the pixels, and the
// coefficients of a progressive JPEG. 0 when the header is unreadable or names a size that is refused.
size_t decodeBytes(const uint8_t* bytes, size_t length);

// Asked between rows; true ends the decode. Empty: never.
using Stop = std::function<bool()>;

// False with a reason in *error when the data is bad or truncated, or when `stop` answered true ("stopped").
bool decodePNG(const uint8_t* bytes, size_t length, Decoded* out, std::string* error, const Stop& stop = {});
bool decodeJPEG(const uint8_t* bytes, size_t length, Decoded* out, std::string* error, const Stop& stop = {});

}  // namespace platform::imagecodec
