// Shared set-up of the movie-player and video-layer tests: movies in a scratch folder, the manual clock,
// and which pattern frame a rendered picture shows.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>

#include "platform/graphics/Image.h"
#include "platform/layers/Compositor.h"
#include "platform/layers/Layer.h"
#include "tests/platform/foundation/ManualLoopFixture.h"
#include "tests/platform/foundation/ScratchFolder.h"
#include "tests/platform/media/TestMovies.h"

class MovieTest : public ManualLoopFixture {
protected:
    // A movie in the scratch folder; fails the test when it cannot be written.
    std::string movie(const std::string& name, const testmovies::MovieSpec& spec = {}) {
        const std::string path = scratch / name;
        EXPECT_TRUE(testmovies::writeMovie(path, spec)) << path;
        return path;
    }

    ScratchFolder scratch;
};

namespace movietest {

// 0xAARRGGBB at (x, y) of a w × h picture.
using PixelAt = std::function<uint32_t(int x, int y)>;

// The index (below `count`) of the test pattern that the picture is closest to, or -1 when it is far
// from all of them (mean colour error above 6 levels). Patterns of neighbouring frames differ by 8 levels.
inline int patternShown(const PixelAt& pixel, int w, int h, int count) {
    int best = -1;
    double bestError = std::numeric_limits<double>::max();
    for (int index = 0; index < count; ++index) {
        long sum = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint8_t bgr[3];
                videotest::patternPixel(x, y, w, h, index, bgr);
                const uint32_t p = pixel(x, y);
                sum += std::abs(int(p & 0xFF) - bgr[0]) + std::abs(int((p >> 8) & 0xFF) - bgr[1]) +
                       std::abs(int((p >> 16) & 0xFF) - bgr[2]);
            }
        const double error = double(sum) / (3.0 * w * h);
        if (error < bestError) {
            bestError = error;
            best = index;
        }
    }
    return bestError <= 6.0 ? best : -1;
}

inline int patternShown(const platform::Image& image, int count) {
    return patternShown([&](int x, int y) { return image.pixelARGB(x, y); }, image.width(), image.height(), count);
}

// Renders the layer alone into a frame of its own bounds' size and tells which pattern it shows.
inline int patternRendered(platform::Layer& layer, int count) {
    platform::Compositor compositor;
    const platform::Size size = layer.bounds().size;
    compositor.render(layer, size);
    return patternShown([&](int x, int y) { return compositor.pixel(x, y); }, int(size.width), int(size.height), count);
}

}  // namespace movietest
