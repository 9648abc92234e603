/*
 * Pulls pictures from one movie in file order and treats each two as a pair, colour first and
 * alpha second. openAsset() must succeed before decode() can read; a background task then fills
 * both slots, and render() empties them into the view. Two locks divide the shared state:
 * readerLock_ guards the reader, lock_ the slots and their pending flag. No method holds both at
 * once, so they cannot deadlock against each other.
 */
#include "app/video/AsyncAlphaAssetFrameDecode.h"

#include "platform/foundation/Assert.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Log.h"
#include "platform/video/VideoStatus.h"

using namespace platform;

std::shared_ptr<AsyncAlphaAssetFrameDecode> AsyncAlphaAssetFrameDecode::asyncAlphaAssetFrameDecode() {
    // The constructor is private, which rules out make_shared. The object must belong to a
    // shared_ptr, since decode() calls shared_from_this().
    return std::shared_ptr<AsyncAlphaAssetFrameDecode>(new AsyncAlphaAssetFrameDecode());
}

AsyncAlphaAssetFrameDecode::~AsyncAlphaAssetFrameDecode() {
    std::lock_guard<std::mutex> lock(lock_);
    rgbBuffer_.reset();
    alphaBuffer_.reset();
}

bool AsyncAlphaAssetFrameDecode::openAsset(const std::string& assetURL) {
    if (isOpen()) return false;
    {
        // The lock ends with this block because setupAsset() and startReadingAsset() take it
        // themselves, and a std::mutex cannot be locked twice by one thread.
        std::lock_guard<std::mutex> lock(readerLock_);
        PF_ASSERT_MSG(!aVAssetReader_, "aVAssetReader must be nil");
    }
    assetURL_ = assetURL;
    // The order matters: startReadingAsset() asserts the reader that setupAsset() stores. The
    // decoder counts as open only after both succeed.
    if (setupAsset() && startReadingAsset()) {
        isOpen_ = true;
        return true;
    }
    // A movie that cannot be read leaves nothing behind, so another may be opened.
    dropReader();
    return false;
}

void AsyncAlphaAssetFrameDecode::dropReader() {
    std::lock_guard<std::mutex> lock(readerLock_);
    if (aVAssetReader_) aVAssetReader_->cancelReading();
    aVAssetReader_.reset();
    asset_.reset();
}

// Works on local objects and stores asset and reader together at the end, so a failed check leaves
// neither member half set. The detected size is written earlier, before the reader is made.
bool AsyncAlphaAssetFrameDecode::setupAsset() {
    PF_ASSERT_MSG(!assetURL_.empty(), "assetURL");
    // A bundle movie that is missing or malformed fails the opening; it never stops the app.
    auto asset = Asset::create(assetURL_);
    if (!asset->isReadable() || asset->tracks().empty()) {
        log("not tracks");
        return false;
    }
    const auto videoTracks = asset->tracksWithMediaType(MediaType::Video);
    // Colour and alpha alternate within a single track, so a movie with no video track or with two
    // is refused.
    if (videoTracks.size() != 1) {
        log("only 1 video track can be decoded");
        return false;
    }
    detectedMovieWidth_ = videoTracks[0].width;
    detectedMovieHeight_ = videoTracks[0].height;
    Error error;
    auto reader = TrackReader::create(asset, videoTracks[0], kPixelFormat420VideoRange, &error);
    if (!reader) {
        log("assetError : %s", describeError(error).c_str());
        log("AVAssetReaderVideoCompositionOutput failed");
        return false;
    }
    std::lock_guard<std::mutex> lock(readerLock_);
    asset_ = std::move(asset);
    aVAssetReader_ = std::move(reader);
    return true;
}

bool AsyncAlphaAssetFrameDecode::startReadingAsset() {
    std::lock_guard<std::mutex> lock(readerLock_);
    PF_ASSERT_MSG(aVAssetReader_, "aVAssetReader");
    if (!aVAssetReader_->startReading()) {
        log("status = %d", static_cast<int>(aVAssetReader_->status()));
        log("error = %s", describeError(aVAssetReader_->error()).c_str());
        return false;
    }
    return true;
}

PixelBufferRef AsyncAlphaAssetFrameDecode::advanceFrame() {
    std::lock_guard<std::mutex> lock(readerLock_);
    if (!isOpen()) {
        PF_ASSERT_MSG(aVAssetReader_, "asset should be open already");
        return nullptr;
    }
    // endSession() can drop the reader while isOpen_ is still true, so a decode that was already
    // queued finds null here and gets no picture.
    if (!aVAssetReader_) return nullptr;
    SampleBufferRef sample = aVAssetReader_->copyNextSampleBuffer();
    if (!sample) return nullptr;
    PixelBufferRef imageBufferRef = sample->imageBuffer();
    PF_ASSERT_MSG(imageBufferRef, "imageBufferRef");
    return imageBufferRef;
}

void AsyncAlphaAssetFrameDecode::decodeRGBAndAlphaFrames(int32_t frame) {
    PixelBufferRef rgb = advanceFrame();
    // Alpha is read only after a colour picture was found. In a movie of 7 pictures the first
    // three reads give pairs; the fourth finds picture 7 without a partner, stores nothing and,
    // for a frame above 0, closes the decoder.
    PixelBufferRef alpha = rgb ? advanceFrame() : nullptr;
    if (rgb && alpha) {
        std::lock_guard<std::mutex> lock(lock_);
        rgbBuffer_ = std::move(rgb);
        alphaBuffer_ = std::move(alpha);
        renderPending_ = true;
    } else if (frame > 0) {
        isOpen_ = false;
    }
}

void AsyncAlphaAssetFrameDecode::decode(int32_t frame) {
    // Both queued blocks hold this reference, so the decoder lives until the count has been raised
    // on the main queue.
    auto self = shared_from_this();
    DispatchQueue::global().async([self, frame] {
        self->decodeRGBAndAlphaFrames(frame);
        // Counts pictures rather than pairs, and rises whether or not a pair was read: two calls
        // take it from 0 to 4.
        DispatchQueue::main().async([self] { self->currentFrame_ += 2; });
    });
}

bool AsyncAlphaAssetFrameDecode::renderPending() const {
    std::lock_guard<std::mutex> lock(lock_);
    return renderPending_;
}

PixelBufferRef AsyncAlphaAssetFrameDecode::rgbBuffer() const {
    std::lock_guard<std::mutex> lock(lock_);
    return rgbBuffer_;
}

PixelBufferRef AsyncAlphaAssetFrameDecode::alphaBuffer() const {
    std::lock_guard<std::mutex> lock(lock_);
    return alphaBuffer_;
}

void AsyncAlphaAssetFrameDecode::render() {
    PixelBufferRef rgb, alpha;
    {
        // The pair is taken and the flag cleared in one step, so a pair is delivered once.
        // Delivery comes after the lock is released, so the view's work does not hold up a
        // background task storing the next pair.
        std::lock_guard<std::mutex> lock(lock_);
        if (!renderPending_) return;
        rgb = rgbBuffer_;
        alpha = alphaBuffer_;
        if (rgb && alpha) {
            rgbBuffer_.reset();
            alphaBuffer_.reset();
            renderPending_ = false;
        }
    }
    if (rgb && alpha) {
        PF_ASSERT_MSG(renderView_, "renderView");
        renderView_->deliverRGBAndAlphaFrames(currentFrame(), std::move(rgb), std::move(alpha));
    } else if (!rgb) {
        log("rgbBuffer not ready at frame %d", currentFrame());
    } else {
        log("alphaBuffer not ready at frame %d", currentFrame());
    }
}

void AsyncAlphaAssetFrameDecode::endSession() {
    dropReader();
    std::lock_guard<std::mutex> lock(lock_);
    rgbBuffer_.reset();
    alphaBuffer_.reset();
}
