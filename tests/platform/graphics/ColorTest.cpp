/*
 * Checks Color's conversions to and from HSB and premultiplied ARGB32 words, and its comparisons,
 * including hues that wrap, NaN and components out of range.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/graphics/Color.h"

using platform::Color;

TEST(Color, HSBRoundTrips) {
    struct Case {
        Color rgb;
        double h, s, b;
    };
    // Hue is a fraction of a full turn. For {0.2, 0.4, 0.3} green is largest: b = 0.4, s = (0.4 −
    // 0.2) / 0.4 = 0.5, h = (2 + (0.3 − 0.2) / 0.2) / 6 = 5/12. Greys have no hue and must give 0.
    const Case cases[] = {
        {{1, 0, 0}, 0, 1, 1},          {{0, 1, 0}, 1.0 / 3, 1, 1}, {{0, 0, 1}, 2.0 / 3, 1, 1},
        {{0.5, 0.5, 0.5}, 0, 0, 0.5},  {{0, 0, 0}, 0, 0, 0},       {{1, 0, 1}, 5.0 / 6, 1, 1},
        {{0.2, 0.4, 0.3}, 5.0 / 12, 0.5, 0.4},
    };
    for (const Case& c : cases) {
        double h, s, b, a;
        c.rgb.toHSB(&h, &s, &b, &a);
        EXPECT_NEAR(h, c.h, 1e-9);
        EXPECT_NEAR(s, c.s, 1e-9);
        EXPECT_NEAR(b, c.b, 1e-9);
        EXPECT_EQ(a, 1);
        EXPECT_TRUE(Color::fromHSB(c.h, c.s, c.b).isEqual(c.rgb, 1e-9));
    }
    // Hue wraps around.
    EXPECT_TRUE(Color::fromHSB(1.0, 1, 1).isEqual(Color(1, 0, 0)));
    // −1/3 wraps to 2/3, which is blue; a NaN hue counts as 0, red.
    EXPECT_TRUE(Color::fromHSB(-1.0 / 3, 1, 1).isEqual(Color(0, 0, 1), 1e-9));
    EXPECT_TRUE(Color::fromHSB(std::nan(""), 1, 1).isEqual(Color(1, 0, 0)));
}

TEST(Color, PremultipliedWords) {
    EXPECT_EQ(Color(1, 0, 0, 1).toPremultipliedARGB32(), 0xFFFF0000u);
    // 0.5 · 255 = 127.5 rounds up to 0x80, and white scaled by that alpha gives the same byte in
    // each channel.
    EXPECT_EQ(Color(1, 1, 1, 0.5).toPremultipliedARGB32(), 0x80808080u);
    EXPECT_EQ(Color(0, 0, 1, 0).toPremultipliedARGB32(), 0u);
    // Out-of-range and NaN components are clamped, never wrapped.
    EXPECT_EQ(Color(2, -1, std::nan(""), 3).toPremultipliedARGB32(), 0xFFFF0000u);

    EXPECT_TRUE(Color::fromPremultipliedARGB32(0x80800000u).isEqual(Color(1, 0, 0, 128 / 255.0)));
    // Alpha 0 leaves nothing to divide by, so the colour bits are dropped.
    EXPECT_EQ(Color::fromPremultipliedARGB32(0x00FFFFFFu), Color::clear());
    // A word whose colour exceeds its alpha (not validly premultiplied) stays within 0…1.
    EXPECT_LE(Color::fromPremultipliedARGB32(0x10FF0000u).red, 1.0);
}

TEST(Color, EqualityUsesATolerance) {
    EXPECT_EQ(Color(0.5, 0.5, 0.5), Color(0.5 + 1e-8, 0.5, 0.5));
    EXPECT_FALSE(Color(0.5, 0.5, 0.5) == Color(0.51, 0.5, 0.5));
    EXPECT_TRUE(Color(0.5, 0.5, 0.5).isEqual(Color(0.51, 0.5, 0.5), 0.02));
}
