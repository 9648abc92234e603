/*
 * Reads the bound framebuffer of the current context as RGBA bytes, then flips the rows and packs
 * each pixel into a 32-bit ARGB word for Image.
 */
#include "platform/gl/GLPixels.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace platform {

std::shared_ptr<Image> GLPixels::readFramebuffer(int w, int h, bool opaque, double scale) {
    if (w <= 0 || h <= 0) return nullptr;
    std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    std::vector<uint32_t> argb(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
        // GL delivers the bottom row first: with h = 3, output row 0 comes from source row 2.
        const uint8_t* src = rgba.data() + static_cast<size_t>(h - 1 - y) * w * 4;
        uint32_t* dst = argb.data() + static_cast<size_t>(y) * w;
        for (int x = 0; x < w; ++x, src += 4) {
            const uint32_t a = opaque ? 255u : src[3];
            const uint32_t r = std::min<uint32_t>(src[0], a), g = std::min<uint32_t>(src[1], a),
                           b = std::min<uint32_t>(src[2], a);
            // For example, bytes 200, 10, 0 with alpha 128 become 0x80800A00, red being limited to
            // 128.
            dst[x] = (a << 24) | (r << 16) | (g << 8) | b;
        }
    }
    return Image::fromPixels(w, h, std::move(argb), scale);
}

}  // namespace platform
