/*
 * Re-encodes a bundled movie as H.264 sample buffers at a requested size. Both recompress entry
 * points run the Impl function, which finds the movie, sets up an encoder and passes it to the
 * decode loop. The loop reads, rescales and submits frames, while a block installed on the encoder
 * appends each result to the caller's array. The array and a local failure flag are shared with
 * that block, so the code waits for the frame in flight before reading them and removes the block
 * before the flag goes out of scope.
 */
#include "app/video/BGDecodeEncode.h"

#include <sys/stat.h>

#include "app/video/FrameRescaler.h"
#include "platform/foundation/AppContainer.h"
#include "platform/foundation/Assert.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Thread.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/media/TrackReader.h"

using namespace platform;

namespace {

// "clips/intro.mov" gives "intro.mov". A path ending in a slash gives an empty string, which
// bundleResourcePath reports as not found.
std::string lastPathComponent(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Only the last dot counts: "intro.v2.mov" gives "intro.v2", and ".mov" gives an empty string.
std::string withoutExtension(const std::string& name) {
    const auto dot = name.find_last_of('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

// stat follows symbolic links, so a link to a regular file passes, while a directory or a dangling
// link does not.
bool isFile(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The bundle resource of that file name, or empty.
std::string bundleResourcePath(const std::string& name) {
    if (name.empty()) return {};
    const std::string path = AppContainer::bundlePath() + "/" + name;
    return isFile(path) ? path : std::string();
}

// Every delivered frame goes to the array; a null delivery marks the clip failed. The block runs on the
// session's thread while the caller is not touching the array (drawing the next frame or waiting).
void setDeliveryBlock(H264FrameEncoder& frameEncoder, BGDecodeEncode::FrameArray& encodedH264Buffers, bool& failed) {
    // Both captures are references, so the array and the flag must outlive the block. Callers
    // install it before submitting and set it back to null before they return.
    frameEncoder.setSampleBufferBlock([&encodedH264Buffers, &failed](SampleBufferRef sampleBuffer) {
        if (sampleBuffer)
            encodedH264Buffers.push_back(std::move(sampleBuffer));
        else
            failed = true;
    });
}

// A false result means the encoder did not take the picture, so there is no delivery to wait for.
bool submit(H264FrameEncoder& frameEncoder, const PixelBufferRef& picture) {
    const uint32_t format = picture->pixelFormat();
    PF_ASSERT(format == kPixelFormat32BGRA || format == BGDecodeEncode::getPixelType());
    return frameEncoder.encodeH264CoreMediaFrame(picture);
}

}  // namespace

int BGDecodeEncode::renderPixels(double side) {
    const int pixels = static_cast<int>(side);
    return pixels + (pixels & 1);
}

uint32_t BGDecodeEncode::getPixelType() { return kPixelFormat420VideoRange; }

bool BGDecodeEncode::recompressKeyframes(const std::string& resourceName, float frameDuration, Size renderSize,
                                         int32_t aveBitrate, FrameArray& frames) {
    recompressKeyframesOnBackgroundThreadImpl(resourceName, frameDuration, renderSize, aveBitrate, frames);
    // The array alone tells the outcome, because the Impl function empties it on failure. A
    // readable movie without frames also gives false.
    return !frames.empty();
}

// The work runs synchronously on the calling thread: no thread is started here, so the caller must
// already be on a background one.
std::shared_ptr<const BGDecodeEncode::FrameArray> BGDecodeEncode::recompressKeyframesOnBackgroundThread(
    const std::string& resourceName, float frameDuration, Size renderSize, int32_t aveBitrate) {
    auto frames = std::make_shared<FrameArray>();
    recompressKeyframesOnBackgroundThreadImpl(resourceName, frameDuration, renderSize, aveBitrate, *frames);
    if (frames->empty()) return nullptr;
    return frames;
}

void BGDecodeEncode::recompressKeyframesOnBackgroundThreadImpl(const std::string& resourceName, float frameDuration,
                                                               Size renderSize, int32_t aveBitrate,
                                                               FrameArray& encodedH264Buffers) {
    log("recompressKeyframesOnBackgroundThread");
    PF_ASSERT_MSG(!isMainThread(), "isMainThread");
    // Cleared before the early return below, so a missing movie cannot leave the caller with
    // frames from an earlier clip.
    encodedH264Buffers.clear();

    // Directories in the resource name are dropped, so "clips/intro.mov" is looked up as
    // "intro.mov" directly in the bundle folder.
    const std::string name = lastPathComponent(resourceName);
    const std::string movieFilePath = bundleResourcePath(name);
    if (movieFilePath.empty()) {
        // A missing bundle movie fails its clip instead of stopping the app.
        log("movieFilePath is nil");
        return;
    }

    H264FrameEncoder frameEncoder;
    frameEncoder.setFrameDuration(frameDuration);
    frameEncoder.setAveBitrate(aveBitrate);

    // Passing false for asYUV makes the reader deliver BGRA, one of the two formats that submit
    // accepts.
    if (decodeCoreVideoFramesFromMOV(movieFilePath, false, renderSize, frameEncoder, encodedH264Buffers)) {
        log("encoded \"%s\" as %d frames", name.c_str(), static_cast<int>(encodedH264Buffers.size()));
        int64_t totalBytes = 0;
        for (const auto& frame : encodedH264Buffers) totalBytes += static_cast<int64_t>(frame->totalSampleSize());
        // Units are decimal and the divisions truncate: 2,345,678 bytes are logged as 2345 kB and
        // 2 mB.
        log("total encoded num bytes %lld, %lld kB, %lld mB", static_cast<long long>(totalBytes),
            static_cast<long long>(totalBytes / 1000), static_cast<long long>(totalBytes / 1000000));
    } else {
        log("decodeCoreVideoFramesFromMOV failed for %s", movieFilePath.c_str());
        // Frames delivered before the failure are still in the array and would otherwise pass for
        // a complete, shorter clip.
        encodedH264Buffers.clear();
    }
    // Reached after success and failure alike. By now the decode loop has waited for its last
    // frame and removed the delivery block.
    frameEncoder.endSession();
}

// Appends to the array without clearing it, and on failure leaves in it what was delivered so far;
// the caller has to discard that.
bool BGDecodeEncode::decodeCoreVideoFramesFromMOV(const std::string& movPath, bool asYUV, Size renderSize,
                                                  H264FrameEncoder& frameEncoder, FrameArray& encodedH264Buffers) {
    if (!isFile(movPath)) return false;
    const std::string resNoSuffix = withoutExtension(lastPathComponent(movPath));

    // What the asset reader would have asserted on are failures of this clip here: log the same text.
    auto asset = Asset::create(movPath);
    if (!asset->isReadable()) {
        log("AVAssetReader");
        log("error = %s", describeError(asset->loadError()).c_str());
        return false;
    }
    const auto videoTracks = asset->tracksWithMediaType(MediaType::Video);
    if (videoTracks.size() != 1) {
        log("only 1 video track can be decoded");
        return false;
    }
    Error error;
    auto reader = TrackReader::create(asset, videoTracks[0], asYUV ? getPixelType() : kPixelFormat32BGRA, &error);
    if (!reader) {
        log("AVAssetReaderVideoCompositionOutput failed");
        log("error = %s", describeError(error).c_str());
        return false;
    }
    if (!reader->startReading()) {
        log("status = %d", static_cast<int>(reader->status()));
        log("error = %s", describeError(reader->error()).c_str());
        return false;
    }

    // The next frame is read and drawn at the render size while the encoder codes the one before: still one
    // frame in flight, delivered in order, and the drawing waits for nothing.
    FrameRescaler rescaler(renderPixels(renderSize.width), renderPixels(renderSize.height));
    bool failed = false;
    setDeliveryBlock(frameEncoder, encodedH264Buffers, failed);
    bool inFlight = false;
    // Settles the frame in flight, if there is one, and reports whether every delivery so far was
    // good. Lowering inFlight makes a repeated call harmless: after a refused submit, the final
    // collect does not wait for a frame the encoder never took.
    auto collect = [&] {
        if (inFlight) frameEncoder.waitForFrame();
        inFlight = false;
        return !failed;
    };
    bool worked = true;
    for (int32_t frameNum = 0;; ++frameNum) {
        SampleBufferRef sampleBuffer = reader->copyNextSampleBuffer();
        if (!sampleBuffer) {
            // The end of the track, or a read that failed part-way (a truncated or corrupt movie): the
            // latter fails the clip rather than passing for a shorter one.
            if (reader->status() == TrackReader::Status::Failed) {
                log("status = %d", static_cast<int>(reader->status()));
                log("error = %s", describeError(reader->error()).c_str());
                worked = false;
            }
            break;
        }
        const PixelBufferRef imageBufferRef = sampleBuffer->imageBuffer();
        if (!imageBufferRef) {
            log("CMSampleBufferGetImageBuffer() returned NULL at frame %d", frameNum);
            worked = false;
            break;
        }
        PixelBufferRef picture = rescaler.atRenderSize(imageBufferRef);
        // The decoded sample is let go before the wait below, so this loop does not hold on to it
        // while the encoder finishes the previous frame.
        sampleBuffer.reset();
        // The order matters: the new picture is drawn first, then the previous frame is awaited,
        // and only then is the new one submitted, which keeps a single frame in flight. If drawing
        // fails, collect is skipped here and the pending frame is awaited after the loop.
        if (!picture || !collect() || !submit(frameEncoder, picture)) {
            worked = false;
            break;
        }
        inFlight = true;
    }
    // collect must stand on the left of the &&. The other way round, an earlier failure would skip
    // the wait, and the block would be removed with a frame still being encoded.
    worked = collect() && worked;
    // The block refers to the local failed flag, so it has to go before this function returns.
    frameEncoder.setSampleBufferBlock(nullptr);
    reader->cancelReading();
    return worked;
}

// Single-frame counterpart of the decode loop: it builds a rescaler for each call and waits for
// the delivery before returning, so the array can be read at once. Frames already in the array are
// kept.
bool BGDecodeEncode::encodeAndAppendToArray(const PixelBufferRef& pixBuffer, int32_t, Size renderSize,
                                            H264FrameEncoder& frameEncoder, FrameArray& encodedH264Buffers,
                                            const std::string&) {
    FrameRescaler rescaler(renderPixels(renderSize.width), renderPixels(renderSize.height));
    PixelBufferRef cvPixelBuffer = rescaler.atRenderSize(pixBuffer);
    if (!cvPixelBuffer) return false;
    bool failed = false;
    setDeliveryBlock(frameEncoder, encodedH264Buffers, failed);
    const bool worked = submit(frameEncoder, cvPixelBuffer);
    if (worked) frameEncoder.waitForFrame();
    cvPixelBuffer.reset();
    frameEncoder.setSampleBufferBlock(nullptr);
    // Acceptance is not enough: a null delivery sets failed during the wait, and the frame then
    // counts as not encoded.
    return worked && !failed;
}

// The sides are only truncated here, not made even as renderPixels does, so a width of 101 stays
// 101. An image larger than the buffer is an assertion failure; it is not scaled down.
PixelBufferRef BGDecodeEncode::pixelBufferFromCGImage(const std::shared_ptr<Image>& cgImage, Size renderSize, bool,
                                                      bool) {
    const int renderWidth = static_cast<int>(renderSize.width);
    const int renderHeight = static_cast<int>(renderSize.height);
    const int imageWidth = cgImage->width();
    const int imageHeight = cgImage->height();
    PF_ASSERT(imageWidth <= renderWidth);
    PF_ASSERT(imageHeight <= renderHeight);

    auto buffer = PixelBuffer::create(renderWidth, renderHeight, kPixelFormat32BGRA);
    if (!buffer) {
        log("cannot allocate a %d x %d pixel buffer", renderWidth, renderHeight);
        return nullptr;
    }
    // Held while the context writes through the base address. The context is declared later and so
    // is destroyed first, before the lock is released.
    PixelBuffer::Lock lock(*buffer);
    auto context = BitmapContext::create(buffer->baseAddress(), renderWidth, renderHeight, buffer->bytesPerRow(),
                                         PixelFormat::RGB24);
    PF_ASSERT(context);
    context->clearRect(Rect(0, 0, renderWidth, renderHeight));
    // Bottom-left origin: the top-left corner of the buffer is at y = renderHeight - imageHeight.
    context->drawImage(*cgImage, Rect(0, renderHeight - imageHeight, imageWidth, imageHeight));
    return buffer;
}
