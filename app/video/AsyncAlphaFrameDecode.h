// Decodes a colour-and-alpha pair of compressed frames with two decoders running in parallel, keeps the
// two pictures only while they belong to the frame requested last, and hands a complete pair to its
// CompositionView when asked to render.
//
// Requests and render() run on the main thread. Each request carries its frame number: a half is decoded
// by a task on that half's own serial queue, which installs the decoder's callback for this request and
// waits for the picture before the next request's task runs, so a late picture is never mistaken for a
// newer request's. Storing a picture (only when its frame number is still the one requested last) and
// emptying both slots for a new request happen under one lock, so a pair never mixes two requests.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "app/video/CompositionView.h"
#include "app/video/H264FrameDecoder.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/video/SampleBuffer.h"

class AsyncAlphaFrameDecode {
public:
    // Empty slots, no decoders.
    static std::shared_ptr<AsyncAlphaFrameDecode> asyncAlphaFrameDecode();
    ~AsyncAlphaFrameDecode();  // ends both decoders
    AsyncAlphaFrameDecode(const AsyncAlphaFrameDecode&) = delete;
    AsyncAlphaFrameDecode& operator=(const AsyncAlphaFrameDecode&) = delete;

    bool renderPending() const { return renderPending_; }
    void setRenderPending(bool pending) { renderPending_ = pending; }
    const std::shared_ptr<CompositionView>& renderView() const { return renderView_; }
    void setRenderView(std::shared_ptr<CompositionView> view) { renderView_ = std::move(view); }
    const std::string& decoderId() const { return decoderId_; }
    void setDecoderId(std::string id) { decoderId_ = std::move(id); }
    int32_t currentFrame() const;
    platform::PixelBufferRef rgbBuffer() const;
    platform::PixelBufferRef alphaBuffer() const;

    // Starts decoding the pair for frame number frame; returns at once.
    void decode(const platform::SampleBufferRef& sampleRGBBufferRef, const platform::SampleBufferRef& sampleAlphaBufferRef,
                int32_t frame);
    // Hands the decoded pair to the render view when it is complete (only while renderPending).
    void render();
    // Waits for requests in flight, ends and drops both decoders and empties both slots.
    void endSession();

    void decodeRGB(const platform::SampleBufferRef& sampleRGBBufferRef, int32_t frame);
    void decodeAlpha(const platform::SampleBufferRef& sampleAlphaBufferRef, int32_t frame);
    static void configurePixelType(H264FrameDecoder& frameDecoder);

    // The queues the two halves run on (tests wait on them, or hold them to delay pictures).
    const std::shared_ptr<platform::DispatchQueue>& rgbQueue() const { return rgbQueue_; }
    const std::shared_ptr<platform::DispatchQueue>& alphaQueue() const { return alphaQueue_; }

private:
    // What the decoders' callbacks share with the object; outlives it while tasks run.
    struct Slots {
        mutable std::mutex lock;
        int32_t currentFrame = 0;
        platform::PixelBufferRef rgbBuffer;
        platform::PixelBufferRef alphaBuffer;
    };

    AsyncAlphaFrameDecode();
    // Makes the half's decoder at its first request, then queues the request.
    void decodeHalf(std::shared_ptr<H264FrameDecoder>& frameDecoder, platform::DispatchQueue& queue,
                    const platform::SampleBufferRef& sample, int32_t frame, bool alpha);
    void drainQueues();

    bool renderPending_ = false;
    std::shared_ptr<Slots> slots_;
    std::shared_ptr<CompositionView> renderView_;
    std::shared_ptr<H264FrameDecoder> rgbFrameDecoder_;
    std::shared_ptr<H264FrameDecoder> alphaFrameDecoder_;
    std::string decoderId_;
    std::shared_ptr<platform::DispatchQueue> rgbQueue_;
    std::shared_ptr<platform::DispatchQueue> alphaQueue_;
};
