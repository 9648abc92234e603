// A scene's lazily built zone map: the zone PNG of the device (an iPad name and an iPhone name), drawn
// once, at the first tap, into a 24-bit CGFrameBuffer (ZoneMap) and kept for the scene's life.
//
// Rules:
// - Map size, each side truncated: iPad Pro: the image's own size (the 1024 × 768 design); other iPads with
//   ipad11Y = 0: trunc(image width) × scaleForIphone by trunc(image height) × scaleForIphoneHeight; other
//   iPads with ipad11Y ≠ 0: the screen bounds; iPhones: the playfield size the scene passes (one playfield
//   point is one map pixel).
// - A zone PNG missing from the bundle fails the assertion "pngPath is nil", reported at the scene's own
//   site (AssertSite). A map that cannot be made leaves no map: the lookup gives nothing and the next tap
//   tries again.
// - lookup() reads the word (ZoneMap's rule, 0xFFRRGGBB; a point outside the map reads the nearest edge
//   pixel, or nothing with ZoneMap::Outside::NoZone) at a point measured in the view that carries the
//   recogniser and, when the scene logs, writes "touchesMoved: RGB 0x%06X" with the word first. Given the
//   picture the map belongs to, the touch is first carried from where that picture shows a point to where a
//   picture spanning the recogniser's view would show it, so a cropped or fitted picture and its map agree
//   (no change where the picture spans the view; a touch off the view is read as it is).
// - Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "app/video/ZoneMap.h"
#include "platform/graphics/Geometry.h"

class SceneLayout;
namespace platform {
class ImageView;
class View;
}  // namespace platform

struct AssertSite {
    const char* file;
    int line;
    const char* function;
};

class SceneZoneMap {
public:
    struct Config {
        std::string ipadName;    // "Hallway_Zones_iPad.png"
        std::string iphoneName;  // "Hallway_Zones_iPhone.png"
        AssertSite site;         // where a missing PNG is reported
        bool logWord = true;
    };

    explicit SceneZoneMap(Config config) : config_(std::move(config)) {}

    // Builds the map when there is none (playfieldSize is used on iPhones only).
    bool build(const SceneLayout& layout, platform::Size playfieldSize);
    std::optional<uint32_t> lookup(platform::Point touch, const SceneLayout& layout, platform::Size playfieldSize,
                                   ZoneMap::Outside outside = ZoneMap::Outside::NearestEdge);
    // A touch in touchView (the recogniser's view), on the map drawn in `picture`.
    std::optional<uint32_t> lookup(platform::Point touch, const SceneLayout& layout, const platform::View& touchView,
                                   const platform::ImageView& picture,
                                   ZoneMap::Outside outside = ZoneMap::Outside::NearestEdge);

    // Each zone's bounding box in the zone picture, as fractions of the picture (0…1 each way), by word: where
    // the scene's own picture, drawn in the same design, shows the thing that zone answers for. Read from the
    // PNG at its own size; nothing when it cannot be read.
    std::map<uint32_t, platform::Rect> zoneBounds(const SceneLayout& layout) const;

    // The map size the rules give for an image of that size.
    static platform::Size mapSize(const SceneLayout& layout, platform::Size imageSize, platform::Size playfieldSize);

    bool hasMap() const { return map_.hasMap(); }
    const ZoneMap& zonesFramebuffer() const { return map_; }

private:
    Config config_;
    ZoneMap map_;
};
