// Reading the pixels of the bound framebuffer into an image the compositor can show.
#pragma once

#include <memory>

#include "platform/graphics/Image.h"

namespace platform {

class GLPixels {
public:
    // The width × height pixels at the origin of the framebuffer bound on the current context, rows turned to
    // top-left origin and taken as premultiplied RGBA (colour channels limited to alpha so the image stays
    // valid premultiplied; with `opaque` every alpha is 1). Null for an empty size.
    static std::shared_ptr<Image> readFramebuffer(int width, int height, bool opaque, double scale);

    GLPixels() = delete;
};

}  // namespace platform
