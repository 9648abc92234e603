/*
 * Feeds pattern pictures to H264FrameEncoder and checks the samples handed to its callback. The
 * encoder creates its session at the first usable frame and counts frames to work out their times;
 * ending the session restarts that count. Samples arrive on another thread, so each test sets the
 * callback, encodes and waits before it reads anything. The rest covers bit rate settings, session
 * and frame errors, and ending a session at odd moments.
 */
#include "app/video/H264FrameEncoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/Log.h"
#include "platform/video/H264Bitstream.h"
#include "tests/platform/video/VideoTestPictures.h"

using namespace platform;

namespace {

// Encodes `count` pattern frames the way the re-encoding tool does: callback, encode, wait, clear.
std::vector<SampleBufferRef> encodeFrames(H264FrameEncoder& encoder, int count, int w = 64, int h = 48) {
    // The session is left open, so a caller can go on with the same encoder and a running frame
    // count.
    std::vector<SampleBufferRef> out;
    for (int i = 0; i < count; ++i) {
        encoder.setSampleBufferBlock([&out](SampleBufferRef s) { out.push_back(std::move(s)); });
        // Waiting makes sure the callback has run before it is cleared. A refused frame is not
        // waited for, since waiting without a session logs an error.
        if (encoder.encodeH264CoreMediaFrame(videotest::makePattern(w, h, i))) encoder.waitForFrame();
        encoder.setSampleBufferBlock(nullptr);
    }
    return out;
}

// True if the sample holds at least one IDR slice and no slice of type 1, which is a non-IDR
// slice. Other units, such as parameter sets, are passed over; data that cannot be split gives
// false.
bool isIdrOnly(const SampleBuffer& s) {
    std::vector<NalUnit> units;
    if (!splitLengthPrefixed(s.data(), s.totalSampleSize(), &units)) return false;
    bool idr = false;
    for (const auto& u : units) {
        if (u.type() == 1) return false;
        idr |= u.type() == kNalTypeIdrSlice;
    }
    return idr;
}

}  // namespace

TEST(H264FrameEncoder, EveryFrameIsAKeyFrameAtItsTimeInSixHundredths) {
    struct Case {
        float frameDuration;
        int step;
        float storedDuration;
    };
    // The step is the duration in ticks of 1/600 s: 0.041666668 × 600 = 25. Zero and negative
    // durations are replaced by 1/30 s, which gives 20.
    const Case cases[] = {{0.041666668f, 25, 0.041666668f}, {0.0f, 20, 0.033333335f}, {-1.0f, 20, 0.033333335f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frameDuration);
        H264FrameEncoder encoder;
        encoder.setFrameDuration(c.frameDuration);
        auto frames = encodeFrames(encoder, 4);
        EXPECT_EQ(encoder.frameDuration(), c.storedDuration);
        EXPECT_EQ(encoder.frameOffset(), 4);
        ASSERT_EQ(frames.size(), 4u);
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            ASSERT_TRUE(frames[i]);
            EXPECT_EQ(frames[i]->presentationTimeStamp(), MediaTime::make(c.step * i, 600));
            // The sample's own duration is one second whatever the step between frames.
            EXPECT_EQ(frames[i]->duration(), MediaTime::make(600, 600));
            EXPECT_TRUE(isIdrOnly(*frames[i]));
        }
        EXPECT_EQ(encoder.sampleBuffer(), frames.back());
    }
}

TEST(H264FrameEncoder, LongClipsKeepTheirTimesExact) {
    // Single-precision products: frame 1000 at 1/24 s lands on 25000, not one tick off.
    H264FrameEncoder encoder;
    encoder.setFrameDuration(0.041666668f);
    encoder.setFrameOffset(0);
    ASSERT_EQ(encodeFrames(encoder, 1, 16, 16).size(), 1u);
    // Moving the offset gives the next frame index 1000 without encoding the thousand before it:
    // 1000 / 24 s × 600 = 25000.
    encoder.setFrameOffset(1000);
    auto frames = encodeFrames(encoder, 1, 16, 16);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0]->presentationTimeStamp(), MediaTime::make(25000, 600));
}

TEST(H264FrameEncoder, AskedBitRateReachesTheEncoder) {
    // libx264 writes its settings into the first frame; "bitrate=" is the average rate in kbit/s.
    const std::pair<int32_t, std::string> cases[] = {{0, "bitrate=2000 "}, {500000, "bitrate=500 "}};
    for (const auto& [rate, text] : cases) {
        H264FrameEncoder encoder;
        encoder.setAveBitrate(rate);
        auto frames = encodeFrames(encoder, 1, 32, 32);
        ASSERT_EQ(frames.size(), 1u);
        // The length is passed explicitly because the payload is binary and may hold zero bytes.
        const std::string payload(reinterpret_cast<const char*>(frames[0]->data()), frames[0]->totalSampleSize());
        EXPECT_NE(payload.find(text), std::string::npos) << text;
        EXPECT_NE(payload.find("cabac=1"), std::string::npos);
        EXPECT_NE(payload.find("keyint=1 "), std::string::npos);
        EXPECT_NE(payload.find("bframes=0"), std::string::npos);
    }
}

TEST(H264FrameEncoder, CallbacksRunOffTheCallingThread) {
    H264FrameEncoder encoder;
    std::thread::id callbackThread;
    encoder.setSampleBufferBlock([&](SampleBufferRef) { callbackThread = std::this_thread::get_id(); });
    ASSERT_TRUE(encoder.encodeH264CoreMediaFrame(videotest::makePattern(16, 16, 0)));
    encoder.waitForFrame();
    // A default thread id stands for no thread, so this proves that the callback ran at all.
    EXPECT_NE(callbackThread, std::thread::id());
    EXPECT_NE(callbackThread, std::this_thread::get_id());
}

TEST(H264FrameEncoder, AFailedSessionCreationIsRetriedAtTheNextFrame) {
    H264FrameEncoder encoder;
    LogCapture logs;
    EXPECT_FALSE(encoder.encodeH264CoreMediaFrame(nullptr));
    EXPECT_TRUE(logs.contains("VTCompressionSessionCreate status not `noErr`: -12902"));
    auto frames = encodeFrames(encoder, 2, 16, 16);
    ASSERT_EQ(frames.size(), 2u);
    // The refused frame did not use up a place in the count, so the first real one starts at 0.
    EXPECT_EQ(frames[0]->presentationTimeStamp().value, 0);
}

TEST(H264FrameEncoder, AFrameErrorDeliversNullAndIsLogged) {
    H264FrameEncoder encoder;
    // Opens the session and leaves a good sample behind, so the failure below hits a single frame
    // and the null sample afterwards is its doing.
    encodeFrames(encoder, 1, 16, 16);
    LogCapture logs;
    std::vector<SampleBufferRef> out;
    int calls = 0;
    encoder.setSampleBufferBlock([&](SampleBufferRef s) {
        ++calls;
        out.push_back(std::move(s));
    });
    CompressionSession::failNextFrameForTesting(kVideoEncoderMalfunction);
    // Returns true because the frame was accepted; the error arrives through the callback, as a
    // null sample.
    EXPECT_TRUE(encoder.encodeH264CoreMediaFrame(videotest::makePattern(16, 16, 1)));
    encoder.waitForFrame();
    EXPECT_EQ(calls, 1);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_FALSE(out[0]);
    EXPECT_FALSE(encoder.sampleBuffer());
    EXPECT_TRUE(logs.contains("Error: Error Domain=OSStatus Code=-12912"));
}

TEST(H264FrameEncoder, EndSessionIsSafeAndRestartsTheCount) {
    H264FrameEncoder encoder;
    encoder.endSession();
    {
        LogCapture logs;
        // Without a session there is nothing to wait for, so the call returns and logs the status.
        encoder.waitForFrame();
        EXPECT_TRUE(logs.contains("VTCompressionSessionCompleteFrames status kVTInvalidSessionErr"));
    }
    encoder.setFrameDuration(0.041666668f);
    encodeFrames(encoder, 3, 16, 16);
    // The second call finds no session and must leave the encoder usable.
    encoder.endSession();
    encoder.endSession();
    auto frames = encodeFrames(encoder, 1, 16, 16);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0]->presentationTimeStamp().value, 0);
    EXPECT_EQ(encoder.frameOffset(), 1);
}

TEST(H264FrameEncoder, DestructionWithoutFramesDoesNothing) {
    // Declared outside the inner block so that it also catches what the encoder's destructor logs.
    LogCapture logs;
    { H264FrameEncoder encoder; }
    EXPECT_TRUE(logs.lines().empty());
}
