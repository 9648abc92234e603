/*
 * Answers which zone of a scene a touch falls in by reading the colour of a zone picture at that
 * point. The first lookup decodes the picture and loads it into the map at a size chosen for the
 * device; later lookups reuse that map. The lookup that takes a picture view first converts the
 * touch and then hands over to the plain one. zoneBounds works apart from the map and decodes the
 * file on each call.
 */
#include "app/shell/SceneZoneMap.h"

#include <algorithm>
#include <cmath>

#include "app/shell/BundleResources.h"
#include "app/shell/SceneLayout.h"
#include "platform/foundation/Assert.h"
#include "platform/foundation/Log.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Screen.h"
#include "platform/ui/View.h"

using platform::Size;

Size SceneZoneMap::mapSize(const SceneLayout& layout, Size image, Size playfield) {
    if (layout.isPro()) return {std::trunc(image.width), std::trunc(image.height)};
    if (layout.isIpad()) {
        if (layout.factors().ipad11Y != 0) {
            const Size screen = platform::Screen::mainScreen().bounds().size;
            return {std::trunc(screen.width), std::trunc(screen.height)};
        }
        // Truncating before and after scaling can change the result: a width of 100.9 with factor
        // 1.5 gives 150, where truncating once would give 151.
        return {std::trunc(std::trunc(image.width) * layout.factors().scaleForIphone),
                std::trunc(std::trunc(image.height) * layout.factors().scaleForIphoneHeight)};
    }
    return {std::trunc(playfield.width), std::trunc(playfield.height)};
}

// The first successful call fixes the map's size; a different layout or playfield size passed
// later has no effect.
bool SceneZoneMap::build(const SceneLayout& layout, Size playfieldSize) {
    if (map_.hasMap()) return true;
    const std::string& name = layout.isIpad() ? config_.ipadName : config_.iphoneName;
    const std::string pngPath = BundleResources::pathForResource(name);
    if (pngPath.empty())
        platform::assertionFailed(config_.site.file, config_.site.line, config_.site.function, "pngPath is nil");
    auto image = platform::Image::decodeFile(pngPath);
    if (!image) return false;
    const Size imageSize{double(image->width()) / image->scale(), double(image->height()) / image->scale()};
    return map_.load(image, mapSize(layout, imageSize, playfieldSize));
}

// Areas of one colour share a single box even when they lie apart, and background colours get a
// box too.
std::map<uint32_t, platform::Rect> SceneZoneMap::zoneBounds(const SceneLayout& layout) const {
    struct Box {
        int minX, minY, maxX, maxY;
    };
    std::map<uint32_t, Box> boxes;
    const std::string path = BundleResources::pathForResource(layout.isIpad() ? config_.ipadName : config_.iphoneName);
    auto image = path.empty() ? nullptr : platform::Image::decodeFile(path);
    if (!image) return {};
    const int w = image->width(), h = image->height();
    for (int y = 0; y < h; ++y) {
        // Runs of one zone along a row widen its box once.
        for (int x = 0; x < w;) {
            // Alpha is forced to opaque so that the keys have the same form as the words lookup
            // returns.
            const uint32_t word = image->pixelARGB(x, y) | 0xFF000000u;
            int end = x + 1;
            while (end < w && (image->pixelARGB(end, y) | 0xFF000000u) == word) ++end;
            auto [it, added] = boxes.try_emplace(word, Box{x, y, end - 1, y});
            Box& b = it->second;
            if (!added) b = {std::min(b.minX, x), std::min(b.minY, y), std::max(b.maxX, end - 1), std::max(b.maxY, y)};
            x = end;
        }
    }
    // Box edges are inclusive pixels, hence the + 1: columns 10 to 19 of a 100 pixel wide picture
    // give x = 0.1 and width 0.1.
    std::map<uint32_t, platform::Rect> bounds;
    for (const auto& [word, b] : boxes)
        bounds[word] = {double(b.minX) / w, double(b.minY) / h, double(b.maxX + 1 - b.minX) / w,
                        double(b.maxY + 1 - b.minY) / h};
    return bounds;
}

std::optional<uint32_t> SceneZoneMap::lookup(platform::Point touch, const SceneLayout& layout, Size playfieldSize,
                                             ZoneMap::Outside outside) {
    if (!build(layout, playfieldSize)) return std::nullopt;
    auto word = map_.wordAt(touch, layout.isPro(), outside);
    if (word && config_.logWord) platform::log("touchesMoved: RGB 0x%06X", unsigned(*word));
    return word;
}

// The picture's rectangle must be in touchView's coordinates before the touch is compared with it.
// If an 800 wide view shows the picture from x = -100 at width 1000, sx is 0.8 and a touch at x =
// 0 reads the map at 80. A touch beside a fitted picture lands off the map, where outside decides.
std::optional<uint32_t> SceneZoneMap::lookup(platform::Point touch, const SceneLayout& layout,
                                             const platform::View& touchView, const platform::ImageView& picture,
                                             ZoneMap::Outside outside) {
    const Size field = touchView.bounds().size;
    platform::Rect shown = SceneLayout::shownPart(picture, {0, 0, 1, 1});
    if (const auto holder = picture.superview()) shown = holder->convertRectToView(shown, &touchView);
    // Off the view a touch keeps the map's own edge rule (nearest edge or no zone).
    const bool onView = touch.x >= 0 && touch.y >= 0 && touch.x < field.width && touch.y < field.height;
    if (onView && shown.width() > 0 && shown.height() > 0) {
        // The scale is exactly 1 where the picture spans the view, so the touch is then read unchanged.
        const double sx = field.width / shown.width(), sy = field.height / shown.height();
        touch = {(touch.x - shown.minX()) * sx, (touch.y - shown.minY()) * sy};
    }
    return lookup(touch, layout, field, outside);
}
