/*
 * Feeds compressed frames to a decompression session and passes on the pictures it returns. The
 * first decode creates the session with a callback, which sends each result through
 * didReceiveImageBuffer to the stored picture and then to the client's block. The mutex guards the
 * picture and the block; the session itself is used without it.
 */
#include "app/video/H264FrameDecoder.h"

#include "platform/foundation/Assert.h"
#include "platform/foundation/Log.h"

using namespace platform;

// The block is cleared first, so pictures that arrive while endSession waits find no client to
// call. The session's callback holds a pointer to this object, so the session has to end before
// the members go.
H264FrameDecoder::~H264FrameDecoder() {
    setPixelBuffer(nullptr);
    setPixelBufferBlock(nullptr);
    endSession();
}

bool H264FrameDecoder::decodeH264CoreMediaFrame(const SampleBufferRef& cmSampleBuffer) {
    const FormatDescriptionRef formatDesc = cmSampleBuffer ? cmSampleBuffer->formatDescription() : nullptr;
    PF_ASSERT(formatDesc);
    // The type is read when a session is created, so a change made later takes effect after
    // endSession.
    if (pixelType_ == 0) pixelType_ = kPixelFormat32BGRA;

    if (!session_) {
        VideoStatus status = kVideoOk;
        session_ = DecompressionSession::create(
            formatDesc, pixelType_,
            [this](VideoStatus frameStatus, PixelBufferRef image, MediaTime, MediaTime) {
                if (frameStatus != kVideoOk) {
                    log("Error: %s", describeError(statusError(frameStatus)).c_str());
                    // A failed decode goes on as null: the stored picture is cleared and the block
                    // is not called.
                    image = nullptr;
                }
                didReceiveImageBuffer(std::move(image));
            },
            &status);
        if (status != kVideoOk) {
            log("VTDecompressionSessionCreate status not `noErr`: %d\n", status);
            if (status == kVideoSessionsExhausted) log("VTDecompressionSessionCreate error due to missing endSession?\n");
            session_.reset();
            return false;
        }
        configureSessionParameters();
    }

    const VideoStatus status = session_->decodeFrame(cmSampleBuffer);
    if (status != kVideoOk) {
        log("VTDecompressionSessionDecodeFrame status not `noErr`: %d\n", status);
        return false;
    }
    // True covers the submission alone; an error in the decoding itself reaches the callback as
    // frameStatus.
    return true;
}

void H264FrameDecoder::configureSessionParameters() { PF_ASSERT(session_); }

void H264FrameDecoder::finishFrame() {
    const VideoStatus status = session_ ? session_->finishDelayedFrames() : kVideoInvalidSession;
    if (status != kVideoOk) log("VTDecompressionSessionFinishDelayedFrames status not `noErr`: %d\n", status);
}

void H264FrameDecoder::waitForFrame() {
    const VideoStatus status = session_ ? session_->waitForAsynchronousFrames() : kVideoInvalidSession;
    if (status != kVideoOk) log("VTDecompressionSessionWaitForAsynchronousFrames status not `noErr`: %d\n", status);
}

void H264FrameDecoder::endSession() {
    if (!session_) return;
    session_->waitForAsynchronousFrames();
    session_->invalidate();
    session_.reset();
}

PixelBufferRef H264FrameDecoder::pixelBuffer() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return pixelBuffer_;
}

void H264FrameDecoder::setPixelBuffer(PixelBufferRef pixelBuffer) {
    std::lock_guard<std::mutex> lock(mutex_);
    pixelBuffer_ = std::move(pixelBuffer);
}

H264FrameDecoder::PixelBufferBlock H264FrameDecoder::pixelBufferBlock() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return pixelBufferBlock_;
}

void H264FrameDecoder::setPixelBufferBlock(PixelBufferBlock block) {
    std::lock_guard<std::mutex> lock(mutex_);
    pixelBufferBlock_ = std::move(block);
}

void H264FrameDecoder::didReceiveImageBuffer(PixelBufferRef imageBuffer) {
    setPixelBuffer(imageBuffer);
    if (!imageBuffer) return;
    // The getter returns a copy and releases the mutex before the call, so the block may use this
    // object's accessors without deadlock. The picture is stored by then, so pixelBuffer() already
    // returns it.
    if (auto block = pixelBufferBlock()) block(std::move(imageBuffer));
}
