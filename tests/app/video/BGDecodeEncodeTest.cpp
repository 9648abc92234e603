/*
 * Checks the re-encoding of whole movies into H.264 key frames of a given render size. Movies are
 * written into a VideoClipFolder, looked up by name, re-encoded on a worker thread and, where the
 * picture matters, decoded again and compared with the known pattern. A clip succeeds or fails as
 * a whole: on failure the result is false or null, the frame array is empty and the log tells why.
 * The work must stay off the main thread, which recompressKeyframes() refuses by aborting.
 */
#include "app/video/BGDecodeEncode.h"

#include <gtest/gtest.h>

#include "platform/foundation/Log.h"
#include "platform/video/H264Bitstream.h"
#include "tests/app/video/VideoClipFolder.h"

using namespace platform;

namespace {

constexpr float kFrameDuration = 0.041666668f;

// A sample passes if at least one of its NAL units is an IDR slice, as other units may travel with
// it; one that cannot be split into units fails. An empty list gives true, so the number of frames
// has to be checked separately.
bool allIdr(const std::vector<SampleBufferRef>& frames) {
    for (const auto& f : frames) {
        std::vector<NalUnit> units;
        if (!splitLengthPrefixed(f->data(), f->totalSampleSize(), &units)) return false;
        bool idr = false;
        for (const auto& u : units) idr |= u.type() == kNalTypeIdrSlice;
        if (!idr) return false;
    }
    return true;
}

// Goes through a worker because recompressKeyframes() aborts on the main thread. The job writes to
// locals by reference that are read right after, so this relies on onWorker() returning only when
// the job is done.
std::vector<SampleBufferRef> recompress(const std::string& name, Size renderSize, bool* result = nullptr) {
    std::vector<SampleBufferRef> frames;
    bool worked = false;
    VideoClipFolder::onWorker(
        [&] { worked = BGDecodeEncode::recompressKeyframes(name, kFrameDuration, renderSize, 2000000, frames); });
    if (result) *result = worked;
    return frames;
}

}  // namespace

// A movie this code did not write (MPEG-4 part 2 in .m4v, or H.264 from libx264 in .mp4), re-encoded to
// render sizes: the same size (no rescale), smaller, another aspect ratio (stretched, not letterboxed)
// and an odd size (rounded up to even).
TEST(BGDecodeEncode, ReencodesMoviesToTheRenderSizeAsKeyFrames) {
    VideoClipFolder folder;
    struct Case {
        const char* name;
        const char* codec;
        Size renderSize;
        int width, height;
        // Upper limit for the mean difference from the pattern; it is tighter for the movie that
        // keeps its size, since rescaling adds error to that of the coding.
        double meanError;
    };
    // In the odd case 33.9 × 25.2 becomes 34 × 26: each side goes up to the next even whole
    // number, so 25.2 does not end at 25.
    const Case cases[] = {
        {"same_2048.m4v", "mpeg4", {64, 48}, 64, 48, 3.5},
        {"smaller_2048.m4v", "mpeg4", {32, 24}, 32, 24, 5.0},
        {"square_2048.mp4", "libx264", {48, 48}, 48, 48, 5.0},
        {"odd_2048.m4v", "mpeg4", {33.9, 25.2}, 34, 26, 5.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testmovies::MovieSpec spec;
        spec.codec = c.codec;
        spec.frames = 6;
        folder.addMovie(c.name, spec);
        LogCapture logs;
        bool worked = false;
        auto frames = recompress(c.name, c.renderSize, &worked);
        EXPECT_TRUE(worked);
        ASSERT_EQ(frames.size(), 6u);
        EXPECT_TRUE(allIdr(frames));
        for (int i = 0; i < 6; ++i) {
            // A frame lasts 1/24 s, which is 25 ticks of a 600-per-second clock, so frame 5 is
            // stamped 125.
            EXPECT_EQ(frames[i]->presentationTimeStamp(), MediaTime::make(25 * i, 600));
            EXPECT_EQ(frames[i]->formatDescription()->width(), c.width);
            EXPECT_EQ(frames[i]->formatDescription()->height(), c.height);
        }
        auto pictures = VideoClipFolder::decodeToBGRA(frames);
        ASSERT_EQ(pictures.size(), 6u);
        for (int i = 0; i < 6; ++i) {
            // The pattern scales with the picture, so a stretched frame is the pattern drawn at the new size.
            EXPECT_LT(videotest::compareWithPattern(*pictures[i], i).mean, c.meanError) << "frame " << i;
        }
        EXPECT_TRUE(logs.contains("recompressKeyframesOnBackgroundThread"));
        EXPECT_TRUE(logs.contains("encoded \"" + std::string(c.name) + "\" as 6 frames"));
        EXPECT_TRUE(logs.contains("total encoded num bytes "));
    }
}

TEST(BGDecodeEncode, LooksUpOnlyTheFileNameInTheBundle) {
    VideoClipFolder folder;
    folder.addMovie("clip_1136.m4v");
    // The movie lies in the bundle without any folder, so it is found only if the leading path is
    // dropped.
    auto frames = recompress("some/folder/clip_1136.m4v", {64, 48});
    EXPECT_EQ(frames.size(), 5u);
}

TEST(BGDecodeEncode, TheBackgroundEntryReturnsTheFramesOrNull) {
    VideoClipFolder folder;
    folder.addMovie("clip.m4v");
    testmovies::MovieSpec empty;
    empty.frames = 0;
    folder.addMovie("empty.avi", empty);
    std::shared_ptr<const BGDecodeEncode::FrameArray> frames, none;
    LogCapture logs;
    // Both calls share one worker job; a movie that yields no frames gives null rather than an
    // empty array.
    VideoClipFolder::onWorker([&] {
        frames = BGDecodeEncode::recompressKeyframesOnBackgroundThread("clip.m4v", kFrameDuration, {64, 48}, 0);
        none = BGDecodeEncode::recompressKeyframesOnBackgroundThread("empty.avi", kFrameDuration, {64, 48}, 0);
    });
    ASSERT_TRUE(frames);
    EXPECT_EQ(frames->size(), 5u);
    EXPECT_FALSE(none);
    EXPECT_TRUE(logs.contains("encoded \"empty.avi\" as 0 frames"));
    // Starts as true, so the false expected below can only come from the call.
    bool worked = true;
    EXPECT_TRUE(recompress("empty.avi", {64, 48}, &worked).empty());
    EXPECT_FALSE(worked);  // a movie without frames reads fine but gives no clip
}

// Missing and malformed movies fail their clip with a log line; the app goes on.
TEST(BGDecodeEncode, BadMoviesFailTheClipCleanly) {
    VideoClipFolder folder;
    folder.addMovie("good.m4v");
    const auto bytes = testmovies::readFile(folder.bundleFile("good.m4v"));
    // Keeps the first nine tenths of the bytes, so the movie breaks off before its end.
    testmovies::writeFile(folder.bundleFile("cut.m4v"), std::vector<uint8_t>(bytes.begin(), bytes.begin() + bytes.size() * 9 / 10));
    auto scrambled = bytes;
    // Changes every seventh byte from 60 up to the middle of the file. XOR with a nonzero value
    // alters each byte it touches, while the first 60 bytes stay as they were.
    for (size_t i = 60; i < bytes.size() / 2; i += 7) scrambled[i] ^= 0x5A;
    testmovies::writeFile(folder.bundleFile("scrambled.m4v"), scrambled);
    testmovies::writeFile(folder.bundleFile("text.mp4"), std::vector<uint8_t>(3000, 't'));
    testmovies::writeFile(folder.bundleFile("empty.mp4"), {});
    testmovies::MovieSpec sound;
    sound.audioOnly = true;
    folder.addMovie("sound.mp4", sound);

    struct Case {
        const char* name;
        const char* line;
    };
    const Case cases[] = {
        {"missing.m4v", "movieFilePath is nil"},
        {"cut.m4v", "status = "},
        {"scrambled.m4v", "status = "},
        {"text.mp4", "AVAssetReader"},
        {"empty.mp4", "AVAssetReader"},
        {"sound.mp4", "only 1 video track can be decoded"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture logs;
        bool worked = true;
        auto frames = recompress(c.name, {64, 48}, &worked);
        EXPECT_FALSE(worked);
        EXPECT_TRUE(frames.empty());
        EXPECT_TRUE(logs.contains(c.line));
        // The second line names the full path of the movie, which is not expected when the lookup
        // finds no file.
        if (std::string(c.name) != "missing.m4v") {
            EXPECT_TRUE(logs.contains("decodeCoreVideoFramesFromMOV failed for " + folder.bundleFile(c.name)));
        }
    }
}

TEST(BGDecodeEncode, AFrameThatFailsToEncodeFailsTheWholeClip) {
    VideoClipFolder folder;
    folder.addMovie("clip.m4v");
    LogCapture logs;
    std::vector<SampleBufferRef> frames;
    bool appended = true, worked = true;
    VideoClipFolder::onWorker([&] {
        H264FrameEncoder encoder;
        // One good frame goes in first, to show that a later failure leaves earlier frames in the
        // array at this level.
        ASSERT_TRUE(BGDecodeEncode::encodeAndAppendToArray(videotest::makePattern(64, 48, 0), 0, {64, 48}, encoder,
                                                           frames, "clip"));
        // The injected failure hits one frame only, so it is set again before the whole-clip call
        // below.
        CompressionSession::failNextFrameForTesting(kVideoEncoderMalfunction);
        appended = BGDecodeEncode::encodeAndAppendToArray(videotest::makePattern(64, 48, 1), 1, {64, 48}, encoder,
                                                          frames, "clip");
        encoder.endSession();
        ASSERT_EQ(frames.size(), 1u);  // what came before stays until the clip gives up

        CompressionSession::failNextFrameForTesting(kVideoEncoderMalfunction);
        // The array still holds the frame appended above; the failed clip must hand it back empty,
        // not with that frame left in it.
        worked = BGDecodeEncode::recompressKeyframes("clip.m4v", kFrameDuration, {64, 48}, 0, frames);
    });
    EXPECT_FALSE(appended);
    EXPECT_FALSE(worked);
    EXPECT_TRUE(frames.empty());
    EXPECT_TRUE(logs.contains("Error: Error Domain=OSStatus Code=-12912"));
    EXPECT_TRUE(logs.contains("decodeCoreVideoFramesFromMOV failed for " + folder.bundleFile("clip.m4v")));
}

TEST(BGDecodeEncode, PixelBufferFromImageDrawsTopLeftOnACleanBuffer) {
    VideoClipFolder folder;
    // The image is smaller than the 8 × 6 buffer, so the test can tell drawing at its own size
    // from stretching.
    std::vector<uint32_t> red(4 * 2, 0xFFFF0000);
    auto image = Image::fromPixels(4, 2, red);
    auto buffer = BGDecodeEncode::pixelBufferFromCGImage(image, {8, 6}, false, false);
    ASSERT_TRUE(buffer);
    EXPECT_EQ(buffer->pixelFormat(), kPixelFormat32BGRA);
    PixelBuffer::Lock lock(*buffer);
    // BGRA memory holds blue first, so p[2] is red. The alpha byte is left out, and opaque red
    // reads 0xFF0000.
    auto pixel = [&](int x, int y) {
        const uint8_t* p = buffer->baseAddress() + y * buffer->bytesPerRow() + 4 * x;
        return (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
    };
    EXPECT_EQ(pixel(0, 0), 0xFF0000u);
    EXPECT_EQ(pixel(3, 1), 0xFF0000u);
    // The first pixel right of the image, the first one below it and the far corner: zeros here
    // show that the buffer was cleared and the image not scaled.
    EXPECT_EQ(pixel(4, 0), 0u);
    EXPECT_EQ(pixel(0, 2), 0u);
    EXPECT_EQ(pixel(7, 5), 0u);
}

TEST(BGDecodeEncodeDeathTest, TheMainThreadIsRefused) {
    std::vector<SampleBufferRef> frames;
    EXPECT_DEATH(BGDecodeEncode::recompressKeyframes("clip.m4v", kFrameDuration, {64, 48}, 0, frames),
                 "isMainThread");
}
