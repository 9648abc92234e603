// A block of pixels in page-aligned memory that the graphics layer can draw into and read from, in one of
// three packed layouts (rows top first, no padding):
//   16 bpp: one little-endian 16-bit word per pixel, unused bit then 5 bits each of red, green, blue;
//   24 bpp: 4 bytes B, G, R, unused (drawing sets the unused byte to 0xFF where it covers a pixel);
//   32 bpp: 4 bytes B, G, R, A, premultiplied.
// Memory is mapped from the kernel (zero-filled) in whole pages. An image made by createCGImageRef shares the
// pixels and locks the buffer until the last reference to that image goes; meanwhile the buffer holds a
// reference to itself, so it outlives its image even when every other owner lets go. While locked, drawing,
// clearing, copying into it, alpha changes and ending zero-copy use are programming errors (assertions).
// Not thread-safe: one thread at a time; the image's release may run on any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/ColorSpace.h"
#include "platform/graphics/Image.h"

class CGFrameBuffer : public std::enable_shared_from_this<CGFrameBuffer> {
public:
    // Null when the memory cannot be mapped: a size of zero, a negative size, or a byte count that overflows.
    // Bits per pixel other than 16, 24 or 32 is an assertion failure.
    static std::shared_ptr<CGFrameBuffer> cGFrameBufferWithBppDimensions(int64_t bitsPerPixel, int64_t width,
                                                                         int64_t height);
    ~CGFrameBuffer();
    CGFrameBuffer(const CGFrameBuffer&) = delete;
    CGFrameBuffer& operator=(const CGFrameBuffer&) = delete;

    // The zero-copy memory while set, otherwise the own memory.
    uint8_t* pixels() const;
    uint8_t* zeroCopyPixels() const { return zeroCopyPixels_; }
    const std::shared_ptr<const void>& zeroCopyMappedData() const { return zeroCopyMappedData_; }
    uint64_t numBytes() const { return numBytes_; }
    uint64_t numBytesAllocated() const { return numBytesAllocated_; }
    uint64_t width() const { return width_; }
    uint64_t height() const { return height_; }
    uint64_t bitsPerPixel() const { return bitsPerPixel_; }
    uint64_t bytesPerPixel() const { return bytesPerPixel_; }
    uint64_t bytesPerRow() const { return width_ * bytesPerPixel_; }
    platform::PixelFormat pixelFormat() const;

    // Draws the image scaled over the whole buffer (nothing is cleared first); false without a context.
    bool renderCGImage(const std::shared_ptr<platform::Image>& image);
    // A context over the own memory (bottom-left origin), or null.
    std::unique_ptr<platform::BitmapContext> createBitmapContext();
    // An image sharing the pixels; the buffer stays locked until the image's last reference goes.
    std::shared_ptr<platform::Image> createCGImageRef();
    bool isLockedByImageRef(const std::shared_ptr<platform::Image>& image) const;
    std::shared_ptr<platform::Image> lockedByImageRef() const { return lockedByImageRef_.lock(); }
    // 0x1006, 0x2006 or 0x2002 by bits per pixel.
    uint32_t getBitmapInfo() const;

    bool isLockedByDataProvider() const { return isLockedByDataProvider_ != 0; }
    // Must switch the value; holds the self-reference while on.
    void setIsLockedByDataProvider(bool locked);

    // Ends zero-copy use and zeroes numBytes bytes of the own memory.
    void clear();
    // Copies numBytesAllocated bytes from a page-aligned source at least that long into the own memory.
    void osCopyImpl(const void* source);
    void copyPixels(const CGFrameBuffer& another);
    void memcopyPixels(const CGFrameBuffer& another);
    // Outside memory stands in for the pixels; mappedData keeps it alive.
    void zeroCopyPixels(uint8_t* pixels, std::shared_ptr<const void> mappedData);
    void doneZeroCopyPixels();
    void zeroCopyToPixels();

    const std::shared_ptr<platform::ColorSpace>& colorspace() const { return colorspace_; }
    void setColorspace(std::shared_ptr<platform::ColorSpace> colorspace);

    // Top byte of every pixel word to 0x00 / 0xFF (24 and 32 bpp).
    void clearAlphaChannel();
    void resetAlphaChannel();

    std::vector<uint8_t> formatAsPNG();
    std::string description() const;

private:
    CGFrameBuffer() = default;

    uint8_t* pixels_ = nullptr;
    uint8_t* zeroCopyPixels_ = nullptr;
    std::shared_ptr<const void> zeroCopyMappedData_;
    uint64_t numBytes_ = 0;
    uint64_t numBytesAllocated_ = 0;
    uint64_t width_ = 0;
    uint64_t height_ = 0;
    uint64_t bitsPerPixel_ = 0;
    uint64_t bytesPerPixel_ = 0;
    int32_t isLockedByDataProvider_ = 0;
    std::weak_ptr<platform::Image> lockedByImageRef_;
    std::shared_ptr<platform::ColorSpace> colorspace_;
    std::shared_ptr<CGFrameBuffer> arcRefToSelf_;
};
