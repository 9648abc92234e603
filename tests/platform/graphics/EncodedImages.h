// Image files made in memory for the decoder tests (so no binary fixtures are needed).
#pragma once

#include <cstdint>
#include <vector>

namespace testimages {

struct PngSpec {
    int width = 1;
    int height = 1;
    int colorType = 2;  // PNG_COLOR_TYPE_*
    int bitDepth = 8;
    std::vector<uint8_t> rows;  // packed rows as the format stores them (16-bit samples big-endian)
    std::vector<uint8_t> palette;  // RGB triples for palette images
    std::vector<uint8_t> paletteAlpha;
    double gamma = 0;  // written as a gAMA chunk when non-zero
    bool interlaced = false;
};

std::vector<uint8_t> png(const PngSpec& spec);
// Flat colour JPEG of the given size; a progressive one is written in several scans.
std::vector<uint8_t> jpeg(int width, int height, uint8_t r, uint8_t g, uint8_t b, int quality = 95,
                          bool progressive = false);

}  // namespace testimages
