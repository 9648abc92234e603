/*
 * Reads a movie's container once and copies what it states into plain values that outlive the open
 * input. create() still returns an asset when opening fails, with the error stored and readable_
 * left false, so callers must ask isReadable() rather than test for null. Tracks are added in
 * stream order, so a trackID is also an index into tracks_.
 */
#include "platform/media/Asset.h"

#include "platform/foundation/Log.h"
#include "platform/media/MovieInput.h"
#include "platform/video/FFmpegSupport.h"

namespace platform {
namespace {

// A 1/n time base becomes the timescale itself, so 180000 ticks at 1/90000 stay exact; other
// bases, such as 1001/30000, are rescaled with rounding. An unstated or negative value gives an
// invalid time.
MediaTime streamTime(int64_t value, AVRational base) {
    if (value == AV_NOPTS_VALUE || value < 0) return MediaTime::invalid();
    if (base.num == 1 && base.den > 0) return MediaTime::make(value, base.den);
    return MediaTime::make(av_rescale_q(value, base, AVRational{1, kMediaTimescale600}), kMediaTimescale600);
}

}  // namespace

std::shared_ptr<Asset> Asset::create(const std::string& path) {
    std::shared_ptr<Asset> asset(new Asset());
    asset->path_ = path;
    int err = 0;
    FormatContextPtr input = openMovieInput(path, &err);
    if (!input) {
        asset->error_ = Error{kErrorDomain, err, "cannot read movie \"" + path + "\": " + ffmpegErrorText(err)};
        log("Asset: %s", asset->error_.message.c_str());
        return asset;
    }
    asset->readable_ = true;
    // An unknown duration is AV_NOPTS_VALUE, which is negative, so duration_ then keeps its
    // default.
    if (input->duration > 0)
        asset->duration_ = MediaTime::make(av_rescale(input->duration, kMediaTimescale600, AV_TIME_BASE),
                                           kMediaTimescale600);
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream* s = input->streams[i];
        AssetTrack t;
        t.trackID = static_cast<int>(i);
        t.mediaType = s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO   ? MediaType::Video
                      : s->codecpar->codec_type == AVMEDIA_TYPE_AUDIO ? MediaType::Audio
                                                                      : MediaType::Other;
        if (s->disposition & AV_DISPOSITION_ATTACHED_PIC) t.mediaType = MediaType::Other;  // cover art
        t.codecName = avcodec_get_name(s->codecpar->codec_id);
        t.width = s->codecpar->width;
        t.height = s->codecpar->height;
        // An unknown rate can be 0/0; the test avoids that division and leaves the rate at 0.
        if (s->avg_frame_rate.den > 0) t.nominalFrameRate = av_q2d(s->avg_frame_rate);
        t.duration = streamTime(s->duration, s->time_base);
        t.frameCount = s->nb_frames;
        asset->tracks_.push_back(t);
    }
    return asset;
}

std::vector<AssetTrack> Asset::tracksWithMediaType(MediaType type) const {
    std::vector<AssetTrack> out;
    for (const auto& t : tracks_)
        if (t.mediaType == type) out.push_back(t);
    return out;
}

}  // namespace platform
