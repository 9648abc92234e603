// Colour and alpha pictures for the compositor tests: flat '420v' pictures made from Y, Cb, Cr values,
// sent through our H.264 encoder and decoder as the clips are, and composited over a background.
// Free of the test framework, so benchmarks use it too.
#pragma once

#include <functional>
#include <future>
#include <memory>
#include <vector>

#include "app/video/CompositionView.h"
#include "app/video/H264FrameDecoder.h"
#include "app/video/H264FrameEncoder.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/layers/Compositor.h"
#include "platform/ui/View.h"

namespace alphapair {

struct YCbCr {
    uint8_t y, cb, cr;
};

// A '420v' picture; `at` gives the value at (x, y) (chroma taken at the even pixel of each 2 × 2 block).
inline platform::PixelBufferRef makePicture(int w, int h, const std::function<YCbCr(int x, int y)>& at) {
    auto buffer = platform::PixelBuffer::create(w, h, platform::kPixelFormat420VideoRange);
    platform::PixelBuffer::Lock lock(*buffer);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) buffer->baseAddressOfPlane(0)[y * buffer->bytesPerRowOfPlane(0) + x] = at(x, y).y;
    for (int y = 0; y < buffer->heightOfPlane(1); ++y)
        for (int x = 0; x < buffer->widthOfPlane(1); ++x) {
            const YCbCr v = at(2 * x, 2 * y);
            uint8_t* p = buffer->baseAddressOfPlane(1) + y * buffer->bytesPerRowOfPlane(1) + 2 * x;
            p[0] = v.cb;
            p[1] = v.cr;
        }
    return buffer;
}

// An alpha picture: grey luma from `luma`.
inline platform::PixelBufferRef makeAlpha(int w, int h, const std::function<uint8_t(int x, int y)>& luma) {
    return makePicture(w, h, [&](int x, int y) { return YCbCr{luma(x, y), 128, 128}; });
}

inline platform::PixelBufferRef flat(int w, int h, YCbCr value) {
    return makePicture(w, h, [value](int, int) { return value; });
}

// Compressed key frames, one per picture; the default rate keeps flat areas within a level or two.
inline std::vector<platform::SampleBufferRef> encode(const std::vector<platform::PixelBufferRef>& pictures,
                                                     int32_t bitRate = 20000000) {
    H264FrameEncoder encoder;
    encoder.setFrameDuration(0.041666668f);
    encoder.setAveBitrate(bitRate);
    std::vector<platform::SampleBufferRef> out;
    for (const auto& picture : pictures) {
        encoder.setSampleBufferBlock([&out](platform::SampleBufferRef s) { out.push_back(std::move(s)); });
        if (encoder.encodeH264CoreMediaFrame(picture)) encoder.waitForFrame();
        encoder.setSampleBufferBlock(nullptr);
    }
    encoder.endSession();
    return out;
}

// Decoded '420v' pictures of the frames, in order (one per frame that decoded).
inline std::vector<platform::PixelBufferRef> decode(const std::vector<platform::SampleBufferRef>& frames) {
    std::vector<platform::PixelBufferRef> pictures;
    H264FrameDecoder decoder;
    decoder.setPixelType(platform::kPixelFormat420VideoRange);
    for (const auto& f : frames) {
        decoder.setPixelBuffer(nullptr);
        if (!decoder.decodeH264CoreMediaFrame(f)) continue;
        decoder.waitForFrame();
        if (auto picture = decoder.pixelBuffer()) pictures.push_back(std::move(picture));
    }
    decoder.endSession();
    return pictures;
}

// Luma at (x, y) of a '420v' picture.
inline int lumaAt(platform::PixelBuffer& picture, int x, int y) {
    platform::PixelBuffer::Lock lock(picture, platform::kPixelBufferLockReadOnly);
    return picture.baseAddressOfPlane(0)[y * picture.bytesPerRowOfPlane(0) + x];
}

// The view (null when no GL context could be made) over an opaque background view of the same frame,
// composited at the view's content scale.
struct Scene {
    std::shared_ptr<platform::View> background;
    std::shared_ptr<CompositionView> view;
    platform::Compositor compositor;

    Scene(const platform::Rect& frame, platform::Color backgroundColor) {
        background = platform::View::create(frame);
        background->setBackgroundColor(backgroundColor);
        view = CompositionView::compositionViewWithFrame(platform::Rect(0, 0, frame.width(), frame.height()));
        if (view) background->addSubview(view);
    }
    double scale() const { return view->contentScaleFactor(); }
    // Renders and returns the premultiplied pixel at a point of the view (in points).
    uint32_t pixelAt(double x, double y) {
        compositor.render(*background->layer(), background->bounds().size, scale());
        return compositor.pixel(static_cast<int>(x * scale()), static_cast<int>(y * scale()));
    }
};

// Holds a serial queue until released, so work queued behind it waits.
class QueueGate {
public:
    explicit QueueGate(platform::DispatchQueue& queue) {
        queue.async([f = promise_.get_future().share()] { f.wait(); });
    }
    ~QueueGate() { release(); }
    void release() {
        if (released_) return;
        released_ = true;
        promise_.set_value();
    }

private:
    std::promise<void> promise_;
    bool released_ = false;
};

}  // namespace alphapair
