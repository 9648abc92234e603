/*
 * Turns pixel buffers into H.264 samples on a worker thread. The caller's thread checks arguments,
 * stores settings and opens the encoder under a mutex; the first frame opens it if nothing did
 * before. From then on the settings are frozen and the codec, frame and packet are used by the
 * worker's jobs alone. Each job converts one picture, sends it, takes one packet back and hands
 * the result to the callback. An atomic flag, set once by invalidation, stops both new calls and
 * jobs still queued.
 */
#include "platform/video/CompressionSession.h"

#include <atomic>
#include <mutex>

extern "C" {
#include <libavutil/opt.h>
}

#include "platform/foundation/Log.h"
#include "platform/video/FFmpegSupport.h"
#include "platform/video/FrameConverter.h"
#include "platform/video/H264Bitstream.h"
#include "platform/video/SessionWorker.h"

namespace platform {
namespace {

// Shared by all sessions in the process. encode() takes it with an exchange, so one stored failure
// hits one frame only.
std::atomic<VideoStatus> injectedFailure{kVideoOk};

struct Settings {
    int64_t profile = kH264ProfileMainAutoLevel;
    int64_t keyFrameInterval = 250;
    int64_t bitRate = 2000000;
    int64_t entropy = kH264EntropyCABAC;
    int64_t frameRate = 24;
};

const char* profileName(int64_t p) {
    // Any value other than baseline or high gives "main"; setProperty() has already limited the
    // range.
    return p == kH264ProfileBaselineAutoLevel ? "baseline" : p == kH264ProfileHighAutoLevel ? "high" : "main";
}

}  // namespace

struct CompressionSession::Impl {
    int width = 0;
    int height = 0;
    OutputCallback output;
    SessionWorker worker;
    // Atomic because the worker reads it without taking the mutex.
    std::atomic<bool> invalid{false};

    std::mutex mutex;  // settings and opening
    Settings settings;
    bool open = false;

    // Used on the worker only once open.
    CodecContextPtr codec;
    // One frame and one packet serve every picture, which works because the jobs do not overlap.
    FramePtr frame;
    PacketPtr packet;
    FrameConverter converter;
    FormatDescriptionRef format;

    VideoStatus openEncoder();
    void encode(const PixelBufferRef& image, MediaTime pts, MediaTime duration);
    void deliver(VideoStatus status, SampleBufferRef sample) {
        // The flag is read again here, so a frame that was being encoded when the session was
        // invalidated drops its result.
        if (!invalid.load() && output) output(status, std::move(sample));
    }
};

// Builds everything in locals and moves it into the members at the end. After a failure `open`
// stays false, so the next prepare or frame tries again from the start. The caller must hold the
// mutex.
VideoStatus CompressionSession::Impl::openEncoder() {
    const AVCodec* encoder = avcodec_find_encoder_by_name("libx264");
    if (!encoder) {
        log("CompressionSession: no H.264 encoder available");
        return kVideoEncoderNotFound;
    }
    CodecContextPtr c(avcodec_alloc_context3(encoder));
    if (!c) return kVideoAllocationFailed;
    c->width = width;
    c->height = height;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    // encode() rescales timestamps to this base before sending a frame.
    c->time_base = AVRational{1, kMediaTimescale600};
    c->framerate = AVRational{static_cast<int>(settings.frameRate), 1};
    c->gop_size = static_cast<int>(settings.keyFrameInterval);
    // Without B-frames packets leave in presentation order, which lets encode() use the
    // presentation time as the decode time as well.
    c->max_b_frames = 0;
    c->bit_rate = settings.bitRate;
    // Puts SPS and PPS into extradata instead of repeating them in the key frames. The format
    // description below is built from there.
    c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // Slice threads split one picture between them; frame threads would hold several pictures back
    // and break the one-in, one-out exchange in encode().
    c->thread_type = FF_THREAD_SLICE;
    c->color_range = AVCOL_RANGE_MPEG;
    c->colorspace = AVCOL_SPC_SMPTE170M;
    c->color_primaries = AVCOL_PRI_SMPTE170M;
    c->color_trc = AVCOL_TRC_SMPTE170M;
    const bool cabac = settings.entropy == kH264EntropyCABAC;
    av_opt_set(c->priv_data, "preset", cabac ? "superfast" : "ultrafast", 0);
    av_opt_set(c->priv_data, "tune", "zerolatency", 0);
    av_opt_set(c->priv_data, "profile", profileName(settings.profile), 0);
    // For libx264's "coder" option 1 is CABAC and 0 is CAVLC.
    av_opt_set_int(c->priv_data, "coder", cabac ? 1 : 0, 0);
    int err = avcodec_open2(c.get(), encoder, nullptr);
    if (err < 0) {
        log("CompressionSession: cannot open the encoder at %dx%d: %s", width, height, ffmpegErrorText(err).c_str());
        return kVideoEncoderMalfunction;
    }
    std::vector<VideoFormatDescription::ParameterSet> sets;
    // Extradata is in Annex B form, split at its start codes. Just the parameter sets go into the
    // format description; other NAL units are skipped.
    for (const auto& nal : splitAnnexB(c->extradata, static_cast<size_t>(c->extradata_size)))
        if (nal.type() == kNalTypeSps || nal.type() == kNalTypePps) sets.emplace_back(nal.data, nal.data + nal.size);
    format = VideoFormatDescription::createH264(width, height, std::move(sets), ColorMatrix::BT601);
    FramePtr f(av_frame_alloc());
    PacketPtr p(av_packet_alloc());
    if (!format || !f || !p) {
        log("CompressionSession: the encoder gave no parameter sets");
        return kVideoEncoderMalfunction;
    }
    f->format = AV_PIX_FMT_YUV420P;
    f->width = width;
    f->height = height;
    f->color_range = AVCOL_RANGE_MPEG;
    f->colorspace = AVCOL_SPC_SMPTE170M;
    if (av_frame_get_buffer(f.get(), 0) < 0) return kVideoAllocationFailed;
    codec = std::move(c);
    frame = std::move(f);
    packet = std::move(p);
    open = true;
    return kVideoOk;
}

// Runs on the worker with the encoder already open, since encodeFrame() opens it before posting.
// Past the first check every path calls deliver() once, which keeps callbacks matched to submitted
// frames.
void CompressionSession::Impl::encode(const PixelBufferRef& image, MediaTime pts, MediaTime duration) {
    if (invalid.load()) return;
    VideoStatus injected = injectedFailure.exchange(kVideoOk);
    if (injected != kVideoOk) {
        log("CompressionSession: frame failed with status %d", injected);
        deliver(injected, nullptr);
        return;
    }
    // The encoder may still hold a reference to the previous picture's buffers. Making the frame
    // writable gives it fresh ones in that case, so that picture is not overwritten.
    if (av_frame_make_writable(frame.get()) < 0 || !converter.toFrame(*image, *frame)) {
        log("CompressionSession: cannot convert the picture");
        deliver(kVideoAllocationFailed, nullptr);
        return;
    }
    // The rescaled value is for the encoder alone; the sample below carries the caller's original
    // time, free of rounding.
    frame->pts = av_rescale_q(pts.value, AVRational{1, pts.timescale}, codec->time_base);
    int err = avcodec_send_frame(codec.get(), frame.get());
    // One packet is expected for each frame. If the encoder asked for more input instead, that
    // would count as a failure too.
    if (err >= 0) err = avcodec_receive_packet(codec.get(), packet.get());
    if (err < 0) {
        log("CompressionSession: encoding failed: %s", ffmpegErrorText(err).c_str());
        deliver(kVideoEncoderMalfunction, nullptr);
        return;
    }
    const bool key = (packet->flags & AV_PKT_FLAG_KEY) != 0;
    // Start codes give way to lengths: a 5-byte NAL unit becomes the length 5 followed by the same
    // 5 bytes. The result is a copy, so the packet can be released right after.
    std::vector<uint8_t> payload = annexBToLengthPrefixed(packet->data, static_cast<size_t>(packet->size));
    av_packet_unref(packet.get());
    SampleTiming timing{duration, pts, pts};
    auto sample = SampleBuffer::createWithData(format, std::move(payload), timing);
    // A key frame gets no NotSync mark and is declared independent; any other frame depends on
    // earlier ones and cannot be a starting point for decoding.
    if (key) {
        sample->setSampleAttachment(kSampleAttachmentDependsOnOthers, false);
    } else {
        sample->setSampleAttachment(kSampleAttachmentNotSync, true);
        sample->setSampleAttachment(kSampleAttachmentDependsOnOthers, true);
    }
    deliver(kVideoOk, std::move(sample));
}

CompressionSession::CompressionSession(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::unique_ptr<CompressionSession> CompressionSession::create(int width, int height, uint32_t codecType,
                                                               OutputCallback output, VideoStatus* status) {
    initFFmpegLogging();
    VideoStatus result = kVideoOk;
    if (codecType != kVideoCodecH264) {
        log("CompressionSession: unsupported codec 0x%08x", codecType);
        result = kVideoEncoderNotFound;
    } else if (width < 1 || height < 1 || width > PixelBuffer::kMaxSide || height > PixelBuffer::kMaxSide) {
        log("CompressionSession: invalid size %d x %d", width, height);
        result = kVideoParameterError;
    }
    // Written on success as well, so the caller need not initialise it. The encoder is not opened
    // here; its errors appear at the first prepare or frame.
    if (status) *status = result;
    if (result != kVideoOk) return nullptr;
    auto impl = std::make_shared<Impl>();
    // Adds the lowest bit: 853 becomes 854, while 480 stays 480.
    impl->width = width + (width & 1);
    impl->height = height + (height & 1);
    impl->output = std::move(output);
    return std::unique_ptr<CompressionSession>(new CompressionSession(std::move(impl)));
}

CompressionSession::~CompressionSession() { invalidate(); }

int CompressionSession::width() const { return impl_->width; }
int CompressionSession::height() const { return impl_->height; }

VideoStatus CompressionSession::setProperty(CompressionProperty key, int64_t value) {
    if (impl_->invalid.load()) return kVideoInvalidSession;
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // openEncoder() reads the settings once, so a later change would have no effect and is
    // refused.
    if (impl_->open) return kVideoPropertyNotSupported;
    Settings& s = impl_->settings;
    switch (key) {
        // Accepted with any value and not stored, as nothing in the encoder setup depends on it.
        case CompressionProperty::RealTime: return kVideoOk;
        case CompressionProperty::ProfileLevel:
            if (value < kH264ProfileBaselineAutoLevel || value > kH264ProfileHighAutoLevel) return kVideoParameterError;
            s.profile = value;
            return kVideoOk;
        case CompressionProperty::AllowFrameReordering: return value ? kVideoPropertyNotSupported : kVideoOk;
        case CompressionProperty::MaxKeyFrameInterval:
            if (value < 1 || value > 10000) return kVideoParameterError;
            s.keyFrameInterval = value;
            return kVideoOk;
        case CompressionProperty::AverageBitRate:
            if (value < 1000) return kVideoParameterError;
            s.bitRate = value;
            return kVideoOk;
        case CompressionProperty::H264EntropyMode:
            if (value != kH264EntropyCAVLC && value != kH264EntropyCABAC) return kVideoParameterError;
            s.entropy = value;
            return kVideoOk;
        case CompressionProperty::ExpectedFrameRate:
            if (value < 1 || value > 240) return kVideoParameterError;
            s.frameRate = value;
            return kVideoOk;
    }
    return kVideoPropertyNotSupported;
}

VideoStatus CompressionSession::prepareToEncodeFrames() {
    if (impl_->invalid.load()) return kVideoInvalidSession;
    // Holding the lock over both check and opening keeps two threads from opening the encoder
    // twice, and keeps setProperty() from changing settings halfway. The mutex is not recursive,
    // so callers must not hold it.
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->open ? kVideoOk : impl_->openEncoder();
}

VideoStatus CompressionSession::encodeFrame(PixelBufferRef image, MediaTime presentationTime, MediaTime duration) {
    if (impl_->invalid.load()) return kVideoInvalidSession;
    if (!image || !presentationTime.isValid() ||
        (image->pixelFormat() != kPixelFormat32BGRA && image->pixelFormat() != kPixelFormat420VideoRange))
        return kVideoParameterError;
    // Opening happens on the caller's thread, so its errors are returned here and the callback
    // does not run for them.
    VideoStatus status = prepareToEncodeFrames();
    if (status != kVideoOk) return status;
    // The job holds its own reference to the state, which therefore outlives the session object if
    // need be.
    auto impl = impl_;
    bool posted = impl_->worker.post([impl, image = std::move(image), presentationTime, duration] {
        impl->encode(image, presentationTime, duration);
    });
    // Covers an invalidate() that stops the worker after the check at the top.
    return posted ? kVideoOk : kVideoInvalidSession;
}

VideoStatus CompressionSession::completeFrames() {
    if (impl_->invalid.load()) return kVideoInvalidSession;
    impl_->worker.waitUntilIdle();
    return kVideoOk;
}

void CompressionSession::invalidate() {
    // Only the first call gets past this, so the destructor may follow an explicit invalidate().
    // The flag is set before the worker stops, so jobs that still start return without encoding.
    if (impl_->invalid.exchange(true)) return;
    impl_->worker.stop();
}

void CompressionSession::failNextFrameForTesting(VideoStatus status) { injectedFailure.store(status); }

}  // namespace platform
