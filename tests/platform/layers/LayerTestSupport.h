// Rendering helpers for the layer tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/layers/Compositor.h"
#include "platform/layers/Layer.h"

namespace layertest {

using namespace platform;

// A root layer of the frame's size at the origin, on white unless told otherwise.
inline std::shared_ptr<Layer> makeRoot(double w, double h, std::optional<Color> background = Color::white()) {
    auto root = Layer::create();
    root->setAnchorPoint({0, 0});
    root->setBounds({0, 0, w, h});
    root->setBackgroundColor(background);
    return root;
}

inline std::shared_ptr<Layer> makeBox(const Rect& frame, std::optional<Color> color) {
    auto layer = Layer::create();
    layer->setFrame(frame);
    layer->setBackgroundColor(color);
    return layer;
}

// Each channel of the premultiplied words within the tolerance.
inline ::testing::AssertionResult pixelNear(uint32_t actual, uint32_t expected, int tolerance = 3) {
    for (int shift = 0; shift < 32; shift += 8) {
        int a = (actual >> shift) & 0xFF, e = (expected >> shift) & 0xFF;
        if (std::abs(a - e) > tolerance)
        {
            char text[64];
            snprintf(text, sizeof text, "pixel 0x%08X, expected 0x%08X", actual, expected);
            return ::testing::AssertionFailure() << text;
        }
    }
    return ::testing::AssertionSuccess();
}

struct PixelCase {
    int x, y;
    uint32_t argb;
};

inline void expectPixels(const Compositor& c, std::initializer_list<PixelCase> cases, int tolerance = 3) {
    for (const PixelCase& p : cases)
        EXPECT_TRUE(pixelNear(c.pixel(p.x, p.y), p.argb, tolerance)) << "at (" << p.x << ", " << p.y << ")";
}

// Keeps a picture under /tmp for looking at.
inline void keep(const Compositor& c, const std::string& name) {
    if (auto image = c.snapshot()) image->writePNG("/tmp/layers-" + name + ".png");
}

}  // namespace layertest
