/*
 * Checks a pixel buffer for 16, 24 and 32 bits per pixel: its memory layout, drawing into it,
 * copying between buffers and sharing its memory with images. An image made from the buffer uses
 * the same pixels and locks the buffer until the image is freed; changes attempted in between
 * abort. The buffer can also read outside memory in zero-copy use, which ends when the pixels are
 * copied in or something is drawn. Contents are checked by reading raw words at pixel positions,
 * through pixels().
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <regex>
#include <thread>

#include "app/video/CGFrameBuffer.h"

using platform::Image;

namespace {

// Rows follow each other without padding, so pixel (x, y) is word x + y × width. This serves
// 24-bit buffers as well as 32-bit ones, as both store four bytes a pixel. In zero-copy use
// pixels() points to the outside memory, so that is what is read.
uint32_t wordAt(const CGFrameBuffer& b, uint64_t x, uint64_t y) {
    uint32_t w;
    std::memcpy(&w, b.pixels() + (x + y * b.width()) * 4, 4);
    return w;
}

// The same for 16-bit buffers, with two bytes a pixel.
uint16_t halfWordAt(const CGFrameBuffer& b, uint64_t x, uint64_t y) {
    uint16_t w;
    std::memcpy(&w, b.pixels() + (x + y * b.width()) * 2, 2);
    return w;
}

// Quadrants red | green over blue | black, of the given size.
std::shared_ptr<Image> quadrantImage(int w, int h) {
    std::vector<uint32_t> px(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Integer halves: with a side of 10, positions 0 to 4 belong to the left or top and 5
            // to 9 to the right or bottom.
            bool right = x >= w / 2, bottom = y >= h / 2;
            px[size_t(y) * w + x] = !bottom ? (right ? 0xFF00FF00u : 0xFFFF0000u) : (right ? 0xFF000000u : 0xFF0000FFu);
        }
    return Image::fromPixels(w, h, std::move(px));
}

std::shared_ptr<Image> flat(uint32_t word, int w = 4, int h = 4) {
    return Image::fromPixels(w, h, std::vector<uint32_t>(size_t(w) * h, word));
}

}  // namespace

TEST(CGFrameBuffer, SizesAndLayouts) {
    const uint64_t page = uint64_t(sysconf(_SC_PAGESIZE));
    struct Case {
        int64_t bpp, w, h;
        uint64_t bytesPerPixel, numBytes, allocated;
        uint32_t bitmapInfo;
    };
    // The byte count covers an even number of pixels: 3 × 3 is 9, taken as 10, so 20 bytes at two
    // each; 5 × 1 is taken as 6, so 24 bytes at four each. The allocation is then rounded up to
    // whole pages.
    const Case cases[] = {
        {16, 3, 3, 2, 20, page, 0x1006},
        {24, 1024, 768, 4, 3145728, (3145728 + page - 1) / page * page, 0x2006},
        {32, 5, 1, 4, 24, page, 0x2002},
        {32, 1, 1, 4, 8, page, 0x2002},
    };
    for (const Case& c : cases) {
        // Joins depth and width into one number that tells the cases apart, such as 320005 for 32
        // bits and width 5.
        SCOPED_TRACE(c.bpp * 10000 + c.w);
        auto b = CGFrameBuffer::cGFrameBufferWithBppDimensions(c.bpp, c.w, c.h);
        ASSERT_TRUE(b);
        EXPECT_EQ(b->bytesPerPixel(), c.bytesPerPixel);
        EXPECT_EQ(b->numBytes(), c.numBytes);
        EXPECT_EQ(b->numBytesAllocated(), c.allocated);
        EXPECT_EQ(b->getBitmapInfo(), c.bitmapInfo);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(b->pixels()) % page, 0u);
        EXPECT_FALSE(b->isLockedByDataProvider());
        EXPECT_EQ(b->zeroCopyPixels(), nullptr);
        EXPECT_EQ(b->colorspace(), nullptr);
        // Covers the whole allocation, beyond the pixels too. ASSERT stops at the first wrong byte
        // instead of reporting thousands.
        for (uint64_t i = 0; i < b->numBytesAllocated(); ++i) ASSERT_EQ(b->pixels()[i], 0);
    }
}

TEST(CGFrameBuffer, UnusableSizesGiveNull) {
    // Besides zero and negative sides there are two that overflow: in the last, each side fits in
    // 64 bits, but 2^32 × 2^31 is 2^63 pixels, one more than INT64_MAX. Bad sizes give null, while
    // a bad depth aborts.
    const int64_t sizes[][2] = {{0, 10}, {10, 0}, {-4, 4}, {4, -4}, {INT64_MAX, 2}, {1ll << 32, 1ll << 31}};
    for (const auto& s : sizes) EXPECT_FALSE(CGFrameBuffer::cGFrameBufferWithBppDimensions(32, s[0], s[1]));
}

TEST(CGFrameBufferDeathTest, InvalidBitsPerPixel) {
    EXPECT_DEATH(CGFrameBuffer::cGFrameBufferWithBppDimensions(8, 4, 4), "bitsPerPixel is invalid");
}

TEST(CGFrameBuffer, ImageSharesThePixelsAndLocksUntilFreed) {
    auto b = CGFrameBuffer::cGFrameBufferWithBppDimensions(32, 4, 2);
    auto image = b->createCGImageRef();
    ASSERT_TRUE(image);
    // The same address means that no copy was made, which is why the buffer has to be locked while
    // the image lives.
    EXPECT_EQ(image->data(), b->pixels());
    EXPECT_EQ(image->format(), platform::PixelFormat::ARGB32Premultiplied);
    EXPECT_TRUE(b->isLockedByDataProvider());
    EXPECT_TRUE(b->isLockedByImageRef(image));
    // The buffer is locked at this point, but not by this image, so the answer depends on which
    // image is asked about.
    EXPECT_FALSE(b->isLockedByImageRef(flat(0)));
    EXPECT_NE(b->description().find("isLocked 1"), std::string::npos);
    // Freeing the last reference to the image unlocks the buffer, and drawing works again.
    image.reset();
    EXPECT_FALSE(b->isLockedByDataProvider());
    EXPECT_TRUE(b->renderCGImage(flat(0xFF336699u)));
    EXPECT_EQ(wordAt(*b, 3, 1), 0xFF336699u);
}

TEST(CGFrameBuffer, BufferOutlivesItsImage) {
    auto b = CGFrameBuffer::cGFrameBufferWithBppDimensions(24, 8, 8);
    b->renderCGImage(flat(0xFF0000FFu));
    std::weak_ptr<CGFrameBuffer> weak = b;
    auto image = b->createCGImageRef();
    b.reset();
    // The test has given up its own reference, so what keeps the buffer alive now is the image.
    ASSERT_FALSE(weak.expired());
    EXPECT_EQ(image->pixelARGB(7, 7), 0xFF0000FFu);
    // The last reference may go on another thread.
    std::thread([img = std::move(image)]() mutable { img.reset(); }).join();
    // The thread has been joined, so the image is surely gone and the buffer with it.
    EXPECT_TRUE(weak.expired());
}

TEST(CGFrameBufferDeathTest, LockedBufferRefusesChanges) {
    auto b = CGFrameBuffer::cGFrameBufferWithBppDimensions(32, 4, 4);
    auto image = b->createCGImageRef();
    // Each death statement runs in a child process, so the buffer here stays locked by the same
    // image for all of them.
    EXPECT_DEATH(b->createCGImageRef(), "isLockedByDataProvider property can only be switched");
    EXPECT_DEATH(b->renderCGImage(flat(0)), "isLockedByDataProvider");
    EXPECT_DEATH(b->clear(), "isLockedByDataProvider");
    EXPECT_DEATH(b->createBitmapContext(), "isLockedByDataProvider");
    EXPECT_DEATH(b->resetAlphaChannel(), "self.isLockedByDataProvider == FALSE");
    EXPECT_DEATH(b->clearAlphaChannel(), "self.isLockedByDataProvider == FALSE");
    EXPECT_DEATH(b->setIsLockedByDataProvider(true), "isLockedByDataProvider property can only be switched");
    image.reset();
    // The setter accepts only a change of state: true on a locked buffer aborted above, and so
    // does false on an unlocked one.
    EXPECT_DEATH(b->setIsLockedByDataProvider(false), "isLockedByDataProvider property can only be switched");
}

TEST(CGFrameBuffer, TwentyFourBitWordsReadFFRRGGBB) {
    auto b = CGFrameBuffer::cGFrameBufferWithBppDimensions(24, 10, 10);
    EXPECT_TRUE(b->renderCGImage(quadrantImage(10, 10)));
    EXPECT_EQ(wordAt(*b, 0, 0), 0xFFFF0000u);
    EXPECT_EQ(wordAt(*b, 9, 0), 0xFF00FF00u);
    EXPECT_EQ(wordAt(*b, 0, 9), 0xFF0000FFu);
    EXPECT_EQ(wordAt(*b, 9, 9), 0xFF000000u);
    // Transparent pixels over the zero-filled memory read black with the marker byte.
    auto t = CGFrameBuffer::cGFrameBufferWithBppDimensions(24, 3, 3);
    t->renderCGImage(flat(0x00000000u));
    // Walks the nine pixels row by row; i = 5 is x = 2, y = 1.
    for (uint64_t i = 0; i < 9; ++i) EXPECT_EQ(wordAt(*t, i % 3, i / 3), 0xFF000000u);
}

TEST(CGFrameBuffer, LargePictureIsScaledDownToFill) {
    // Drawn into a 2048 × 1536 image, encoded and decoded like a bundle file.
    auto png = quadrantImage(2048, 1536)->encodePNG();
    auto image = Image::decode(png);
    ASSERT_TRUE(image);
    auto b = CGFrameBuffer::cGFrameBufferWithBppDimensions(24, 1024, 768);
    ASSERT_TRUE(b->renderCGImage(image));
    struct Probe {
        uint64_t x, y;
        uint32_t word;
    };
    // The scale is exactly one half, so each target pixel covers a 2 × 2 block of a single colour.
    // The quadrants meet between 511 and 512 across and between 383 and 384 down, and pixels on
    // either side of these edges must still be pure.
    const Probe probes[] = {{0, 0, 0xFFFF0000u},     {511, 383, 0xFFFF0000u}, {512, 0, 0xFF00FF00u},
                            {1023, 0, 0xFF00FF00u},  {0, 767, 0xFF0000FFu},   {511, 384, 0xFF0000FFu},
                            {1023, 767, 0xFF000000u}, {600, 500, 0xFF000000u}};
    for (const Probe& p : probes) EXPECT_EQ(wordAt(*b, p.x, p.y), p.word) << p.x << "," << p.y;
}

TEST(CGFrameBuffer, SwappedSidesImageIsDrawnLikeAnyOther) {
    auto b = CGFrameBuffer::cGFrameBufferWithBppDimensions(24, 40, 30);
    // A 30 × 40 image fills 40 × 30 by stretching. Turning it would bring another colour to the
    // top left corner, and fitting it would leave that corner empty.
    ASSERT_TRUE(b->renderCGImage(quadrantImage(30, 40)));
    EXPECT_EQ(wordAt(*b, 0, 0), 0xFFFF0000u);
    EXPECT_EQ(wordAt(*b, 39, 29), 0xFF000000u);
}

TEST(CGFrameBuffer, SixteenAndThirtyTwoBitDrawing) {
    auto b16 = CGFrameBuffer::cGFrameBufferWithBppDimensions(16, 3, 3);
    ASSERT_TRUE(b16->renderCGImage(quadrantImage(2, 2)));
    // Five bits a channel: red fills bits 10 to 14 (0x7C00) and blue bits 0 to 4 (0x001F). Only
    // corners are checked, as the middle row and column of a 3 × 3 target straddle the quadrants
    // of the 2 × 2 image.
    EXPECT_EQ(halfWordAt(*b16, 0, 0), 0x7C00);
    EXPECT_EQ(halfWordAt(*b16, 0, 2), 0x001F);
    auto image16 = b16->createCGImageRef();
    // Full five-bit red, 31, must widen to 255 and not to 31 × 8 = 248.
    EXPECT_EQ(image16->pixelARGB(0, 0), 0xFFFF0000u);
    image16.reset();

    auto b32 = CGFrameBuffer::cGFrameBufferWithBppDimensions(32, 2, 2);
    ASSERT_TRUE(b32->renderCGImage(flat(0x80800000u)));
    // Half-transparent red with the red already multiplied by alpha; the word must come through
    // drawing unchanged.
    EXPECT_EQ(wordAt(*b32, 1, 1), 0x80800000u);
    auto ctx = b32->createBitmapContext();
    ASSERT_TRUE(ctx);
    EXPECT_EQ(ctx->format(), platform::PixelFormat::ARGB32Premultiplied);
    EXPECT_FALSE(b32->renderCGImage(nullptr));
}

TEST(CGFrameBuffer, ZeroCopyUse) {
    auto b = CGFrameBuffer::cGFrameBufferWithBppDimensions(32, 4, 4);
    auto outside = std::make_shared<std::vector<uint32_t>>(16, 0xFF010203u);
    std::weak_ptr<std::vector<uint32_t>> watch = outside;
    // The second argument is the owner of the memory. The buffer holds on to it while it reads
    // there, so the test can drop its own reference.
    b->zeroCopyPixels(reinterpret_cast<uint8_t*>(outside->data()), outside);
    outside.reset();
    EXPECT_FALSE(watch.expired());
    EXPECT_EQ(wordAt(*b, 2, 2), 0xFF010203u);

    // Copies the outside pixels into the buffer's own memory and then lets go of their owner,
    // which is freed here.
    b->zeroCopyToPixels();
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(b->zeroCopyPixels(), nullptr);
    EXPECT_EQ(wordAt(*b, 2, 2), 0xFF010203u);  // now in the own memory

    auto other = std::make_shared<std::vector<uint32_t>>(16, 0xFFAAAAAAu);
    b->zeroCopyPixels(reinterpret_cast<uint8_t*>(other->data()), other);
    ASSERT_TRUE(b->renderCGImage(flat(0xFF00FF00u)));  // ends zero-copy use, draws into the own memory
    EXPECT_EQ(b->zeroCopyPixels(), nullptr);
    EXPECT_EQ(wordAt(*b, 0, 0), 0xFF00FF00u);
    // Drawing must not write through to the outside memory, so its first word is still the old
    // one.
    EXPECT_EQ((*other)[0], 0xFFAAAAAAu);
}

TEST(CGFrameBuffer, PageAndByteCopies) {
    auto a = CGFrameBuffer::cGFrameBufferWithBppDimensions(32, 8, 8);
    auto b = CGFrameBuffer::cGFrameBufferWithBppDimensions(32, 8, 8);
    a->renderCGImage(flat(0xFF123456u));
    b->copyPixels(*a);
    EXPECT_EQ(wordAt(*b, 7, 7), 0xFF123456u);
    // Cleared in between, so the second copy cannot pass on pixels left by the first.
    b->clear();
    EXPECT_EQ(wordAt(*b, 7, 7), 0u);
    b->memcopyPixels(*a);
    EXPECT_EQ(wordAt(*b, 0, 0), 0xFF123456u);

    // A zero-copy source of exactly the pixel bytes is read only that far.
    auto outside = std::make_shared<std::vector<uint32_t>>(64, 0xFF654321u);
    // The vector has 64 × 4 = 256 bytes, exactly the 8 × 8 pixels. The buffer's own memory spans a
    // whole page, and copying that much from here would read past the vector's end.
    a->zeroCopyPixels(reinterpret_cast<uint8_t*>(outside->data()), outside);
    b->copyPixels(*a);
    EXPECT_EQ(wordAt(*b, 7, 7), 0xFF654321u);
}

TEST(CGFrameBufferDeathTest, CopiesNeedEqualSizes) {
    auto a = CGFrameBuffer::cGFrameBufferWithBppDimensions(32, 8, 8);
    // 8 × 8 takes 256 bytes and 8 × 4 takes 128, yet both fit in a single page, so the check has
    // to compare the pixel bytes and not the allocations.
    auto b = CGFrameBuffer::cGFrameBufferWithBppDimensions(32, 8, 4);
    EXPECT_DEATH(b->copyPixels(*a), "self.numBytes == anotherFrameBuffer.numBytes");
    EXPECT_DEATH(b->memcopyPixels(*a), "self.numBytes == anotherFrameBuffer.numBytes");
}

TEST(CGFrameBuffer, AlphaChannelOperations) {
    auto b = CGFrameBuffer::cGFrameBufferWithBppDimensions(24, 3, 1);
    b->renderCGImage(flat(0xFF102030u));
    // Clearing sets the top byte to 0 and resetting sets it to 0xFF; the colour 102030 must
    // survive both.
    b->clearAlphaChannel();
    EXPECT_EQ(wordAt(*b, 2, 0), 0x00102030u);
    b->resetAlphaChannel();
    EXPECT_EQ(wordAt(*b, 2, 0), 0xFF102030u);
    // 16-bit pixels have no alpha byte: nothing changes.
    auto b16 = CGFrameBuffer::cGFrameBufferWithBppDimensions(16, 3, 1);
    b16->resetAlphaChannel();
    EXPECT_EQ(halfWordAt(*b16, 0, 0), 0);
}

TEST(CGFrameBufferDeathTest, ClearAlphaRefusesPartialAlpha) {
    auto b = CGFrameBuffer::cGFrameBufferWithBppDimensions(32, 2, 1);
    // Alpha 0x80 is neither 0xFF nor 0, the two values clearAlphaChannel() accepts, so it aborts.
    b->renderCGImage(flat(0x80800000u));
    EXPECT_DEATH(b->clearAlphaChannel(), "\\(value >> 24\\) == 0xFF \\|\\| \\(value >> 24\\) == 0x0");
}

TEST(CGFrameBuffer, PngAndDescription) {
    auto b = CGFrameBuffer::cGFrameBufferWithBppDimensions(24, 10, 10);
    b->renderCGImage(quadrantImage(10, 10));
    std::vector<uint8_t> png = b->formatAsPNG();
    // Writing the PNG must not leave the buffer locked, or later drawing would abort.
    EXPECT_FALSE(b->isLockedByDataProvider());
    auto decoded = Image::decode(png);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->pixelARGB(9, 0), 0xFF00FF00u);
    EXPECT_EQ(decoded->pixelARGB(0, 9), 0xFF0000FFu);

    // Addresses differ from run to run, so they are matched by shape; regex_match needs the whole
    // string to fit, with nothing before or after.
    std::regex shape("CGFrameBuffer 0x[0-9a-f]+, pixels 0x[0-9a-f]+, 10 x 10, 24 BPP, isLocked 0");
    EXPECT_TRUE(std::regex_match(b->description(), shape)) << b->description();
    b->setColorspace(platform::ColorSpace::createDeviceRGB());
    EXPECT_EQ(b->colorspace()->name(), "DeviceRGB");
}
