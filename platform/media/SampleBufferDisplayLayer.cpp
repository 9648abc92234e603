/*
 * Turns each enqueued H.264 sample into the layer's contents before enqueue() returns. The
 * session's callback leaves its result in a shared Output, which enqueue() reads under the lock
 * after waiting for the worker. An error goes through fail(), and the Failed status then blocks
 * enqueue() until flush() discards the session, its Output and the error.
 */
#include "platform/media/SampleBufferDisplayLayer.h"

#include <mutex>

#include "platform/foundation/Log.h"
#include "platform/media/PixelBufferImage.h"

namespace platform {

// What the session's worker hands back for the frame being decoded.
struct SampleBufferDisplayLayer::Output {
    std::mutex mutex;
    VideoStatus status = kVideoOk;
    PixelBufferRef picture;
};

std::shared_ptr<SampleBufferDisplayLayer> SampleBufferDisplayLayer::create() {
    return std::shared_ptr<SampleBufferDisplayLayer>(new SampleBufferDisplayLayer());
}

SampleBufferDisplayLayer::SampleBufferDisplayLayer() { setContentsGravity(contentsGravityFor(gravity_)); }

SampleBufferDisplayLayer::SampleBufferDisplayLayer(const SampleBufferDisplayLayer& other)
    : Layer(other), gravity_(other.gravity_) {}

SampleBufferDisplayLayer::~SampleBufferDisplayLayer() = default;

std::shared_ptr<Layer> SampleBufferDisplayLayer::makeCopy() const {
    return std::shared_ptr<SampleBufferDisplayLayer>(new SampleBufferDisplayLayer(*this));
}

void SampleBufferDisplayLayer::setVideoGravity(VideoGravity gravity) {
    gravity_ = gravity;
    setContentsGravity(contentsGravityFor(gravity));
}

void SampleBufferDisplayLayer::enqueue(const SampleBufferRef& sample) {
    if (status_ == Status::Failed || !sample) return;
    const FormatDescriptionRef& format = sample->formatDescription();
    if (sample->imageBuffer() || !format || format->codecType() != kVideoCodecH264)
        return fail(kVideoParameterError, "not an H.264 frame");
    if (!session_ || !session_->canAcceptFormatDescription(*format)) {
        session_.reset();
        // The callback shares ownership of this Output, so the slot lives as long as the session
        // may write to it. Each session gets a new one, which keeps an old result from being taken
        // for a new frame's.
        auto output = std::make_shared<Output>();
        VideoStatus status = kVideoOk;
        session_ = DecompressionSession::create(
            format, kPixelFormat32BGRA,
            [output](VideoStatus decoded, PixelBufferRef picture, MediaTime, MediaTime) {
                std::lock_guard<std::mutex> lock(output->mutex);
                output->status = decoded;
                output->picture = std::move(picture);
            },
            &status);
        if (!session_) return fail(status, "cannot start decoding");
        // Assigned only once the session exists, so a non-null session_ implies a non-null
        // output_, which the lock below relies on.
        output_ = std::move(output);
    }
    VideoStatus status = session_->decodeFrame(sample);
    // Decoding runs on the worker; without this wait the slot could be read before the picture
    // arrives.
    if (status == kVideoOk) status = session_->waitForAsynchronousFrames();
    PixelBufferRef picture;
    {
        std::lock_guard<std::mutex> lock(output_->mutex);
        if (status == kVideoOk) status = output_->status;
        picture = std::move(output_->picture);
        output_->status = kVideoOk;
    }
    auto image = status == kVideoOk ? imageFromPixelBuffer(picture) : nullptr;
    // Decoding can report success and still leave no image. A malfunction code then stands in, so
    // that error_ is not built from kVideoOk.
    if (!image) return fail(status != kVideoOk ? status : kVideoDecoderMalfunction, "cannot decode the frame");
    status_ = Status::Rendering;
    setContents(std::move(image));
}

void SampleBufferDisplayLayer::fail(VideoStatus status, const char* what) {
    status_ = Status::Failed;
    error_ = statusError(status);
    log("SampleBufferDisplayLayer: %s: %s", what, describeError(error_).c_str());
}

void SampleBufferDisplayLayer::flush() {
    session_.reset();
    output_.reset();
    status_ = Status::Unknown;
    error_ = Error{};
}

void SampleBufferDisplayLayer::flushAndRemoveImage() {
    flush();
    setContents(nullptr);
}

}  // namespace platform
