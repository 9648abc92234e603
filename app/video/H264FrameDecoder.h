// Wraps one H.264 decompression session: takes compressed frames, decodes them asynchronously and hands
// each decoded picture back through a callback, on the session's thread, in order.
//
// The session is bound to the format description of the first frame (size and H.264 parameters); frames of
// another format need a new decoder or endSession first. pixelType 0 becomes BGRA at the first decode.
// The last picture (pixelBuffer) is written from the session's thread, so it is kept under a lock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/video/DecompressionSession.h"

class H264FrameDecoder {
public:
    // Called with every decoded picture; never with null.
    using PixelBufferBlock = std::function<void(platform::PixelBufferRef pixelBuffer)>;

    H264FrameDecoder() = default;
    ~H264FrameDecoder();
    H264FrameDecoder(const H264FrameDecoder&) = delete;
    H264FrameDecoder& operator=(const H264FrameDecoder&) = delete;

    // Creates the session at the first frame, then starts decoding the frame. True when it was started.
    bool decodeH264CoreMediaFrame(const platform::SampleBufferRef& cmSampleBuffer);
    // Asks the session to emit frames it holds back, without waiting.
    void finishFrame();
    // Blocks until every decode in flight has delivered its picture.
    void waitForFrame();
    // Waits for decodes in flight, then drops the session; safe without a session.
    void endSession();

    uint32_t pixelType() const { return pixelType_; }
    void setPixelType(uint32_t pixelType) { pixelType_ = pixelType; }
    platform::PixelBufferRef pixelBuffer() const;
    void setPixelBuffer(platform::PixelBufferRef pixelBuffer);
    PixelBufferBlock pixelBufferBlock() const;
    void setPixelBufferBlock(PixelBufferBlock block);

    void configureSessionParameters();
    void didReceiveImageBuffer(platform::PixelBufferRef imageBuffer);

private:
    std::unique_ptr<platform::DecompressionSession> session_;
    uint32_t pixelType_ = 0;
    mutable std::mutex mutex_;
    platform::PixelBufferRef pixelBuffer_;
    PixelBufferBlock pixelBufferBlock_;
};
