// A layer that decodes compressed H.264 sample buffers and shows each picture as its contents, fitted by
// the video gravity (ResizeAspect unless set).
//
// Rules:
// - The layer has no timebase: every frame is shown as soon as it is enqueued, which is what the frames
//   that scenes enqueue ask for with the display-immediately attachment. enqueue() returns with the
//   picture decoded (by a DecompressionSession, on its worker) and in the contents.
// - The decoder follows the frames' format: a frame of another format description starts a new session.
//   Frames after a flush must start with a key frame (re-encoded clips are all key frames).
// - A frame that cannot be decoded (damaged data, an uncompressed or non-H.264 sample) puts the layer in
//   status Failed with error() filled and one log line; the picture shown stays, and frames enqueued
//   afterwards are ignored until flush().
// - Marking the layer for display (setNeedsDisplay) redraws nothing: its contents are the last picture
//   enqueued, never a drawn backing store.
// - flush() drops the decoder state and a failure, keeping the picture; flushAndRemoveImage() also
//   removes the picture.
// - Main thread only.
#pragma once

#include <memory>

#include "platform/foundation/Error.h"
#include "platform/layers/Layer.h"
#include "platform/media/VideoGravity.h"
#include "platform/video/DecompressionSession.h"
#include "platform/video/SampleBuffer.h"

namespace platform {

class SampleBufferDisplayLayer : public Layer {
public:
    enum class Status { Unknown, Rendering, Failed };

    static std::shared_ptr<SampleBufferDisplayLayer> create();
    ~SampleBufferDisplayLayer() override;

    void enqueue(const SampleBufferRef& sample);
    void flush();
    void flushAndRemoveImage();

    Status status() const { return status_; }
    const Error& error() const { return error_; }
    VideoGravity videoGravity() const { return gravity_; }
    void setVideoGravity(VideoGravity gravity);

    // Copies carry the gravity and the picture shown, not the decoder.
    std::shared_ptr<Layer> makeCopy() const override;
    void display() override {}

private:
    struct Output;
    SampleBufferDisplayLayer();
    SampleBufferDisplayLayer(const SampleBufferDisplayLayer& other);
    void fail(VideoStatus status, const char* what);

    std::unique_ptr<DecompressionSession> session_;
    std::shared_ptr<Output> output_;
    Status status_ = Status::Unknown;
    Error error_;
    VideoGravity gravity_ = VideoGravity::ResizeAspect;
};

}  // namespace platform
