// How far two pictures of the same size differ: the pixels that differ by more than a tolerance in some
// channel, and the largest difference of one channel; and how much of a picture is painted.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "platform/graphics/Image.h"

namespace kexport {

struct Difference {
    long differing = 0;  // pixels differing by more than the tolerance in some channel
    double share = 0;    // of the pixels
    int worst = 0;       // largest difference of one channel
};

inline Difference compare(const platform::Image& a, const platform::Image& b, int tolerance) {
    Difference d;
    const int w = a.width(), h = a.height();
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint32_t p = a.pixelARGB(x, y), q = b.pixelARGB(x, y);
            int most = 0;
            for (int shift = 0; shift < 32; shift += 8)
                most = std::max(most, std::abs(static_cast<int>((p >> shift) & 0xFF) - static_cast<int>((q >> shift) & 0xFF)));
            d.worst = std::max(d.worst, most);
            if (most > tolerance) ++d.differing;
        }
    }
    d.share = static_cast<double>(d.differing) / (static_cast<double>(w) * h);
    return d;
}

// Pixels with any coverage.
inline long painted(const platform::Image& image) {
    long count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) count += (image.pixelARGB(x, y) >> 24) != 0;
    return count;
}

}  // namespace kexport
