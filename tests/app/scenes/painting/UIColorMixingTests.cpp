/*
 * Checks colour mixing in RYB, RGB and CMYK, and the conversions that take a colour into RYB or
 * CMYK and back. Each test walks a table of cases and compares channel by channel within a small
 * tolerance. The mixing table fixes results that may leave the range 0 to 1, while the conversion
 * tables check both directions and that alpha passes through.
 */
#include "app/scenes/painting/UIColorMixing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using platform::Color;

namespace {

// The expected mixes are written to three decimals, so an exact comparison would fail on rounding.
constexpr double kTolerance = 1e-3;

const Color kRed{1, 0, 0}, kGreen{0, 1, 0}, kBlue{0, 0, 1}, kYellow{1, 1, 0}, kCyan{0, 1, 1}, kWhite{1, 1, 1},
    kBlack{0, 0, 0};

// Takes a label for the failure message, because the table loops would otherwise not show which
// case failed.
void expectColor(const Color& actual, const Color& expected, const std::string& what) {
    EXPECT_NEAR(actual.red, expected.red, kTolerance) << what;
    EXPECT_NEAR(actual.green, expected.green, kTolerance) << what;
    EXPECT_NEAR(actual.blue, expected.blue, kTolerance) << what;
    EXPECT_NEAR(actual.alpha, expected.alpha, kTolerance) << what;
}

}  // namespace

// Two red in RYB give 1.520, twice the 0.760 that one red adds to a pair, and nothing cuts it back
// to 1. In CMYK, red and blue both hold full magenta at about 0.577 each, so green becomes 1 -
// 1.155 = -0.155. A caller that needs displayable values must expect both overshoot and negatives.
// An empty list gives black in RGB and RYB, but white in CMYK, where it means no ink.
TEST(UIColorMixing, MixesGiveThePaintBoxColoursUnclamped) {
    using Mix = Color (*)(const std::vector<Color>&);
    struct Case {
        const char* name;
        Mix mix;
        std::vector<Color> colors;
        Color expected;
    };
    const Case cases[] = {
        {"ryb yellow+red", UIColorMixing::rybMixForColors, {kYellow, kRed}, {0.760, 0.340, 0.000}},
        {"ryb blue+yellow", UIColorMixing::rybMixForColors, {kBlue, kYellow}, {0.000, 0.669, 0.059}},
        {"ryb blue+red", UIColorMixing::rybMixForColors, {kBlue, kRed}, {0.760, 0.000, 0.669}},
        {"ryb red+red", UIColorMixing::rybMixForColors, {kRed, kRed}, {1.520, 0.000, 0.000}},
        {"ryb white+black", UIColorMixing::rybMixForColors, {kWhite, kBlack}, {0.760, 0.615, 0.669}},
        {"rgb red+green", UIColorMixing::rgbMixForColors, {kRed, kGreen}, {0.841, 0.841, 0.000}},
        {"cmyk cyan+yellow", UIColorMixing::cmykMixForColors, {kCyan, kYellow}, {0.423, 1.000, 0.423}},
        {"cmyk red+blue", UIColorMixing::cmykMixForColors, {kRed, kBlue}, {0.423, -0.155, 0.423}},
        {"rgb empty", UIColorMixing::rgbMixForColors, {}, {0, 0, 0, 1}},
        {"ryb empty", UIColorMixing::rybMixForColors, {}, {0, 0, 0, 1}},
        {"cmyk empty", UIColorMixing::cmykMixForColors, {}, {1, 1, 1, 1}},
        // One colour comes back as it is, alpha included, untouched by the divisors.
        {"rgb one", UIColorMixing::rgbMixForColors, {{0.2, 0.4, 0.6, 0.5}}, {0.2, 0.4, 0.6, 0.5}},
        {"ryb one", UIColorMixing::rybMixForColors, {{0.2, 0.4, 0.6, 0.5}}, {0.2, 0.4, 0.6, 0.5}},
        {"cmyk one", UIColorMixing::cmykMixForColors, {{0.2, 0.4, 0.6, 0.5}}, {0.2, 0.4, 0.6, 0.5}},
    };
    for (const auto& c : cases) {
        expectColor(c.mix(c.colors), c.expected, c.name);
        // The order of the colours must not change the mix.
        std::vector<Color> reversed(c.colors.rbegin(), c.colors.rend());
        expectColor(c.mix(reversed), c.expected, std::string(c.name) + " reversed");
    }
}

TEST(UIColorMixing, RybConversionsAreInverseOnPrimariesAndPairs) {
    struct Case {
        double r, y, b;
        Color rgb;
    };
    // RYB zero is black and RYB full is white, as in RGB. Yellow with blue is green, and red with
    // yellow is orange, (1, 0.5, 0).
    const Case cases[] = {
        {0, 0, 0, kBlack}, {1, 0, 0, kRed},   {0, 1, 0, kYellow},        {0, 0, 1, kBlue},
        {1, 1, 1, kWhite}, {0, 1, 1, kGreen}, {1, 1, 0, {1, 0.5, 0}}, {1, 0, 1, {1, 0, 1}},
    };
    for (const auto& c : cases) {
        const std::string what = "RYB " + std::to_string(c.r) + "," + std::to_string(c.y) + "," + std::to_string(c.b);
        expectColor(UIColorMixing::rybColorWithRed(c.r, c.y, c.b, 0.25), c.rgb.withAlpha(0.25), what);
        // Starts from -1, which no case expects, so an output that is never written fails the
        // check.
        double r = -1, y = -1, b = -1, a = -1;
        UIColorMixing::rybGetRed(c.rgb.withAlpha(0.75), &r, &y, &b, &a);
        EXPECT_NEAR(r, c.r, kTolerance) << what;
        EXPECT_NEAR(y, c.y, kTolerance) << what;
        EXPECT_NEAR(b, c.b, kTolerance) << what;
        // 0.75 has an exact binary form, so alpha can be compared without a tolerance.
        EXPECT_EQ(a, 0.75) << what;
    }
}

TEST(UIColorMixing, GreyAndBlackReadInRybAndCmyk) {
    double r, y, b;
    // The alpha pointer is null here while the other three are still filled in.
    UIColorMixing::rybGetRed({0.5, 0.5, 0.5}, &r, &y, &b, nullptr);
    EXPECT_NEAR(r, 0.5, kTolerance);
    EXPECT_NEAR(y, 0.5, kTolerance);
    EXPECT_NEAR(b, 0.5, kTolerance);

    struct Case {
        Color rgb;
        double c, m, y, k;
    };
    // Black is the edge case: with k at 1 the usual conversion divides by 1 - k, which is zero,
    // yet the inks must come out as 0. Grey puts everything in k, and red has k = 0 with full
    // magenta and yellow.
    const Case cases[] = {{{0.5, 0.5, 0.5}, 0, 0, 0, 0.5}, {kBlack, 0, 0, 0, 1}, {kWhite, 0, 0, 0, 0},
                          {kRed, 0, 1, 1, 0},                {kCyan, 1, 0, 0, 0}};
    for (const auto& c : cases) {
        double cyan = -1, magenta = -1, yellow = -1, black = -1, alpha = -1;
        UIColorMixing::cmykGetCyan(c.rgb.withAlpha(0.5), &cyan, &magenta, &yellow, &black, &alpha);
        EXPECT_NEAR(cyan, c.c, kTolerance);
        EXPECT_NEAR(magenta, c.m, kTolerance);
        EXPECT_NEAR(yellow, c.y, kTolerance);
        EXPECT_NEAR(black, c.k, kTolerance);
        EXPECT_EQ(alpha, 0.5);
        // Goes back from the expected inks, not from those just read, so an error in one direction
        // cannot hide an error in the other.
        expectColor(UIColorMixing::cmykColorWithCyan(c.c, c.m, c.y, c.k, 0.5), c.rgb.withAlpha(0.5), "CMYK back");
    }
    // Absent out-parameters are skipped.
    UIColorMixing::cmykGetCyan(kRed, nullptr, nullptr, nullptr, nullptr, nullptr);
    UIColorMixing::rybGetRed(kRed, nullptr, nullptr, nullptr, nullptr);
}
