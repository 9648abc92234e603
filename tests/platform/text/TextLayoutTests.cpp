/*
 * Checks how styled text becomes placed glyphs, lines and sizes, and what drawing them leaves on a
 * cairo surface. The text helper wraps a string in one font without colour or kern, and the
 * expected positions are worked out from that font's own metrics. Layout coordinates run downwards
 * from the top of the first line, so a baseline lies one ascent below its line's top. The drawing
 * tests read pixels back from an image surface.
 */
#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>

#include "platform/text/TextLayout.h"

using namespace platform;

namespace {

// Several tests compare against Font::systemFont(20), so the default font here and those calls
// have to stay alike.
AttributedString text(const std::string& s, FontRef font = Font::systemFont(20)) {
    return AttributedString(s, TextAttributes{font, std::nullopt, std::nullopt});
}

}  // namespace

TEST(TextLayout, KerningPairsAreTighterThanTheirAdvances) {
    auto font = Font::systemFont(40);
    TextLayout pair(text("AV", font));
    double separate = font->advance(font->glyphForCharacter('A')) + font->advance(font->glyphForCharacter('V'));
    EXPECT_LT(pair.size().width, separate - 1);
    // Two H have no kerning between them, so the width is exactly the sum of the advances.
    EXPECT_NEAR(TextLayout(text("HH", font)).size().width, 2 * font->advance(font->glyphForCharacter('H')), 1e-9);
}

TEST(TextLayout, KernAttributeAddsSpaceAfterEachCharacter) {
    AttributedString s = text("abcd");
    double plain = TextLayout(s).size().width;
    s.setKern(1.5, {0, 4});
    TextLayout kerned(s);
    // Four characters at 1.5 each add 6, so the last one gets its space as well.
    EXPECT_NEAR(kerned.size().width, plain + 6, 1e-9);
    EXPECT_NEAR(kerned.glyphs()[1].position.x - kerned.glyphs()[0].position.x,
                Font::systemFont(20)->advance(kerned.glyphs()[0].glyph) + 1.5, 1e-9);
}

TEST(TextLayout, BreaksOnlyAtLineBreakCharacters) {
    // Break characters have glyphs of their own, so "a\nb" has three. A carriage return with a
    // line feed is one break but two glyphs. A break at the end opens an empty last line, which is
    // why "\n\n" has three lines, while empty text has none.
    struct Case {
        const char* text;
        size_t lines;
        size_t glyphs;
    } cases[] = {
        {"one line with spaces", 1, 20}, {"a\nb", 2, 3},  {"a\rb", 2, 3},
        {"a\r\nb", 2, 4},                 {"a\n", 2, 2},   {"\n\n", 3, 2},
        {"", 0, 0},
    };
    for (const Case& c : cases) {
        TextLayout layout(text(c.text));
        EXPECT_EQ(layout.lines().size(), c.lines) << c.text;
        EXPECT_EQ(layout.glyphs().size(), c.glyphs) << c.text;
    }
    TextLayout two(text("ab\ncd"));
    const auto& g = two.glyphs();
    // The break belongs to the line it ends, and c starts the next one.
    EXPECT_TRUE(g[2].isLineBreak);
    EXPECT_EQ(g[2].line, 0u);
    EXPECT_EQ(g[2].advance, 0);
    EXPECT_EQ(g[3].line, 1u);
    EXPECT_NEAR(two.lines()[0].width, g[2].position.x, 1e-9);  // the break adds no width
    double lineHeight = Font::systemFont(20)->lineHeight();
    EXPECT_NEAR(two.lines()[1].top, lineHeight, 1e-9);
    EXPECT_NEAR(two.size().height, 2 * lineHeight, 1e-9);
    EXPECT_NEAR(g[3].position.y, lineHeight + Font::systemFont(20)->ascent(), 1e-9);
    // The rectangle is as high as the line and as wide as the advance, whatever the ink covers.
    EXPECT_EQ(two.glyphRect(3), Rect(0, lineHeight, g[3].advance, lineHeight));
}

TEST(TextLayout, GlyphsMapBackToCharacters) {
    TextLayout layout(text("a\xC3\xA9\xE2\x82\xAC" "b"));
    ASSERT_EQ(layout.glyphs().size(), 4u);
    // Characters are counted as code points, so seven bytes of UTF-8 map to indices 0 to 3.
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(layout.glyphs()[i].characters, (TextRange{i, 1}));
}

TEST(TextLayout, WithoutLigaturesEveryCharacterHasItsGlyph) {
    const AttributedString fi = text("ffi fl");
    TextLayout plain(fi, 0, false);
    ASSERT_EQ(plain.glyphs().size(), fi.length());
    for (size_t i = 0; i < fi.length(); ++i) EXPECT_EQ(plain.glyphs()[i].characters, (TextRange{i, 1}));
    // The shipped face joins these letters when ligatures are on: the switch is what keeps them apart.
    EXPECT_LT(TextLayout(fi).glyphs().size(), fi.length());
}

TEST(TextLayout, StopsAtTheMaximumNumberOfLines) {
    TextLayout layout(text("1\n2\n3\n4"), 2);
    EXPECT_EQ(layout.lines().size(), 2u);
    EXPECT_EQ(layout.glyphs().back().characters.location, 3u);  // the second line's break
}

TEST(TextLayout, CharactersAFontLacksUseTheSystemFont) {
    // Dancing Script has no glyph for U+2211. Only that character changes font, and b returns to
    // the one asked for.
    TextLayout layout(text("a\xE2\x88\x91" "b", Font::named("Dancing Script", 20)));
    ASSERT_EQ(layout.glyphs().size(), 3u);
    EXPECT_EQ(layout.glyphs()[0].font->familyName(), "Dancing Script");
    EXPECT_EQ(layout.glyphs()[1].font->familyName(), "DejaVu Sans");
    EXPECT_NE(layout.glyphs()[1].glyph, 0u);
    EXPECT_EQ(layout.glyphs()[2].font->familyName(), "Dancing Script");
}

TEST(TextLayout, InkBoundsAreInLayoutCoordinates) {
    auto font = Font::systemFont(50);
    TextLayout layout(text("H", font));
    // The font measures upwards from the baseline, the layout downwards from the top, so the ink's
    // lower edge is its maxY here.
    Rect ink = layout.glyphInkBounds(0);
    EXPECT_NEAR(ink.maxY(), font->ascent(), 1e-6);  // H sits on the baseline
    EXPECT_NEAR(ink.minY(), font->ascent() - font->glyphInkBounds(layout.glyphs()[0].glyph).height(), 1e-6);
    // An index past the last glyph gives the zero rectangle.
    EXPECT_EQ(layout.glyphInkBounds(5), Rect::zero());
}

TEST(TextLayout, DrawsGlyphsInTheirColour) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 100, 60);
    cairo_t* cr = cairo_create(surface);
    AttributedString s("H", TextAttributes{Font::systemFont(50), Color(1, 0, 0), std::nullopt});
    TextLayout layout(s);
    layout.draw(cr, {10, 0});
    // Cairo may hold drawing back, so the surface must be flushed before its memory is read.
    cairo_surface_flush(surface);
    auto pixel = [&](int x, int y) {
        // The stride is in bytes, so it is added to the byte pointer before the cast to 32-bit
        // pixels.
        auto* row = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(surface) +
                                                y * cairo_image_surface_get_stride(surface));
        return row[x];
    };
    Rect ink = layout.glyphInkBounds(0);
    // Three points in from the ink's left edge lies within the left stem; the 10 is the offset the
    // text was drawn at.
    int stemX = static_cast<int>(10 + ink.minX() + 3), midY = static_cast<int>(ink.midY());
    EXPECT_EQ(pixel(stemX, midY), 0xFFFF0000u);
    // Sampled near the top, because at mid height the crossbar fills the gap.
    EXPECT_EQ(pixel(static_cast<int>(10 + ink.midX()), static_cast<int>(ink.minY()) + 4), 0u);  // between the stems
    EXPECT_EQ(pixel(5, 5), 0u);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

TEST(TextLayout, GlyphsThousandsOfPixelsHighCoverWhatSmallOnesDo) {
    // 64 points drawn at scales 2 and 16: the large glyph is filled from its outline, not kept as an image.
    // Its ink covers the same share of its em, in the same places.
    const AttributedString s("H", TextAttributes{Font::systemFont(64), Color(1, 0, 0), std::nullopt});
    const TextLayout layout(s);
    const Rect ink = layout.glyphInkBounds(0);
    struct Drawn {
        double coverage = 0;  // of whole pixels, in points
        uint32_t stem = 0, between = 0;
    };
    auto draw = [&](double scale) {
        // A square of 80 points holds the whole letter: 160 pixels a side at scale 2, and 1280 at
        // scale 16.
        const int size = static_cast<int>(std::ceil(80 * scale));
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
        cairo_t* cr = cairo_create(surface);
        cairo_scale(cr, scale, scale);
        layout.draw(cr, {0, 0});
        cairo_surface_flush(surface);
        Drawn drawn;
        // Takes points and turns them into pixels. Both scales are powers of two, so dividing a
        // pixel index by the scale and multiplying it back is exact; another scale could round
        // down to the neighbouring pixel.
        auto pixel = [&](double x, double y) {
            auto* row = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(surface) +
                                                    static_cast<int>(y * scale) * cairo_image_surface_get_stride(surface));
            return row[static_cast<int>(x * scale)];
        };
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) drawn.coverage += (pixel(x / scale, y / scale) >> 24) / 255.0;
        // Each pixel is 1 / scale² of a square point, which makes the sums at both scales
        // comparable.
        drawn.coverage /= scale * scale;
        drawn.stem = pixel(ink.minX() + 3, ink.midY());
        drawn.between = pixel(ink.midX(), ink.minY() + 4);
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
        return drawn;
    };
    const Drawn small = draw(2), large = draw(16);
    EXPECT_GT(small.coverage, 100.0);
    // Two percent leaves room for the different smoothing of edges at the two scales.
    EXPECT_NEAR(large.coverage, small.coverage, small.coverage * 0.02);
    EXPECT_EQ(large.stem, 0xFFFF0000u);
    EXPECT_EQ(large.between, 0u);
}

TEST(TextLayout, EqualShortTextsShareOneLayoutAndAnyDifferenceGetsItsOwn) {
    auto font = Font::systemFont(20);
    auto shared = TextLayout::shared(text("a", font));
    // Both the text and the font are made anew here, so the match has to rest on their content.
    EXPECT_EQ(TextLayout::shared(text("a", Font::systemFont(20))), shared);
    AttributedString red = text("a", font), kerned = text("a", font), split = text("ab", font);
    red.setForegroundColor(Color(1, 0, 0, 1), {0, 1});
    kerned.setKern(2, {0, 1});
    split.setForegroundColor(Color(1, 0, 0, 1), {1, 1});
    // The first four differ from the shared text in letter, size, colour or kern. The last has the
    // letters of the one before it and differs only in the second character's colour.
    const AttributedString others[] = {text("b", font), text("a", Font::systemFont(21)), red, kerned, text("ab", font), split};
    for (const AttributedString& other : others) {
        SCOPED_TRACE(other.string());
        auto layout = TextLayout::shared(other);
        EXPECT_NE(layout, shared);
        const TextLayout made(other);
        ASSERT_EQ(layout->glyphs().size(), made.glyphs().size());
        EXPECT_EQ(layout->size(), made.size());
        // Were runs left out of the comparison, the split text would get the plain "ab" layout,
        // and the colour of its last glyph would show it.
        EXPECT_EQ(layout->glyphs().back().color, made.glyphs().back().color);
    }
    // Long texts are not kept.
    const AttributedString sentence = text("a sentence longer than a glyph", font);
    // Both results live until the comparison ends, so two separate layouts cannot happen to have
    // the same address.
    EXPECT_NE(TextLayout::shared(sentence), TextLayout::shared(sentence));
}
