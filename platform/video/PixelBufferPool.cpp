#include "platform/video/PixelBufferPool.h"

#include <atomic>

namespace platform {

PixelBufferPool::PixelBufferPool(int width, int height, uint32_t pixelFormat)
    : width_(width), height_(height), format_(pixelFormat) {}

PixelBufferRef PixelBufferPool::create(VideoStatus* status) {
    for (const auto& buffer : buffers_) {
        if (buffer.use_count() != 1) continue;
        // The last other owner may have let go on another thread: see its use of the pixels before ours.
        std::atomic_thread_fence(std::memory_order_acquire);
        if (status) *status = kPixelBufferOk;
        return buffer;
    }
    auto buffer = PixelBuffer::create(width_, height_, format_, status);
    if (buffer) buffers_.push_back(buffer);
    return buffer;
}

}  // namespace platform
