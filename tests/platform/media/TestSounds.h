// Writes short sine tones as sound files for tests with FFmpeg's own encoders and muxers: mp3 through
// libmp3lame, wav and caf as 16-bit PCM.
#pragma once

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

namespace testsounds {

// Synthesises a sine wave from a few parameters and encodes it into a sound file, so a test knows
// the exact length, pitch and level of what it loads. The tone is cut into chunks that pass
// through encoder and muxer in turn, and one success flag gathers the failures along the way. Two
// small helpers then shorten a file or write raw bytes, which gives tests damaged or arbitrary
// input.
struct Tone {
    double seconds = 0.5;
    double frequency = 440.0;
    double amplitude = 0.5;
    int sampleRate = 44100;
    int channels = 1;
};

// Writes the tone in the container named by the path's extension (".mp3", ".wav", ".caf").
// Returns false when the encoder or muxer is missing or a step fails.
inline bool writeTone(const std::string& path, const Tone& tone = {}) {
    const bool mp3 = std::filesystem::path(path).extension() == ".mp3";
    const AVCodec* codec = avcodec_find_encoder(mp3 ? AV_CODEC_ID_MP3 : AV_CODEC_ID_PCM_S16LE);
    if (!codec) return false;
    AVFormatContext* out = nullptr;
    if (avformat_alloc_output_context2(&out, nullptr, nullptr, path.c_str()) < 0) return false;
    AVCodecContext* c = avcodec_alloc_context3(codec);
    c->sample_rate = tone.sampleRate;
    // The MP3 path takes planar floats and the PCM path interleaved 16-bit integers; the fill loop
    // below depends on this choice.
    c->sample_fmt = mp3 ? AV_SAMPLE_FMT_FLTP : AV_SAMPLE_FMT_S16;
    av_channel_layout_default(&c->ch_layout, tone.channels);
    c->bit_rate = mp3 ? 64000 : 0;
    c->time_base = AVRational{1, tone.sampleRate};
    // Such containers keep the codec's setup data in their own header, and the encoder must be
    // told so before it is opened.
    if (out->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVStream* stream = avformat_new_stream(out, nullptr);
    bool ok = avcodec_open2(c, codec, nullptr) >= 0 && avcodec_parameters_from_context(stream->codecpar, c) >= 0;
    // This is just a request: writing the header may change the stream's time base, so drain
    // rescales each packet.
    stream->time_base = c->time_base;
    ok = ok && avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0;
    ok = ok && avformat_write_header(out, nullptr) >= 0;

    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    const int total = int(tone.seconds * tone.sampleRate);
    // PCM encoders report a frame size of 0 because they take any length. With 1024, the default
    // 22050 samples make 21 full chunks and one of 546.
    const int chunk = c->frame_size > 0 ? c->frame_size : 1024;
    auto drain = [&] {
        while (avcodec_receive_packet(c, packet) >= 0) {
            av_packet_rescale_ts(packet, c->time_base, stream->time_base);
            packet->stream_index = stream->index;
            if (av_interleaved_write_frame(out, packet) < 0) ok = false;
        }
    };
    for (int start = 0; ok && start < total; start += chunk) {
        frame->nb_samples = std::min(chunk, total - start);
        frame->format = c->sample_fmt;
        frame->sample_rate = c->sample_rate;
        // The unref at the end of each round clears the frame, so its format, rate and layout are
        // set again before the buffer is allocated.
        av_channel_layout_copy(&frame->ch_layout, &c->ch_layout);
        if (av_frame_get_buffer(frame, 0) < 0) {
            ok = false;
            break;
        }
        for (int i = 0; i < frame->nb_samples; ++i) {
            // The phase comes from the position in the whole tone, so the wave runs on smoothly
            // across chunk borders.
            const double v = tone.amplitude * std::sin(2 * M_PI * tone.frequency * (start + i) / tone.sampleRate);
            for (int ch = 0; ch < tone.channels; ++ch) {
                // Planar data has one plane per channel. Interleaved data shares plane 0, where
                // stereo sample 3 of channel 1 lands at 3 * 2 + 1 = 7.
                if (mp3)
                    reinterpret_cast<float*>(frame->data[ch])[i] = float(v);
                else
                    reinterpret_cast<int16_t*>(frame->data[0])[i * tone.channels + ch] = int16_t(v * 32767);
            }
        }
        frame->pts = start;
        if (avcodec_send_frame(c, frame) < 0) ok = false;
        drain();
        av_frame_unref(frame);
    }
    if (ok) {
        // A null frame makes the encoder release the packets it still holds, which must be written
        // before the trailer.
        avcodec_send_frame(c, nullptr);
        drain();
        ok = av_write_trailer(out) >= 0;
    }
    // Failed runs come through here as well; the free calls accept null, and the file is closed
    // before the context that owns its handle goes.
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&c);
    if (out->pb) avio_closep(&out->pb);
    avformat_free_context(out);
    return ok;
}

// Keeps the first `bytes` bytes of a file.
inline void truncateFile(const std::string& path, std::uintmax_t bytes) { std::filesystem::resize_file(path, bytes); }

inline void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace testsounds
