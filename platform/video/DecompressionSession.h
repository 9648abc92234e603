// An H.264 decompression session over FFmpeg's h264 decoder.
//
// Rules the users rely on:
// - The session is bound to the format description it was created with; a sample with another format
//   description is refused with kVideoFormatDescriptionChange (make a new session for it).
// - Decoding runs on the session's own worker thread, one frame at a time in submission order; the output
//   callback runs there, exactly once per accepted frame, in order, never on the caller's thread.
// - The decoder uses slice threads only and low-delay output, so each picture comes out with its own
//   frame and finishDelayedFrames() has nothing left to emit.
// - waitForAsynchronousFrames() returns after the callback has run for every frame decoded before it.
// - A frame that cannot be decoded (corrupt or truncated data) reaches the callback with a non-zero status
//   and no picture; it is logged, never fatal.
// - Pictures come out in the pixel format asked for at creation (BGRA or '420v'), with the colour-matrix
//   attachment taken from the stream's tags.
// - invalidate() waits for the frame being decoded, drops the others and stops all callbacks; afterwards
//   every call returns kVideoInvalidSession.
#pragma once

#include <functional>
#include <memory>

#include "platform/video/SampleBuffer.h"

namespace platform {

class DecompressionSession {
public:
    using OutputCallback =
        std::function<void(VideoStatus status, PixelBufferRef image, MediaTime presentationTime, MediaTime duration)>;

    static std::unique_ptr<DecompressionSession> create(FormatDescriptionRef format, uint32_t pixelFormat,
                                                        OutputCallback output, VideoStatus* status = nullptr);
    ~DecompressionSession();  // invalidate()
    DecompressionSession(const DecompressionSession&) = delete;
    DecompressionSession& operator=(const DecompressionSession&) = delete;

    const FormatDescriptionRef& formatDescription() const;
    bool canAcceptFormatDescription(const VideoFormatDescription& format) const;

    VideoStatus decodeFrame(SampleBufferRef sample);
    VideoStatus finishDelayedFrames();
    VideoStatus waitForAsynchronousFrames();
    void invalidate();

private:
    struct Impl;
    explicit DecompressionSession(std::shared_ptr<Impl> impl);
    std::shared_ptr<Impl> impl_;
};

}  // namespace platform
