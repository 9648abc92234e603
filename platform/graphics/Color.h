// A colour in device RGB: red, green, blue and alpha as doubles in 0…1, not premultiplied.
// Conversions to the 32-bit pixel word (premultiplied, native-endian 0xAARRGGBB, the ARGB32 format of the
// bitmap contexts) clamp each component first and round to the nearest 8-bit value.
#pragma once

#include <cstdint>

namespace platform {

struct Color {
    double red = 0, green = 0, blue = 0, alpha = 1;

    constexpr Color() = default;
    constexpr Color(double r, double g, double b, double a = 1) : red(r), green(g), blue(b), alpha(a) {}

    static constexpr Color black() { return {0, 0, 0, 1}; }
    static constexpr Color white() { return {1, 1, 1, 1}; }
    static constexpr Color clear() { return {0, 0, 0, 0}; }
    static constexpr Color gray(double white, double alpha = 1) { return {white, white, white, alpha}; }

    // Hue, saturation and brightness in 0…1 (hue wraps: 1 is red again).
    static Color fromHSB(double hue, double saturation, double brightness, double alpha = 1);
    void toHSB(double* hue, double* saturation, double* brightness, double* alpha = nullptr) const;

    // From straight 8-bit components.
    static constexpr Color fromRGBA8(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
        return {r / 255.0, g / 255.0, b / 255.0, a / 255.0};
    }
    // From a premultiplied 0xAARRGGBB word (alpha 0 gives clear).
    static Color fromPremultipliedARGB32(uint32_t word);
    uint32_t toPremultipliedARGB32() const;

    Color withAlpha(double a) const { return {red, green, blue, a}; }
    // Components clamped to 0…1 (NaN becomes 0).
    Color clamped() const;

    // Component-wise within the tolerance.
    bool isEqual(const Color& o, double tolerance = 1e-6) const;
    friend bool operator==(const Color& p, const Color& q) { return p.isEqual(q); }
};

}  // namespace platform
