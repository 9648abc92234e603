/*
 * Checks looking fonts up by name, falling back to the system font, and reading metrics and glyph
 * bounds in points. The expected figures are those of DejaVu Sans, which has to be the system
 * font, and Dancing Script must be found by name as well. Metrics and bounds grow in proportion to
 * the size, which is tested by comparing sizes 10 and 40.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "platform/text/Font.h"

using namespace platform;

// Case, spaces and hyphens do not matter to the lookup, and Playlist-Script leads to Dancing
// Script. The font reports its real family, not the name asked for.
TEST(Font, FindsFontsByAnyOfTheirNames) {
    struct Case {
        const char* name;
        const char* family;
    } cases[] = {
        {"DejaVuSans", "DejaVu Sans"},      {"DejaVu Sans", "DejaVu Sans"},
        {"dejavu-sans", "DejaVu Sans"},     {"DejaVuSans-Bold", "DejaVu Sans"},
        {"Dancing Script", "Dancing Script"}, {"DancingScript", "Dancing Script"},
        {"Playlist-Script", "Dancing Script"},
    };
    for (const Case& c : cases) {
        auto font = Font::named(c.name, 20);
        ASSERT_TRUE(font) << c.name;
        EXPECT_EQ(font->familyName(), c.family) << c.name;
        EXPECT_EQ(font->pointSize(), 20);
    }
    // The family is the same for regular and bold, so the PostScript name shows which face was
    // found.
    EXPECT_EQ(Font::named("DejaVu Sans", 10)->postScriptName(), "DejaVuSans");
    EXPECT_EQ(Font::named("DejaVuSans-Bold", 10)->postScriptName(), "DejaVuSans-Bold");
}

TEST(Font, UnknownNamesFallBackToTheSystemFont) {
    for (const char* name : {"Helvetica-NoSuchFace", "", "   "}) {
        EXPECT_FALSE(Font::named(name, 12)) << name;
        auto font = Font::namedOrSystem(name, 17);
        ASSERT_TRUE(font);
        EXPECT_EQ(font->familyName(), "DejaVu Sans");
        EXPECT_EQ(font->pointSize(), 17);
    }
}

TEST(Font, BadSizesBecomeTheDefaultSize) {
    // NaN needs its own row because a plain comparison such as size <= 0 is false for it.
    for (double size : {0.0, -4.0, std::nan(""), double(INFINITY)})
        EXPECT_EQ(Font::systemFont(size)->pointSize(), Font::kDefaultSize);
}

TEST(Font, MetricsScaleWithTheSize) {
    auto small = Font::systemFont(10), large = Font::systemFont(40);
    // DejaVu Sans: 2048 units per em, ascender 1901, descender 483, no line gap.
    EXPECT_NEAR(small->ascent(), 10 * 1901 / 2048.0, 1e-9);
    EXPECT_NEAR(small->descent(), 10 * 483 / 2048.0, 1e-9);
    EXPECT_NEAR(large->ascent(), 4 * small->ascent(), 1e-9);
    EXPECT_NEAR(large->lineHeight(), large->ascent() + large->descent() + large->leading(), 1e-12);
    EXPECT_NEAR(large->advance(large->glyphForCharacter('M')), 4 * small->advance(small->glyphForCharacter('M')),
                1e-9);
}

TEST(Font, GlyphInkBoundsAreYUpFromThePen) {
    auto font = Font::systemFont(100);
    // The origin is the lower left corner of the ink, with the baseline at y = 0, so a negative y
    // reaches below the line.
    Rect period = font->glyphInkBounds(font->glyphForCharacter('.'));
    Rect g = font->glyphInkBounds(font->glyphForCharacter('g'));
    Rect cap = font->glyphInkBounds(font->glyphForCharacter('H'));
    EXPECT_GE(period.origin.y, 0);                    // sits on the baseline
    EXPECT_LT(g.origin.y, -10);                       // descends below it
    EXPECT_NEAR(cap.maxY(), 72.9, 0.5);               // cap height of DejaVu Sans
    EXPECT_GT(cap.origin.x, 0);
    EXPECT_LT(cap.maxX(), font->advance(font->glyphForCharacter('H')));
    // A space moves the pen but has no ink.
    EXPECT_EQ(font->glyphInkBounds(font->glyphForCharacter(' ')).size.width, 0);
}

TEST(Font, InkBoundsAreReadOncePerFaceAndGlyph) {
    // A long text repeats a few glyphs: every size and instance of a face shares what was read.
    auto small = Font::systemFont(10);
    const uint32_t glyph = small->glyphForCharacter('Q');
    const Rect first = small->glyphInkBounds(glyph);
    // The count is taken after the first read, so the loop must add nothing, even at a size not
    // asked for before.
    const uint64_t loads = Font::glyphLoads();
    for (int k = 0; k < 100; ++k) {
        EXPECT_EQ(small->glyphInkBounds(glyph), first);
        const Rect large = Font::systemFont(40)->glyphInkBounds(glyph);
        EXPECT_NEAR(large.minX(), 4 * first.minX(), 1e-9);
        EXPECT_NEAR(large.minY(), 4 * first.minY(), 1e-9);
        EXPECT_NEAR(large.height(), 4 * first.height(), 1e-9);
    }
    EXPECT_EQ(Font::glyphLoads(), loads);
    EXPECT_GT(first.height(), 0);
}

TEST(Font, MissingCharactersHaveNoGlyph) {
    auto script = Font::named("Dancing Script", 20);
    // Glyph 0 means that the face lacks the character.
    EXPECT_EQ(script->glyphForCharacter(0x2211), 0u);
    EXPECT_NE(Font::systemFont(20)->glyphForCharacter(0x2211), 0u);
}

TEST(Font, RegisteringAFileThatIsNoFontFails) {
    std::string path = ::testing::TempDir() + "not-a-font.ttf";
    std::ofstream(path) << "hello";
    Error error;
    EXPECT_FALSE(Font::registerFile(path, &error));
    EXPECT_TRUE(error.isSet());
    // The error argument may be left out.
    EXPECT_FALSE(Font::registerFile("/nonexistent/font.ttf"));
    EXPECT_TRUE(Font::registerFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
    EXPECT_TRUE(Font::named("DejaVuSans", 12));
}
