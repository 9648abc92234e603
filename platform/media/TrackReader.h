// Reads one video track of a movie and yields its decoded pictures, in display order, as sample buffers
// holding pixel buffers (BGRA or '420v') with their presentation times in the track's timescale.
//
// Rules:
// - copyNextSampleBuffer() returns null when the track has ended (status Completed) or reading failed
//   (status Failed, error() says why, one log line). A movie that ends before the frames its index lists,
//   a packet that cannot be read and a picture the decoder reports as damaged all fail the read: a
//   truncated or corrupt movie never passes for a shorter good one.
// - Only the frames a movie's edit list presents are yielded and counted; the frames before or after it
//   are decoded as references and dropped. Times count from the edit's start.
// - The reader is made for throughput: its decoder uses frame threads (up to 4) as well as slice threads,
//   so pictures may trail their packets by a few frames; the end of the track drains them, in order.
// - Not thread-safe; one reader per thread.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/foundation/Error.h"
#include "platform/media/Asset.h"
#include "platform/video/SampleBuffer.h"

namespace platform {

class TrackReader {
public:
    enum class Status { Unknown, Reading, Completed, Failed, Cancelled };
    static constexpr const char* kErrorDomain = "TrackReader";

    // Null (error filled, logged) when the asset cannot be read, the track is not one of its video
    // tracks, no decoder exists for it, or the pixel format is not BGRA or '420v'.
    static std::unique_ptr<TrackReader> create(const std::shared_ptr<Asset>& asset, const AssetTrack& track,
                                               uint32_t pixelFormat, Error* error = nullptr);
    ~TrackReader();
    TrackReader(const TrackReader&) = delete;
    TrackReader& operator=(const TrackReader&) = delete;

    bool startReading();
    Status status() const { return status_; }
    const Error& error() const { return error_; }
    SampleBufferRef copyNextSampleBuffer();
    void cancelReading();

    int framesRead() const { return framesRead_; }

private:
    struct Impl;
    TrackReader();
    void fail(long code, const std::string& message);

    std::unique_ptr<Impl> impl_;
    Status status_ = Status::Unknown;
    Error error_;
    int framesRead_ = 0;
};

}  // namespace platform
