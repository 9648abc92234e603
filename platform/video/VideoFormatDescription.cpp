/*
 * Makes format descriptions for H.264 streams and plain pictures, and turns stored parameter sets
 * into a decoder configuration record. Both factories check their input before an object exists
 * and return null on refusal; after that the object is only reachable as const. The record is
 * rebuilt from the sets at each call, not cached.
 */
#include "platform/video/VideoFormatDescription.h"

#include "platform/foundation/Log.h"

namespace platform {
namespace {

constexpr uint8_t kNalTypeSps = 7;
constexpr uint8_t kNalTypePps = 8;

// The type is the low five bits of the first byte: 0x67 gives 7 (SPS), 0x68 gives 8 (PPS). An
// empty set gives 0, which matches neither.
uint8_t nalType(const std::vector<uint8_t>& nal) { return nal.empty() ? 0 : (nal[0] & 0x1F); }

// Writes a 16-bit big-endian length, then the bytes: a 300-byte set starts with 0x01 0x2C.
// createH264 refuses sets above 0xFFFF, so the length is not truncated.
void appendSized(std::vector<uint8_t>& out, const std::vector<uint8_t>& nal) {
    out.push_back(static_cast<uint8_t>(nal.size() >> 8));
    out.push_back(static_cast<uint8_t>(nal.size() & 0xFF));
    out.insert(out.end(), nal.begin(), nal.end());
}

}  // namespace

std::shared_ptr<const VideoFormatDescription> VideoFormatDescription::createH264(int width, int height,
                                                                                 std::vector<ParameterSet> sets,
                                                                                 ColorMatrix matrix) {
    bool hasSps = false, hasPps = false;
    for (const auto& s : sets) {
        if (s.size() > 0xFFFF) return nullptr;
        hasSps |= nalType(s) == kNalTypeSps && s.size() >= 4;
        hasPps |= nalType(s) == kNalTypePps;
    }
    if (width < 1 || height < 1 || !hasSps || !hasPps) {
        log("VideoFormatDescription: H.264 needs a size and an SPS and a PPS");
        return nullptr;
    }
    std::shared_ptr<VideoFormatDescription> d(new VideoFormatDescription());
    d->codec_ = kVideoCodecH264;
    d->width_ = width;
    d->height_ = height;
    d->matrix_ = matrix;
    d->sets_ = std::move(sets);
    return d;
}

std::shared_ptr<const VideoFormatDescription> VideoFormatDescription::createForImage(int width, int height,
                                                                                     uint32_t pixelFormat) {
    if (width < 1 || height < 1) return nullptr;
    std::shared_ptr<VideoFormatDescription> d(new VideoFormatDescription());
    d->codec_ = pixelFormat;
    d->width_ = width;
    d->height_ = height;
    return d;
}

std::vector<uint8_t> VideoFormatDescription::decoderConfigurationRecord() const {
    std::vector<const ParameterSet*> sps, pps;
    for (const auto& s : sets_) {
        if (nalType(s) == kNalTypeSps) sps.push_back(&s);
        if (nalType(s) == kNalTypePps) pps.push_back(&s);
    }
    // Descriptions made by createForImage hold no sets and end here with an empty record.
    if (sps.empty()) return {};
    const ParameterSet& first = *sps.front();
    // Version 1, then three bytes copied from the SPS; 0xFC | 3 stores the NAL length size minus
    // one, so it must agree with nalUnitHeaderLength(). One SPS makes the last byte 0xE1.
    std::vector<uint8_t> out = {1, first[1], first[2], first[3], 0xFC | 3,
                                static_cast<uint8_t>(0xE0 | (sps.size() & 0x1F))};
    for (const auto* s : sps) appendSized(out, *s);
    out.push_back(static_cast<uint8_t>(pps.size()));
    for (const auto* p : pps) appendSized(out, *p);
    return out;
}

bool VideoFormatDescription::equals(const VideoFormatDescription& other) const {
    // Sets are compared in order, so the same sets listed differently are unequal; the colour
    // matrix is not compared.
    return codec_ == other.codec_ && width_ == other.width_ && height_ == other.height_ && sets_ == other.sets_;
}

}  // namespace platform
