// Wraps one H.264 compression session: takes uncompressed frames one at a time and hands back each
// compressed frame through a callback. Every frame is a key frame, so any frame of a clip can later be
// decoded or shown on its own.
//
// Calling order: set frameDuration and aveBitrate; per frame set the delivery callback, call
// encodeH264CoreMediaFrame and, when it returned true, waitForFrame; clear the callback; endSession after
// the last frame. The callback runs on the session's thread while the caller waits in waitForFrame.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/video/CompressionSession.h"

class H264FrameEncoder {
public:
    // Called with every compressed frame; null means the frame failed.
    using SampleBufferBlock = std::function<void(platform::SampleBufferRef sampleBuffer)>;

    H264FrameEncoder() = default;
    ~H264FrameEncoder();
    H264FrameEncoder(const H264FrameEncoder&) = delete;
    H264FrameEncoder& operator=(const H264FrameEncoder&) = delete;

    // Creates the session at the first frame (with that frame's size), then submits the frame. True when
    // it was accepted; the compressed frame arrives later through the callback.
    bool encodeH264CoreMediaFrame(const platform::PixelBufferRef& cvPixelBuffer);
    // Blocks until every submitted frame has been delivered through the callback.
    void waitForFrame();
    // Completes pending frames and drops the session; safe without a session.
    void endSession();

    float frameDuration() const { return frameDuration_; }
    void setFrameDuration(float seconds) { frameDuration_ = seconds; }
    int32_t aveBitrate() const { return aveBitrate_; }
    void setAveBitrate(int32_t bitsPerSecond) { aveBitrate_ = bitsPerSecond; }
    int32_t frameOffset() const { return frameOffset_; }
    void setFrameOffset(int32_t offset) { frameOffset_ = offset; }

    platform::SampleBufferRef sampleBuffer() const;
    void setSampleBuffer(platform::SampleBufferRef sampleBuffer);
    SampleBufferBlock sampleBufferBlock() const;
    void setSampleBufferBlock(SampleBufferBlock block);

    void configureSessionParameters();
    void didReceiveSampleBuffer(platform::SampleBufferRef sampleBuffer);

private:
    std::unique_ptr<platform::CompressionSession> session_;
    float frameDuration_ = 0.0f;
    int32_t aveBitrate_ = 0;
    int32_t frameOffset_ = 0;
    // The last frame and the callback are touched from the session's thread as well.
    mutable std::mutex mutex_;
    platform::SampleBufferRef sampleBuffer_;
    SampleBufferBlock sampleBufferBlock_;
};
