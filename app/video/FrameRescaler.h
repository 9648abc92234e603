// Stretches decoded BGRA frames to one render size for the encoder. Each frame is drawn (bilinear, the
// aspect ratio not kept) straight into a BGRA buffer of a pool, over a drawing context made once per buffer,
// so a clip's frames allocate neither pixels nor contexts of their own, and no copy follows the draw. The
// frame is read as opaque (its alpha bytes ignored) and fills the buffer, so every pixel of a result is
// drawn with top byte 0xFF: a premultiplied context gives the pixels a 24-bit one would, without the 24-bit
// context's per-pixel bookkeeping. One thread at a time; a result may be held (by the
// encoder, for example) on any thread while the next frame is drawn into another buffer.
#pragma once

#include <map>
#include <memory>

#include "platform/graphics/BitmapContext.h"
#include "platform/video/PixelBufferPool.h"

class FrameRescaler {
public:
    FrameRescaler(int width, int height);
    FrameRescaler(const FrameRescaler&) = delete;
    FrameRescaler& operator=(const FrameRescaler&) = delete;

    // frame stretched to the render size, or null (logged) when no buffer can be had.
    platform::PixelBufferRef rescale(platform::PixelBuffer& frame);
    // frame itself when it has the render size (no copy), otherwise rescale(frame).
    platform::PixelBufferRef atRenderSize(const platform::PixelBufferRef& frame);

private:
    platform::PixelBufferPool pool_;
    std::map<const platform::PixelBuffer*, std::unique_ptr<platform::BitmapContext>> contexts_;
};
