// Pixel layouts of images and bitmap contexts. Every layout packs one pixel into a native-endian (little-endian
// on our targets) word; rows start at the top of the picture.
#pragma once

#include <cstddef>

namespace platform {

enum class PixelFormat {
    ARGB32Premultiplied,  // 32-bit 0xAARRGGBB, colour premultiplied by alpha (bytes B, G, R, A)
    RGB24,                // 32-bit 0xXXRRGGBB, opaque; the top byte is not colour
    RGB555,               // 16-bit 0bXRRRRRGGGGGBBBBB, opaque; the top bit is not colour
};

constexpr size_t bytesPerPixel(PixelFormat f) { return f == PixelFormat::RGB555 ? 2 : 4; }

// 5-bit components widen by repeating their top bits, so 0x1F becomes 0xFF and narrowing back is lossless.
constexpr unsigned expand5(unsigned v) { return (v << 3) | (v >> 2); }

}  // namespace platform
