/*
 * Converts decoded FFmpeg frames into pixel buffers, and pixel buffers into frames for the
 * encoder. Both directions get their swscale context from scaler(), which keeps just one, so
 * alternating between directions or sizes rebuilds it each time. toPixelBuffer() takes its
 * destination from a pool and skips swscale when rearranging the planes is enough. Plane addresses
 * are fetched while a lock object is alive, since they are null without one.
 */
#include "platform/video/FrameConverter.h"

#include <cstring>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include "platform/foundation/Log.h"

namespace platform {
namespace {

// Every tag other than BT.709, including no tag, is read with the BT.601 coefficients.
int swsMatrix(AVColorSpace space) {
    return space == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_ITU601;
}

// Differs from swsMatrix() on purpose of meaning: an untagged frame is converted as BT.601, yet
// its buffer is marked Unspecified rather than claiming a matrix the stream never named.
ColorMatrix matrixOf(AVColorSpace space) {
    switch (space) {
        case AVCOL_SPC_BT709: return ColorMatrix::BT709;
        case AVCOL_SPC_SMPTE170M:
        case AVCOL_SPC_BT470BG: return ColorMatrix::BT601;
        default: return ColorMatrix::Unspecified;
    }
}

// The YUVJ formats imply full range by themselves, so they count even when color_range is not set.
bool isFullRange(const AVFrame& frame) {
    return frame.color_range == AVCOL_RANGE_JPEG || frame.format == AV_PIX_FMT_YUVJ420P ||
           frame.format == AV_PIX_FMT_YUVJ422P || frame.format == AV_PIX_FMT_YUVJ444P;
}

// Plain copy of a yuv420p video-range frame into NV12: no scaling, no colour change.
void interleave420(const AVFrame& frame, PixelBuffer& out) {
    const int w = frame.width, h = frame.height;
    uint8_t* y = out.baseAddressOfPlane(0);
    for (int row = 0; row < h; ++row)
        std::memcpy(y + row * out.bytesPerRowOfPlane(0), frame.data[0] + row * frame.linesize[0], w);
    uint8_t* uv = out.baseAddressOfPlane(1);
    // Chroma sizes round up so that odd pictures keep their last column and row: a 5 x 3 frame has
    // 3 x 2 chroma samples, which makes 6 bytes per interleaved row.
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    for (int row = 0; row < ch; ++row) {
        const uint8_t* u = frame.data[1] + row * frame.linesize[1];
        const uint8_t* v = frame.data[2] + row * frame.linesize[2];
        uint8_t* dst = uv + row * out.bytesPerRowOfPlane(1);
        for (int x = 0; x < cw; ++x) {
            dst[2 * x] = u[x];
            dst[2 * x + 1] = v[x];
        }
    }
}

}  // namespace

FrameConverter::~FrameConverter() { sws_freeContext(sws_); }

SwsContext* FrameConverter::scaler(int srcW, int srcH, int srcFormat, int dstW, int dstH, int dstFormat,
                                   int matrix, bool srcFullRange, bool dstFullRange) {
    SwsContext* next = sws_getCachedContext(sws_, srcW, srcH, static_cast<AVPixelFormat>(srcFormat), dstW, dstH,
                                            static_cast<AVPixelFormat>(dstFormat), SWS_BILINEAR | SWS_ACCURATE_RND,
                                            nullptr, nullptr, nullptr);
    if (!next) {
        // sws_getCachedContext() has already freed the old context when it fails to make a new
        // one, so the stale pointer must be cleared or the destructor would free it twice.
        sws_ = nullptr;
        log("FrameConverter: no scaler for %dx%d -> %dx%d", srcW, srcH, dstW, dstH);
        return nullptr;
    }
    // Packs both range flags into one number for comparison: full to video is 1, video to full is
    // 2, full to full is 3.
    const int ranges = (srcFullRange ? 1 : 0) | (dstFullRange ? 2 : 0);
    if (next != sws_ || matrix != matrix_ || ranges != ranges_) {
        const int* table = sws_getCoefficients(matrix);
        sws_setColorspaceDetails(next, table, srcFullRange ? 1 : 0, table, dstFullRange ? 1 : 0, 0, 1 << 16,
                                 1 << 16);
        matrix_ = matrix;
        ranges_ = ranges;
    }
    sws_ = next;
    return sws_;
}

PixelBufferRef FrameConverter::toPixelBuffer(const AVFrame& frame, uint32_t pixelFormat) {
    // A new size or format replaces the whole pool. Buffers from the old pool that are still held
    // elsewhere stay alive through their own shared pointers.
    if (!pool_ || pool_->width() != frame.width || pool_->height() != frame.height ||
        pool_->pixelFormat() != pixelFormat)
        pool_ = std::make_unique<PixelBufferPool>(frame.width, frame.height, pixelFormat);
    auto out = pool_->create();
    if (!out) return nullptr;
    const auto space = static_cast<AVColorSpace>(frame.colorspace);
    // Set for every picture, because a reused buffer still carries the matrix of the one before.
    out->setColorMatrix(matrixOf(space));
    PixelBuffer::Lock lock(*out);
    const bool full = isFullRange(frame);
    // A full-range frame may not take this path: its sample values have to be rescaled to video
    // range, which a byte copy cannot do.
    if (pixelFormat == kPixelFormat420VideoRange && frame.format == AV_PIX_FMT_YUV420P && !full) {
        interleave420(frame, *out);
        return out;
    }
    const bool toBGRA = pixelFormat == kPixelFormat32BGRA;
    // Source and destination sizes are equal, so only layout and colour change. BGRA is written as
    // full range and NV12 as video range, which is why toBGRA doubles as the destination range
    // flag.
    SwsContext* sws = scaler(frame.width, frame.height, frame.format, frame.width, frame.height,
                             toBGRA ? AV_PIX_FMT_BGRA : AV_PIX_FMT_NV12, swsMatrix(space), full, toBGRA);
    if (!sws) return nullptr;
    // BGRA has no plane 1, so its second address comes back null and its second stride 0.
    uint8_t* dst[4] = {out->baseAddressOfPlane(0), out->baseAddressOfPlane(1), nullptr, nullptr};
    const int dstStride[4] = {static_cast<int>(out->bytesPerRowOfPlane(0)),
                              static_cast<int>(out->bytesPerRowOfPlane(1)), 0, 0};
    sws_scale(sws, frame.data, frame.linesize, 0, frame.height, dst, dstStride);
    return out;
}

bool FrameConverter::toFrame(PixelBuffer& buffer, AVFrame& frame) {
    PixelBuffer::Lock lock(buffer, kPixelBufferLockReadOnly);
    const bool fromBGRA = buffer.pixelFormat() == kPixelFormat32BGRA;
    const uint8_t* src[4] = {fromBGRA ? buffer.baseAddress() : buffer.baseAddressOfPlane(0),
                             fromBGRA ? nullptr : buffer.baseAddressOfPlane(1), nullptr, nullptr};
    const int srcStride[4] = {static_cast<int>(fromBGRA ? buffer.bytesPerRow() : buffer.bytesPerRowOfPlane(0)),
                              static_cast<int>(fromBGRA ? 0 : buffer.bytesPerRowOfPlane(1)), 0, 0};
    // This direction can really scale, since the frame keeps its own size. BGRA input counts as
    // full range and '420v' as video range; the output is video range either way.
    SwsContext* sws = scaler(buffer.width(), buffer.height(), fromBGRA ? AV_PIX_FMT_BGRA : AV_PIX_FMT_NV12,
                             frame.width, frame.height, frame.format, SWS_CS_ITU601, fromBGRA, false);
    if (!sws || !src[0]) return false;
    sws_scale(sws, src, srcStride, 0, buffer.height(), frame.data, frame.linesize);
    return true;
}

}  // namespace platform
