// One movie for a Player: its video track, the presentation times of its frames, its duration and the
// sound of its first audio track.
//
// Rules:
// - create() loads the item before it returns: it reads the file's header, walks the video track's
//   packets (no decoding) and decodes the sound. The status is then ReadyToPlay or Failed; Unknown is
//   only seen while loading.
// - Failed, with error() filled and one log line "PlayerItem: cannot play \"<path>\": <reason>", for a
//   missing, empty, truncated or unreadable file, a movie without a video track, without frames, with
//   fewer frames than its index lists, or without a decoder for its video. A player also fails the item
//   (same log line, and failedToPlayToEndNotification) when a frame cannot be decoded during playback. A
//   failed item never plays and never ends; nothing is fatal.
// - duration() is where the video track ends: the last frame's time plus its duration. Sound past that
//   point is not played. A sound track that cannot be decoded leaves the movie silent (the decoder logs it).
// - The frames' times count from the first frame, which is shown at 0. A movie with an edit list has only
//   the frames it presents: those before or after the edit are neither timed nor counted in the duration.
// - Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/media/Asset.h"
#include "platform/media/AudioFileDecoder.h"

namespace platform {

class PlayerItem : public std::enable_shared_from_this<PlayerItem> {
public:
    enum class Status { Unknown, ReadyToPlay, Failed };
    static constexpr const char* kErrorDomain = "PlayerItem";
    // Posted by the Player on the main loop when its current item plays to its end; the object is the item.
    static constexpr const char* didPlayToEndNotification = "PlayerItemDidPlayToEndTimeNotification";
    // Posted by the Player on the main loop when its current item fails while it plays (a frame that cannot
    // be decoded); the object is the item. An item that fails to load is Failed without it.
    static constexpr const char* failedToPlayToEndNotification = "PlayerItemFailedToPlayToEndTimeNotification";

    // The movie at a file path.
    static std::shared_ptr<PlayerItem> create(const std::string& path);

    PlayerItem(const PlayerItem&) = delete;
    PlayerItem& operator=(const PlayerItem&) = delete;

    const std::string& path() const { return path_; }
    Status status() const { return status_; }
    const Error& error() const { return error_; }
    // Seconds; 0 unless ready.
    double duration() const { return duration_; }

    const std::shared_ptr<Asset>& asset() const { return asset_; }
    const AssetTrack& videoTrack() const { return videoTrack_; }
    // Presentation time of each frame in display order, in seconds; the first is 0.
    const std::vector<double>& frameTimes() const { return frameTimes_; }
    // Null for a silent movie.
    const std::shared_ptr<const AudioPCM>& sound() const { return sound_; }

private:
    friend class Player;
    explicit PlayerItem(std::string path) : path_(std::move(path)) {}
    void load();
    // Marks the item failed (once) with the log line.
    void fail(long code, const std::string& reason);

    const std::string path_;
    Status status_ = Status::Unknown;
    Error error_;
    double duration_ = 0;
    std::shared_ptr<Asset> asset_;
    AssetTrack videoTrack_;
    std::vector<double> frameTimes_;
    std::shared_ptr<const AudioPCM> sound_;
};

}  // namespace platform
