// Reads colour-and-alpha pairs straight from one movie whose frames alternate colour and alpha, and hands
// a pair to its CompositionView when asked to render.
//
// openAsset() checks the movie (readable, exactly one video track) and starts reading it as '420v'
// pictures; a missing or malformed movie gives false and a log line. decode() reads the next pair on the
// global queue (reads are serialised); the slots and renderPending change together under one lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "app/video/CompositionView.h"
#include "platform/media/Asset.h"
#include "platform/media/TrackReader.h"

class AsyncAlphaAssetFrameDecode : public std::enable_shared_from_this<AsyncAlphaAssetFrameDecode> {
public:
    // A new, closed decoder.
    static std::shared_ptr<AsyncAlphaAssetFrameDecode> asyncAlphaAssetFrameDecode();
    ~AsyncAlphaAssetFrameDecode();
    AsyncAlphaAssetFrameDecode(const AsyncAlphaAssetFrameDecode&) = delete;
    AsyncAlphaAssetFrameDecode& operator=(const AsyncAlphaAssetFrameDecode&) = delete;

    // False when already open (nothing changes) or when the movie cannot be read.
    bool openAsset(const std::string& assetURL);

    const std::shared_ptr<CompositionView>& renderView() const { return renderView_; }
    void setRenderView(std::shared_ptr<CompositionView> view) { renderView_ = std::move(view); }
    bool isOpen() const { return isOpen_.load(); }
    uint64_t width() const { return static_cast<uint64_t>(detectedMovieWidth_); }
    uint64_t height() const { return static_cast<uint64_t>(detectedMovieHeight_); }
    bool renderPending() const;
    int32_t currentFrame() const { return currentFrame_.load(); }
    const std::string& assetURL() const { return assetURL_; }
    platform::PixelBufferRef rgbBuffer() const;
    platform::PixelBufferRef alphaBuffer() const;

    // Reads the next pair in the background; afterwards, on the main queue, currentFrame rises by 2.
    void decode(int32_t frame);
    // On the main thread: hands a read pair to the view and clears renderPending.
    void render();
    // Stops reading, drops the reader and empties both slots.
    void endSession();

    bool setupAsset();
    bool startReadingAsset();
    // The next picture of the movie, or null when closed or at the end.
    platform::PixelBufferRef advanceFrame();
    void decodeRGBAndAlphaFrames(int32_t frame);

private:
    AsyncAlphaAssetFrameDecode() = default;
    void dropReader();

    double detectedMovieWidth_ = 0;
    double detectedMovieHeight_ = 0;
    std::atomic<bool> isOpen_{false};
    std::atomic<int32_t> currentFrame_{0};
    mutable std::mutex lock_;  // the slots and renderPending
    bool renderPending_ = false;
    platform::PixelBufferRef rgbBuffer_;
    platform::PixelBufferRef alphaBuffer_;
    std::shared_ptr<CompositionView> renderView_;
    std::string assetURL_;
    std::mutex readerLock_;  // the reader is used by one thread at a time
    std::shared_ptr<platform::Asset> asset_;
    std::unique_ptr<platform::TrackReader> aVAssetReader_;
};
