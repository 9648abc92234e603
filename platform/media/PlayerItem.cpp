/*
 * Prepares a movie for playing in one blocking pass. create() runs load(), which opens the asset,
 * takes its first video track and has scanFrames() derive the presentation times and the duration
 * from packet timestamps, then decodes the sound. A step that rules out playback calls fail() and
 * returns, so the frame times and duration are filled, and the status becomes ReadyToPlay, only
 * after the scan has succeeded.
 */
#include "platform/media/PlayerItem.h"

#include <algorithm>
#include <utility>

#include "platform/foundation/Log.h"
#include "platform/media/AudioMixer.h"
#include "platform/media/MovieInput.h"
#include "platform/video/FFmpegSupport.h"

namespace platform {
namespace {

struct FrameScan {
    std::vector<double> times;  // from the first frame, display order
    double end = 0;             // where the last frame ends
    std::string failure;        // empty when the scan succeeded
    long code = 0;
};

// Walks the packets of the video stream without decoding them: every frame must be readable, and as many
// as the index lists must be there. Only the frames the edit list presents are timed; the others are
// references the decoder needs.
FrameScan scanFrames(const std::string& path, int streamIndex) {
    FrameScan scan;
    int err = 0;
    FormatContextPtr input = openMovieInput(path, &err);
    if (!input) {
        scan.code = err;
        scan.failure = "cannot read the movie: " + ffmpegErrorText(err);
        return scan;
    }
    AVStream* stream = input->streams[streamIndex];
    for (unsigned i = 0; i < input->nb_streams; ++i)
        if (static_cast<int>(i) != streamIndex) input->streams[i]->discard = AVDISCARD_ALL;
    // The scan itself never decodes, so without this check a missing decoder would go unnoticed
    // until playback.
    if (!avcodec_find_decoder(stream->codecpar->codec_id)) {
        scan.code = AVERROR_DECODER_NOT_FOUND;
        scan.failure = std::string("no decoder for ") + avcodec_get_name(stream->codecpar->codec_id);
        return scan;
    }
    const AVRational base = stream->time_base;
    const AVRational rate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : AVRational{24, 1};
    // One frame's length in stream ticks, used where a packet has no duration or timestamp. At 24
    // fps in a 1/600 time base it is 600 / 24 = 25; in a 1/10 base the result rounds to 0, and the
    // floor of 1 keeps time moving forward.
    const int64_t nominal = std::max<int64_t>(1, av_rescale_q(1, av_inv_q(rate), base));

    std::vector<std::pair<int64_t, int64_t>> frames;  // presented: pts and duration in the stream's time base
    int64_t packets = 0;
    PacketPtr packet(av_packet_alloc());
    for (;;) {
        err = av_read_frame(input.get(), packet.get());
        if (err == AVERROR_EOF) break;
        if (err < 0) {
            scan.code = err;
            scan.failure =
                "cannot read the movie after " + std::to_string(packets) + " frames: " + ffmpegErrorText(err);
            return scan;
        }
        if (packet->stream_index == streamIndex && !(packet->flags & AV_PKT_FLAG_DISCARD)) {
            int64_t pts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
            // With neither timestamp the frame is placed one nominal step after the previously
            // read one: 50 gives 75 when nominal is 25.
            if (pts == AV_NOPTS_VALUE) pts = frames.empty() ? 0 : frames.back().first + nominal;
            frames.emplace_back(pts, packet->duration > 0 ? packet->duration : nominal);
        }
        // Counts discarded packets too, because the total is compared with nb_frames, which covers
        // them. It must precede the unref, which resets stream_index.
        if (packet->stream_index == streamIndex) ++packets;
        av_packet_unref(packet.get());
    }
    if (frames.empty()) {
        scan.code = AVERROR_INVALIDDATA;
        scan.failure = "the movie has no frames";
        return scan;
    }
    // nb_frames is 0 when the container gives no count; the check is then skipped.
    if (stream->nb_frames > 0 && packets < stream->nb_frames) {
        scan.code = AVERROR_INVALIDDATA;
        scan.failure = "the movie ends after " + std::to_string(packets) + " of " +
                       std::to_string(stream->nb_frames) + " frames";
        return scan;
    }
    // Packets come in decoding order, so reordered frames may read 0, 75, 25, 50. Sorting gives 0,
    // 25, 50, 75, and in a 1/600 base with durations of 25 the end is (75 + 25) / 600, about 0.167
    // s.
    std::sort(frames.begin(), frames.end());
    const int64_t first = frames.front().first;
    auto seconds = [&](int64_t ticks) { return static_cast<double>(ticks * base.num) / base.den; };
    for (const auto& f : frames) scan.times.push_back(seconds(f.first - first));
    scan.end = seconds(frames.back().first + frames.back().second - first);
    return scan;
}

}  // namespace

std::shared_ptr<PlayerItem> PlayerItem::create(const std::string& path) {
    std::shared_ptr<PlayerItem> item(new PlayerItem(path));
    item->load();
    return item;
}

void PlayerItem::load() {
    asset_ = Asset::create(path_);
    if (!asset_->isReadable())
        return fail(asset_->loadError().code,
                    "cannot read the movie: " + ffmpegErrorText(int(asset_->loadError().code)));
    const auto videos = asset_->tracksWithMediaType(MediaType::Video);
    if (videos.empty()) return fail(AVERROR_STREAM_NOT_FOUND, "the movie has no video track");
    videoTrack_ = videos.front();
    // The track ID serves directly as the FFmpeg stream index, and the scan opens the path again
    // with an input of its own.
    FrameScan scan = scanFrames(path_, videoTrack_.trackID);
    if (!scan.failure.empty()) return fail(scan.code, scan.failure);
    frameTimes_ = std::move(scan.times);
    duration_ = scan.end;
    if (!asset_->tracksWithMediaType(MediaType::Audio).empty())
        sound_ = AudioFileDecoder::decode(path_, AudioMixer::kSampleRate, AudioMixer::kChannels);
    status_ = Status::ReadyToPlay;
}

void PlayerItem::fail(long code, const std::string& reason) {
    // The first failure wins: later calls neither replace error_ nor log again.
    if (status_ == Status::Failed) return;
    status_ = Status::Failed;
    error_ = Error{kErrorDomain, code, reason};
    log("PlayerItem: cannot play \"%s\": %s", path_.c_str(), reason.c_str());
}

}  // namespace platform
