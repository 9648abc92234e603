/*
 * Turns H.264 samples into pixel buffers on a worker thread. Creation opens the decoder for one
 * fixed format description, so a session that exists is ready to decode. The caller's thread
 * checks each sample and posts it; the worker then sends one packet, takes one picture back,
 * converts it and calls the callback with the sample's own times. Invalidation sets an atomic flag
 * and then stops the worker, after which calls are refused.
 */
#include "platform/video/DecompressionSession.h"

#include <atomic>
#include <cstring>

#include "platform/foundation/Log.h"
#include "platform/video/FFmpegSupport.h"
#include "platform/video/FrameConverter.h"
#include "platform/video/SessionWorker.h"

namespace platform {

struct DecompressionSession::Impl {
    FormatDescriptionRef format;
    uint32_t pixelFormat = 0;
    OutputCallback output;
    SessionWorker worker;
    std::atomic<bool> invalid{false};

    // Worker only.
    CodecContextPtr codec;
    // Set up by openDecoder() before the first job is posted, then reused for each sample.
    FramePtr frame;
    PacketPtr packet;
    FrameConverter converter;

    VideoStatus openDecoder();
    void decode(const SampleBufferRef& sample);
    void deliver(VideoStatus status, PixelBufferRef image, const SampleBufferRef& sample) {
        if (!invalid.load() && output)
            output(status, std::move(image), sample->presentationTimeStamp(), sample->duration());
    }
};

// Called by create() on the caller's thread. After a failure the whole Impl is dropped, so members
// set halfway need no undoing.
VideoStatus DecompressionSession::Impl::openDecoder() {
    const AVCodec* decoder = avcodec_find_decoder(AV_CODEC_ID_H264);
    if (!decoder) {
        log("DecompressionSession: no H.264 decoder available");
        return kVideoDecoderNotFound;
    }
    CodecContextPtr c(avcodec_alloc_context3(decoder));
    // The configuration record carries the parameter sets and tells the decoder that NAL units
    // come with length prefixes, not start codes.
    std::vector<uint8_t> record = format->decoderConfigurationRecord();
    if (!c || record.empty()) return kVideoAllocationFailed;
    // The codec context owns and frees extradata, so it must come from libavutil's allocator. The
    // zeroed padding is there because bitstream readers may read past the end.
    c->extradata = static_cast<uint8_t*>(av_mallocz(record.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!c->extradata) return kVideoAllocationFailed;
    std::memcpy(c->extradata, record.data(), record.size());
    c->extradata_size = static_cast<int>(record.size());
    c->thread_type = FF_THREAD_SLICE;  // frame threads would hold pictures back
    // Zero lets libavcodec choose the number of threads.
    c->thread_count = 0;
    c->flags |= AV_CODEC_FLAG_LOW_DELAY;
    int err = avcodec_open2(c.get(), decoder, nullptr);
    if (err < 0) {
        log("DecompressionSession: cannot open the decoder: %s", ffmpegErrorText(err).c_str());
        return kVideoDecoderMalfunction;
    }
    frame.reset(av_frame_alloc());
    packet.reset(av_packet_alloc());
    if (!frame || !packet) return kVideoAllocationFailed;
    codec = std::move(c);
    return kVideoOk;
}

// Past the first check each path calls deliver() once, so a bad sample is also reported, with a
// null image and its own times.
void DecompressionSession::Impl::decode(const SampleBufferRef& sample) {
    if (invalid.load()) return;
    const auto size = static_cast<int>(sample->totalSampleSize());
    if (size == 0) {  // an empty packet would put the decoder into draining mode
        log("DecompressionSession: empty sample");
        deliver(kVideoDecoderBadData, nullptr, sample);
        return;
    }
    // Allocates a reference-counted buffer with the padding the decoder needs, which the sample's
    // own memory does not promise.
    if (av_new_packet(packet.get(), size) < 0) {
        deliver(kVideoAllocationFailed, nullptr, sample);
        return;
    }
    std::memcpy(packet->data, sample->data(), static_cast<size_t>(size));
    const MediaTime pts = sample->presentationTimeStamp();
    // The raw value goes in without its timescale. That is enough here, because the callback takes
    // its times from the sample and not from the decoded frame.
    packet->pts = pts.isValid() ? pts.value : AV_NOPTS_VALUE;
    int err = avcodec_send_packet(codec.get(), packet.get());
    // Drops this side's reference whether or not sending worked, leaving the packet blank for the
    // next sample.
    av_packet_unref(packet.get());
    if (err >= 0) err = avcodec_receive_frame(codec.get(), frame.get());
    if (err < 0) {
        // EAGAIN means that the packet was accepted but gave no picture. It is still reported as
        // bad data, so the sample does not go unanswered.
        if (err == AVERROR(EAGAIN))
            log("DecompressionSession: the frame held no picture");
        else
            log("DecompressionSession: decoding failed: %s", ffmpegErrorText(err).c_str());
        deliver(kVideoDecoderBadData, nullptr, sample);
        return;
    }
    // The decoder can conceal errors and return a picture without an error code, so the frame's
    // flags are checked as well.
    const bool damaged = (frame->decode_error_flags != 0) || (frame->flags & AV_FRAME_FLAG_CORRUPT);
    PixelBufferRef image = damaged ? nullptr : converter.toPixelBuffer(*frame, pixelFormat);
    av_frame_unref(frame.get());
    if (damaged) log("DecompressionSession: the picture is damaged");
    // An undamaged frame without an image means that the conversion failed, which is reported as
    // an allocation failure.
    const VideoStatus status = image ? kVideoOk : (damaged ? kVideoDecoderBadData : kVideoAllocationFailed);
    deliver(status, std::move(image), sample);
}

DecompressionSession::DecompressionSession(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::unique_ptr<DecompressionSession> DecompressionSession::create(FormatDescriptionRef format, uint32_t pixelFormat,
                                                                   OutputCallback output, VideoStatus* status) {
    initFFmpegLogging();
    auto fail = [&](VideoStatus s) -> std::unique_ptr<DecompressionSession> {
        if (status) *status = s;
        return nullptr;
    };
    if (!format || format->codecType() != kVideoCodecH264) {
        log("DecompressionSession: not an H.264 format description");
        return fail(kVideoDecoderNotFound);
    }
    if (pixelFormat != kPixelFormat32BGRA && pixelFormat != kPixelFormat420VideoRange) {
        log("DecompressionSession: unsupported output pixel format 0x%08x", pixelFormat);
        return fail(kVideoParameterError);
    }
    auto impl = std::make_shared<Impl>();
    impl->format = std::move(format);
    impl->pixelFormat = pixelFormat;
    impl->output = std::move(output);
    // Opening here lets the creator see decoder errors at once instead of in the callback.
    VideoStatus opened = impl->openDecoder();
    if (opened != kVideoOk) return fail(opened);
    if (status) *status = kVideoOk;
    return std::unique_ptr<DecompressionSession>(new DecompressionSession(std::move(impl)));
}

DecompressionSession::~DecompressionSession() { invalidate(); }

const FormatDescriptionRef& DecompressionSession::formatDescription() const { return impl_->format; }

bool DecompressionSession::canAcceptFormatDescription(const VideoFormatDescription& format) const {
    return impl_->format->equals(format);
}

VideoStatus DecompressionSession::decodeFrame(SampleBufferRef sample) {
    if (impl_->invalid.load()) return kVideoInvalidSession;
    // A sample that already holds an image buffer has nothing to decode.
    if (!sample || !sample->formatDescription() || sample->imageBuffer()) return kVideoParameterError;
    // The decoder was configured from one description, so a sample with a different one needs a
    // new session. The refusal is returned directly and the callback does not run.
    if (!canAcceptFormatDescription(*sample->formatDescription())) {
        log("DecompressionSession: the sample's format description is not the session's");
        return kVideoFormatDescriptionChange;
    }
    // Keeps the state alive until the job has run, even if the session object is gone by then.
    auto impl = impl_;
    bool posted = impl_->worker.post([impl, sample = std::move(sample)] { impl->decode(sample); });
    return posted ? kVideoOk : kVideoInvalidSession;
}

VideoStatus DecompressionSession::finishDelayedFrames() {
    // There is nothing to flush, as decode() asks for the picture right after each packet. This
    // does not wait for queued samples; waitForAsynchronousFrames() does.
    return impl_->invalid.load() ? kVideoInvalidSession : kVideoOk;
}

VideoStatus DecompressionSession::waitForAsynchronousFrames() {
    if (impl_->invalid.load()) return kVideoInvalidSession;
    impl_->worker.waitUntilIdle();
    return kVideoOk;
}

void DecompressionSession::invalidate() {
    // The exchange lets one call through, so the destructor can repeat it without stopping the
    // worker twice.
    if (impl_->invalid.exchange(true)) return;
    impl_->worker.stop();
}

}  // namespace platform
