/*
 * Converts by splitting off the part all three channels share, working on the pure colour that is
 * left, and adding the shared part back. The RYB and CMYK mixes read each colour into their model
 * with the matching getter, sum the channels, divide by the roots and convert back to RGB. Nothing
 * here holds state, so calls may come in any order.
 */
#include "app/scenes/painting/UIColorMixing.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

using platform::Color;

namespace {

double fourthRoot(double x) { return std::sqrt(std::sqrt(x)); }

void put(double* out, double value) {
    if (out) *out = value;
}

}  // namespace

// Yellow and blue in equal parts become green, and leftover yellow is split into red plus green.
// Red 1, yellow 1, blue 0 first gives (2, 1, 0); scaling by 1/2 brings the peak back to 1, giving
// orange (1, 0.5, 0).
Color UIColorMixing::rybColorWithRed(double red, double yellow, double blue, double alpha) {
    float r = static_cast<float>(red), y = static_cast<float>(yellow), b = static_cast<float>(blue);
    const float white = std::min({r, y, b});
    r -= white;
    y -= white;
    b -= white;
    const float maxYellow = std::max({r, y, b});
    float g = std::min(y, b);
    y -= g;
    b -= g;
    if (b != 0 && g != 0) {
        b *= 2;
        g *= 2;
    }
    r += y;
    g += y;
    const float maxGreen = std::max({r, g, b});
    // Equal inputs leave only zeros once the shared part is gone; dividing then would give NaN.
    if (maxGreen != 0) {
        const float n = maxYellow / maxGreen;
        r *= n;
        g *= n;
        b *= n;
    }
    return {r + white, g + white, b + white, alpha};
}

// Takes the steps of rybColorWithRed backwards: yellow is what red and green share, and remaining
// green counts as yellow and blue alike. Green (0, 1, 0) thus reads as red 0, yellow 1, blue 1.
void UIColorMixing::rybGetRed(const Color& color, double* red, double* yellow, double* blue, double* alpha) {
    double r = color.red, g = color.green, b = color.blue;
    const double white = std::min({r, g, b});
    r -= white;
    g -= white;
    b -= white;
    const double maxGreen = std::max({r, g, b});
    double y = std::min(r, g);
    r -= y;
    g -= y;
    if (b != 0 && g != 0) {
        b /= 2;
        g /= 2;
    }
    y += g;
    b += g;
    const double maxYellow = std::max({r, y, b});
    if (maxYellow != 0) {
        const double n = maxGreen / maxYellow;
        r *= n;
        y *= n;
        b *= n;
    }
    put(red, r + white);
    put(yellow, y + white);
    put(blue, b + white);
    put(alpha, color.alpha);
}

Color UIColorMixing::cmykColorWithCyan(double cyan, double magenta, double yellow, double black, double alpha) {
    const float k = 1.0f - static_cast<float>(black);
    return {k - k * static_cast<float>(cyan), k - k * static_cast<float>(magenta), k - k * static_cast<float>(yellow),
            alpha};
}

void UIColorMixing::cmykGetCyan(const Color& color, double* cyan, double* magenta, double* yellow, double* black,
                                double* alpha) {
    const float c = 1.0f - static_cast<float>(color.red);
    const float m = 1.0f - static_cast<float>(color.green);
    const float y = 1.0f - static_cast<float>(color.blue);
    const float k = std::min({c, m, y});
    float outC = 0, outM = 0, outY = 0;
    // Pure black has k = 1, which would make the divisor zero; its inks stay 0.
    if (k < 1) {
        outC = (c - k) / (1 - k);
        outM = (m - k) / (1 - k);
        outY = (y - k) / (1 - k);
    }
    put(cyan, outC);
    put(magenta, outM);
    put(yellow, outY);
    put(black, k);
    put(alpha, color.alpha);
}

Color UIColorMixing::rgbMixForColors(const std::vector<Color>& colors) {
    const auto n = static_cast<int32_t>(colors.size());
    if (n == 0) return {0, 0, 0, 1};
    if (n == 1) return colors.front();
    double r = 0, g = 0, b = 0;
    for (const Color& c : colors) {
        r += c.red;
        g += c.green;
        b += c.blue;
    }
    const double d = fourthRoot(n);
    return {r / d, g / d, b / d, 1};
}

// Red with yellow sums to (1, 1, 0); the roots of 3 and 7 make that about (0.76, 0.61, 0), which
// converts to the orange (0.76, 0.34, 0).
Color UIColorMixing::rybMixForColors(const std::vector<Color>& colors) {
    const auto n = static_cast<int32_t>(colors.size());
    if (n == 0) return Color::black();
    if (n == 1) return colors.front();
    double r = 0, y = 0, b = 0;
    for (const Color& c : colors) {
        double cr = 0, cy = 0, cb = 0;
        rybGetRed(c, &cr, &cy, &cb, nullptr);
        r += cr;
        y += cy;
        b += cb;
    }
    return rybColorWithRed(r / fourthRoot(n + 1.0), y / fourthRoot(n + 5.0), b / fourthRoot(n + 3.0), 1);
}

Color UIColorMixing::cmykMixForColors(const std::vector<Color>& colors) {
    const auto n = static_cast<int32_t>(colors.size());
    if (n == 0) return Color::white();
    if (n == 1) return colors.front();
    double c = 0, m = 0, y = 0, k = 0;
    for (const Color& color : colors) {
        double cc = 0, cm = 0, cy = 0, ck = 0;
        cmykGetCyan(color, &cc, &cm, &cy, &ck, nullptr);
        c += cc;
        m += cm;
        y += cy;
        k += ck;
    }
    // Two blacks sum to k = 2, divided by 1.19 to 1.68, so the resulting RGB channels are about
    // -0.68.
    const double cmy = std::sqrt(n + 1.0);
    return cmykColorWithCyan(c / cmy, m / cmy, y / cmy, k / fourthRoot(n), 1);
}
