// Turns a movie file of the app bundle into a sequence of H.264 key frames at a chosen size: decodes every
// video frame, stretches it to the render size when its size differs (the aspect ratio is not kept) and
// re-encodes it with an H264FrameEncoder, one frame in flight (the next frame is read and stretched, into
// buffers reused across the clip, while the encoder codes the last). Class operations only; every one runs
// on a worker thread (calling on the main thread is a programming error).
//
// A clip is all or nothing: any failure (missing or malformed movie, a frame that cannot be decoded or
// encoded) leaves the output empty and logs why; it never stops the app. An odd render side is rounded up
// to even, since 4:2:0 H.264 cannot code it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/video/H264FrameEncoder.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"
#include "platform/video/SampleBuffer.h"

class BGDecodeEncode {
public:
    using FrameArray = std::vector<platform::SampleBufferRef>;

    // True when frames holds at least one frame afterwards.
    static bool recompressKeyframes(const std::string& resourceName, float frameDuration, platform::Size renderSize,
                                    int32_t aveBitrate, FrameArray& frames);
    // The compressed frames, or null when there is none.
    static std::shared_ptr<const FrameArray> recompressKeyframesOnBackgroundThread(const std::string& resourceName,
                                                                                  float frameDuration,
                                                                                  platform::Size renderSize,
                                                                                  int32_t aveBitrate);
    static void recompressKeyframesOnBackgroundThreadImpl(const std::string& resourceName, float frameDuration,
                                                          platform::Size renderSize, int32_t aveBitrate,
                                                          FrameArray& encodedH264Buffers);
    // True when every frame was encoded.
    static bool decodeCoreVideoFramesFromMOV(const std::string& movPath, bool asYUV, platform::Size renderSize,
                                             H264FrameEncoder& frameEncoder, FrameArray& encodedH264Buffers);
    // True when the frame was encoded and delivered. frameOffset and resNoSuffix are informational.
    static bool encodeAndAppendToArray(const platform::PixelBufferRef& pixBuffer, int32_t frameOffset,
                                       platform::Size renderSize, H264FrameEncoder& frameEncoder,
                                       FrameArray& encodedH264Buffers, const std::string& resNoSuffix);
    // A new BGRA buffer of the render size, cleared, with the image drawn at its own size in the top-left
    // corner. Only BGRA is made (the system never asks for YUV); dump has no effect.
    static platform::PixelBufferRef pixelBufferFromCGImage(const std::shared_ptr<platform::Image>& cgImage,
                                                           platform::Size renderSize, bool dump, bool asYUV);
    static uint32_t getPixelType();

    // The render size in whole pixels: truncated, odd sides rounded up to even.
    static int renderPixels(double side);
};
