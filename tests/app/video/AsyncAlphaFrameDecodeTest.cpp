/*
 * Checks that a decoder working on two queues, one for colour and one for alpha, hands the view
 * only complete pairs that belong to one request. Pairs of flat pictures with known luma are
 * encoded, decoded and recognised again by reading a pixel. QueueGate holds a queue back so that a
 * half can be made to arrive late, and waitForDecodes() lets both halves finish. A pair reaches
 * the view only through render(), and only while renderPending is set, which the caller does.
 */
#include "app/video/AsyncAlphaFrameDecode.h"

#include <gtest/gtest.h>

#include "app/video/DecodedVideoFrames.h"
#include "platform/foundation/Log.h"
#include "tests/app/video/AlphaPairSupport.h"
#include "tests/platform/layers/LayerTestSupport.h"

using namespace platform;
using alphapair::QueueGate;

namespace {

// Compressed colour-and-alpha pairs that tell themselves apart: pair i has colour luma 40 + 40 i and
// alpha luma 235 − 20 i.
int colourLuma(int pair) { return 40 + 40 * pair; }
// Pairs 0, 1 and 2 have colour 40, 80, 120 and alpha 235, 215, 195. The steps of 40 and 20 are far
// wider than the tolerance of 2 allowed for coding loss, so a wrong half cannot pass for the right
// one.
int alphaLuma(int pair) { return 235 - 20 * pair; }

// Colour and alpha pictures alternate in the list, so encoded frames 2i and 2i + 1 become pair i.
// A wrong count is reported here without stopping, which is why tests that index several pairs
// assert the size first.
std::vector<FramePair> makePairs(int count, int w = 48, int h = 32) {
    std::vector<PixelBufferRef> pictures;
    for (int i = 0; i < count; ++i) {
        pictures.push_back(alphapair::flat(w, h, {static_cast<uint8_t>(colourLuma(i)), 128, 128}));
        pictures.push_back(alphapair::makeAlpha(w, h, [i](int, int) { return static_cast<uint8_t>(alphaLuma(i)); }));
    }
    auto pairs = DecodedVideoFrames::compatWrapFrame01Pairs(alphapair::encode(pictures));
    EXPECT_EQ(static_cast<int>(pairs.size()), count);
    return pairs;
}

// Each half has its own queue, so one being idle says nothing about the other.
void waitForDecodes(AsyncAlphaFrameDecode& decoder) {
    ASSERT_TRUE(decoder.rgbQueue()->waitUntilIdle(20));
    ASSERT_TRUE(decoder.alphaQueue()->waitUntilIdle(20));
}

// The member initialisers run before the constructor body, so decoder and view both exist when
// they are connected. The decoder id is the prefix expected in the log lines.
struct Fixture {
    std::shared_ptr<AsyncAlphaFrameDecode> decoder = AsyncAlphaFrameDecode::asyncAlphaFrameDecode();
    std::shared_ptr<CompositionView> view = CompositionView::compositionViewWithFrame(Rect(0, 0, 48, 32));
    Fixture() {
        EXPECT_TRUE(view);
        decoder->setRenderView(view);
        decoder->setDecoderId("decoder1");
    }
};

}  // namespace

TEST(AsyncAlphaFrameDecode, ShowsOnlyThePairOfTheLatestRequest) {
    const auto pairs = makePairs(2);
    ASSERT_EQ(pairs.size(), 2u);
    struct Case {
        const char* name;
        bool earlyPicturesLate;  // frame 7's pictures arrive only after frame 8 was requested
    };
    for (const Case& c : {Case{"pictures of 7 late", true}, Case{"pictures of 7 in time", false}}) {
        SCOPED_TRACE(c.name);
        Fixture f;
        {
            // The inner scope matters: the gates open when it ends, before the wait that follows
            // it. Waiting with a gate still held would time out.
            QueueGate rgbGate(*f.decoder->rgbQueue()), alphaGate(*f.decoder->alphaQueue());
            if (!c.earlyPicturesLate) {
                // Opened before the first request, the gates hold nothing back, and frame 7 fills
                // both slots before frame 8 is asked for.
                rgbGate.release();
                alphaGate.release();
            }
            f.decoder->decode(pairs[0][0], pairs[0][1], 7);
            if (!c.earlyPicturesLate) {
                waitForDecodes(*f.decoder);
                ASSERT_TRUE(f.decoder->rgbBuffer() && f.decoder->alphaBuffer());
            }
            f.decoder->decode(pairs[1][0], pairs[1][1], 8);
            EXPECT_EQ(f.decoder->currentFrame(), 8);
            if (c.earlyPicturesLate) {
                EXPECT_FALSE(f.decoder->rgbBuffer()) << "a request empties both slots";
                EXPECT_FALSE(f.decoder->alphaBuffer());
            }
        }
        waitForDecodes(*f.decoder);
        ASSERT_TRUE(f.decoder->rgbBuffer() && f.decoder->alphaBuffer());
        // Frame 8 was given pair 1, so its luma is 40 + 40 × 1 = 80; a leftover picture of frame 7
        // would read 40.
        EXPECT_NEAR(alphapair::lumaAt(*f.decoder->rgbBuffer(), 10, 10), 80, 2) << "frame 8's colour picture";

        f.decoder->setRenderPending(true);
        f.decoder->render();
        EXPECT_TRUE(f.decoder->renderPending()) << "the caller resets it";
        ASSERT_TRUE(f.view->rgbBuffer());
        EXPECT_EQ(f.view->currentFrame(), 8);
        EXPECT_NEAR(alphapair::lumaAt(*f.view->rgbBuffer(), 10, 10), 80, 2);
        EXPECT_FALSE(f.decoder->rgbBuffer()) << "delivered pairs leave the slots";
        // And the pair reaches the screen: luma 80 is a grey of (80 − 16) × 1.164 ≈ 75 (0x4B), alpha
        // luma 215 an opacity of (215 − 16) × 1.164 ≈ 231 (0xE7), so premultiplied 0x44.
        f.view->display();
        EXPECT_TRUE(layertest::pixelNear(f.view->layer()->contents()->pixelARGB(4, 4), 0xE7444444, 3));
    }
}

TEST(AsyncAlphaFrameDecode, NeverDeliversAPairMixedFromTwoRequests) {
    // Requests follow each other at once or after one or both halves finished, with a render after each:
    // whatever is delivered must be one request's colour and alpha, with that request's frame number.
    const auto pairs = makePairs(3);
    ASSERT_EQ(pairs.size(), 3u);
    Fixture f;
    f.decoder->setRenderPending(true);
    // Keeps the log lines of renders that find a half missing out of the test output.
    LogCapture quiet;
    int delivered = 0;
    PixelBufferRef last;
    for (int frame = 0; frame < 300; ++frame) {
        f.decoder->decode(pairs[frame % 3][0], pairs[frame % 3][1], frame);
        // The remainder picks what has surely finished before the render: 0 nothing, 1 colour, 2
        // alpha, 3 both. A half that is not waited for may be done or not, which varies the timing
        // further.
        if (frame % 4 == 1 || frame % 4 == 3) {
            ASSERT_TRUE(f.decoder->rgbQueue()->waitUntilIdle(20));
        }
        if (frame % 4 == 2 || frame % 4 == 3) {
            ASSERT_TRUE(f.decoder->alphaQueue()->waitUntilIdle(20));
        }
        f.decoder->render();
        // The view keeps its last pair when nothing is delivered, so an unchanged buffer means
        // there is nothing new to check. Holding the reference in `last` keeps that buffer alive,
        // so a new picture cannot turn up at the same address.
        if (f.view->rgbBuffer() == last) continue;
        last = f.view->rgbBuffer();
        ++delivered;
        // The view's frame number leads back to the request: frame 7 gives pair 7 % 3 = 1, so
        // colour 80 and alpha 215 must be on show together.
        const int pair = f.view->currentFrame() % 3;
        ASSERT_NEAR(alphapair::lumaAt(*f.view->rgbBuffer(), 5, 5), colourLuma(pair), 2) << frame;
        ASSERT_NEAR(alphapair::lumaAt(*f.view->alphaBuffer(), 5, 5), alphaLuma(pair), 2) << frame;
    }
    waitForDecodes(*f.decoder);
    f.decoder->render();
    EXPECT_EQ(f.view->currentFrame(), 299);
    // Guards against a loop that compared nothing; every fourth request waits for both halves and
    // so has a pair to deliver.
    EXPECT_GT(delivered, 0);
}

TEST(AsyncAlphaFrameDecode, RenderNamesTheMissingHalfAndShowsNothingNew) {
    const auto pairs = makePairs(2);
    ASSERT_EQ(pairs.size(), 2u);
    Fixture f;
    f.decoder->decode(pairs[0][0], pairs[0][1], 2);
    waitForDecodes(*f.decoder);
    f.decoder->setRenderPending(true);
    f.decoder->render();
    ASSERT_TRUE(f.view->rgbBuffer());
    // Pair 0, shown as frame 2, is the reference: none of the cases below may replace it.
    const PixelBufferRef shown = f.view->rgbBuffer();

    struct Case {
        const char* name;
        int32_t frame;
        bool pending, holdColour, holdAlpha;
        const char* line;  // null: nothing logged
    };
    // With both halves missing only the colour one is named, so a case expects one line at most.
    const Case cases[] = {
        {"not pending", 3, false, true, true, nullptr},
        {"no pictures yet", 4, true, true, true, "decoder1: rgbBuffer not ready at frame 4"},
        {"alpha missing", 5, true, false, true, "decoder1: alphaBuffer not ready at frame 5"},
        {"colour missing", 6, true, true, false, "decoder1: rgbBuffer not ready at frame 6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A gate still held opens when the pass ends, so pictures of one case may arrive during
        // the next. The next request makes them stale, as its frame number differs.
        QueueGate rgbGate(*f.decoder->rgbQueue()), alphaGate(*f.decoder->alphaQueue());
        if (!c.holdColour) rgbGate.release();
        if (!c.holdAlpha) alphaGate.release();
        f.decoder->decode(pairs[1][0], pairs[1][1], c.frame);
        if (!c.holdColour) {
            ASSERT_TRUE(f.decoder->rgbQueue()->waitUntilIdle(20));
        }
        if (!c.holdAlpha) {
            ASSERT_TRUE(f.decoder->alphaQueue()->waitUntilIdle(20));
        }
        f.decoder->setRenderPending(c.pending);
        LogCapture capture;
        f.decoder->render();
        if (c.line) {
            // Compares the whole list, so a second line about the other half would fail too.
            EXPECT_EQ(capture.lines(), std::vector<std::string>{c.line});
        } else {
            EXPECT_TRUE(capture.lines().empty());
        }
        EXPECT_EQ(f.view->rgbBuffer(), shown) << "the view keeps its last pair";
        EXPECT_EQ(f.view->currentFrame(), 2);
    }
}

TEST(AsyncAlphaFrameDecode, AfterEndSessionFramesOfAnotherSizeDecode) {
    const auto large = makePairs(1, 64, 48);
    const auto small = makePairs(1, 32, 16);
    Fixture f;
    f.decoder->decode(large[0][0], large[0][1], 0);
    waitForDecodes(*f.decoder);
    ASSERT_TRUE(f.decoder->rgbBuffer());
    EXPECT_EQ(f.decoder->rgbBuffer()->width(), 64);
    EXPECT_EQ(f.decoder->rgbBuffer()->pixelFormat(), kPixelFormat420VideoRange);

    // Ending the session empties both slots, and the next request has to decode 32 × 16 frames
    // where the last ones were 64 × 48.
    f.decoder->endSession();
    EXPECT_FALSE(f.decoder->rgbBuffer());
    EXPECT_FALSE(f.decoder->alphaBuffer());
    f.decoder->decode(small[0][0], small[0][1], 1);
    waitForDecodes(*f.decoder);
    ASSERT_TRUE(f.decoder->rgbBuffer() && f.decoder->alphaBuffer());
    EXPECT_EQ(f.decoder->rgbBuffer()->width(), 32);
    EXPECT_EQ(f.decoder->alphaBuffer()->height(), 16);
}

TEST(AsyncAlphaFrameDecodeDeathTest, MissingSamplesAndViewAreProgrammingErrors) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // the child needs worker threads of its own
    const auto pairs = makePairs(1);
    EXPECT_DEATH(AsyncAlphaFrameDecode::asyncAlphaFrameDecode()->decode(nullptr, pairs[0][1], 0), "sampleRGBBufferRef");
    EXPECT_DEATH(AsyncAlphaFrameDecode::asyncAlphaFrameDecode()->decode(pairs[0][0], nullptr, 0), "sampleAlphaBufferRef");
    // Both halves are ready and a render is pending, so the view is the one thing lacking when
    // render() runs.
    EXPECT_DEATH(
        {
            auto decoder = AsyncAlphaFrameDecode::asyncAlphaFrameDecode();
            decoder->decode(pairs[0][0], pairs[0][1], 0);
            decoder->rgbQueue()->waitUntilIdle(20);
            decoder->alphaQueue()->waitUntilIdle(20);
            decoder->setRenderPending(true);
            decoder->render();
        },
        "renderView");
}
