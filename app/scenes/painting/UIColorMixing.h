// Paint-box colour mixing: conversions between RGB and a red-yellow-blue (RYB) paint model and between RGB
// and CMYK, and mixes of a list of colours in RGB, RYB or CMYK, so that red and yellow make orange, yellow and
// blue green, red and blue purple.
//
// Rules:
// - Components are 0…1 on input; nothing is clamped, so a mix may give components above 1 (or, in CMYK,
//   below 0). Conversions pass alpha through; mixes give alpha 1.
// - Precision: RYB → RGB and both CMYK conversions compute in 32-bit floats, RGB → RYB in 64-bit floats;
//   the roots of the mixes in 64-bit floats.
// - Mixes of n ≥ 2 colours sum each channel of the colours read in the mix's model and divide each sum by its
//   own root of n (RGB: n^¼ each; RYB: red (n+1)^¼, yellow (n+5)^¼, blue (n+3)^¼; CMYK: cyan, magenta and
//   yellow (n+1)^½, black n^¼). An empty list gives RGB (0, 0, 0, 1) (RGB), black (RYB) or white (CMYK); a
//   list of one colour gives that colour unchanged.
// - Every out-parameter may be null and is then skipped.
#pragma once

#include <vector>

#include "platform/graphics/Color.h"

class UIColorMixing {
public:
    using Color = platform::Color;

    static Color rybColorWithRed(double red, double yellow, double blue, double alpha);
    static void rybGetRed(const Color& color, double* red, double* yellow, double* blue, double* alpha);
    static Color cmykColorWithCyan(double cyan, double magenta, double yellow, double black, double alpha);
    static void cmykGetCyan(const Color& color, double* cyan, double* magenta, double* yellow, double* black,
                            double* alpha);

    static Color rgbMixForColors(const std::vector<Color>& colors);
    static Color rybMixForColors(const std::vector<Color>& colors);
    static Color cmykMixForColors(const std::vector<Color>& colors);

    UIColorMixing() = delete;
};
