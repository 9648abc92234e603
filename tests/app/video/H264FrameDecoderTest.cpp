/*
 * Encodes small pattern clips with H264FrameEncoder and feeds them to H264FrameDecoder, which
 * hands pictures to a callback and keeps the latest one. Decoding may still be running when the
 * call returns, so tests wait for the frame or end the session before they look at results.
 * Covered are picture quality and layout, errors, the tie between a session and its format, and
 * what ending or destroying the decoder waits for.
 */
#include "app/video/H264FrameDecoder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "app/video/H264FrameEncoder.h"
#include "platform/foundation/Log.h"
#include "tests/platform/video/VideoTestPictures.h"

using namespace platform;

namespace {

// Uses one encoder for the whole clip. A frame that is refused is left out, so the result can be
// shorter than count.
std::vector<SampleBufferRef> encodeClip(int count, int w = 64, int h = 48) {
    H264FrameEncoder encoder;
    encoder.setFrameDuration(0.041666668f);
    std::vector<SampleBufferRef> out;
    for (int i = 0; i < count; ++i) {
        encoder.setSampleBufferBlock([&out](SampleBufferRef s) { out.push_back(std::move(s)); });
        // Waiting before the callback is cleared makes sure the sample has arrived, and that
        // nothing writes to the local list after this function has returned.
        if (encoder.encodeH264CoreMediaFrame(videotest::makePattern(w, h, i))) encoder.waitForFrame();
        encoder.setSampleBufferBlock(nullptr);
    }
    encoder.endSession();
    return out;
}

// Collects delivered pictures under a lock. The callback keeps a pointer to this object, so it
// must stay alive while decodes are in flight; tests read the list without the lock once they have
// waited.
struct Pictures {
    std::mutex mutex;
    std::vector<PixelBufferRef> list;
    void attach(H264FrameDecoder& decoder) {
        decoder.setPixelBufferBlock([this](PixelBufferRef p) {
            std::lock_guard<std::mutex> lock(mutex);
            list.push_back(std::move(p));
        });
    }
};

}  // namespace

TEST(H264FrameDecoder, RoundTripOfEncodedFramesStaysCloseToTheSource) {
    auto frames = encodeClip(5);
    ASSERT_EQ(frames.size(), 5u);
    H264FrameDecoder decoder;
    Pictures pictures;
    pictures.attach(decoder);
    for (const auto& f : frames) {
        ASSERT_TRUE(decoder.decodeH264CoreMediaFrame(f));
        decoder.finishFrame();
    }
    decoder.waitForFrame();
    EXPECT_EQ(decoder.pixelType(), kPixelFormat32BGRA);
    ASSERT_EQ(pictures.list.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(pictures.list[i]);
        EXPECT_EQ(pictures.list[i]->pixelFormat(), kPixelFormat32BGRA);
        // Picture i is compared with pattern i, so the order of delivery is checked as well as the
        // quality.
        const auto error = videotest::compareWithPattern(*pictures.list[i], i);
        EXPECT_LT(error.mean, 2.5);
        EXPECT_LT(error.max, 12);
    }
    EXPECT_EQ(decoder.pixelBuffer(), pictures.list.back());
}

TEST(H264FrameDecoder, BiPlanarPicturesHaveAHalfSizeChromaPlane) {
    auto frames = encodeClip(1);
    H264FrameDecoder decoder;
    // Set before the first decode.
    decoder.setPixelType(kPixelFormat420VideoRange);
    Pictures pictures;
    pictures.attach(decoder);
    ASSERT_TRUE(decoder.decodeH264CoreMediaFrame(frames[0]));
    decoder.waitForFrame();
    ASSERT_EQ(pictures.list.size(), 1u);
    const auto& p = pictures.list[0];
    EXPECT_EQ(p->pixelFormat(), kPixelFormat420VideoRange);
    EXPECT_EQ(p->widthOfPlane(0), 64);
    EXPECT_EQ(p->heightOfPlane(0), 48);
    // In 4:2:0 one chroma sample covers 2 × 2 pixels, so 64 × 48 luma comes with 32 × 24 chroma.
    EXPECT_EQ(p->widthOfPlane(1), 32);
    EXPECT_EQ(p->heightOfPlane(1), 24);
    EXPECT_EQ(p->colorMatrix(), ColorMatrix::BT601);
}

TEST(H264FrameDecoder, ADecodeErrorIsLoggedAndNeverReachesTheCallback) {
    auto frames = encodeClip(1);
    H264FrameDecoder decoder;
    Pictures pictures;
    pictures.attach(decoder);
    ASSERT_TRUE(decoder.decodeH264CoreMediaFrame(frames[0]));
    decoder.waitForFrame();
    // A good picture is in place first, so the null found after the broken frame shows that the
    // failure removed it.
    ASSERT_TRUE(decoder.pixelBuffer());

    std::vector<uint8_t> broken(frames[0]->data(), frames[0]->data() + frames[0]->totalSampleSize());
    broken[0] = 0x7F;  // a NAL length past the end
    LogCapture logs;
    // The call still returns true: the damage is only found during decoding, after the frame was
    // accepted.
    ASSERT_TRUE(decoder.decodeH264CoreMediaFrame(
        SampleBuffer::createWithData(frames[0]->formatDescription(), broken, frames[0]->timing())));
    decoder.waitForFrame();
    EXPECT_TRUE(logs.contains("Error: Error Domain=OSStatus Code=-12909"));
    EXPECT_FALSE(decoder.pixelBuffer());
    EXPECT_EQ(pictures.list.size(), 1u);
}

TEST(H264FrameDecoder, IsBoundToTheFirstFramesFormat) {
    auto small = encodeClip(1, 32, 32);
    auto large = encodeClip(1, 64, 48);
    H264FrameDecoder decoder;
    ASSERT_TRUE(decoder.decodeH264CoreMediaFrame(small[0]));
    LogCapture logs;
    EXPECT_FALSE(decoder.decodeH264CoreMediaFrame(large[0]));
    EXPECT_TRUE(logs.contains("VTDecompressionSessionDecodeFrame status not `noErr`: -12916"));
    // Ending the session drops its format, so the next frame can start one with another size.
    decoder.endSession();
    EXPECT_TRUE(decoder.decodeH264CoreMediaFrame(large[0]));
}

TEST(H264FrameDecoder, EndSessionTwiceOrWithoutASessionDoesNothing) {
    H264FrameDecoder decoder;
    LogCapture logs;
    decoder.endSession();
    decoder.endSession();
    EXPECT_TRUE(logs.lines().empty());
}

TEST(H264FrameDecoder, EndingOrDestroyingWaitsForDecodesInFlight) {
    auto frames = encodeClip(3);
    std::atomic<int> delivered{0};
    {
        H264FrameDecoder decoder;
        // Twelve decodes are started without a wait, and the decoder is destroyed right after
        // them.
        for (int round = 0; round < 4; ++round)
            for (const auto& f : frames) ASSERT_TRUE(decoder.decodeH264CoreMediaFrame(f));
    }
    // Nothing of the session holds a frame any more: every decode in flight has finished.
    for (const auto& f : frames) EXPECT_EQ(f.use_count(), 1);

    H264FrameDecoder decoder;
    decoder.setPixelBufferBlock([&](PixelBufferRef) { ++delivered; });
    for (const auto& f : frames) decoder.decodeH264CoreMediaFrame(f);
    // No waitForFrame here: endSession alone must let all three callbacks run before it returns.
    decoder.endSession();
    EXPECT_EQ(delivered.load(), 3);
}

TEST(H264FrameDecoderDeathTest, ASampleWithoutFormatStopsTheApp) {
    // The null sample carries no format description, so the assertion on it ends the process.
    H264FrameDecoder decoder;
    EXPECT_DEATH(decoder.decodeH264CoreMediaFrame(nullptr), "formatDesc");
}
