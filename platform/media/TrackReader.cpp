/*
 * Decodes a video track one picture per call. create() checks the request and sets up the demuxer
 * and decoder, startReading() opens the gate, and copyNextSampleBuffer() alternates between taking
 * pictures from the decoder and feeding it packets until one can be returned. The status drives
 * everything: reading happens only in Reading, and completion, failure and cancellation all end it
 * for good, so a second pass needs a new reader.
 */
#include "platform/media/TrackReader.h"

#include <algorithm>

extern "C" {
#include <libavutil/cpu.h>
}

#include "platform/foundation/Log.h"
#include "platform/media/MovieInput.h"
#include "platform/video/FFmpegSupport.h"
#include "platform/video/FrameConverter.h"

namespace platform {

struct TrackReader::Impl {
    FormatContextPtr input;
    CodecContextPtr codec;
    FramePtr frame;
    PacketPtr packet;
    FrameConverter converter;
    int stream = -1;
    uint32_t pixelFormat = 0;
    int64_t expectedFrames = 0;  // every frame of the index, those before or after the edit list too
    int64_t discarded = 0;       // packets outside the edit list: decoded as references, never yielded
    // Set once the input has ended and the decoder has been told to give up its remaining
    // pictures.
    bool draining = false;
    AVRational timeBase{1, 1};
};

namespace {

std::unique_ptr<TrackReader> refuse(Error* error, const std::string& message) {
    log("TrackReader: %s", message.c_str());
    setError(error, TrackReader::kErrorDomain, -1, message);
    return nullptr;
}

}  // namespace

TrackReader::TrackReader() : impl_(std::make_unique<Impl>()) {}
TrackReader::~TrackReader() = default;

std::unique_ptr<TrackReader> TrackReader::create(const std::shared_ptr<Asset>& asset, const AssetTrack& track,
                                                 uint32_t pixelFormat, Error* error) {
    if (!asset || !asset->isReadable()) return refuse(error, "the movie cannot be read");
    if (track.mediaType != MediaType::Video) return refuse(error, "not a video track");
    if (pixelFormat != kPixelFormat32BGRA && pixelFormat != kPixelFormat420VideoRange)
        return refuse(error, "unsupported pixel format");
    std::unique_ptr<TrackReader> reader(new TrackReader());
    Impl& m = *reader->impl_;
    int err = 0;
    m.input = openMovieInput(asset->path(), &err);
    if (!m.input) return refuse(error, "cannot open movie: " + ffmpegErrorText(err));
    // The track may come from a different asset than the one passed in, so its ID is checked
    // against this file before it indexes the streams.
    if (track.trackID < 0 || track.trackID >= static_cast<int>(m.input->nb_streams) ||
        m.input->streams[track.trackID]->codecpar->codec_type != AVMEDIA_TYPE_VIDEO)
        return refuse(error, "the movie has no such video track");
    m.stream = track.trackID;
    AVStream* stream = m.input->streams[m.stream];
    for (unsigned i = 0; i < m.input->nb_streams; ++i)
        if (static_cast<int>(i) != m.stream) m.input->streams[i]->discard = AVDISCARD_ALL;
    const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!decoder) return refuse(error, std::string("no decoder for ") + avcodec_get_name(stream->codecpar->codec_id));
    m.codec.reset(avcodec_alloc_context3(decoder));
    if (!m.codec || avcodec_parameters_to_context(m.codec.get(), stream->codecpar) < 0)
        return refuse(error, "cannot set up the decoder");
    // Throughput over latency: frame threads decode single-slice sources in parallel; the end of the
    // track drains the pictures they hold back. Capped to bound the frames in flight.
    m.codec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    // Between 1 and 4 threads: 2 cores give 2, 16 cores give 4.
    m.codec->thread_count = std::min(4, std::max(1, av_cpu_count()));
    // Tells the decoder the unit of the packets' timestamps.
    m.codec->pkt_timebase = stream->time_base;
    err = avcodec_open2(m.codec.get(), decoder, nullptr);
    if (err < 0) return refuse(error, "cannot open the decoder: " + ffmpegErrorText(err));
    m.frame.reset(av_frame_alloc());
    m.packet.reset(av_packet_alloc());
    m.pixelFormat = pixelFormat;
    // Stays 0 when the container gives no frame count, which turns off the check for a short movie
    // at the end.
    m.expectedFrames = stream->nb_frames;
    m.timeBase = stream->time_base;
    return reader;
}

bool TrackReader::startReading() {
    if (status_ != Status::Unknown) return false;
    status_ = Status::Reading;
    return true;
}

void TrackReader::cancelReading() {
    // A Completed or Failed reader keeps its status, so a late cancel does not hide how reading
    // ended.
    if (status_ == Status::Reading || status_ == Status::Unknown) status_ = Status::Cancelled;
}

void TrackReader::fail(long code, const std::string& message) {
    status_ = Status::Failed;
    error_ = Error{kErrorDomain, code, message};
    log("TrackReader: %s", message.c_str());
}

SampleBufferRef TrackReader::copyNextSampleBuffer() {
    if (status_ != Status::Reading) return nullptr;
    Impl& m = *impl_;
    for (;;) {
        // The decoder is asked for a picture before it is fed: one packet may yield none or
        // several, and with frame threads pictures come out later than their packets went in. Only
        // EAGAIN leads on to reading another packet.
        int err = avcodec_receive_frame(m.codec.get(), m.frame.get());
        if (err >= 0) {
            // Dropped without touching framesRead_, which therefore counts only presented pictures
            // and can be compared with the presented total at the end.
            if (m.frame->flags & AV_FRAME_FLAG_DISCARD) {
                av_frame_unref(m.frame.get());
                continue;
            }
            if (m.frame->decode_error_flags || (m.frame->flags & AV_FRAME_FLAG_CORRUPT)) {
                fail(AVERROR_INVALIDDATA, "damaged picture at frame " + std::to_string(framesRead_));
                return nullptr;
            }
            // Read before the unref below, which clears the frame's fields.
            const int64_t pts = m.frame->best_effort_timestamp;
            auto image = m.converter.toPixelBuffer(*m.frame, m.pixelFormat);
            av_frame_unref(m.frame.get());
            if (!image) {
                fail(AVERROR(ENOMEM), "cannot convert frame " + std::to_string(framesRead_));
                return nullptr;
            }
            MediaTime time = MediaTime::invalid();
            // A time base with numerator 1 maps exactly: pts 50 at 1/600 becomes 50/600. Others
            // are rescaled to 600ths with rounding: pts 3 at 1001/30000 is 60.06 and becomes
            // 60/600. A picture without a timestamp keeps an invalid time.
            if (pts != AV_NOPTS_VALUE)
                time = m.timeBase.num == 1 ? MediaTime::make(pts, m.timeBase.den)
                                           : MediaTime::make(av_rescale_q(pts, m.timeBase, {1, kMediaTimescale600}),
                                                             kMediaTimescale600);
            ++framesRead_;
            return SampleBuffer::createForImageBuffer(std::move(image), SampleTiming{MediaTime::invalid(), time, time});
        }
        if (err == AVERROR_EOF) {
            // With 100 frames in the index and 10 packets discarded, 90 pictures are due; ending
            // after 85 is a failure, not a completion.
            const int64_t presented = m.expectedFrames - m.discarded;
            if (m.expectedFrames > 0 && framesRead_ < presented) {
                fail(AVERROR_INVALIDDATA, "the movie ended after " + std::to_string(framesRead_) + " of " +
                                              std::to_string(presented) + " frames");
                return nullptr;
            }
            status_ = Status::Completed;
            return nullptr;
        }
        if (err != AVERROR(EAGAIN)) {
            fail(err, "decoding failed at frame " + std::to_string(framesRead_) + ": " + ffmpegErrorText(err));
            return nullptr;
        }
        if (m.draining) {  // cannot happen once drained; guards against a decoder that never reports the end
            status_ = Status::Completed;
            return nullptr;
        }
        err = av_read_frame(m.input.get(), m.packet.get());
        if (err == AVERROR_EOF) {
            m.draining = true;
            // A null packet starts the drain: the following receive calls return the held-back
            // pictures and then AVERROR_EOF, which leads to the completeness check above.
            avcodec_send_packet(m.codec.get(), nullptr);
            continue;
        }
        if (err < 0) {
            fail(err, "cannot read the movie at frame " + std::to_string(framesRead_) + ": " + ffmpegErrorText(err));
            return nullptr;
        }
        if (m.packet->stream_index == m.stream) {
            if (m.packet->flags & AV_PKT_FLAG_DISCARD) ++m.discarded;
            // The decoder has just returned EAGAIN and so wants input, which is why a negative
            // result here is treated as a real error. For a packet of another stream err keeps the
            // non-negative result of the read.
            err = avcodec_send_packet(m.codec.get(), m.packet.get());
        }
        // Released before the error check, so the packet is empty again on both paths.
        av_packet_unref(m.packet.get());
        if (err < 0) {
            fail(err, "decoding failed at frame " + std::to_string(framesRead_) + ": " + ffmpegErrorText(err));
            return nullptr;
        }
    }
}

}  // namespace platform
