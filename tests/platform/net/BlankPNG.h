// Images for posts: a valid PNG of width × height transparent pixels, written row by row (a few hundred
// kilobytes for what decodes to width × height × 4 bytes: a decompression bomb), and data URLs.
#pragma once

#include <png.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace nettest {

// `chunks`, when given, sets what else is written before the pixels.
inline std::string blankPNG(uint32_t width, uint32_t height, const std::function<void(png_structp, png_infop)>& chunks = {}) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(
        png, &out, [](png_structp p, png_bytep data, png_size_t length) {
            static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<const char*>(data), length);
        },
        nullptr);
    png_set_compression_level(png, 9);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, 0, PNG_FILTER_NONE);
    if (chunks) chunks(png, info);
    png_write_info(png, info);
    std::vector<png_byte> row(size_t(width) * 4, 0);
    for (uint32_t y = 0; y < height; ++y) png_write_row(png, row.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

inline std::string pngDataURL(const std::string& png) {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out = "data:image/png;base64,";
    const auto at = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(png[i])); };
    for (size_t i = 0; i < png.size(); i += 3) {
        const uint32_t n = at(i) << 16 | (i + 1 < png.size() ? at(i + 1) << 8 : 0) | (i + 2 < png.size() ? at(i + 2) : 0);
        out += alphabet[n >> 18 & 63];
        out += alphabet[n >> 12 & 63];
        out += i + 1 < png.size() ? alphabet[n >> 6 & 63] : '=';
        out += i + 2 < png.size() ? alphabet[n & 63] : '=';
    }
    return out;
}

}  // namespace nettest
