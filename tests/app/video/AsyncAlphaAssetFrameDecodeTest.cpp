/*
 * Checks a decoder that opens a movie and turns its frames into colour and alpha pairs. Movies are
 * written into a VideoClipFolder and opened by their bundle path. A decode() request works in two
 * stages, first on the global queue and then on the main run loop, so finishDecode() has to run
 * before the results are looked at. The finished pair stays pending until render() hands it to the
 * view and empties the decoder's slots.
 */
#include "app/video/AsyncAlphaAssetFrameDecode.h"

#include <gtest/gtest.h>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "tests/app/video/VideoClipFolder.h"

using namespace platform;

namespace {

// Runs the background read and the main-queue step that follows it.
void finishDecode() {
    // The order matters: the background read must be over before the run loop turns, or the
    // main-queue step may not be queued yet.
    ASSERT_TRUE(DispatchQueue::global().waitUntilIdle(20));
    RunLoop::main().runFor(0.0);
}

}  // namespace

TEST(AsyncAlphaAssetFrameDecode, OpensAMovieOnceAndReportsItsSize) {
    VideoClipFolder folder;
    folder.addMovie("eyes.mp4", {.codec = "libx264", .width = 64, .height = 48, .frames = 4});
    folder.addMovie("other.mp4", {.codec = "libx264", .width = 32, .height = 32, .frames = 2});
    auto decoder = AsyncAlphaAssetFrameDecode::asyncAlphaAssetFrameDecode();
    EXPECT_FALSE(decoder->isOpen());
    ASSERT_TRUE(decoder->openAsset(folder.bundleFile("eyes.mp4")));
    EXPECT_TRUE(decoder->isOpen());
    EXPECT_EQ(decoder->width(), 64u);
    EXPECT_EQ(decoder->height(), 48u);

    // A second opening is refused while a movie is open, and the first movie's URL and size stay:
    // width 64, not 32.
    EXPECT_FALSE(decoder->openAsset(folder.bundleFile("other.mp4")));
    EXPECT_TRUE(decoder->isOpen());
    EXPECT_EQ(decoder->assetURL(), folder.bundleFile("eyes.mp4"));
    EXPECT_EQ(decoder->width(), 64u);
}

TEST(AsyncAlphaAssetFrameDecode, AMissingOrMalformedMovieFailsWithALogLine) {
    VideoClipFolder folder;
    folder.addMovie("sound.mp4", {.audioOnly = true});
    testmovies::writeFile(folder.bundleFile("garbage.mp4"), std::vector<uint8_t>(4000, 0x5A));
    folder.addMovie("good.mp4", {.codec = "libx264", .frames = 2});
    struct Case {
        const char* file;
        const char* line;
    };
    const Case cases[] = {
        {"missing.mp4", "not tracks"},
        {"garbage.mp4", "not tracks"},
        {"sound.mp4", "only 1 video track can be decoded"},
    };
    // One decoder goes through all the failures, so state left by one of them would show in the
    // next case or in the good movie at the end.
    auto decoder = AsyncAlphaAssetFrameDecode::asyncAlphaAssetFrameDecode();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        LogCapture capture;
        EXPECT_FALSE(decoder->openAsset(folder.bundleFile(c.file)));
        EXPECT_FALSE(decoder->isOpen());
        EXPECT_TRUE(capture.contains(c.line));
    }
    EXPECT_TRUE(decoder->openAsset(folder.bundleFile("good.mp4"))) << "a failed opening leaves nothing behind";
}

TEST(AsyncAlphaAssetFrameDecode, ReadsAlternateFramesAsPairsUntilTheMovieEnds) {
    VideoClipFolder folder;
    folder.addMovie("eyes.mp4", {.codec = "libx264", .width = 64, .height = 48, .frames = 4});
    auto decoder = AsyncAlphaAssetFrameDecode::asyncAlphaAssetFrameDecode();
    auto view = CompositionView::compositionViewWithFrame(Rect(0, 0, 64, 48));
    ASSERT_TRUE(view);
    decoder->setRenderView(view);
    ASSERT_TRUE(decoder->openAsset(folder.bundleFile("eyes.mp4")));

    LogCapture capture;
    decoder->render();
    EXPECT_TRUE(capture.lines().empty()) << "nothing pending, nothing said";
    // Request 0 leaves currentFrame at 2 and request 2 leaves it at 4, just past the last of the
    // four frames (index 3).
    for (int32_t frame : {0, 2}) {
        SCOPED_TRACE(frame);
        decoder->decode(frame);
        finishDecode();
        EXPECT_EQ(decoder->currentFrame(), frame + 2);
        ASSERT_TRUE(decoder->renderPending());
        ASSERT_TRUE(decoder->rgbBuffer() && decoder->alphaBuffer());
        EXPECT_NE(decoder->rgbBuffer(), decoder->alphaBuffer());
        EXPECT_EQ(decoder->rgbBuffer()->pixelFormat(), kPixelFormat420VideoRange);
        // Kept here because render() empties the decoder's slot, and the view must show this very
        // buffer.
        const PixelBufferRef colour = decoder->rgbBuffer();
        decoder->render();
        EXPECT_FALSE(decoder->renderPending());
        EXPECT_EQ(view->rgbBuffer(), colour);
        EXPECT_EQ(view->currentFrame(), frame + 2);
        EXPECT_FALSE(decoder->rgbBuffer());
    }
    // Frame 4 does not exist in a movie of four frames, so this request closes the movie and
    // leaves no pair pending.
    decoder->decode(4);
    finishDecode();
    EXPECT_FALSE(decoder->isOpen()) << "the movie has ended";
    EXPECT_FALSE(decoder->renderPending());

    decoder->endSession();
    EXPECT_FALSE(decoder->rgbBuffer());
}
