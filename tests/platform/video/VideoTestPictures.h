// Pictures for the video tests: a smooth pattern that every frame index shifts, and its comparison.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "platform/video/PixelBuffer.h"

namespace videotest {

inline uint8_t channel(int value) { return static_cast<uint8_t>(std::clamp(value, 0, 255)); }

// B, G, R of the pattern at (x, y) for frame `index`.
inline void patternPixel(int x, int y, int w, int h, int index, uint8_t* bgr) {
    bgr[0] = channel(40 + x * 170 / std::max(1, w - 1));
    bgr[1] = channel(30 + y * 180 / std::max(1, h - 1) + index * 8);
    bgr[2] = channel(200 - (x + y) * 120 / std::max(1, w + h - 2));
}

inline platform::PixelBufferRef makePattern(int w, int h, int index) {
    auto buffer = platform::PixelBuffer::create(w, h, platform::kPixelFormat32BGRA);
    platform::PixelBuffer::Lock lock(*buffer);
    for (int y = 0; y < h; ++y) {
        uint8_t* row = buffer->baseAddress() + y * buffer->bytesPerRow();
        for (int x = 0; x < w; ++x) {
            patternPixel(x, y, w, h, index, row + 4 * x);
            row[4 * x + 3] = 255;
        }
    }
    return buffer;
}

// Adds fixed pseudo-random grain of +-amplitude to every colour byte, so pictures carry detail an
// encoder has to spend bits on (benchmarks).
inline void addGrain(platform::PixelBuffer& buffer, int amplitude, uint32_t seed) {
    if (amplitude <= 0) return;
    platform::PixelBuffer::Lock lock(buffer);
    uint32_t state = seed * 2654435761u + 1;
    for (int y = 0; y < buffer.height(); ++y) {
        uint8_t* row = buffer.baseAddress() + y * buffer.bytesPerRow();
        for (int x = 0; x < 4 * buffer.width(); ++x) {
            if (x % 4 == 3) continue;
            state = state * 1664525u + 1013904223u;
            row[x] = channel(row[x] + static_cast<int>(state >> 24) % (2 * amplitude + 1) - amplitude);
        }
    }
}

struct PictureError {
    double mean = 0;
    int max = 0;
};

// Colour error of a BGRA picture against the pattern of frame `index` (drawn at the picture's size).
inline PictureError compareWithPattern(platform::PixelBuffer& picture, int index) {
    platform::PixelBuffer::Lock lock(picture, platform::kPixelBufferLockReadOnly);
    const int w = picture.width(), h = picture.height();
    PictureError e;
    long sum = 0;
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = picture.baseAddress() + y * picture.bytesPerRow();
        for (int x = 0; x < w; ++x) {
            uint8_t expected[3];
            patternPixel(x, y, w, h, index, expected);
            for (int c = 0; c < 3; ++c) {
                int d = std::abs(int(row[4 * x + c]) - int(expected[c]));
                sum += d;
                e.max = std::max(e.max, d);
            }
        }
    }
    e.mean = static_cast<double>(sum) / (3.0 * w * h);
    return e;
}

}  // namespace videotest
