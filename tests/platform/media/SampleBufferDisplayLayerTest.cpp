// The sample-buffer display layer over frames encoded by our own compression session.
#include "platform/media/SampleBufferDisplayLayer.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "platform/foundation/Log.h"
#include "platform/video/CompressionSession.h"
#include "tests/platform/media/MovieTestSupport.h"

using platform::LogCapture;
using platform::MediaTime;
using platform::Rect;
using platform::SampleBufferRef;
using Status = platform::SampleBufferDisplayLayer::Status;

namespace {

// `count` key frames of the test pattern at w × h, marked for immediate display as the scenes mark them.
std::vector<SampleBufferRef> encodePattern(int w, int h, int count) {
    // The callback appends under a lock because nothing here fixes which thread the session
    // delivers its output on.
    std::mutex mutex;
    std::vector<SampleBufferRef> samples;
    auto session = platform::CompressionSession::create(w, h, platform::kVideoCodecH264,
                                                        [&](platform::VideoStatus, SampleBufferRef sample) {
                                                            std::lock_guard<std::mutex> lock(mutex);
                                                            samples.push_back(std::move(sample));
                                                        });
    // An interval of 1 makes every frame a key frame, so a test can start at frame 1 or enqueue 3
    // before 2 without decoding the frames between.
    session->setProperty(platform::CompressionProperty::MaxKeyFrameInterval, 1);
    // Times are in 600ths of a second and a frame lasts 25 of them, which is 24 frames per second:
    // frame 3 starts at 75/600 = 0.125 s.
    for (int i = 0; i < count; ++i)
        session->encodeFrame(videotest::makePattern(w, h, i), MediaTime::make(25 * i, 600), MediaTime::make(25, 600));
    // The callback holds references to the locals, and the code below reads samples without the
    // lock, so all output has to be delivered by the time this returns.
    session->completeFrames();
    // A null sample is skipped but stays in the vector, so the size counts callbacks and not
    // usable frames.
    for (auto& s : samples)
        if (s) s->setSampleAttachment(platform::kSampleAttachmentDisplayImmediately, true);
    return samples;
}

std::shared_ptr<platform::SampleBufferDisplayLayer> makeLayer() {
    auto layer = platform::SampleBufferDisplayLayer::create();
    layer->setVideoGravity(platform::VideoGravity::Resize);
    // The frame matches the 64 × 48 pictures most tests encode, so Resize shows those without
    // scaling; a 32 × 24 picture would be stretched.
    layer->setFrame(Rect(0, 0, 64, 48));
    return layer;
}

}  // namespace

// The fixture shares its name with the class under test but is another type, so the layer class is
// written with its platform:: prefix.
class SampleBufferDisplayLayer : public MovieTest {};

TEST_F(SampleBufferDisplayLayer, ShowsEachEnqueuedFrameAtOnce) {
    auto frames = encodePattern(64, 48, 4);
    ASSERT_EQ(frames.size(), 4u);
    auto layer = makeLayer();
    EXPECT_EQ(layer->status(), Status::Unknown);
    // Frame 3 comes before frame 2, so the last step goes back in time from 75/600 to 50/600 s;
    // the frame must show all the same.
    for (int i : {0, 1, 3, 2}) {
        SCOPED_TRACE(i);
        layer->enqueue(frames[size_t(i)]);
        EXPECT_EQ(layer->status(), Status::Rendering);
        EXPECT_EQ(movietest::patternRendered(*layer, 4), i);
    }
}

TEST_F(SampleBufferDisplayLayer, DisplayPassKeepsTheEnqueuedPicture) {
    auto frames = encodePattern(64, 48, 2);
    ASSERT_EQ(frames.size(), 2u);
    auto layer = makeLayer();
    layer->enqueue(frames[1]);
    layer->setNeedsDisplay();
    layer->displayIfNeeded();
    EXPECT_EQ(movietest::patternRendered(*layer, 2), 1) << "the compositor's display pass draws no blank store";
}

TEST_F(SampleBufferDisplayLayer, FollowsAChangeOfFormat) {
    auto large = encodePattern(64, 48, 1);
    // Two frames are encoded so that the second format can show pattern 1, which can't be mistaken
    // for pattern 0 of the large frame.
    auto small = encodePattern(32, 24, 2);
    auto layer = makeLayer();
    layer->enqueue(large[0]);
    ASSERT_TRUE(layer->contents());
    EXPECT_EQ(layer->contents()->width(), 64);
    layer->enqueue(small[1]);
    ASSERT_TRUE(layer->contents());
    // The contents are checked here, since the layer's own frame stays 64 × 48 whatever the
    // picture's size.
    EXPECT_EQ(layer->contents()->width(), 32);
    EXPECT_EQ(movietest::patternShown(*layer->contents(), 2), 1);
}

TEST_F(SampleBufferDisplayLayer, FlushKeepsThePictureAndFlushAndRemoveImageDropsIt) {
    auto frames = encodePattern(64, 48, 2);
    auto layer = makeLayer();
    layer->enqueue(frames[0]);
    layer->flush();
    EXPECT_EQ(layer->status(), Status::Unknown);
    EXPECT_EQ(movietest::patternRendered(*layer, 2), 0);
    layer->enqueue(frames[1]);
    EXPECT_EQ(movietest::patternRendered(*layer, 2), 1);
    layer->flushAndRemoveImage();
    EXPECT_FALSE(layer->contents());
    EXPECT_EQ(layer->status(), Status::Unknown);
    // Frame 0 was shown before, so this also covers enqueuing the same sample again after the
    // image was dropped.
    layer->enqueue(frames[0]);
    EXPECT_EQ(movietest::patternRendered(*layer, 2), 0);
}

TEST_F(SampleBufferDisplayLayer, ABadFrameFailsTheLayerUntilFlushed) {
    auto frames = encodePattern(64, 48, 2);
    const auto& good = *frames[0];
    std::vector<uint8_t> overlong(good.data(), good.data() + good.totalSampleSize());
    // NAL lengths are stored big-endian, so changing the first byte changes the most significant
    // part.
    overlong[0] = 0x7F;  // a NAL length far past the end
    std::vector<uint8_t> garbage(good.totalSampleSize());
    // A fixed formula gives the same bytes on every run: 11, 48, 85 and so on, wrapping at 256, so
    // index 7 gives 270 - 256 = 14.
    for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<uint8_t>(i * 37 + 11);
    // The first two keep the good format and timing, so just their bytes are at fault. The third
    // holds an uncompressed picture, which this layer must refuse too.
    const std::vector<SampleBufferRef> bad = {
        platform::SampleBuffer::createWithData(good.formatDescription(), overlong, good.timing()),
        platform::SampleBuffer::createWithData(good.formatDescription(), garbage, good.timing()),
        platform::SampleBuffer::createForImageBuffer(videotest::makePattern(64, 48, 0), good.timing()),
    };
    for (size_t i = 0; i < bad.size(); ++i) {
        SCOPED_TRACE(i);
        auto layer = makeLayer();
        layer->enqueue(frames[0]);
        // Capturing starts after the good frame, so the message found below comes from the bad
        // one.
        LogCapture logs;
        layer->enqueue(bad[i]);
        EXPECT_EQ(layer->status(), Status::Failed);
        EXPECT_EQ(layer->error().domain, platform::kStatusErrorDomain);
        EXPECT_NE(layer->error().code, 0);
        EXPECT_TRUE(logs.contains("SampleBufferDisplayLayer: "));
        EXPECT_EQ(movietest::patternRendered(*layer, 2), 0);  // the last good picture stays

        layer->enqueue(frames[1]);  // ignored while failed
        EXPECT_EQ(layer->status(), Status::Failed);
        EXPECT_EQ(movietest::patternRendered(*layer, 2), 0);
        // The frame refused above is accepted after the flush, which shows that the failed state
        // blocked it and not the frame itself.
        layer->flush();
        EXPECT_FALSE(layer->error().isSet());
        layer->enqueue(frames[1]);
        EXPECT_EQ(layer->status(), Status::Rendering);
        EXPECT_EQ(movietest::patternRendered(*layer, 2), 1);
    }
}
