/*
 * Checks the memory layout, creation errors, locking and colour tag of PixelBuffer without any
 * codec involved. Layout and errors are driven by tables, one row per size and format. Pixel
 * addresses exist only between lock and unlock, so the layout test takes a lock before comparing
 * plane addresses. Row lengths are tested as lower bounds plus an alignment, because a buffer may
 * pad its rows.
 */
#include "platform/video/PixelBuffer.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(PixelBuffer, PlanesFollowTheFormat) {
    // plane1W and plane1H count chroma pairs, while minRow0 and minRow1 are the fewest bytes a row
    // can occupy. BGRA has plane count 0.
    struct Case {
        int w, h;
        uint32_t format;
        int planes;
        int plane1W, plane1H;
        size_t minRow0, minRow1;
    };
    // Odd sides round up for chroma: 63x47 gives 32x24 pairs, and at two bytes a pair the chroma
    // row needs 64 bytes, one more than the luma row. Likewise 1x1 still has one full pair.
    const Case cases[] = {
        {64, 48, kPixelFormat32BGRA, 0, 0, 0, 256, 0},
        {2732, 2, kPixelFormat32BGRA, 0, 0, 0, 2732 * 4, 0},
        {64, 48, kPixelFormat420VideoRange, 2, 32, 24, 64, 64},
        {63, 47, kPixelFormat420VideoRange, 2, 32, 24, 63, 64},
        {1, 1, kPixelFormat420VideoRange, 2, 1, 1, 1, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        auto b = PixelBuffer::create(c.w, c.h, c.format);
        ASSERT_TRUE(b);
        EXPECT_EQ(b->width(), c.w);
        EXPECT_EQ(b->height(), c.h);
        EXPECT_EQ(b->planeCount(), c.planes);
        EXPECT_EQ(b->isPlanar(), c.planes > 0);
        // Plane 0 is asked of BGRA buffers too, where it stands for the whole image.
        EXPECT_GE(b->bytesPerRowOfPlane(0), c.minRow0);
        EXPECT_EQ(b->bytesPerRowOfPlane(0) % PixelBuffer::kRowAlignment, 0u);
        if (c.planes) {
            EXPECT_EQ(b->widthOfPlane(0), c.w);
            EXPECT_EQ(b->heightOfPlane(0), c.h);
            EXPECT_EQ(b->widthOfPlane(1), c.plane1W);
            EXPECT_EQ(b->heightOfPlane(1), c.plane1H);
            EXPECT_GE(b->bytesPerRowOfPlane(1), c.minRow1);
            PixelBuffer::Lock lock(*b);
            // Chroma must start at or after the end of the padded luma rows, or writing one plane
            // would damage the other.
            EXPECT_GE(b->baseAddressOfPlane(1),
                      b->baseAddressOfPlane(0) + b->bytesPerRowOfPlane(0) * static_cast<size_t>(c.h));
        }
    }
}

TEST(PixelBuffer, RefusesBadSizesAndFormats) {
    struct Case {
        int w, h;
        uint32_t format;
        VideoStatus status;
    };
    // The last row has a valid size, so only its format can be the reason for refusal.
    const Case cases[] = {
        {0, 10, kPixelFormat32BGRA, kPixelBufferInvalidSize},
        {10, -1, kPixelFormat32BGRA, kPixelBufferInvalidSize},
        {PixelBuffer::kMaxSide + 1, 10, kPixelFormat32BGRA, kPixelBufferInvalidSize},
        {10, 10, fourCharCode('y', 'u', 'v', 's'), kPixelBufferInvalidPixelFormat},
    };
    for (const auto& c : cases) {
        VideoStatus status = 0;
        EXPECT_FALSE(PixelBuffer::create(c.w, c.h, c.format, &status));
        EXPECT_EQ(status, c.status);
    }
}

// Locks nest: after two locks, the first unlock leaves the buffer locked, and the address goes
// back to null only after the second. Each unlock passes the same flags as a lock taken before.
// Unlocking a buffer that is not locked is an error.
TEST(PixelBuffer, PixelsAreReachableOnlyWhileLocked) {
    auto b = PixelBuffer::create(8, 8, kPixelFormat32BGRA);
    EXPECT_EQ(b->baseAddress(), nullptr);
    EXPECT_EQ(b->unlockBaseAddress(), kPixelBufferInvalidArgument);
    ASSERT_EQ(b->lockBaseAddress(), kPixelBufferOk);
    ASSERT_EQ(b->lockBaseAddress(kPixelBufferLockReadOnly), kPixelBufferOk);
    EXPECT_NE(b->baseAddress(), nullptr);
    // BGRA has no second plane, so this is null even under a lock.
    EXPECT_EQ(b->baseAddressOfPlane(1), nullptr);
    EXPECT_EQ(b->unlockBaseAddress(), kPixelBufferOk);
    EXPECT_TRUE(b->isLocked());
    EXPECT_EQ(b->unlockBaseAddress(kPixelBufferLockReadOnly), kPixelBufferOk);
    EXPECT_FALSE(b->isLocked());
    EXPECT_EQ(b->baseAddress(), nullptr);
}

// A new buffer makes no claim about its matrix until one is set.
TEST(PixelBuffer, CarriesItsColourMatrix) {
    auto b = PixelBuffer::create(4, 4, kPixelFormat420VideoRange);
    EXPECT_EQ(b->colorMatrix(), ColorMatrix::Unspecified);
    b->setColorMatrix(ColorMatrix::BT709);
    EXPECT_EQ(b->colorMatrix(), ColorMatrix::BT709);
}
