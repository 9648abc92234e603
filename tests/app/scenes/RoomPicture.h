// Where a scene's placeholder picture shows the things its zone map places: the picture draws the zones of
// its map, so a zone's rectangle, as fractions of the map, is where the picture shows that thing.
#pragma once

#include <algorithm>
#include <array>
#include <string>

#include "platform/ui/ImageView.h"
#include "tests/app/scenes/PlaceholderManifest.h"

namespace roompicture {

// The zone of that label as fractions of its map, or an empty rectangle.
inline platform::Rect zoneInPicture(const std::string& mapName, const std::string& label) {
    const bundle::ManifestEntry* map = placeholderManifest().find(mapName);
    if (!map) return {};
    const double w = map->size().first, h = map->size().second;
    for (const bundle::Zone& z : map->zones())
        if (z.label == label) return {z.x / w, z.y / h, z.width / w, z.height / h};
    return {};
}

// Where an image view shows a part of its picture (given as fractions of the picture), in its superview.
inline platform::Rect shownPart(const platform::ImageView& view, const platform::Rect& part) {
    platform::Rect shown = view.frame();
    if (view.contentMode() == platform::ContentMode::ScaleAspectFill && view.image()) {
        const platform::Size size = view.image()->size();
        const double s = std::max(shown.width() / size.width, shown.height() / size.height);
        shown = {shown.midX() - size.width * s / 2, shown.midY() - size.height * s / 2, size.width * s,
                 size.height * s};
    }
    return {shown.minX() + part.minX() * shown.width(), shown.minY() + part.minY() * shown.height(),
            part.width() * shown.width(), part.height() * shown.height()};
}

// Where a child taps what it sees of a zone: the centre and the middle of each edge, `inset` inside (past the
// blend the map's scaling leaves between two zones).
constexpr double kTapInset = 3;
inline std::array<platform::Point, 5> tapsOn(const platform::Rect& seen) {
    return {{{seen.midX(), seen.midY()},
             {seen.minX() + kTapInset, seen.midY()},
             {seen.maxX() - kTapInset, seen.midY()},
             {seen.midX(), seen.minY() + kTapInset},
             {seen.midX(), seen.maxY() - kTapInset}}};
}

}  // namespace roompicture
