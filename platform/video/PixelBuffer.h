// An uncompressed picture in one of two layouts:
// - kPixelFormat32BGRA: one plane of 4 bytes per pixel (B, G, R, A in memory);
// - kPixelFormat420VideoRange ('420v'): bi-planar 4:2:0, video range: plane 0 luma W x H, plane 1
//   interleaved Cb,Cr at ceil(W/2) x ceil(H/2).
//
// Rules:
// - Rows are aligned to 64 bytes and every buffer carries 64 spare bytes past its last row, so vector
//   code (swscale) that writes a little past a row end stays inside the allocation.
// - Pixel memory is reachable only while the buffer is locked: baseAddress() is null when unlocked.
//   Locks nest; unlock without a lock fails with kPixelBufferInvalidArgument.
// - The colour-matrix attachment says how Y'CbCr relates to RGB (BT.601 or BT.709); it is set by the
//   decoder from the stream's tags and absent when the stream says nothing.
// - Lock and attachment calls are thread-safe; writing pixels from two threads at once is the caller's
//   business.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/video/VideoStatus.h"

namespace platform {

constexpr uint32_t fourCharCode(char a, char b, char c, char d) {
    return (static_cast<uint32_t>(static_cast<unsigned char>(a)) << 24) |
           (static_cast<uint32_t>(static_cast<unsigned char>(b)) << 16) |
           (static_cast<uint32_t>(static_cast<unsigned char>(c)) << 8) | static_cast<uint32_t>(static_cast<unsigned char>(d));
}

inline constexpr uint32_t kPixelFormat32BGRA = fourCharCode('B', 'G', 'R', 'A');
inline constexpr uint32_t kPixelFormat420VideoRange = fourCharCode('4', '2', '0', 'v');

inline constexpr uint32_t kPixelBufferLockReadOnly = 1;

enum class ColorMatrix { Unspecified, BT601, BT709 };

class PixelBuffer {
public:
    static constexpr int kMaxSide = 16384;
    static constexpr size_t kRowAlignment = 64;
    static constexpr size_t kTailPadding = 64;

    // A new buffer with undefined pixel contents. Null (and *status set) for a size outside 1..kMaxSide
    // or an unknown format.
    static std::shared_ptr<PixelBuffer> create(int width, int height, uint32_t pixelFormat,
                                               VideoStatus* status = nullptr);

    ~PixelBuffer();
    PixelBuffer(const PixelBuffer&) = delete;
    PixelBuffer& operator=(const PixelBuffer&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }
    uint32_t pixelFormat() const { return format_; }

    bool isPlanar() const { return planes_ > 1; }
    int planeCount() const { return planes_ > 1 ? planes_ : 0; }  // 0 for a single-plane format
    int widthOfPlane(int plane) const;
    int heightOfPlane(int plane) const;
    size_t bytesPerRowOfPlane(int plane) const;
    size_t bytesPerRow() const { return bytesPerRowOfPlane(0); }
    size_t dataSize() const { return size_; }

    VideoStatus lockBaseAddress(uint32_t flags = 0);
    VideoStatus unlockBaseAddress(uint32_t flags = 0);
    bool isLocked() const { return locks_.load() > 0; }

    // Null unless locked; baseAddress() is plane 0.
    uint8_t* baseAddress() const { return baseAddressOfPlane(0); }
    uint8_t* baseAddressOfPlane(int plane) const;

    ColorMatrix colorMatrix() const { return matrix_.load(); }
    void setColorMatrix(ColorMatrix matrix) { matrix_.store(matrix); }

    // Locks for the scope; base addresses are valid while it lives.
    class Lock {
    public:
        explicit Lock(PixelBuffer& buffer, uint32_t flags = 0);
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;
        bool ok() const { return status_ == kPixelBufferOk; }

    private:
        PixelBuffer& buffer_;
        uint32_t flags_;
        VideoStatus status_;
    };

private:
    PixelBuffer() = default;

    int width_ = 0;
    int height_ = 0;
    uint32_t format_ = 0;
    int planes_ = 1;
    size_t offset_[2] = {0, 0};
    size_t stride_[2] = {0, 0};
    size_t size_ = 0;
    uint8_t* memory_ = nullptr;
    std::atomic<int> locks_{0};
    std::atomic<ColorMatrix> matrix_{ColorMatrix::Unspecified};
};

using PixelBufferRef = std::shared_ptr<PixelBuffer>;

}  // namespace platform
