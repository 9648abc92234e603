/*
 * Opens the container and pays for the slow stream probe only if a stream lacks its codec, width
 * or sample rate.
 */
#include "platform/media/MovieInput.h"

namespace platform {
namespace {

// No streams at all also counts as undescribed, since some formats reveal theirs only while being
// read.
bool needsStreamInfo(const AVFormatContext& input) {
    for (unsigned i = 0; i < input.nb_streams; ++i) {
        const AVCodecParameters* p = input.streams[i]->codecpar;
        if (p->codec_type == AVMEDIA_TYPE_VIDEO && (p->codec_id == AV_CODEC_ID_NONE || p->width <= 0)) return true;
        if (p->codec_type == AVMEDIA_TYPE_AUDIO && (p->codec_id == AV_CODEC_ID_NONE || p->sample_rate <= 0)) return true;
    }
    return input.nb_streams == 0;
}

}  // namespace

FormatContextPtr openMovieInput(const std::string& path, int* err) {
    initFFmpegLogging();
    AVFormatContext* raw = nullptr;
    *err = avformat_open_input(&raw, path.c_str(), nullptr, nullptr);
    FormatContextPtr input(raw);
    // The open result is tested first because input is null after a failed open.
    if (*err >= 0 && needsStreamInfo(*input)) *err = avformat_find_stream_info(input.get(), nullptr);
    if (*err < 0) return nullptr;
    return input;
}

}  // namespace platform
