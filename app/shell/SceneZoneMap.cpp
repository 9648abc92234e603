#include "app/shell/SceneZoneMap.h"

#include <cmath>

#include "app/shell/BundleResources.h"
#include "app/shell/SceneLayout.h"
#include "platform/foundation/Assert.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Screen.h"

using platform::Size;

Size SceneZoneMap::mapSize(const SceneLayout& layout, Size image, Size playfield) {
    if (layout.isPro()) return {std::trunc(image.width), std::trunc(image.height)};
    if (layout.isIpad()) {
        if (layout.factors().ipad11Y != 0) {
            const Size screen = platform::Screen::mainScreen().bounds().size;
            return {std::trunc(screen.width), std::trunc(screen.height)};
        }
        return {std::trunc(std::trunc(image.width) * layout.factors().scaleForIphone),
                std::trunc(std::trunc(image.height) * layout.factors().scaleForIphoneHeight)};
    }
    return {std::trunc(playfield.width), std::trunc(playfield.height)};
}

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

std::optional<uint32_t> SceneZoneMap::lookup(platform::Point touch, const SceneLayout& layout, Size playfieldSize,
                                             ZoneMap::Outside outside) {
    if (!build(layout, playfieldSize)) return std::nullopt;
    auto word = map_.wordAt(touch, layout.isPro(), outside);
    if (word && config_.logWord) platform::log("touchesMoved: RGB 0x%06X", unsigned(*word));
    return word;
}
