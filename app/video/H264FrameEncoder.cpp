/*
 * Feeds pixel buffers one by one to a compression session and keeps the newest compressed sample.
 * The first encodeH264CoreMediaFrame call creates and configures the session; each call then
 * stamps its frame from a running counter and submits it. Results return through the lambda given
 * to the session, which hands them to didReceiveSampleBuffer. The sample and the block are guarded
 * by mutex_; the session, counter and settings are not.
 */
#include "app/video/H264FrameEncoder.h"

#include <cmath>

#include "platform/foundation/Assert.h"
#include "platform/foundation/Log.h"

using namespace platform;

namespace {

constexpr float kDefaultFrameDuration = 1.0f / 30.0f;
constexpr int32_t kDefaultBitrate = 2000000;

}  // namespace

// Clearing the block before endSession keeps frames completed during teardown from reaching it.
// The session must end here, while mutex_ and the other members its callback uses still exist.
H264FrameEncoder::~H264FrameEncoder() {
    setSampleBuffer(nullptr);
    setSampleBufferBlock(nullptr);
    endSession();
}

bool H264FrameEncoder::encodeH264CoreMediaFrame(const PixelBufferRef& cvPixelBuffer) {
    if (!session_) {
        const int width = cvPixelBuffer ? cvPixelBuffer->width() : 0;
        const int height = cvPixelBuffer ? cvPixelBuffer->height() : 0;
        VideoStatus status = kVideoOk;
        session_ = CompressionSession::create(
            width, height, kVideoCodecH264,
            [this](VideoStatus frameStatus, SampleBufferRef sample) {
                if (frameStatus != kVideoOk) {
                    log("Error: %s", describeError(statusError(frameStatus)).c_str());
                    // A sample that came with an error is dropped, so the block sees a failed
                    // frame as null.
                    sample = nullptr;
                }
                didReceiveSampleBuffer(std::move(sample));
            },
            &status);
        if (status != kVideoOk) {
            log("VTCompressionSessionCreate status not `noErr`: %d\n", status);
            // With no session left behind, the next frame tries to create one again.
            session_.reset();
            return false;
        }
        PF_ASSERT(session_);
        configureSessionParameters();
        // Numbering restarts with each session, so an offset set before its first frame is
        // overwritten.
        frameOffset_ = 0;
        if (frameDuration_ <= 0.0f) frameDuration_ = kDefaultFrameDuration;
    }

    const int32_t n = frameOffset_;
    frameOffset_ = n + 1;
    const float seconds = frameDuration_ * static_cast<float>(n);
    // Time counts in ticks of 1/600 s: at 1/30 s per frame, frame 7 lands on 140. Rounding absorbs
    // float error that truncation could turn into 139.
    const float ticks = seconds * 600.0f;
    const MediaTime pts = MediaTime::make(std::lround(ticks), kMediaTimescale600);
    const MediaTime duration = MediaTime::make(600, kMediaTimescale600);
    // Cleared before submitting, because the new sample may arrive on the session's thread at once
    // and a later clear could erase it.
    setSampleBuffer(nullptr);

    const VideoStatus status = session_->encodeFrame(cvPixelBuffer, pts, duration);
    if (status == kVideoOk) return true;
    if (status == kVideoInvalidSession)
        log("VTCompressionSessionEncodeFrame status kVTInvalidSessionErr\n");
    else
        log("VTCompressionSessionEncodeFrame status not `noErr`: %d\n", status);
    return false;
}

void H264FrameEncoder::configureSessionParameters() {
    struct Setting {
        CompressionProperty key;
        int64_t value;
        const char* failure;
    };
    // A bitrate of 0 selects 2,000,000 bits per second. Values changed later have no effect until
    // this runs again.
    const Setting settings[] = {
        {CompressionProperty::RealTime, 1, "VTSessionSetProperty: Cannot set kVTCompressionPropertyKey_RealTime.\n"},
        {CompressionProperty::ProfileLevel, kH264ProfileMainAutoLevel,
         "VTSessionSetProperty: Cannot set kVTCompressionPropertyKey_ProfileLevel.\n"},
        {CompressionProperty::AllowFrameReordering, 0,
         "VTSessionSetProperty: Cannot set kVTCompressionPropertyKey_AllowFrameReordering.\n"},
        {CompressionProperty::MaxKeyFrameInterval, 1,
         "VTSessionSetProperty: Cannot set kVTCompressionPropertyKey_MaxKeyFrameInterval.\n"},
        {CompressionProperty::AverageBitRate, aveBitrate_ == 0 ? kDefaultBitrate : aveBitrate_,
         "VTSessionSetProperty: Cannot set kVTCompressionPropertyKey_AverageBitRate.\n"},
        {CompressionProperty::H264EntropyMode, kH264EntropyCABAC,
         "VTSessionSetProperty: Cannot set kVTCompressionPropertyKey_H264EntropyMode.\n"},
    };
    for (const auto& s : settings)
        if (session_->setProperty(s.key, s.value) != kVideoOk) log("%s", s.failure);
    const VideoStatus status = session_->prepareToEncodeFrames();
    if (status != kVideoOk) log("VTCompressionSessionPrepareToEncodeFrames %d\n", status);
}

void H264FrameEncoder::waitForFrame() {
    const VideoStatus status = session_ ? session_->completeFrames() : kVideoInvalidSession;
    if (status == kVideoInvalidSession)
        log("VTCompressionSessionCompleteFrames status kVTInvalidSessionErr\n");
    else if (status != kVideoOk)
        log("VTCompressionSessionCompleteFrames status not `noErr`: %d\n", status);
}

void H264FrameEncoder::endSession() {
    if (!session_) return;
    // Pending frames must finish before invalidate, so that their samples are still delivered.
    session_->completeFrames();
    session_->invalidate();
    session_.reset();
}

SampleBufferRef H264FrameEncoder::sampleBuffer() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sampleBuffer_;
}

void H264FrameEncoder::setSampleBuffer(SampleBufferRef sampleBuffer) {
    std::lock_guard<std::mutex> lock(mutex_);
    sampleBuffer_ = std::move(sampleBuffer);
}

H264FrameEncoder::SampleBufferBlock H264FrameEncoder::sampleBufferBlock() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sampleBufferBlock_;
}

void H264FrameEncoder::setSampleBufferBlock(SampleBufferBlock block) {
    std::lock_guard<std::mutex> lock(mutex_);
    sampleBufferBlock_ = std::move(block);
}

void H264FrameEncoder::didReceiveSampleBuffer(SampleBufferRef sampleBuffer) {
    setSampleBuffer(sampleBuffer);
    // The block is copied under the lock but runs after its release, so it may call the accessors
    // without deadlocking on the mutex.
    if (auto block = sampleBufferBlock()) block(std::move(sampleBuffer));
}
