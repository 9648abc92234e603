/*
 * Draws a zone image into a pixel buffer once, then answers each touch by reading a single word
 * from it. Loading from a path decodes the file and continues in the image overload. Both drop the
 * old map first, and buffer_ is set only after drawing succeeds, so a non-null buffer_ means a
 * complete map.
 */
#include "app/video/ZoneMap.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/foundation/Log.h"

namespace {

// Truncation toward zero, with NaN read as 0 and huge values held where the conversion is defined.
int64_t truncateCoordinate(double v) {
    if (std::isnan(v)) return 0;
    return static_cast<int64_t>(std::clamp(v, -1e15, 1e15));
}

int64_t mapSide(double points) {
    // Written as negated comparisons so that NaN also gives 0; 1023.9 gives 1023.
    if (!(points >= 1) || !(points < 1e9)) return 0;
    return static_cast<int64_t>(points);
}

// iPad Pro point (1366 × 1024) to its 1024 × 768 map.
int64_t scaleToMap(int64_t coordinate, double screenSide, double mapSide) {
    // For example, x = 1000 gives 0.732, then 749.6, so column 750. Coordinate 1366 gives 1024,
    // one past the last column, which wordAt must still limit or reject.
    auto s = static_cast<float>(double(coordinate) / screenSide);
    if (s > 1.0f) s = 1.0f;
    return static_cast<int64_t>(std::round(double(s) * mapSide));
}

}  // namespace

bool ZoneMap::load(const std::string& pngPath, platform::Size mapSize) {
    buffer_.reset();
    auto image = platform::Image::decodeFile(pngPath);
    if (!image) return false;
    return load(image, mapSize);
}

bool ZoneMap::load(const std::shared_ptr<platform::Image>& image, platform::Size mapSize) {
    buffer_.reset();
    if (!image) return false;
    int64_t w = mapSide(mapSize.width), h = mapSide(mapSize.height);
    auto buffer = CGFrameBuffer::cGFrameBufferWithBppDimensions(24, w, h);
    if (!buffer) {
        platform::log("ZoneMap: no buffer for a %lldx%lld map", static_cast<long long>(w), static_cast<long long>(h));
        return false;
    }
    if (!buffer->renderCGImage(image)) {
        platform::log("ZoneMap: cannot draw the zone image into a %lldx%lld map", static_cast<long long>(w),
                      static_cast<long long>(h));
        return false;
    }
    buffer_ = std::move(buffer);
    return true;
}

std::optional<uint32_t> ZoneMap::wordAt(platform::Point touch, bool isIpadPro, Outside outside) const {
    if (!buffer_) return std::nullopt;
    int64_t x = truncateCoordinate(touch.x);
    int64_t y = truncateCoordinate(touch.y);
    if (isIpadPro) {
        x = scaleToMap(x, 1366.0, 1024.0);
        y = scaleToMap(y, 1024.0, 768.0);
    }
    const auto width = static_cast<int64_t>(buffer_->width());
    const auto height = static_cast<int64_t>(buffer_->height());
    // Tested after truncation and scaling, so a touch at -0.5 has become 0 and counts as inside.
    if (outside == Outside::NoZone && (x < 0 || x >= width || y < 0 || y >= height)) return std::nullopt;
    x = std::clamp<int64_t>(x, 0, width - 1);
    y = std::clamp<int64_t>(y, 0, height - 1);
    uint32_t word;
    // Pixels take four bytes each, with rows back to back: (10, 2) at width 1024 is pixel 2058,
    // byte 8232.
    std::memcpy(&word, buffer_->pixels() + size_t(x + y * width) * 4, sizeof word);
    return word;
}

void ZoneMap::clear() {
    if (!buffer_) return;
    // Others may still hold the buffer through buffer(), so it is cleared as well as released.
    buffer_->clear();
    buffer_.reset();
}
