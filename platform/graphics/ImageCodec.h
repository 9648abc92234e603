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

// The memory that decoding the data would hold at its peak, read from its header alone: the pixels; for a PNG
// two rows and the inflater (about 64 KB: every chunk but IHDR, PLTE, tRNS, IDAT and IEND is skipped unread,
// so text and profiles cost nothing however far they would inflate); for a progressive JPEG its coefficients.
// 0 when the header is unreadable or names a size that is refused, or for a JPEG of more than 100 scans
// (counted from its markers, without decoding: each scan walks the whole picture, and costs the file as little
// as 10 bytes; encoders write a dozen or two).
size_t decodeBytes(const uint8_t* bytes, size_t length);

// Asked between rows (and between the rows of blocks of each of a progressive JPEG's scans); true ends the
// decode. Empty: never.
using Stop = std::function<bool()>;

// False with a reason in *error when the data is bad or truncated, is refused (its size; a JPEG of more than
// 100 scans, before any is read), or when `stop` answered true ("stopped"); `out` then holds no pixels.
bool decodePNG(const uint8_t* bytes, size_t length, Decoded* out, std::string* error, const Stop& stop = {});
bool decodeJPEG(const uint8_t* bytes, size_t length, Decoded* out, std::string* error, const Stop& stop = {});

}  // namespace platform::imagecodec
