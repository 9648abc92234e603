#include "platform/media/AudioFileDecoder.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include "platform/foundation/Log.h"
#include "platform/video/FFmpegSupport.h"

namespace platform {
namespace {

struct SwrDeleter {
    void operator()(SwrContext* s) const { swr_free(&s); }
};
using SwrPtr = std::unique_ptr<SwrContext, SwrDeleter>;

// Slack between a declared and a decoded length that encoder delay and padding may explain.
constexpr double kTruncationSlackSeconds = 0.1;

constexpr const char* kNotAudio = "not an audio file: no audio stream";

std::shared_ptr<const AudioPCM> fail(Error* error, const std::string& path, long code, const std::string& why) {
    log("AudioFileDecoder: cannot read %s: %s", path.c_str(), why.c_str());
    setError(error, AudioFileDecoder::kErrorDomain, code, why);
    return nullptr;
}

// Converts one decoded frame (or, with frame null, what the resampler still holds) and appends it.
bool appendConverted(SwrContext* swr, const AVFrame* frame, AudioPCM& pcm) {
    const int inSamples = frame ? frame->nb_samples : 0;
    const int room = swr_get_out_samples(swr, inSamples);
    if (room < 0) return false;
    if (room == 0) return true;
    const size_t start = pcm.samples.size();
    pcm.samples.resize(start + size_t(room) * pcm.channels);
    uint8_t* out = reinterpret_cast<uint8_t*>(pcm.samples.data() + start);
    const int got = swr_convert(swr, &out, room, frame ? const_cast<const uint8_t**>(frame->extended_data) : nullptr,
                                inSamples);
    if (got < 0) {
        pcm.samples.resize(start);
        return false;
    }
    pcm.samples.resize(start + size_t(got) * pcm.channels);
    return true;
}

// The length the container states for the stream, or a negative value when it only estimates one.
double declaredDuration(const AVFormatContext* format, const AVStream* stream) {
    if (format->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE) return -1.0;
    if (stream->duration > 0 && stream->duration != AV_NOPTS_VALUE) return stream->duration * av_q2d(stream->time_base);
    return -1.0;
}

std::uint32_t readLE32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24; }

// A RIFF WAVE file whose data chunk claims more bytes than the file holds was cut off. The demuxer quietly
// shortens such a chunk to what is there, so the header is read here. Other files give false.
bool isCutOffWave(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    struct stat info {};
    const bool sized = ::fstat(fileno(file), &info) == 0;
    unsigned char head[12];
    bool cut = false;
    if (sized && std::fread(head, 1, 12, file) == 12 && !std::memcmp(head, "RIFF", 4) &&
        !std::memcmp(head + 8, "WAVE", 4)) {
        long offset = 12;
        unsigned char chunk[8];
        while (std::fread(chunk, 1, 8, file) == 8) {
            const std::uint32_t size = readLE32(chunk + 4);
            offset += 8;
            if (!std::memcmp(chunk, "data", 4)) {
                // 0 and 0xFFFFFFFF are what streaming writers put when they cannot know the size.
                cut = size != 0 && size != 0xFFFFFFFFu && std::int64_t(offset) + size > std::int64_t(info.st_size);
                break;
            }
            offset += long(size) + (size & 1);
            if (std::fseek(file, offset, SEEK_SET) != 0) break;
        }
    }
    std::fclose(file);
    return cut;
}

}  // namespace

std::shared_ptr<const AudioPCM> AudioFileDecoder::decode(const std::string& path, int sampleRate, int channels,
                                                        Error* error) {
    initFFmpegLogging();
    AVFormatContext* rawFormat = nullptr;
    // The demuxers answer a file that holds no sound with "Invalid argument" or "Invalid data": say what the
    // file is not, so a wrongly named resource is found from the log.
    auto why = [](int err) {
        return err == AVERROR(EINVAL) || err == AVERROR_INVALIDDATA ? std::string(kNotAudio) : ffmpegErrorText(err);
    };
    int err = avformat_open_input(&rawFormat, path.c_str(), nullptr, nullptr);
    if (err < 0) return fail(error, path, 1, why(err));
    FormatContextPtr format(rawFormat);
    err = avformat_find_stream_info(format.get(), nullptr);
    if (err < 0) return fail(error, path, 2, why(err));

    const AVCodec* codec = nullptr;
    const int index = av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (index < 0 || !codec) return fail(error, path, 3, kNotAudio);
    AVStream* stream = format->streams[index];

    CodecContextPtr decoder(avcodec_alloc_context3(codec));
    if (!decoder || avcodec_parameters_to_context(decoder.get(), stream->codecpar) < 0)
        return fail(error, path, 4, "no decoder");
    decoder->pkt_timebase = stream->time_base;
    err = avcodec_open2(decoder.get(), codec, nullptr);
    if (err < 0) return fail(error, path, 4, ffmpegErrorText(err));
    if (decoder->sample_rate <= 0 || decoder->ch_layout.nb_channels <= 0)
        return fail(error, path, 5, "no sample rate or channels");

    AVChannelLayout inLayout{};
    if (decoder->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&inLayout, decoder->ch_layout.nb_channels);
    else
        av_channel_layout_copy(&inLayout, &decoder->ch_layout);
    AVChannelLayout outLayout{};
    av_channel_layout_default(&outLayout, channels);
    SwrContext* rawSwr = nullptr;
    err = swr_alloc_set_opts2(&rawSwr, &outLayout, AV_SAMPLE_FMT_FLT, sampleRate, &inLayout, decoder->sample_fmt,
                              decoder->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&inLayout);
    av_channel_layout_uninit(&outLayout);
    SwrPtr swr(rawSwr);
    // A mono sound goes to both sides at full level, not at the -3 dB of a centre channel.
    if (err >= 0 && decoder->ch_layout.nb_channels == 1) {
        const std::vector<double> copies(size_t(channels), 1.0);
        err = swr_set_matrix(swr.get(), copies.data(), 1);
    }
    if (err < 0 || swr_init(swr.get()) < 0) return fail(error, path, 6, "cannot convert its samples");

    auto pcm = std::make_shared<AudioPCM>();
    pcm->sampleRate = sampleRate;
    pcm->channels = channels;
    PacketPtr packet(av_packet_alloc());
    FramePtr frame(av_frame_alloc());
    std::int64_t decodedSamples = 0;  // at the file's own rate
    int damaged = 0;

    auto drain = [&]() -> bool {
        while (true) {
            const int r = avcodec_receive_frame(decoder.get(), frame.get());
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
            if (r < 0) {
                ++damaged;
                return true;
            }
            decodedSamples += frame->nb_samples;
            const bool ok = appendConverted(swr.get(), frame.get(), *pcm);
            av_frame_unref(frame.get());
            if (!ok) return false;
        }
    };

    bool readError = false;
    while (true) {
        err = av_read_frame(format.get(), packet.get());
        if (err == AVERROR_EOF) break;
        if (err < 0) {
            readError = true;
            break;
        }
        if (packet->stream_index == index) {
            if (avcodec_send_packet(decoder.get(), packet.get()) < 0) ++damaged;
            if (!drain()) {
                av_packet_unref(packet.get());
                return fail(error, path, 6, "cannot convert its samples");
            }
        }
        av_packet_unref(packet.get());
    }
    avcodec_send_packet(decoder.get(), nullptr);
    if (!drain() || !appendConverted(swr.get(), nullptr, *pcm))
        return fail(error, path, 6, "cannot convert its samples");
    if (readError) return fail(error, path, 7, "read error: " + ffmpegErrorText(err));
    if (pcm->frames() == 0) return fail(error, path, 8, "no sound in the file");

    if (isCutOffWave(path)) return fail(error, path, 9, "truncated: the data chunk runs past the end of the file");
    const double declared = declaredDuration(format.get(), stream);
    const double decoded = double(decodedSamples) / decoder->sample_rate;
    if (declared > 0 && decoded + kTruncationSlackSeconds < declared) {
        char why[128];
        std::snprintf(why, sizeof why, "truncated: %.3f s of %.3f s", decoded, declared);
        return fail(error, path, 9, why);
    }
    if (damaged > 0) log("AudioFileDecoder: %s: skipped %d damaged packets", path.c_str(), damaged);
    pcm->samples.shrink_to_fit();
    return pcm;
}

}  // namespace platform
