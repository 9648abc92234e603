// What a stream of samples holds: the codec (a four-character code), the picture size and, for H.264, the
// sequence and picture parameter sets (SPS, PPS) without start codes. Compressed H.264 samples carry NAL
// units each preceded by a big-endian length of nalUnitHeaderLength() bytes (4). Immutable once made, so
// it is shared freely between threads.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/video/PixelBuffer.h"

namespace platform {

inline constexpr uint32_t kVideoCodecH264 = fourCharCode('a', 'v', 'c', '1');

class VideoFormatDescription {
public:
    using ParameterSet = std::vector<uint8_t>;

    // H.264: parameterSets holds every SPS and PPS (order free). Null when the size is not positive or no
    // SPS and PPS are given.
    static std::shared_ptr<const VideoFormatDescription> createH264(int width, int height,
                                                                    std::vector<ParameterSet> parameterSets,
                                                                    ColorMatrix matrix = ColorMatrix::Unspecified);
    // Uncompressed pictures (the codec is the pixel format).
    static std::shared_ptr<const VideoFormatDescription> createForImage(int width, int height, uint32_t pixelFormat);

    uint32_t codecType() const { return codec_; }
    int width() const { return width_; }
    int height() const { return height_; }
    ColorMatrix colorMatrix() const { return matrix_; }
    const std::vector<ParameterSet>& parameterSets() const { return sets_; }
    int nalUnitHeaderLength() const { return 4; }

    // The decoder configuration record (ISO 14496-15 'avcC') built from the parameter sets.
    std::vector<uint8_t> decoderConfigurationRecord() const;

    bool equals(const VideoFormatDescription& other) const;

private:
    VideoFormatDescription() = default;

    uint32_t codec_ = 0;
    int width_ = 0;
    int height_ = 0;
    ColorMatrix matrix_ = ColorMatrix::Unspecified;
    std::vector<ParameterSet> sets_;
};

using FormatDescriptionRef = std::shared_ptr<const VideoFormatDescription>;

}  // namespace platform
