#include "app/video/FrameRescaler.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/platform/video/VideoTestPictures.h"

using namespace platform;

namespace {

// The frame's pattern with its alpha bytes set to `alpha`.
PixelBufferRef pattern(int w, int h, int index, uint8_t alpha) {
    auto frame = videotest::makePattern(w, h, index);
    PixelBuffer::Lock lock(*frame);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) frame->baseAddress()[y * frame->bytesPerRow() + 4 * x + 3] = alpha;
    return frame;
}

bool samePixels(PixelBuffer& a, PixelBuffer& b) {
    PixelBuffer::Lock la(a), lb(b);
    for (int y = 0; y < a.height(); ++y)
        if (std::memcmp(a.baseAddress() + y * a.bytesPerRow(), b.baseAddress() + y * b.bytesPerRow(), 4 * a.width()))
            return false;
    return true;
}

// What a rescaler that never drew before makes of the frame.
PixelBufferRef freshlyDrawn(PixelBuffer& frame, int w, int h) {
    FrameRescaler fresh(w, h);
    return fresh.rescale(frame);
}

}  // namespace

// Buffers are reused across frames: a picture still held (by the encoder) is never drawn over, and a reused
// buffer shows only its new frame, whatever the frames' sizes and alpha bytes.
TEST(FrameRescaler, EachPictureShowsOnlyItsOwnFrame) {
    constexpr int kW = 40, kH = 30;
    FrameRescaler rescaler(kW, kH);
    const PixelBufferRef frames[] = {pattern(16, 12, 0, 255), pattern(20, 10, 9, 0), pattern(8, 24, 17, 128),
                                     pattern(16, 12, 25, 255)};
    PixelBufferRef held;
    for (const auto& frame : frames) {
        PixelBufferRef heldBefore = held ? freshlyDrawn(*frames[0], kW, kH) : nullptr;
        PixelBufferRef picture = rescaler.rescale(*frame);
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->width(), kW);
        EXPECT_EQ(picture->height(), kH);
        EXPECT_EQ(picture->pixelFormat(), kPixelFormat32BGRA);
        EXPECT_TRUE(samePixels(*picture, *freshlyDrawn(*frame, kW, kH)));
        {
            PixelBuffer::Lock lock(*picture);
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x) ASSERT_EQ(picture->baseAddress()[y * picture->bytesPerRow() + 4 * x + 3], 255);
        }
        if (held) {
            EXPECT_NE(picture, held);
            EXPECT_TRUE(samePixels(*held, *heldBefore));
        } else {
            held = picture;  // the first picture stays held throughout
        }
    }
}

TEST(FrameRescaler, AFrameAtTheRenderSizeIsPassedOnUncopied) {
    FrameRescaler rescaler(16, 12);
    auto frame = pattern(16, 12, 3, 255);
    EXPECT_EQ(rescaler.atRenderSize(frame), frame);
    auto other = pattern(12, 16, 3, 255);
    auto drawn = rescaler.atRenderSize(other);
    ASSERT_TRUE(drawn);
    EXPECT_NE(drawn, other);
    EXPECT_EQ(drawn->width(), 16);
    EXPECT_EQ(drawn->height(), 12);
}
