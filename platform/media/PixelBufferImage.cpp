#include "platform/media/PixelBufferImage.h"

namespace platform {

std::shared_ptr<const Image> imageFromPixelBuffer(const PixelBufferRef& buffer) {
    if (!buffer || buffer->pixelFormat() != kPixelFormat32BGRA) return nullptr;
    if (buffer->lockBaseAddress(kPixelBufferLockReadOnly) != kPixelBufferOk) return nullptr;
    // BGRA bytes are 0xXXRRGGBB words on our little-endian targets; decoders leave alpha opaque.
    auto image = Image::wrap(buffer->baseAddress(), buffer->width(), buffer->height(), buffer->bytesPerRow(),
                             PixelFormat::RGB24, [buffer] { buffer->unlockBaseAddress(kPixelBufferLockReadOnly); });
    if (!image) buffer->unlockBaseAddress(kPixelBufferLockReadOnly);
    return image;
}

}  // namespace platform
