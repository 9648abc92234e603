// Compression and decompression sessions, alone and as a round trip.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/foundation/Log.h"
#include "platform/video/CompressionSession.h"
#include "platform/video/DecompressionSession.h"
#include "platform/video/H264Bitstream.h"
#include "tests/platform/video/VideoTestPictures.h"

using namespace platform;

namespace {

// Collects what the encoder's callback delivers. The vectors grow together under the mutex, so
// index i describes the same callback in all of them. Tests read them without the lock once
// completeFrames has returned, since it waits for the callbacks.
struct Encoded {
    std::mutex mutex;
    std::vector<SampleBufferRef> samples;
    std::vector<VideoStatus> statuses;
    std::vector<std::thread::id> threads;
};

// The callback keeps a reference to `out`, so `out` has to outlive the session. Callers declare
// the Encoded first, which makes the session go away before it.
std::unique_ptr<CompressionSession> makeEncoder(int w, int h, Encoded& out) {
    return CompressionSession::create(w, h, kVideoCodecH264, [&out](VideoStatus status, SampleBufferRef sample) {
        std::lock_guard<std::mutex> lock(out.mutex);
        out.statuses.push_back(status);
        out.samples.push_back(std::move(sample));
        out.threads.push_back(std::this_thread::get_id());
    });
}

// Encodes `count` pattern frames at pts 25*i/600 and waits for them.
std::vector<SampleBufferRef> encodeClip(int w, int h, int count, int64_t entropy = kH264EntropyCABAC,
                                        int64_t profile = kH264ProfileMainAutoLevel) {
    Encoded out;
    auto session = makeEncoder(w, h, out);
    // An interval of 1 makes each frame a key frame, so a test can decode any sample of the clip
    // without the ones before it.
    EXPECT_EQ(session->setProperty(CompressionProperty::MaxKeyFrameInterval, 1), kVideoOk);
    EXPECT_EQ(session->setProperty(CompressionProperty::H264EntropyMode, entropy), kVideoOk);
    EXPECT_EQ(session->setProperty(CompressionProperty::ProfileLevel, profile), kVideoOk);
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(session->encodeFrame(videotest::makePattern(w, h, i), MediaTime::make(25 * i, 600),
                                       MediaTime::make(600, 600)),
                  kVideoOk);
    // Has to come before the samples are read: callbacks run on another thread and may still be
    // adding to `out` until this returns.
    EXPECT_EQ(session->completeFrames(), kVideoOk);
    return out.samples;
}

// Counterpart of Encoded for the decoder: one entry per callback in each vector, failed frames
// included, with a null image for those. `times` keeps only the value of the timestamp, in the
// 1/600 units that the clips use.
struct Decoded {
    std::mutex mutex;
    std::vector<VideoStatus> statuses;
    std::vector<PixelBufferRef> images;
    std::vector<int64_t> times;
    std::vector<std::thread::id> threads;
};

// As with makeEncoder, `out` is captured by reference and has to be declared before the session
// that fills it.
std::unique_ptr<DecompressionSession> makeDecoder(const FormatDescriptionRef& format, uint32_t pixelFormat,
                                                  Decoded& out) {
    return DecompressionSession::create(
        format, pixelFormat, [&out](VideoStatus status, PixelBufferRef image, MediaTime pts, MediaTime) {
            std::lock_guard<std::mutex> lock(out.mutex);
            out.statuses.push_back(status);
            out.images.push_back(std::move(image));
            out.times.push_back(pts.value);
            out.threads.push_back(std::this_thread::get_id());
        });
}

// Reads the unsigned Exp-Golomb codes and bits at the start of a NAL unit's payload.
struct BitReader {
    const uint8_t* data;
    size_t size;
    size_t bit = 8;  // past the NAL header
    int next() {
        // Bits are taken from the most significant end of each byte: position 8 is the top bit of
        // data[1].
        int v = (data[bit / 8] >> (7 - bit % 8)) & 1;
        ++bit;
        return v;
    }
    // Counts the zeros before the first 1, then appends that many further bits to the 1 and
    // subtracts one. The bits 00101 give two zeros, then v goes 1, 2, 5, and the result is 4. A
    // single 1 bit gives 0.
    int ue() {
        int zeros = 0;
        while (next() == 0) ++zeros;
        int v = 1;
        for (int i = 0; i < zeros; ++i) v = (v << 1) | next();
        return v - 1;
    }
};

}  // namespace

// Submits six frames back to back, then checks status, thread, timing, attachments and NAL units
// of each sample. Matching the timestamp at index i against 25 * i is what proves the order of
// delivery.
TEST(CompressionSession, EveryFrameIsAnIdrKeyFrameDeliveredInOrderOffTheCallerThread) {
    Encoded out;
    auto session = makeEncoder(64, 48, out);
    ASSERT_TRUE(session);
    session->setProperty(CompressionProperty::MaxKeyFrameInterval, 1);
    const int count = 6;
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(session->encodeFrame(videotest::makePattern(64, 48, i), MediaTime::make(25 * i, 600),
                                       MediaTime::make(600, 600)),
                  kVideoOk);
    // No wait between submissions: completeFrames alone must cover every callback.
    ASSERT_EQ(session->completeFrames(), kVideoOk);
    ASSERT_EQ(out.samples.size(), size_t(count));
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(out.statuses[i], kVideoOk);
        // The test's own thread makes the submissions, so a callback run inside encodeFrame would
        // fail here.
        EXPECT_NE(out.threads[i], std::this_thread::get_id());
        const auto& s = out.samples[i];
        ASSERT_TRUE(s);
        EXPECT_EQ(s->presentationTimeStamp(), MediaTime::make(25 * i, 600));
        EXPECT_EQ(s->duration(), MediaTime::make(600, 600));
        // The attachment has to be present as well as false: a missing one could not be told from
        // false by the next check alone.
        EXPECT_TRUE(s->hasSampleAttachment(kSampleAttachmentDependsOnOthers));
        EXPECT_FALSE(s->sampleAttachment(kSampleAttachmentDependsOnOthers));
        EXPECT_FALSE(s->sampleAttachment(kSampleAttachmentNotSync));
        std::vector<NalUnit> units;
        ASSERT_TRUE(splitLengthPrefixed(s->data(), s->totalSampleSize(), &units));
        bool idr = false, other = false;
        for (const auto& u : units) {
            // Gathered over all units, since a sample may carry other NAL units or several slices
            // beside the one looked for.
            idr |= u.type() == kNalTypeIdrSlice;
            other |= u.type() == 1;  // a non-IDR slice
        }
        EXPECT_TRUE(idr);
        EXPECT_FALSE(other);
        // A decompression session is bound to one format description, so the clip must not change
        // it from sample to sample.
        EXPECT_EQ(s->formatDescription(), out.samples[0]->formatDescription());
    }
    EXPECT_EQ(out.samples[0]->formatDescription()->width(), 64);
    EXPECT_EQ(out.samples[0]->formatDescription()->colorMatrix(), ColorMatrix::BT601);
}

// Encodes one frame per combination and reads the outcome from the parameter sets in the sample's
// format description, not from the session's properties. This shows what the stream itself
// declares to a decoder.
TEST(CompressionSession, HonoursProfileAndEntropyCoding) {
    struct Case {
        int64_t profile, entropy;
        // Expected profile_idc in the SPS (66 Baseline, 77 Main, 100 High) and the entropy coding
        // flag in the PPS, where 1 means CABAC.
        int profileIdc, cabacFlag;
    };
    // Without CABAC a Main stream uses nothing beyond Constrained Baseline, and libx264 says so (66 with
    // the Main-compatible constraint flag).
    const Case cases[] = {
        {kH264ProfileMainAutoLevel, kH264EntropyCABAC, 77, 1},
        {kH264ProfileMainAutoLevel, kH264EntropyCAVLC, 66, 0},
        {kH264ProfileHighAutoLevel, kH264EntropyCABAC, 100, 1},
        {kH264ProfileBaselineAutoLevel, kH264EntropyCAVLC, 66, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "profile " << c.profileIdc);
        auto samples = encodeClip(32, 32, 1, c.entropy, c.profile);
        ASSERT_EQ(samples.size(), 1u);
        ASSERT_TRUE(samples[0]);
        for (const auto& set : samples[0]->formatDescription()->parameterSets()) {
            // The low five bits of the first byte hold the NAL type. In an SPS the next byte is
            // profile_idc and the one after it holds the constraint flags.
            if ((set[0] & 0x1F) == kNalTypeSps) {
                EXPECT_EQ(set[1], c.profileIdc);
                // 0x40 is constraint_set1_flag, by which a stream with another profile_idc
                // declares that it also conforms to Main.
                const bool mainCompatible = set[1] == 77 || (set[2] & 0x40) != 0;
                // Binds only the cases that asked for Main. The CAVLC one reports 66, so it passes
                // only through the constraint flag; the High and Baseline cases pass whatever the
                // flag says.
                EXPECT_TRUE(mainCompatible || c.profile != kH264ProfileMainAutoLevel);
            }
            if ((set[0] & 0x1F) == kNalTypePps) {
                BitReader r{set.data(), set.size()};
                r.ue();  // pic_parameter_set_id
                r.ue();  // seq_parameter_set_id
                // The entropy coding flag is the single bit right after the two ids, so both have
                // to be consumed first, even though their values are not used.
                EXPECT_EQ(r.next(), c.cabacFlag);
            }
        }
    }
}

// The picture is submitted at the odd size the session was asked for, while the session and the
// stream's format description both report 64x48. 4:2:0 chroma covers two pixels each way, which is
// why even sides are wanted.
TEST(CompressionSession, RoundsOddSizesUpToEven) {
    Encoded out;
    auto session = makeEncoder(63, 47, out);
    ASSERT_TRUE(session);
    EXPECT_EQ(session->width(), 64);
    EXPECT_EQ(session->height(), 48);
    session->encodeFrame(videotest::makePattern(63, 47, 0), MediaTime::make(0, 600), MediaTime::make(600, 600));
    session->completeFrames();
    ASSERT_EQ(out.samples.size(), 1u);
    ASSERT_TRUE(out.samples[0]);
    EXPECT_EQ(out.samples[0]->formatDescription()->width(), 64);
    EXPECT_EQ(out.samples[0]->formatDescription()->height(), 48);
}

// Covers refusals at three stages: at creation, on a live session, and after invalidate. Creation
// failures give a null session and put the reason in `status`; the later ones come back as return
// values.
TEST(CompressionSession, RefusesWhatItCannotDo) {
    VideoStatus status = 0;
    Encoded out;
    EXPECT_FALSE(CompressionSession::create(64, 48, fourCharCode('m', 'p', '4', 'v'), {}, &status));
    EXPECT_EQ(status, kVideoEncoderNotFound);
    EXPECT_FALSE(CompressionSession::create(0, 48, kVideoCodecH264, {}, &status));
    EXPECT_EQ(status, kVideoParameterError);

    auto session = makeEncoder(64, 48, out);
    EXPECT_EQ(session->setProperty(CompressionProperty::AllowFrameReordering, 1), kVideoPropertyNotSupported);
    EXPECT_EQ(session->setProperty(CompressionProperty::H264EntropyMode, 7), kVideoParameterError);
    EXPECT_EQ(session->encodeFrame(nullptr, MediaTime::make(0, 600), MediaTime::make(600, 600)), kVideoParameterError);
    // Preparing fixes the settings: from here on the session refuses a bit rate, whereas the
    // helpers set their properties before the first frame.
    ASSERT_EQ(session->prepareToEncodeFrames(), kVideoOk);
    EXPECT_EQ(session->setProperty(CompressionProperty::AverageBitRate, 500000), kVideoPropertyNotSupported);
    session->invalidate();
    EXPECT_EQ(session->encodeFrame(videotest::makePattern(64, 48, 0), MediaTime::make(0, 600), MediaTime::make(600, 600)),
              kVideoInvalidSession);
    EXPECT_EQ(session->completeFrames(), kVideoInvalidSession);
    // Refused submissions are reported by the return value alone and must not reach the callback
    // as well.
    EXPECT_TRUE(out.samples.empty());
}

TEST(CompressionSession, AFailedFrameReachesTheCallbackWithoutASample) {
    Encoded out;
    auto session = makeEncoder(32, 32, out);
    // Set on the class, not on a session, and used up by the next frame encoded. It therefore has
    // to come right before the frame meant to fail, and the second frame encodes normally.
    CompressionSession::failNextFrameForTesting(kVideoEncoderMalfunction);
    session->encodeFrame(videotest::makePattern(32, 32, 0), MediaTime::make(0, 600), MediaTime::make(600, 600));
    session->encodeFrame(videotest::makePattern(32, 32, 1), MediaTime::make(25, 600), MediaTime::make(600, 600));
    session->completeFrames();
    // The failed frame still takes its place in the sequence: two submissions give two callbacks,
    // the first with an error and a null sample.
    ASSERT_EQ(out.samples.size(), 2u);
    EXPECT_EQ(out.statuses[0], kVideoEncoderMalfunction);
    EXPECT_FALSE(out.samples[0]);
    EXPECT_EQ(out.statuses[1], kVideoOk);
    EXPECT_TRUE(out.samples[1]);
}

// Encodes four patterns, decodes them to BGRA and compares each image with the pattern of its own
// index. The limits on mean and largest error leave room for lossy coding and colour conversion
// but not for a wrong picture.
TEST(DecompressionSession, RoundTripStaysCloseToTheSource) {
    auto samples = encodeClip(64, 48, 4);
    ASSERT_EQ(samples.size(), 4u);
    Decoded out;
    auto session = makeDecoder(samples[0]->formatDescription(), kPixelFormat32BGRA, out);
    ASSERT_TRUE(session);
    for (const auto& s : samples) ASSERT_EQ(session->decodeFrame(s), kVideoOk);
    // Asks for any frames the decoder is holding back; the wait after it then covers their
    // callbacks too.
    EXPECT_EQ(session->finishDelayedFrames(), kVideoOk);
    ASSERT_EQ(session->waitForAsynchronousFrames(), kVideoOk);
    ASSERT_EQ(out.images.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(out.statuses[i], kVideoOk);
        EXPECT_EQ(out.times[i], 25 * i);
        // Decoding calls back on another thread, which is why the wait has to precede reading
        // `out`.
        EXPECT_NE(out.threads[i], std::this_thread::get_id());
        ASSERT_TRUE(out.images[i]);
        EXPECT_EQ(out.images[i]->pixelFormat(), kPixelFormat32BGRA);
        EXPECT_EQ(out.images[i]->colorMatrix(), ColorMatrix::BT601);
        auto error = videotest::compareWithPattern(*out.images[i], i);
        EXPECT_LT(error.mean, 2.5);
        EXPECT_LT(error.max, 12);
    }
}

// Requests the two-plane format, where a 64x48 picture has a 32x24 plane of interleaved chroma
// pairs.
TEST(DecompressionSession, BiPlanarOutputHasAHalfSizeChromaPlane) {
    auto samples = encodeClip(64, 48, 1);
    Decoded out;
    auto session = makeDecoder(samples[0]->formatDescription(), kPixelFormat420VideoRange, out);
    session->decodeFrame(samples[0]);
    session->waitForAsynchronousFrames();
    ASSERT_EQ(out.images.size(), 1u);
    auto& image = out.images[0];
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelFormat(), kPixelFormat420VideoRange);
    EXPECT_EQ(image->planeCount(), 2);
    EXPECT_EQ(image->widthOfPlane(1), 32);
    EXPECT_EQ(image->heightOfPlane(1), 24);
    // Video range: luma of the pattern sits inside 16..235.
    PixelBuffer::Lock lock(*image);
    // Plane addresses are only available under the lock above. The loop looks at the first luma
    // row alone.
    const uint8_t* y = image->baseAddressOfPlane(0);
    for (int x = 0; x < 64; ++x) {
        EXPECT_GE(y[x], 16);
        EXPECT_LE(y[x], 235);
    }
}

// The format given at creation decides what the session takes. A frame of another size is turned
// away by the return value without a callback, and the session goes on working, so only the small
// frame yields an image.
TEST(DecompressionSession, IsBoundToItsFirstFormatDescription) {
    auto small = encodeClip(32, 32, 1);
    auto large = encodeClip(64, 48, 1);
    Decoded out;
    auto session = makeDecoder(small[0]->formatDescription(), kPixelFormat32BGRA, out);
    EXPECT_FALSE(session->canAcceptFormatDescription(*large[0]->formatDescription()));
    EXPECT_EQ(session->decodeFrame(large[0]), kVideoFormatDescriptionChange);
    EXPECT_EQ(session->decodeFrame(small[0]), kVideoOk);
    session->waitForAsynchronousFrames();
    EXPECT_EQ(out.images.size(), 1u);
}

// Feeds four kinds of damaged sample, then a good one, through a single session. Each bad frame
// must come back as an error with no image, and the good one must still decode.
TEST(DecompressionSession, BadDataFailsTheFrameNotTheSession) {
    auto samples = encodeClip(64, 48, 2);
    const auto& format = samples[0]->formatDescription();
    const auto timing = samples[0]->timing();
    std::vector<uint8_t> good(samples[0]->data(), samples[0]->data() + samples[0]->totalSampleSize());
    std::vector<uint8_t> overlong = good;
    // Overwrites the most significant byte of the first big-endian length prefix.
    overlong[0] = 0x7F;  // a NAL length far past the end
    std::vector<uint8_t> garbage(good.size());
    // A fixed pattern (11, 48, 85 and so on, wrapping at 256) keeps the bytes the same on each
    // run.
    for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<uint8_t>(i * 37 + 11);
    std::vector<uint8_t> truncated(good.begin(), good.begin() + good.size() / 3);
    // The last entry is an empty vector, a sample with no bytes at all.
    const std::vector<std::vector<uint8_t>> cases = {overlong, garbage, truncated, {}};

    LogCapture logs;
    Decoded out;
    auto session = makeDecoder(format, kPixelFormat32BGRA, out);
    // Damaged content does not make the submission fail: decodeFrame still returns kVideoOk, and
    // the error arrives through the callback.
    for (const auto& data : cases) ASSERT_EQ(session->decodeFrame(SampleBuffer::createWithData(format, data, timing)), kVideoOk);
    // This is the second frame of the clip, decodable here only because encodeClip makes key
    // frames throughout. It is compared with pattern 1 below for the same reason.
    session->decodeFrame(samples[1]);
    session->waitForAsynchronousFrames();
    ASSERT_EQ(out.statuses.size(), cases.size() + 1);
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NE(out.statuses[i], kVideoOk);
        EXPECT_FALSE(out.images[i]);
    }
    EXPECT_EQ(out.statuses.back(), kVideoOk);
    ASSERT_TRUE(out.images.back());
    EXPECT_LT(videotest::compareWithPattern(*out.images.back(), 1).mean, 2.5);
    EXPECT_TRUE(logs.contains("DecompressionSession:"));
}

// Queues the same key frame 20 times and invalidates at once. How many callbacks get through
// depends on timing, so anything from 0 to 20 is accepted, but the number may not change
// afterwards.
TEST(DecompressionSession, InvalidateStopsCallbacksAndRefusesWork) {
    auto samples = encodeClip(32, 32, 1);
    Decoded out;
    auto session = makeDecoder(samples[0]->formatDescription(), kPixelFormat32BGRA, out);
    for (int i = 0; i < 20; ++i) session->decodeFrame(samples[0]);
    session->invalidate();
    // Read without the mutex: once invalidate has returned, no callback may still be running or
    // start later.
    const size_t delivered = out.images.size();
    EXPECT_LE(delivered, 20u);
    EXPECT_EQ(session->decodeFrame(samples[0]), kVideoInvalidSession);
    EXPECT_EQ(session->waitForAsynchronousFrames(), kVideoInvalidSession);
    EXPECT_EQ(out.images.size(), delivered);
}

// Destroys the session from inside its own callback while a second frame is queued. The session
// must survive being deleted on the thread that is calling back, and must drop the queued frame.
TEST(DecompressionSession, ACallbackMayDropItsOwnSession) {
    auto samples = encodeClip(32, 32, 1);
    std::unique_ptr<DecompressionSession> session;
    std::atomic<int> calls{0};
    std::mutex gate;
    // Held until both frames are submitted; otherwise the first callback could delete the session
    // before the second decodeFrame call.
    gate.lock();
    session = DecompressionSession::create(samples[0]->formatDescription(), kPixelFormat32BGRA,
                                           [&](VideoStatus, PixelBufferRef, MediaTime, MediaTime) {
                                               std::lock_guard<std::mutex> wait(gate);
                                               ++calls;
                                               session.reset();
                                           });
    // Submitting through a plain pointer leaves `session` itself to the callback, which resets it.
    // The pointer is valid only while the gate is held.
    auto* raw = session.get();
    raw->decodeFrame(samples[0]);
    raw->decodeFrame(samples[0]);
    gate.unlock();
    // The callback counts and resets under the gate, so seeing calls above 0 with the gate in hand
    // means the reset has finished too. Each pass releases the gate to let the callback in.
    while (true) {
        std::lock_guard<std::mutex> wait(gate);
        if (calls.load() > 0) break;
    }
    std::lock_guard<std::mutex> wait(gate);
    // Two frames were submitted, but the second must not be delivered once the first callback has
    // dropped the session.
    EXPECT_EQ(calls.load(), 1);
    EXPECT_FALSE(session);
}

TEST(DecompressionSession, RefusesOtherCodecsAndOutputFormats) {
    VideoStatus status = 0;
    // This description is for an uncompressed BGRA image, so there is no codec to decode; the
    // failure is in the input. The second case pairs a proper H.264 description with an output
    // format that is not supported.
    EXPECT_FALSE(DecompressionSession::create(VideoFormatDescription::createForImage(8, 8, kPixelFormat32BGRA),
                                              kPixelFormat32BGRA, {}, &status));
    EXPECT_EQ(status, kVideoDecoderNotFound);
    auto samples = encodeClip(32, 32, 1);
    EXPECT_FALSE(DecompressionSession::create(samples[0]->formatDescription(), fourCharCode('y', 'u', 'v', 's'), {},
                                              &status));
    EXPECT_EQ(status, kVideoParameterError);
}
