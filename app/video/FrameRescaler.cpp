/*
 * Redraws a frame at the pool's size, or hands it back untouched when it already fits. rescale
 * takes a buffer from the pool, finds or makes the drawing context bound to that buffer's memory,
 * wraps the source pixels as an image and draws it over the whole target.
 */
#include "app/video/FrameRescaler.h"

#include "platform/foundation/Assert.h"
#include "platform/foundation/Log.h"

using namespace platform;

FrameRescaler::FrameRescaler(int width, int height) : pool_(width, height, kPixelFormat32BGRA) {}

PixelBufferRef FrameRescaler::atRenderSize(const PixelBufferRef& frame) {
    if (frame->width() == pool_.width() && frame->height() == pool_.height()) return frame;
    return rescale(*frame);
}

PixelBufferRef FrameRescaler::rescale(PixelBuffer& frame) {
    const int width = pool_.width(), height = pool_.height();
    PixelBufferRef target = pool_.create();
    if (!target) {
        log("cannot allocate a %d x %d pixel buffer", width, height);
        return nullptr;
    }
    PixelBuffer::Lock targetLock(*target);
    // The key is the buffer's address, so a buffer handed out again finds the context that already
    // draws into its memory. For a new buffer the lookup inserts an empty entry, which the failure
    // path below erases.
    auto& context = contexts_[target.get()];
    if (!context) {
        context = BitmapContext::create(target->baseAddress(), width, height, target->bytesPerRow(),
                                        PixelFormat::ARGB32Premultiplied);
        if (!context) {
            log("cannot make a drawing context for a %d x %d pixel buffer", width, height);
            contexts_.erase(target.get());
            return nullptr;
        }
    }

    VideoStatus status = frame.lockBaseAddress(kPixelBufferLockReadOnly);
    PF_ASSERT_MSG(status == kPixelBufferOk, "status == kCVReturnSuccess");
    const uint8_t* pixelsPtr = frame.baseAddress();
    PF_ASSERT(pixelsPtr);
    // Bytes blue, green, red, unused: the frame's own alpha never shows through.
    auto inImageRef = Image::wrap(pixelsPtr, frame.width(), frame.height(), frame.bytesPerRow(), PixelFormat::RGB24,
                                  nullptr);
    PF_ASSERT(inImageRef);
    // The image is opaque and fills the whole buffer, so nothing of the buffer's last picture is left.
    context->drawImage(*inImageRef, Rect(0, 0, width, height));
    // The image was wrapped round the frame's own pixels, so it is dropped before the unlock ends
    // access to them.
    inImageRef.reset();
    status = frame.unlockBaseAddress(kPixelBufferLockReadOnly);
    PF_ASSERT_MSG(status == kPixelBufferOk, "status == kCVReturnSuccess");
    return target;
}
