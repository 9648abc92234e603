// Pixel buffers of one size and format for a stream of pictures: a buffer is handed out again once nobody
// but the pool holds it, so a steady stream allocates only as many buffers as are in use at the same time.
//
// Rules:
// - create() is called from one thread at a time; the buffers it hands out may be let go on any thread.
// - A buffer handed out again keeps the pixels it last held; the caller overwrites what it needs.
// - The pool never lets a buffer go while it lives, so buffer addresses are stable keys for what a caller
//   keeps per buffer (a drawing context over its memory, for example).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/video/PixelBuffer.h"

namespace platform {

class PixelBufferPool {
public:
    PixelBufferPool(int width, int height, uint32_t pixelFormat);
    PixelBufferPool(const PixelBufferPool&) = delete;
    PixelBufferPool& operator=(const PixelBufferPool&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }
    uint32_t pixelFormat() const { return format_; }
    // Buffers made so far.
    size_t bufferCount() const { return buffers_.size(); }

    // A buffer nobody else holds, or a new one; null (and *status set) when none can be made.
    PixelBufferRef create(VideoStatus* status = nullptr);

private:
    int width_;
    int height_;
    uint32_t format_;
    std::vector<PixelBufferRef> buffers_;
};

}  // namespace platform
