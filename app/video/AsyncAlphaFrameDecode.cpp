/*
 * Turns two compressed samples into one colour-and-alpha pair for the view. decode() stamps the
 * shared slots with the frame number and queues each half through decodeHalf(), whose task checks
 * that stamp before decoding and again before storing. The tasks hold the slots and their decoder
 * but not this object. render() takes a pair only when both halves are there, and endSession()
 * lets the queues run dry before it touches the decoders.
 */
#include "app/video/AsyncAlphaFrameDecode.h"

#include "platform/foundation/Assert.h"
#include "platform/foundation/Log.h"

using namespace platform;

std::shared_ptr<AsyncAlphaFrameDecode> AsyncAlphaFrameDecode::asyncAlphaFrameDecode() {
    // The private constructor rules out make_shared.
    return std::shared_ptr<AsyncAlphaFrameDecode>(new AsyncAlphaFrameDecode());
}

AsyncAlphaFrameDecode::AsyncAlphaFrameDecode()
    : slots_(std::make_shared<Slots>()),
      rgbQueue_(DispatchQueue::createSerial("AsyncAlphaFrameDecode.rgb")),
      alphaQueue_(DispatchQueue::createSerial("AsyncAlphaFrameDecode.alpha")) {}

AsyncAlphaFrameDecode::~AsyncAlphaFrameDecode() { endSession(); }

int32_t AsyncAlphaFrameDecode::currentFrame() const {
    std::lock_guard<std::mutex> lock(slots_->lock);
    return slots_->currentFrame;
}

PixelBufferRef AsyncAlphaFrameDecode::rgbBuffer() const {
    std::lock_guard<std::mutex> lock(slots_->lock);
    return slots_->rgbBuffer;
}

PixelBufferRef AsyncAlphaFrameDecode::alphaBuffer() const {
    std::lock_guard<std::mutex> lock(slots_->lock);
    return slots_->alphaBuffer;
}

void AsyncAlphaFrameDecode::configurePixelType(H264FrameDecoder& frameDecoder) {
    frameDecoder.setPixelType(kPixelFormat420VideoRange);
}

void AsyncAlphaFrameDecode::decode(const SampleBufferRef& sampleRGBBufferRef, const SampleBufferRef& sampleAlphaBufferRef,
                                   int32_t frame) {
    {
        std::lock_guard<std::mutex> lock(slots_->lock);
        slots_->rgbBuffer.reset();
        slots_->alphaBuffer.reset();
        // Must be set before the halves are queued, or their tasks would see the old number and
        // give up. If 7 is requested while the task for 6 still waits, that task finds 7 and
        // returns without decoding. Two requests with the same number cannot be told apart.
        slots_->currentFrame = frame;
    }
    decodeRGB(sampleRGBBufferRef, frame);
    decodeAlpha(sampleAlphaBufferRef, frame);
}

// Does not stamp the slots: called by itself, it yields a picture only if frame equals
// currentFrame.
void AsyncAlphaFrameDecode::decodeRGB(const SampleBufferRef& sampleRGBBufferRef, int32_t frame) {
    PF_ASSERT_MSG(sampleRGBBufferRef, "sampleRGBBufferRef");
    decodeHalf(rgbFrameDecoder_, *rgbQueue_, sampleRGBBufferRef, frame, false);
}

void AsyncAlphaFrameDecode::decodeAlpha(const SampleBufferRef& sampleAlphaBufferRef, int32_t frame) {
    PF_ASSERT_MSG(sampleAlphaBufferRef, "sampleAlphaBufferRef");
    decodeHalf(alphaFrameDecoder_, *alphaQueue_, sampleAlphaBufferRef, frame, true);
}

void AsyncAlphaFrameDecode::decodeHalf(std::shared_ptr<H264FrameDecoder>& frameDecoder, DispatchQueue& queue,
                                       const SampleBufferRef& sample, int32_t frame, bool alpha) {
    // frameDecoder refers to the member itself, so the decoder made here serves later requests
    // until endSession() drops it.
    if (!frameDecoder) {
        frameDecoder = std::make_shared<H264FrameDecoder>();
        PF_ASSERT_MSG(frameDecoder, "frameDecoder");
        configurePixelType(*frameDecoder);
    }
    // The task locks the slots only for its first check and releases them before decoding, because
    // the picture callback takes the same lock.
    queue.async([decoder = frameDecoder, sample, frame, alpha, slots = slots_] {
        {
            // Superseded before its turn: its picture would only be dropped.
            std::lock_guard<std::mutex> lock(slots->lock);
            if (slots->currentFrame != frame) return;
        }
        decoder->setPixelBufferBlock([slots, frame, alpha](PixelBufferRef picture) {
            std::lock_guard<std::mutex> lock(slots->lock);
            if (slots->currentFrame != frame) return;  // an older request's picture
            (alpha ? slots->alphaBuffer : slots->rgbBuffer) = std::move(picture);
        });
        // Waiting here lets the callback run before it is removed below. A sample the decoder
        // refuses is not waited for, and its slot stays empty.
        if (decoder->decodeH264CoreMediaFrame(sample)) {
            decoder->finishFrame();
            decoder->waitForFrame();
        }
        decoder->setPixelBufferBlock(nullptr);
    });
}

void AsyncAlphaFrameDecode::render() {
    if (!renderPending_) return;
    PixelBufferRef rgb, alpha;
    int32_t frame = 0;
    {
        std::lock_guard<std::mutex> lock(slots_->lock);
        rgb = slots_->rgbBuffer;
        alpha = slots_->alphaBuffer;
        frame = slots_->currentFrame;
        // A lone half stays in its slot, so a later render() can still deliver the pair once the
        // other arrives. renderPending_ is left as it is; the caller resets it.
        if (rgb && alpha) {
            slots_->rgbBuffer.reset();
            slots_->alphaBuffer.reset();
        }
    }
    if (rgb && alpha) {
        PF_ASSERT_MSG(renderView_, "renderView");
        renderView_->deliverRGBAndAlphaFrames(frame, std::move(rgb), std::move(alpha));
    } else if (!rgb) {
        log("%s: rgbBuffer not ready at frame %d", decoderId_.c_str(), frame);
    } else {
        log("%s: alphaBuffer not ready at frame %d", decoderId_.c_str(), frame);
    }
}

void AsyncAlphaFrameDecode::drainQueues() {
    // An empty block run with sync on a serial queue returns only after the tasks queued before
    // it. Calling this from either queue would make that queue wait for itself.
    rgbQueue_->sync([] {});
    alphaQueue_->sync([] {});
}

void AsyncAlphaFrameDecode::endSession() {
    // Comes first because queued tasks still use the decoders. A decode() after this call makes
    // new ones.
    drainQueues();
    for (auto* decoder : {&rgbFrameDecoder_, &alphaFrameDecoder_}) {
        if (*decoder) (*decoder)->endSession();
        decoder->reset();
    }
    std::lock_guard<std::mutex> lock(slots_->lock);
    slots_->rgbBuffer.reset();
    slots_->alphaBuffer.reset();
}
