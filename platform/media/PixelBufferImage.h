// Shows a decoded BGRA picture as a layer's contents without copying its pixels.
#pragma once

#include <memory>

#include "platform/graphics/Image.h"
#include "platform/video/PixelBuffer.h"

namespace platform {

// An opaque image over the buffer's pixels; the buffer stays locked (read-only) and alive for as long as
// the image lives. Null for a null buffer or a format other than BGRA.
std::shared_ptr<const Image> imageFromPixelBuffer(const PixelBufferRef& buffer);

}  // namespace platform
