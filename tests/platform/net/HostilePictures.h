// Pictures that cost their decoder far more than their bytes say: a progressive JPEG of many empty scans
// (each 10 bytes, each walking the whole picture), and a PNG carrying compressed text chunks (a few KB each,
// megabytes inflated).
#pragma once

#include <png.h>

#include <cstdint>
#include <string>

#include "BlankPNG.h"

namespace nettest {

// A grey progressive JPEG of width × height with `scans` scans and no entropy-coded data at all: a DC scan,
// then AC scans of the whole band, every one 10 bytes.
inline std::string scanBombJPEG(uint16_t width, uint16_t height, int scans) {
    std::string out = "\xFF\xD8";
    const auto segment = [&out](uint8_t marker, const std::string& body) {
        const std::size_t length = body.size() + 2;
        out += '\xFF';
        out += static_cast<char>(marker);
        out += static_cast<char>(length >> 8);
        out += static_cast<char>(length & 0xFF);
        out += body;
    };
    segment(0xDB, std::string(1, '\0') + std::string(64, '\x01'));  // one quantization table
    segment(0xC2, std::string{8, static_cast<char>(height >> 8), static_cast<char>(height & 0xFF),
                              static_cast<char>(width >> 8), static_cast<char>(width & 0xFF), 1, 1, 0x11, 0});
    // One code of one bit in each table: a DC difference of 0, an end of band.
    const std::string oneCode = std::string(1, '\x01') + std::string(15, '\0') + std::string(1, '\0');
    segment(0xC4, std::string(1, '\x00') + oneCode);
    segment(0xC4, std::string(1, '\x10') + oneCode);
    for (int i = 0; i < scans; ++i) segment(0xDA, std::string{1, 1, 0, static_cast<char>(i == 0 ? 0 : 1), static_cast<char>(i == 0 ? 0 : 63), 0});
    out += "\xFF\xD9";
    return out;
}

// A width × height PNG of transparent pixels with `chunks` zTXt chunks before its pixels, each inflating to
// `textBytes` bytes.
inline std::string textChunkPNG(uint32_t width, uint32_t height, int chunks, std::size_t textBytes) {
    std::string text(textBytes, 'a');
    std::string out = blankPNG(width, height, [&text](png_structp png, png_infop info) {
        png_text entry{};
        entry.compression = PNG_TEXT_COMPRESSION_zTXt;
        entry.key = const_cast<char*>("Comment");
        entry.text = text.data();
        entry.text_length = text.size();
        png_set_text(png, info, &entry, 1);
    });
    // The one chunk written (length, type, data, CRC), repeated in place.
    const std::size_t at = out.find("zTXt") - 4;
    const std::size_t length = std::size_t(uint8_t(out[at])) << 24 | std::size_t(uint8_t(out[at + 1])) << 16 |
                               std::size_t(uint8_t(out[at + 2])) << 8 | uint8_t(out[at + 3]);
    const std::string chunk = out.substr(at, length + 12);
    std::string repeated;
    for (int i = 1; i < chunks; ++i) repeated += chunk;
    out.insert(at, repeated);
    return out;
}

}  // namespace nettest
