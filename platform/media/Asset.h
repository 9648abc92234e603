// What a movie file holds: its duration and its tracks (kind, size, frame rate, frame count), read once
// with libavformat when the asset is made. An unreadable file (missing, truncated, not a movie) gives an
// asset with no tracks and isReadable() false, plus a log line; it is never fatal.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/video/MediaTime.h"

namespace platform {

enum class MediaType { Video, Audio, Other };

struct AssetTrack {
    int trackID = 0;  // the stream index in the file
    MediaType mediaType = MediaType::Other;
    std::string codecName;
    int width = 0;  // video only
    int height = 0;
    double nominalFrameRate = 0;
    MediaTime duration;
    int64_t frameCount = 0;  // 0 when the file does not say
};

class Asset {
public:
    static constexpr const char* kErrorDomain = "Asset";

    static std::shared_ptr<Asset> create(const std::string& path);

    const std::string& path() const { return path_; }
    bool isReadable() const { return readable_; }
    const Error& loadError() const { return error_; }
    MediaTime duration() const { return duration_; }
    const std::vector<AssetTrack>& tracks() const { return tracks_; }
    std::vector<AssetTrack> tracksWithMediaType(MediaType type) const;

private:
    Asset() = default;

    std::string path_;
    bool readable_ = false;
    Error error_;
    MediaTime duration_;
    std::vector<AssetTrack> tracks_;
};

}  // namespace platform
