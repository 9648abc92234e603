/*
 * Keeps pixels in a private anonymous mapping and can let outside memory stand in for them.
 * Readers go through pixels(), which prefers the outside memory; drawing, clearing and copying
 * from another buffer first drop it and then write to the own mapping. Wrapping the pixels in an
 * image sets the lock flag and makes the buffer own itself until the image's release callback
 * undoes both. Dropping the outside memory asserts that the buffer is unlocked, and that check
 * guards most of the writing methods.
 */
#include "app/video/CGFrameBuffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "platform/foundation/Assert.h"

namespace {

uint64_t pageSize() { return static_cast<uint64_t>(sysconf(_SC_PAGESIZE)); }

}  // namespace

// Works out the byte count, rounds it up to whole pages and maps that much. With 4096-byte pages,
// 101 x 101 pixels at 32 bits are 10201 pixels, made even as 10202, so 40808 bytes, and 40960 are
// mapped.
std::shared_ptr<CGFrameBuffer> CGFrameBuffer::cGFrameBufferWithBppDimensions(int64_t bitsPerPixel, int64_t width,
                                                                             int64_t height) {
    uint64_t bytesPerPixel = 0;
    if (bitsPerPixel == 16) {
        bytesPerPixel = 2;
    } else if (bitsPerPixel == 24 || bitsPerPixel == 32) {
        bytesPerPixel = 4;
    } else {
        PF_ASSERT_MSG(false, "bitsPerPixel is invalid");
    }
    // Zero sizes map nothing; negative sizes and byte counts that overflow are refused the same way.
    if (width <= 0 || height <= 0) return nullptr;
    uint64_t pixelCount = 0, numBytes = 0;
    if (__builtin_mul_overflow(uint64_t(width), uint64_t(height), &pixelCount)) return nullptr;
    // An odd count gets one padding pixel, so numBytes can exceed height times bytesPerRow. The
    // alpha loops count width times height and leave the padding alone.
    if (pixelCount % 2 == 1) pixelCount += 1;
    if (__builtin_mul_overflow(pixelCount, bytesPerPixel, &numBytes)) return nullptr;
    const uint64_t page = pageSize();
    // Keeps the rounding below from wrapping around to a small size.
    if (numBytes > UINT64_MAX - page) return nullptr;
    const uint64_t numBytesAllocated = (numBytes + page - 1) / page * page;

    // Created with new because the constructor is private and out of reach of make_shared. Until
    // pixels_ is set the destructor unmaps nothing, so returning null after a failed mapping is
    // fine.
    std::shared_ptr<CGFrameBuffer> buffer(new CGFrameBuffer());
    void* memory = mmap(nullptr, numBytesAllocated, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED || memory == nullptr) return nullptr;
    // The low 32 bits are enough for the alignment test, because a page size is a power of two
    // that divides 2^32.
    const auto ptr32 = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(memory));
    if (ptr32 % page != 0) {
        char text[200];
        std::snprintf(text, sizeof text,
                      "framebuffer is not page aligned : pagesize %d : ptr %p : ptr32 0x%08X : ptr32 mod pagesize %d",
                      int(page), memory, ptr32, int(ptr32 % page));
        platform::assertionFailed(__FILE__, __LINE__, __func__, text);
    }
    buffer->bitsPerPixel_ = uint64_t(bitsPerPixel);
    buffer->bytesPerPixel_ = bytesPerPixel;
    buffer->pixels_ = static_cast<uint8_t*>(memory);
    buffer->numBytes_ = numBytes;
    buffer->numBytesAllocated_ = numBytesAllocated;
    buffer->width_ = uint64_t(width);
    buffer->height_ = uint64_t(height);
    return buffer;
}

CGFrameBuffer::~CGFrameBuffer() {
    // A locked buffer holds a reference to itself, so the last owner letting go does not bring it
    // here before the image is released.
    PF_ASSERT_MSG(!isLockedByDataProvider(), "dealloc: buffer still locked by data provider");
    doneZeroCopyPixels();
    colorspace_.reset();
    if (pixels_) {
        // The length must be the page-rounded one that was mapped, not numBytes_.
        int result = munmap(pixels_, numBytesAllocated_);
        PF_ASSERT(result == 0);
    }
    zeroCopyMappedData_.reset();
    arcRefToSelf_.reset();
}

uint8_t* CGFrameBuffer::pixels() const { return zeroCopyPixels_ ? zeroCopyPixels_ : pixels_; }

platform::PixelFormat CGFrameBuffer::pixelFormat() const {
    switch (bitsPerPixel_) {
    case 16: return platform::PixelFormat::RGB555;
    case 24: return platform::PixelFormat::RGB24;
    default: return platform::PixelFormat::ARGB32Premultiplied;
    }
}

uint32_t CGFrameBuffer::getBitmapInfo() const {
    switch (bitsPerPixel_) {
    case 16: return 0x1006;
    case 24: return 0x2006;
    default: return 0x2002;
    }
}

// Outside pixels are dropped, not copied, so a caller who wants to draw on top of them must call
// zeroCopyToPixels first.
std::unique_ptr<platform::BitmapContext> CGFrameBuffer::createBitmapContext() {
    doneZeroCopyPixels();
    // The context takes int sizes; larger values would be cut by the casts below.
    if (width_ > INT32_MAX || height_ > INT32_MAX) return nullptr;
    return platform::BitmapContext::create(pixels_, int(width_), int(height_), bytesPerRow(), pixelFormat());
}

// The context is made before the image is checked, so even a null image ends zero-copy use.
bool CGFrameBuffer::renderCGImage(const std::shared_ptr<platform::Image>& image) {
    auto context = createBitmapContext();
    if (!context || !image) return false;
    // An image whose sides are this buffer's swapped is drawn like any other: scaled to fill.
    context->drawImage(*image, platform::Rect(0, 0, double(width_), double(height_)));
    return true;
}

// One image at a time: a second call while the first image lives fails the switch assertion in
// setIsLockedByDataProvider. The release callback captures a plain pointer, which stays valid
// because the lock makes the buffer own itself.
std::shared_ptr<platform::Image> CGFrameBuffer::createCGImageRef() {
    PF_ASSERT_MSG(width_ != 0 && height_ != 0, "width or height is zero");
    CGFrameBuffer* self = this;
    auto image = platform::Image::wrap(pixels(), int(width_), int(height_), bytesPerRow(), pixelFormat(),
                                       [self] { self->setIsLockedByDataProvider(false); });
    if (image) {
        setIsLockedByDataProvider(true);
        // A weak reference, since a strong one would keep the image alive and the buffer locked
        // for good.
        lockedByImageRef_ = image;
    }
    return image;
}

bool CGFrameBuffer::isLockedByImageRef(const std::shared_ptr<platform::Image>& image) const {
    return isLockedByDataProvider() && image && lockedByImageRef_.lock() == image;
}

void CGFrameBuffer::setIsLockedByDataProvider(bool locked) {
    PF_ASSERT_MSG(isLockedByDataProvider() != locked, "isLockedByDataProvider property can only be switched");
    // The flag changes before the self-reference goes, because the destructor asserts that the
    // buffer is unlocked.
    isLockedByDataProvider_ = locked ? 1 : 0;
    if (locked) {
        arcRefToSelf_ = shared_from_this();
        return;
    }
    // Dropping the self-reference may destroy this buffer: nothing touches it afterwards.
    std::shared_ptr<CGFrameBuffer> lastReference = std::move(arcRefToSelf_);
    // lastReference still owns the buffer at this point; any destruction happens when that local
    // leaves scope, after the last member access.
    arcRefToSelf_.reset();
}

void CGFrameBuffer::clear() {
    doneZeroCopyPixels();
    std::memset(pixels_, 0, numBytes_);
}

// Leaves the zero-copy state alone, so while outside memory is set pixels() would not show the
// copied data; copyPixels ends that state first.
void CGFrameBuffer::osCopyImpl(const void* source) {
    PF_ASSERT(source != nullptr && reinterpret_cast<uintptr_t>(source) % pageSize() == 0);
    std::memcpy(pixels_, source, numBytesAllocated_);
}

void CGFrameBuffer::copyPixels(const CGFrameBuffer& another) {
    PF_ASSERT_MSG(numBytes_ == another.numBytes_, "self.numBytes == anotherFrameBuffer.numBytes");
    doneZeroCopyPixels();
    if (another.zeroCopyPixels_) {
        // Outside memory is only known to hold the pixels, not whole pages.
        std::memcpy(pixels_, another.zeroCopyPixels_, numBytes_);
    } else {
        // Equal byte counts round to equal page counts, so reading whole pages stays inside the
        // other mapping, whose start is page-aligned as osCopyImpl demands.
        osCopyImpl(another.pixels_);
    }
}

// Reads whichever memory the other buffer currently uses and copies only numBytes, so it needs no
// page alignment.
void CGFrameBuffer::memcopyPixels(const CGFrameBuffer& another) {
    doneZeroCopyPixels();
    PF_ASSERT_MSG(numBytes_ == another.numBytes_, "self.numBytes == anotherFrameBuffer.numBytes");
    std::memcpy(pixels_, another.pixels(), another.numBytes_);
}

// Nothing is copied here. The outside memory must hold at least numBytes bytes, because the copy
// methods read that many.
void CGFrameBuffer::zeroCopyPixels(uint8_t* pixels, std::shared_ptr<const void> mappedData) {
    zeroCopyPixels_ = pixels;
    zeroCopyMappedData_ = std::move(mappedData);
}

// The lock is checked even when no outside memory is set, which is how clear, the copies and
// createBitmapContext refuse a locked buffer.
void CGFrameBuffer::doneZeroCopyPixels() {
    PF_ASSERT_MSG(!isLockedByDataProvider(), "isLockedByDataProvider");
    zeroCopyPixels_ = nullptr;
    zeroCopyMappedData_.reset();
}

void CGFrameBuffer::zeroCopyToPixels() {
    if (!zeroCopyPixels_) return;
    // Outside memory is only known to hold the pixels, not whole pages.
    std::memcpy(pixels_, zeroCopyPixels_, numBytes_);
    // Must follow the copy, as it may release the memory just read.
    doneZeroCopyPixels();
}

void CGFrameBuffer::setColorspace(std::shared_ptr<platform::ColorSpace> colorspace) {
    colorspace_ = std::move(colorspace);
}

void CGFrameBuffer::clearAlphaChannel() {
    PF_ASSERT_MSG(!isLockedByDataProvider(), "self.isLockedByDataProvider == FALSE");
    // 16-bit pixels have no alpha byte, and width × height words would run past their memory.
    if (bytesPerPixel_ != 4) return;
    auto* words = reinterpret_cast<uint32_t*>(pixels());
    for (uint64_t i = 0, n = width_ * height_; i < n; ++i) {
        uint32_t value = words[i];
        // Only fully opaque or already cleared pixels are accepted: 0xFF102030 becomes 0x00102030,
        // while 0x80102030 fails the assertion.
        PF_ASSERT_MSG((value >> 24) == 0xFF || (value >> 24) == 0x0, "(value >> 24) == 0xFF || (value >> 24) == 0x0");
        words[i] = value & 0x00FFFFFFu;
    }
}

void CGFrameBuffer::resetAlphaChannel() {
    PF_ASSERT_MSG(!isLockedByDataProvider(), "self.isLockedByDataProvider == FALSE");
    if (bytesPerPixel_ != 4) return;
    auto* words = reinterpret_cast<uint32_t*>(pixels());
    for (uint64_t i = 0, n = width_ * height_; i < n; ++i) words[i] |= 0xFF000000u;
}

// The buffer must be unlocked on entry, since encoding goes through a temporary image that locks
// it. Dropping that image lets its release callback unlock the buffer again.
std::vector<uint8_t> CGFrameBuffer::formatAsPNG() {
    std::shared_ptr<platform::Image> image = createCGImageRef();
    PF_ASSERT_MSG(image != nullptr, "dataDest");
    std::vector<uint8_t> data = image->encodePNG();
    image.reset();
    return data;
}

std::string CGFrameBuffer::description() const {
    char text[200];
    std::snprintf(text, sizeof text, "CGFrameBuffer %p, pixels %p, %d x %d, %d BPP, isLocked %d",
                  static_cast<const void*>(this), static_cast<const void*>(pixels()), int(width_), int(height_),
                  int(bitsPerPixel_), int(isLockedByDataProvider_));
    return text;
}
