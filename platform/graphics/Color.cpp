/*
 * Converts colours between straight RGB doubles, HSB and premultiplied 32-bit words. toHSB and
 * toPremultipliedARGB32 work on a clamped copy, so NaN or out-of-range components never reach
 * their arithmetic. fromHSB clamps saturation and brightness but hands alpha on as given.
 */
#include "platform/graphics/Color.h"

#include <algorithm>
#include <cmath>

namespace platform {
namespace {

double clamp01(double v) { return std::isnan(v) ? 0 : std::clamp(v, 0.0, 1.0); }

uint32_t to8(double v) { return static_cast<uint32_t>(std::lround(clamp01(v) * 255)); }

}  // namespace

Color Color::fromHSB(double hue, double saturation, double brightness, double alpha) {
    double h = std::isfinite(hue) ? hue - std::floor(hue) : 0;
    double s = clamp01(saturation), v = clamp01(brightness);
    double sector = h * 6;
    // A tiny negative hue can round h up to 1, making sector 6; the remainder brings it back to 0,
    // red.
    int i = static_cast<int>(std::floor(sector)) % 6;
    double f = sector - std::floor(sector);
    double p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
    switch (i) {
    case 0: return {v, t, p, alpha};
    case 1: return {q, v, p, alpha};
    case 2: return {p, v, t, alpha};
    case 3: return {p, q, v, alpha};
    case 4: return {t, p, v, alpha};
    default: return {v, p, q, alpha};
    }
}

void Color::toHSB(double* hue, double* saturation, double* brightness, double* alpha) const {
    Color c = clamped();
    double mx = std::max({c.red, c.green, c.blue}), mn = std::min({c.red, c.green, c.blue});
    double delta = mx - mn;
    double h = 0;
    if (delta > 0) {
        if (mx == c.red) {
            h = (c.green - c.blue) / delta;
        } else if (mx == c.green) {
            h = 2 + (c.blue - c.red) / delta;
        } else {
            h = 4 + (c.red - c.green) / delta;
        }
        h /= 6;
        // With red largest and blue above green the hue is negative: (1, 0, 0.5) gives -0.5 / 6,
        // wrapped to about 0.917.
        if (h < 0) h += 1;
    }
    if (hue) *hue = h;
    if (saturation) *saturation = mx > 0 ? delta / mx : 0;
    if (brightness) *brightness = mx;
    if (alpha) *alpha = c.alpha;
}

Color Color::fromPremultipliedARGB32(uint32_t word) {
    uint32_t a = word >> 24;
    if (a == 0) return clear();
    double af = a / 255.0;
    // A colour byte above its alpha, as in 0x80FF0000, would divide to about 1.99, hence the cap.
    auto comp = [&](int shift) { return std::min(1.0, ((word >> shift) & 0xFF) / 255.0 / af); };
    return {comp(16), comp(8), comp(0), af};
}

uint32_t Color::toPremultipliedARGB32() const {
    Color c = clamped();
    // Pure red at alpha 0.5 gives 127.5 for both bytes, rounded up: 0x80800000.
    return to8(c.alpha) << 24 | to8(c.red * c.alpha) << 16 | to8(c.green * c.alpha) << 8 | to8(c.blue * c.alpha);
}

Color Color::clamped() const { return {clamp01(red), clamp01(green), clamp01(blue), clamp01(alpha)}; }

bool Color::isEqual(const Color& o, double tolerance) const {
    // A NaN component fails its comparison, so such a colour does not equal even itself.
    return std::fabs(red - o.red) <= tolerance && std::fabs(green - o.green) <= tolerance &&
           std::fabs(blue - o.blue) <= tolerance && std::fabs(alpha - o.alpha) <= tolerance;
}

}  // namespace platform
