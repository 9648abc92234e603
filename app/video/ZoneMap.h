// A scene's colour-coded zone map and the one rule by which a touch reads it.
//
// The map is a 24-bit CGFrameBuffer holding the zone PNG drawn to the map's size (one point per pixel; on
// iPad Pro the PNG's own 1024 × 768). A touch reads one word, 0xFFRRGGBB:
//   1. the touch coordinates are truncated toward zero;
//   2. on iPad Pro (1366 × 1024 points) they are scaled to the 1024 × 768 map: s = coordinate / 1366 (or 1024)
//      in double, stored as float, limited to at most 1.0, times 1024 (or 768), rounded half away from zero;
//   3. they are limited to the map (a touch beyond an edge reads the edge pixel), or with Outside::NoZone a
//      position outside the map reads nothing;
//   4. the word at x + y × width is the result; without a map there is none.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/video/CGFrameBuffer.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"

class ZoneMap {
public:
    // Builds the map from a PNG file (or a decoded image) drawn into a buffer of the given size in points, each
    // side truncated. On failure (unreadable image, no memory) the map is left empty and false is returned.
    bool load(const std::string& pngPath, platform::Size mapSize);
    bool load(const std::shared_ptr<platform::Image>& image, platform::Size mapSize);

    bool hasMap() const { return buffer_ != nullptr; }
    const std::shared_ptr<CGFrameBuffer>& buffer() const { return buffer_; }

    enum class Outside { NearestEdge, NoZone };
    std::optional<uint32_t> wordAt(platform::Point touch, bool isIpadPro, Outside outside = Outside::NearestEdge) const;
    // Clears the buffer and drops it; the next load builds a new one.
    void clear();

    // A channel is full when all eight of its bits are set.
    static bool isRedFull(uint32_t word) { return (word & 0x00FF0000u) == 0x00FF0000u; }
    static bool isBlueFull(uint32_t word) { return (word & 0x000000FFu) == 0x000000FFu; }

private:
    std::shared_ptr<CGFrameBuffer> buffer_;
};
