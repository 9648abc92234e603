// Writes small movies for tests with libavformat and libavcodec directly (not through our encoder), so
// the readers meet files they did not make: MPEG-4 part 2 in .m4v, H.264 in .mp4, audio-only files and
// files with no frames, movies with a tone beside the picture and movies with an edit list. Frames show
// the video tests' pattern, frame i with index i.
#pragma once

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "tests/platform/video/VideoTestPictures.h"

namespace testmovies {

struct MovieSpec {
    std::string codec = "mpeg4";  // an FFmpeg encoder name: "mpeg4", "libx264"
    int width = 64;
    int height = 48;
    int frames = 5;
    int fps = 24;
    bool audioOnly = false;  // one AAC track and no video
    int grain = 0;           // pseudo-random detail added to every frame (videotest::addGrain)
    int64_t bitRate = 1000000;
    double toneAmplitude = 0;  // > 0: an AAC track of a 440 Hz tone as long as the video, beside it
    // > 0: the first leadFrames frames get negative times, so the mp4 family writes an edit list that
    // starts after them (as cutting with stream copy does); they stay in the file as references.
    int leadFrames = 0;
};

namespace detail {

// An encoder and the stream it writes.
struct Track {
    AVCodecContext* c = nullptr;
    AVStream* stream = nullptr;
};

// Opens the encoder set up in c and adds a stream described by it. On failure c is freed and the
// track is empty.
inline Track openTrack(AVFormatContext* out, const AVCodec* codec, AVCodecContext* c) {
    if (out->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVStream* stream = avcodec_open2(c, codec, nullptr) >= 0 ? avformat_new_stream(out, nullptr) : nullptr;
    if (!stream) {
        avcodec_free_context(&c);
        return {};
    }
    avcodec_parameters_from_context(stream->codecpar, c);
    stream->time_base = c->time_base;
    return {c, stream};
}

// Writes every packet the encoder has ready; frameDuration (in the encoder's time base) when not 0.
inline void writePackets(AVFormatContext* out, const Track& track, AVPacket* packet, int64_t frameDuration) {
    while (avcodec_receive_packet(track.c, packet) >= 0) {
        if (frameDuration) packet->duration = frameDuration;
        av_packet_rescale_ts(packet, track.c->time_base, track.stream->time_base);
        packet->stream_index = track.stream->index;
        av_interleaved_write_frame(out, packet);
    }
}

inline Track openVideo(AVFormatContext* out, const MovieSpec& spec) {
    const AVCodec* codec = avcodec_find_encoder_by_name(spec.codec.c_str());
    if (!codec) return {};
    AVCodecContext* c = avcodec_alloc_context3(codec);
    c->width = spec.width;
    c->height = spec.height;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->time_base = AVRational{1, spec.fps};
    c->framerate = AVRational{spec.fps, 1};
    c->gop_size = 12;
    c->max_b_frames = 0;
    c->bit_rate = spec.bitRate;
    return openTrack(out, codec, c);
}

inline void writeVideo(AVFormatContext* out, const Track& track, const MovieSpec& spec) {
    AVFrame* frame = av_frame_alloc();
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = spec.width;
    frame->height = spec.height;
    av_frame_get_buffer(frame, 0);
    SwsContext* sws = sws_getContext(spec.width, spec.height, AV_PIX_FMT_BGRA, spec.width, spec.height,
                                     AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
    AVPacket* packet = av_packet_alloc();
    auto drain = [&] { writePackets(out, track, packet, 1); };
    for (int i = 0; i < spec.frames; ++i) {
        auto picture = videotest::makePattern(spec.width, spec.height, i);
        videotest::addGrain(*picture, spec.grain, static_cast<uint32_t>(i));
        platform::PixelBuffer::Lock lock(*picture);
        const uint8_t* src[4] = {picture->baseAddress(), nullptr, nullptr, nullptr};
        const int stride[4] = {static_cast<int>(picture->bytesPerRow()), 0, 0, 0};
        av_frame_make_writable(frame);
        sws_scale(sws, src, stride, 0, spec.height, frame->data, frame->linesize);
        frame->pts = i - spec.leadFrames;
        avcodec_send_frame(track.c, frame);
        drain();
    }
    avcodec_send_frame(track.c, nullptr);
    drain();
    av_packet_free(&packet);
    sws_freeContext(sws);
    av_frame_free(&frame);
}

inline Track openAudio(AVFormatContext* out) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!codec) return {};
    AVCodecContext* c = avcodec_alloc_context3(codec);
    c->sample_fmt = AV_SAMPLE_FMT_FLTP;
    c->sample_rate = 44100;
    av_channel_layout_default(&c->ch_layout, 1);
    c->bit_rate = 64000;
    c->time_base = AVRational{1, 44100};
    return openTrack(out, codec, c);
}

// `chunks` encoder frames of a 440 Hz sine at `amplitude` (0: silence).
inline void writeAudio(AVFormatContext* out, const Track& track, int chunks, double amplitude) {
    AVCodecContext* c = track.c;
    AVFrame* frame = av_frame_alloc();
    frame->format = c->sample_fmt;
    frame->nb_samples = c->frame_size;
    frame->sample_rate = c->sample_rate;
    av_channel_layout_copy(&frame->ch_layout, &c->ch_layout);
    av_frame_get_buffer(frame, 0);
    AVPacket* packet = av_packet_alloc();
    for (int i = 0; i <= chunks; ++i) {
        if (i < chunks) {
            av_frame_make_writable(frame);
            auto* samples = reinterpret_cast<float*>(frame->data[0]);
            for (int n = 0; n < frame->nb_samples; ++n) {
                const int64_t t = int64_t{i} * c->frame_size + n;
                samples[n] = static_cast<float>(amplitude * std::sin(2 * M_PI * 440.0 * double(t) / c->sample_rate));
            }
            frame->pts = int64_t{i} * c->frame_size;
        }
        avcodec_send_frame(c, i < chunks ? frame : nullptr);
        writePackets(out, track, packet, 0);
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
}

}  // namespace detail

// Writes the movie; the container follows the file's extension (.m4v, .mp4, .mov, .avi). False on failure.
// A movie of 0 frames needs .avi: the mp4 family drops a track without samples.
inline bool writeMovie(const std::string& path, const MovieSpec& spec) {
    AVFormatContext* out = nullptr;
    if (avformat_alloc_output_context2(&out, nullptr, nullptr, path.c_str()) < 0) return false;
    detail::Track video, audio;
    bool ok = avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0;
    if (ok && !spec.audioOnly) ok = (video = detail::openVideo(out, spec)).c != nullptr;
    if (ok && (spec.audioOnly || spec.toneAmplitude > 0)) ok = (audio = detail::openAudio(out)).c != nullptr;
    ok = ok && avformat_write_header(out, nullptr) >= 0;
    if (ok && video.c) detail::writeVideo(out, video, spec);
    if (ok && audio.c) {
        const int chunks = spec.audioOnly ? 8
                                          : static_cast<int>(std::ceil(double(spec.frames) / spec.fps *
                                                                       audio.c->sample_rate / audio.c->frame_size));
        detail::writeAudio(out, audio, chunks, spec.audioOnly ? 0.0 : spec.toneAmplitude);
    }
    avcodec_free_context(&video.c);
    avcodec_free_context(&audio.c);
    if (ok) ok = av_write_trailer(out) >= 0;
    if (out->pb) avio_closep(&out->pb);
    avformat_free_context(out);
    return ok;
}

inline std::vector<uint8_t> readFile(const std::string& path) {
    std::vector<uint8_t> bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        uint8_t buffer[65536];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
        std::fclose(f);
    }
    return bytes;
}

inline void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
}

}  // namespace testmovies
