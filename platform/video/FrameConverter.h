// Moves pictures between FFmpeg frames and pixel buffers with libswscale, keeping one scaler context, and a
// pool of the pixel buffers it hands out, for as long as the sizes and formats stay the same. One converter
// per thread.
//
// Colour rules: decoded frames are read with the matrix and range they are tagged with (untagged means
// BT.601, video range); frames made for the encoder are yuv420p, BT.601, video range, and must be tagged
// so by the caller. Every destination is padded (pixel buffers by their layout, frames by FFmpeg's own
// allocation), because swscale may write a little past a row end.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/video/PixelBufferPool.h"

struct AVFrame;
struct SwsContext;

namespace platform {

class FrameConverter {
public:
    FrameConverter() = default;
    ~FrameConverter();
    FrameConverter(const FrameConverter&) = delete;
    FrameConverter& operator=(const FrameConverter&) = delete;

    // A buffer of the frame's size in pixelFormat (BGRA or '420v') with the frame's colour matrix attached,
    // one nobody else holds (reused once its last holder lets go); null on failure (logged).
    PixelBufferRef toPixelBuffer(const AVFrame& frame, uint32_t pixelFormat);

    // Writes buffer (BGRA or '420v') into frame, an allocated yuv420p frame, stretched to the frame's
    // size when the sizes differ. False on failure (logged).
    bool toFrame(PixelBuffer& buffer, AVFrame& frame);

private:
    SwsContext* scaler(int srcW, int srcH, int srcFormat, int dstW, int dstH, int dstFormat, int matrix,
                       bool srcFullRange, bool dstFullRange);

    SwsContext* sws_ = nullptr;
    std::unique_ptr<PixelBufferPool> pool_;
    int matrix_ = -1;
    int ranges_ = -1;
};

}  // namespace platform
