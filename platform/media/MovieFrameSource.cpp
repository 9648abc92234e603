/*
 * Runs a producer and a consumer over one queue of decoded pictures. On the worker thread, run()
 * fills the queue in frame order and sleeps while it is full; take() empties it and waits when
 * nothing is there. One mutex guards the queue, the wanted index and the end flags, and one
 * condition variable wakes both sides.
 */
#include "platform/media/MovieFrameSource.h"

#include <chrono>

#include "platform/media/PixelBufferImage.h"
#include "platform/media/TrackReader.h"

namespace platform {

MovieFrameSource::MovieFrameSource(std::shared_ptr<Asset> asset, AssetTrack track, int firstFrame)
    : asset_(std::move(asset)), track_(std::move(track)), first_(firstFrame), wanted_(firstFrame) {
    // Started in the body, when the members the worker uses are already built.
    worker_ = std::thread([this] { run(); });
}

MovieFrameSource::~MovieFrameSource() {
    {
        // Without the lock the worker could test its wait condition, miss the flag and sleep
        // through the wake-up, leaving join() stuck.
        std::lock_guard<std::mutex> lock(mutex_);
        cancelled_ = true;
    }
    changed_.notify_all();
    worker_.join();
}

void MovieFrameSource::run() {
    Error error;
    auto reader = TrackReader::create(asset_, track_, kPixelFormat32BGRA, &error);
    if (!reader || !reader->startReading()) return finish(true, error);
    for (int index = 0;; ++index) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [this] { return cancelled_ || ready_.size() < kFramesAhead; });
            if (cancelled_) return;
        }
        SampleBufferRef sample = reader->copyNextSampleBuffer();
        if (!sample) {
            const bool failed = reader->status() != TrackReader::Status::Completed;
            return finish(failed, reader->error());
        }
        std::unique_lock<std::mutex> lock(mutex_);
        if (index < wanted_) continue;
        lock.unlock();
        // Converted with the lock released, so take() is not held up meanwhile.
        auto image = imageFromPixelBuffer(sample->imageBuffer());
        if (!image)
            return finish(true,
                          Error{TrackReader::kErrorDomain, -1, "frame " + std::to_string(index) + " has no picture"});
        lock.lock();
        ready_.emplace_back(index, std::move(image));
        lock.unlock();
        changed_.notify_all();
    }
}

void MovieFrameSource::finish(bool failed, Error error) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ended_ = true;
        failed_ = failed;
        error_ = std::move(error);
    }
    changed_.notify_all();
}

MovieFrameSource::Result MovieFrameSource::take(int index, double waitSeconds, std::shared_ptr<const Image>* image) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(waitSeconds);
    std::unique_lock<std::mutex> lock(mutex_);
    if (index > wanted_) wanted_ = index;
    for (;;) {
        bool dropped = false;
        while (!ready_.empty() && ready_.front().first < index) {
            ready_.pop_front();
            dropped = true;
        }
        if (dropped) changed_.notify_all();
        if (!ready_.empty()) {
            *image = std::move(ready_.front().second);
            ready_.pop_front();
            changed_.notify_all();
            return Result::Ready;
        }
        // Looked at only once the queue is empty, so pictures decoded before a failure are still
        // handed over.
        if (ended_) {
            // A clean end carries no error, so asking past the last frame becomes a failure with
            // its own message.
            if (!failed_) {
                failed_ = true;
                error_ = Error{TrackReader::kErrorDomain, -1, "the movie ended before frame " + std::to_string(index)};
            }
            return Result::Failed;
        }
        // A picture that arrives just as time runs out is still delivered by another pass. With
        // waitSeconds 0 an empty queue gives Pending at once.
        if (changed_.wait_until(lock, deadline) == std::cv_status::timeout && ready_.empty() && !ended_)
            return Result::Pending;
    }
}

Error MovieFrameSource::error() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return error_;
}

}  // namespace platform
