/*
 * Runs FrameConverter in both directions against flat grey pictures whose converted values can be
 * worked out by hand. toPixelBuffer turns a decoded YUV frame into a BGRA or bi-planar pixel
 * buffer, and toFrame scales a BGRA buffer into a frame that is already allocated. One converter
 * serves a whole test while sizes and output formats change between calls. Pixels are read through
 * a PixelBuffer::Lock, and small tolerances allow for rounding in the conversion.
 */
#include "platform/video/FrameConverter.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/frame.h>
}

#include "platform/video/FFmpegSupport.h"

using namespace platform;

namespace {

FramePtr makeFrame(int w, int h, AVColorSpace space) {
    FramePtr f(av_frame_alloc());
    f->format = AV_PIX_FMT_YUV420P;
    f->width = w;
    f->height = h;
    f->colorspace = space;
    f->color_range = AVCOL_RANGE_MPEG;
    av_frame_get_buffer(f.get(), 0);
    for (int p = 0; p < 3; ++p) {
        // Chroma rows round up, so the 3-row frames of the width test have 2 chroma rows.
        const int rows = p ? (h + 1) / 2 : h;
        // Filling to linesize rather than to the width also gives the row padding a defined value.
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < f->linesize[p]; ++x) f->data[p][y * f->linesize[p] + x] = p ? 128 : 180;
    }
    return f;
}

}  // namespace

// swscale writes a little past the end of tightly sized BGRA rows at some widths; the padded pixel
// buffers must absorb it (the sanitizer build checks).
TEST(FrameConverter, WideFramesStayInsideTheirBuffers) {
    FrameConverter converter;
    for (int w : {2732, 2730, 2048, 1366, 698}) {
        SCOPED_TRACE(w);
        auto frame = makeFrame(w, 3, AVCOL_SPC_SMPTE170M);
        for (uint32_t format : {kPixelFormat32BGRA, kPixelFormat420VideoRange}) {
            auto image = converter.toPixelBuffer(*frame, format);
            ASSERT_TRUE(image);
            EXPECT_EQ(image->width(), w);
        }
        auto bgra = converter.toPixelBuffer(*frame, kPixelFormat32BGRA);
        PixelBuffer::Lock lock(*bgra);
        // Last pixel of the third and last row, where a row cut short would show first.
        const uint8_t* last = bgra->baseAddress() + 2 * bgra->bytesPerRow() + 4 * (w - 1);
        // (180 - 16) * 255 / 219 is about 191.
        EXPECT_NEAR(last[1], 191, 2);  // grey of luma 180, video range
        EXPECT_EQ(last[3], 255);
    }
}

TEST(FrameConverter, AttachesTheStreamsColourMatrix) {
    FrameConverter converter;
    const std::pair<AVColorSpace, ColorMatrix> cases[] = {{AVCOL_SPC_BT709, ColorMatrix::BT709},
                                                          {AVCOL_SPC_SMPTE170M, ColorMatrix::BT601},
                                                          {AVCOL_SPC_BT470BG, ColorMatrix::BT601},
                                                          {AVCOL_SPC_UNSPECIFIED, ColorMatrix::Unspecified}};
    for (const auto& [space, matrix] : cases) {
        auto image = converter.toPixelBuffer(*makeFrame(16, 16, space), kPixelFormat420VideoRange);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->colorMatrix(), matrix);
    }
}

TEST(FrameConverter, StretchesPicturesToTheFramesSize) {
    FrameConverter converter;
    auto source = PixelBuffer::create(10, 6, kPixelFormat32BGRA);
    {
        PixelBuffer::Lock lock(*source);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 10; ++x) {
                uint8_t* p = source->baseAddress() + y * source->bytesPerRow() + 4 * x;
                p[0] = p[1] = p[2] = 235;
                p[3] = 255;
            }
    }
    // The target starts with luma 180, so reading 218 below shows that toFrame replaced it: 16 +
    // 235 * 219 / 255 is about 217.8.
    auto frame = makeFrame(40, 30, AVCOL_SPC_SMPTE170M);
    ASSERT_TRUE(converter.toFrame(*source, *frame));
    // White-ish BGR 235 maps to luma near 218 in video range, everywhere in the stretched picture.
    EXPECT_NEAR(frame->data[0][0], 218, 2);
    // Bottom right pixel of the 40x30 frame, which a 10x6 copy without stretching would leave at
    // 180.
    EXPECT_NEAR(frame->data[0][29 * frame->linesize[0] + 39], 218, 2);
}
