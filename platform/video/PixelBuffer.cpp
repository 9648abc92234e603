/*
 * Lays out one- and two-plane pictures in a single aligned block and gives access to it under a
 * lock count. create() checks the arguments, works out strides and offsets, then allocates; the
 * destructor frees the block, so plane addresses die with the buffer. The plane accessors answer 0
 * or null for a plane that does not exist.
 */
#include "platform/video/PixelBuffer.h"

#include <cstdlib>
#include <new>

#include "platform/foundation/Log.h"

namespace platform {
namespace {

// Rounds n up to a multiple of a: with a = 64, 64 stays 64 and 65 becomes 128.
size_t alignUp(size_t n, size_t a) { return (n + a - 1) / a * a; }

}  // namespace

std::shared_ptr<PixelBuffer> PixelBuffer::create(int width, int height, uint32_t pixelFormat, VideoStatus* status) {
    auto fail = [&](VideoStatus s) -> std::shared_ptr<PixelBuffer> {
        if (status) *status = s;
        return nullptr;
    };
    // The upper limit also bounds the arithmetic below: the largest BGRA picture takes 16384 * 4 *
    // 16384 bytes, which is 1 GiB.
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) {
        log("PixelBuffer: invalid size %d x %d", width, height);
        return fail(kPixelBufferInvalidSize);
    }
    if (pixelFormat != kPixelFormat32BGRA && pixelFormat != kPixelFormat420VideoRange) {
        log("PixelBuffer: unsupported pixel format 0x%08x", pixelFormat);
        return fail(kPixelBufferInvalidPixelFormat);
    }
    std::shared_ptr<PixelBuffer> buffer(new PixelBuffer());
    buffer->width_ = width;
    buffer->height_ = height;
    buffer->format_ = pixelFormat;
    const size_t w = static_cast<size_t>(width);
    const size_t h = static_cast<size_t>(height);
    if (pixelFormat == kPixelFormat32BGRA) {
        buffer->planes_ = 1;
        buffer->stride_[0] = alignUp(w * 4, kRowAlignment);
        buffer->size_ = buffer->stride_[0] * h;
    } else {
        buffer->planes_ = 2;
        buffer->stride_[0] = alignUp(w, kRowAlignment);
        // A chroma row holds one Cb,Cr pair for every two pixels, rounded up. For 5 x 3, the 6
        // bytes needed become a 64-byte row, plane 1 starts at 64 * 3 = 192, and the size is 192 +
        // 64 * 2 = 320.
        buffer->stride_[1] = alignUp((w + 1) / 2 * 2, kRowAlignment);
        buffer->offset_[1] = buffer->stride_[0] * h;
        buffer->size_ = buffer->offset_[1] + buffer->stride_[1] * ((h + 1) / 2);
    }
    void* memory = nullptr;
    // The padding is added only here, so dataSize() does not include it. On failure the half-built
    // buffer is destroyed with a null memory_, which free() accepts.
    if (posix_memalign(&memory, kRowAlignment, buffer->size_ + kTailPadding) != 0) {
        log("PixelBuffer: cannot allocate %zu bytes", buffer->size_);
        return fail(kPixelBufferAllocationFailed);
    }
    buffer->memory_ = static_cast<uint8_t*>(memory);
    if (status) *status = kPixelBufferOk;
    return buffer;
}

PixelBuffer::~PixelBuffer() { std::free(memory_); }

int PixelBuffer::widthOfPlane(int plane) const {
    if (plane < 0 || plane >= planes_) return 0;
    return plane == 0 ? width_ : (width_ + 1) / 2;
}

int PixelBuffer::heightOfPlane(int plane) const {
    if (plane < 0 || plane >= planes_) return 0;
    return plane == 0 ? height_ : (height_ + 1) / 2;
}

size_t PixelBuffer::bytesPerRowOfPlane(int plane) const {
    if (plane < 0 || plane >= planes_) return 0;
    return stride_[plane];
}

// The flags are ignored: read-only and writing locks count alike, and neither waits for the other.
VideoStatus PixelBuffer::lockBaseAddress(uint32_t) {
    locks_.fetch_add(1);
    return kPixelBufferOk;
}

VideoStatus PixelBuffer::unlockBaseAddress(uint32_t) {
    int current = locks_.load();
    // A failed exchange reloads current, so the test is repeated with the latest count and
    // competing unlocks cannot take it below zero.
    while (current > 0 && !locks_.compare_exchange_weak(current, current - 1)) {
    }
    if (current <= 0) {
        log("PixelBuffer: unlock without a matching lock");
        return kPixelBufferInvalidArgument;
    }
    return kPixelBufferOk;
}

uint8_t* PixelBuffer::baseAddressOfPlane(int plane) const {
    if (!isLocked() || plane < 0 || plane >= planes_) return nullptr;
    return memory_ + offset_[plane];
}

PixelBuffer::Lock::Lock(PixelBuffer& buffer, uint32_t flags)
    : buffer_(buffer), flags_(flags), status_(buffer.lockBaseAddress(flags)) {}

PixelBuffer::Lock::~Lock() {
    if (status_ == kPixelBufferOk) buffer_.unlockBaseAddress(flags_);
}

}  // namespace platform
