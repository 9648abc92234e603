// Decodes the video track of a movie ahead of its presentation, on a worker thread of its own, for a Player.
//
// Rules:
// - The worker reads the track from its start with a TrackReader (BGRA pictures) and keeps at most
//   kFramesAhead pictures waiting, from `firstFrame` on; earlier frames are decoded and dropped (the reader
//   cannot seek), and so are frames before the one last asked for.
// - take(i) hands over frame i and drops the frames before it. Frames are taken in increasing order; a
//   player that goes back makes a new source.
// - A read or decode failure ends the source: take() answers Failed and error() says why.
// - Destruction stops the worker and waits for it.
// - One thread takes (the main thread); the worker is internal.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/foundation/Error.h"
#include "platform/graphics/Image.h"
#include "platform/media/Asset.h"

namespace platform {

class MovieFrameSource {
public:
    static constexpr size_t kFramesAhead = 3;
    enum class Result { Ready, Pending, Failed };

    MovieFrameSource(std::shared_ptr<Asset> asset, AssetTrack track, int firstFrame);
    ~MovieFrameSource();
    MovieFrameSource(const MovieFrameSource&) = delete;
    MovieFrameSource& operator=(const MovieFrameSource&) = delete;

    int firstFrame() const { return first_; }
    // Frame `index` (>= firstFrame) into *image. Waits up to waitSeconds of real time for the worker;
    // Pending when the frame is not decoded by then.
    Result take(int index, double waitSeconds, std::shared_ptr<const Image>* image);
    Error error() const;

private:
    void run();
    // Called by the worker with the lock not held.
    void finish(bool failed, Error error);

    const std::shared_ptr<Asset> asset_;
    const AssetTrack track_;
    const int first_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::pair<int, std::shared_ptr<const Image>>> ready_;
    int wanted_ = 0;  // the worker drops frames before it
    bool ended_ = false;
    bool failed_ = false;
    bool cancelled_ = false;
    Error error_;
    std::thread worker_;
};

}  // namespace platform
