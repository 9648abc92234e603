// An H.264 compression session over libavcodec's libx264 encoder.
//
// Rules the users rely on:
// - Frames are encoded on the session's own worker thread in submission order; the output callback runs
//   there (never on the caller's thread, so never on the main thread), once per submitted frame, in order.
// - completeFrames() returns only after the callback has run for every frame submitted before it.
// - Every frame comes out at once (zero-latency tuning, no lookahead, no frame reordering), so completing
//   never has to end the stream.
// - The picture size is fixed at creation. An odd side is rounded up to even (4:2:0 H.264 cannot code odd
//   sizes); pictures of another size are stretched to the session's size.
// - Pictures are converted to yuv420p BT.601 video range, and the stream is tagged so.
// - Properties are set before the first frame (or prepareToEncodeFrames); afterwards they are refused.
//   Entropy coding and profile are honoured: CABAC picks libx264's "superfast" preset (the fastest that
//   keeps CABAC), CAVLC "ultrafast". Frame reordering cannot be allowed (kVideoPropertyNotSupported).
// - A failure on one frame reaches the callback as a non-zero status with no sample.
// - After invalidate() every call returns kVideoInvalidSession and no callback runs any more.
#pragma once

#include <functional>
#include <memory>

#include "platform/video/SampleBuffer.h"

namespace platform {

enum class CompressionProperty {
    RealTime,              // bool; the session always encodes with zero latency
    ProfileLevel,          // kH264Profile...
    AllowFrameReordering,  // bool; only false
    MaxKeyFrameInterval,   // frames; 1 = every frame a key frame
    AverageBitRate,        // bits per second
    H264EntropyMode,       // kH264EntropyCAVLC / kH264EntropyCABAC
    ExpectedFrameRate,     // frames per second, for the rate control's per-frame budget (default 24)
};

inline constexpr int64_t kH264ProfileBaselineAutoLevel = 1;
inline constexpr int64_t kH264ProfileMainAutoLevel = 2;
inline constexpr int64_t kH264ProfileHighAutoLevel = 3;
inline constexpr int64_t kH264EntropyCAVLC = 0;
inline constexpr int64_t kH264EntropyCABAC = 1;

class CompressionSession {
public:
    using OutputCallback = std::function<void(VideoStatus status, SampleBufferRef sample)>;

    // Null (and *status set, logged) for a codec other than H.264 or a size outside 1..16384.
    static std::unique_ptr<CompressionSession> create(int width, int height, uint32_t codecType,
                                                      OutputCallback output, VideoStatus* status = nullptr);
    ~CompressionSession();  // invalidate()
    CompressionSession(const CompressionSession&) = delete;
    CompressionSession& operator=(const CompressionSession&) = delete;

    int width() const;   // the coded (even) size
    int height() const;

    VideoStatus setProperty(CompressionProperty key, int64_t value);
    // Opens the encoder with the properties set so far; the first frame does it when not called.
    VideoStatus prepareToEncodeFrames();
    // Queues one picture (BGRA or '420v').
    VideoStatus encodeFrame(PixelBufferRef image, MediaTime presentationTime, MediaTime duration);
    VideoStatus completeFrames();
    void invalidate();

    // Makes the next frame encoded by any session fail with status (tests of the failure path).
    static void failNextFrameForTesting(VideoStatus status);

private:
    struct Impl;
    explicit CompressionSession(std::shared_ptr<Impl> impl);
    std::shared_ptr<Impl> impl_;
};

}  // namespace platform
