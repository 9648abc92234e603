/*
 * Checks the label through the glyph layers it builds from a text. A test sets alignment,
 * baselines or stroke first and the text last, then reads lists that run in parallel, one entry
 * per character: the layers, their reference frames and their line indices, which in turn index
 * the line bounds. Expected positions are computed from the same font and a separate text layout
 * instead of fixed pixel figures. Later tests count layer changes, shared layouts and heap bytes,
 * and cover the limits on lines and characters and the reset before animation.
 */
#include "kinetra/render/KTLabel.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <cmath>
#include <map>
#include <utility>

#include "kinetra/render/KTFallbackFont.h"
#include "kinetra/tools/LayerPositioning.h"
#include "platform/layers/TextLayer.h"
#include "platform/text/TextLayout.h"
#include "tests/kinetra/render/KTTextTestSupport.h"

using platform::AttributedString;
using platform::Rect;

namespace {

using kttest::styled;

// The default size has to match the one styled() and kttest::label() use, because line heights and
// ink bounds taken from here are compared directly with the label's.
platform::FontRef face(double size = 40) { return KTFallbackFont::systemFont(size); }


// UTF-32 gives one element per character, so size() - 1 is the number of spaces put before a
// glyph. The layer must already have a text, since the result is dereferenced unchecked.
std::u32string textOf(const platform::TextLayer& layer) { return layer.attributedString()->characters(); }

TEST(KTLabel, InkLeftOfThePenGetsLeadingSpaces) {
    struct Case { double inkX, spaceWidth; std::string text; double offset; };
    // The count of spaces is the smallest that covers the overhang: ink at -7 with spaces 5 wide
    // needs two, so the offset is 10, while -5 fits exactly one. A width of zero, below zero or as
    // tiny as 1e-9 adds none; the last would otherwise ask for three billion spaces.
    const Case cases[] = {
        {-3, 5, " j", 5}, {-7, 5, "  j", 10}, {-5, 5, " j", 5}, {-0.01, 5, " j", 5},
        {0, 5, "j", -1}, {2, 5, "j", -1}, {-3, 0, "j", -1}, {-3, -5, "j", -1}, {-3, 1e-9, "j", -1},
    };
    const AttributedString original = styled("ajb");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inkX);
        // A marker no real offset can equal: rows that expect -1 check that the method leaves the
        // output untouched when it adds no space.
        double offset = -1;
        const AttributedString part =
            KTLabel::getAttributedStringForRange({1, 1}, original, Rect(c.inkX, 0, 4, 10), c.spaceWidth, &offset);
        EXPECT_EQ(part.string(), c.text);
        EXPECT_EQ(offset, c.offset);
        EXPECT_EQ(part.runs().size(), 1u);  // the glyph's attributes over the whole string
    }
}

TEST(KTLabel, LineIndexRoundsHalvesAwayFromZero) {
    struct Case { double top, height; size_t index; };
    const Case cases[] = {{15, 10, 2}, {4.9, 10, 0}, {0, 10, 0}, {46, 46, 1}, {92, 46, 2}, {10, 0, 0}, {10, std::nan(""), 0}};
    for (const Case& c : cases) EXPECT_EQ(KTLabel::lineIndex(c.top, c.height), c.index) << c.top << "/" << c.height;
}

TEST(KTLabel, GlyphFramesFollowTheLayoutAndTheInk) {
    // The mix matters: the j starts left of its pen and needs leading spaces, and the space
    // character takes a layer although it draws nothing.
    const std::string text = "Tj, ay";
    for (double stroke : {0.0, 2.0}) {
        SCOPED_TRACE(stroke);
        auto label = kttest::label(text, "left", std::nullopt, stroke);
        // A second layout of the same text serves as the reference; its glyph k belongs to the
        // label's layer k, which the size check below relies on.
        const platform::TextLayout layout(styled(text), 10, false);
        const double spaceWidth = platform::TextLayout::sizeOf(styled(" ")).width;
        const double lineHeight = face()->lineHeight();
        ASSERT_EQ(label->layers().size(), text.size());
        EXPECT_DOUBLE_EQ(label->baseline(), lineHeight - face()->descent());
        bool sawLeadingSpace = false;
        for (size_t k = 0; k < text.size(); ++k) {
            SCOPED_TRACE(k);
            const Rect ink = face()->glyphInkBounds(layout.glyphs()[k].glyph);
            const std::u32string glyphText = textOf(*label->layers()[k]);
            const size_t spaces = glyphText.size() - 1;
            sawLeadingSpace |= spaces > 0;
            EXPECT_EQ(spaces > 0, ink.origin.x < 0);
            const double offset = static_cast<double>(spaces) * spaceWidth;
            const Rect frame = label->refFrames()[k];
            EXPECT_NEAR(frame.minX(), layout.glyphRect(k).minX() - offset, 1e-9);
            // The stroke is added before rounding up and the offset after it. With ink ending at
            // 17.2, a stroke of 2 and one space 5 wide, the width is ceil(19.2) + 5 = 25.
            // Narrowing to float first drops tiny double errors, so 20.0000000001 stays 20 and
            // does not become 21.
            EXPECT_NEAR(frame.width(), std::ceil(static_cast<float>(ink.origin.x + ink.size.width + stroke)) + offset, 1e-4);
            EXPECT_EQ(frame.height(), lineHeight);
            // The layer's anchor is the frame's horizontal centre on the baseline.
            const auto& layer = *label->layers()[k];
            EXPECT_EQ(layer.frame(), frame);
            EXPECT_DOUBLE_EQ(layer.anchorPoint().y, label->baseline() / lineHeight);
            EXPECT_DOUBLE_EQ(layer.anchorPoint().x, 0.5);
            const Rect glyph = label->refGlyphFrames()[k];
            // Glyph frames are relative to the layer's anchor, hence the half width taken off. The
            // vertical axis flips: ink bounds grow upwards from the baseline and layers downwards,
            // so ink from -2 with height 12 has its top at -10.
            EXPECT_NEAR(glyph.minX(), ink.origin.x + offset - frame.width() / 2, 1e-4);
            EXPECT_NEAR(glyph.minY(), -(ink.origin.y + ink.size.height), 1e-9);
        }
        // Without this, a face in which no glyph overhangs its pen would pass the loop with the
        // leading spaces untested.
        EXPECT_TRUE(sawLeadingSpace) << "the face's j starts left of its pen";
    }
}

TEST(KTLabel, StrokeWidensEveryFrameBeforeRounding) {
    auto plain = kttest::label("Kin"), stroked = kttest::label("Kin", "left", std::nullopt, 2);
    for (size_t k = 0; k < 3; ++k) {
        const double w0 = plain->refFrames()[k].width(), w2 = stroked->refFrames()[k].width();
        EXPECT_GE(w2, w0 + 1);
        EXPECT_LE(w2, w0 + 2);
        // A whole width is certain only for glyphs that need no leading spaces, since that offset
        // is added after rounding and may be fractional. Keep this in mind when changing the text.
        EXPECT_EQ(w2, std::floor(w2));
    }
}

TEST(KTLabel, LinesStartAtTheSampledBaselines) {
    struct Case { std::optional<std::vector<double>> baselines; double secondTop; };
    const double h = face()->lineHeight();
    // The samples act as line tops, and a line without one falls back to its index times the line
    // height. With {5} the first line starts at 5 but the second at h, not at 5 + h; an empty list
    // behaves like none.
    const Case cases[] = {{std::nullopt, h}, {std::vector<double>{0, 40}, 40}, {std::vector<double>{5}, h},
                          {std::vector<double>{}, h}};
    for (const Case& c : cases) {
        auto label = kttest::label("ab\ncd", "left", c.baselines);
        ASSERT_EQ(label->layers().size(), 5u);
        // The line break has a layer of its own and counts to the line it ends, hence three zeros
        // for "ab" and its break.
        EXPECT_EQ(label->lineIndices(), (std::vector<size_t>{0, 0, 0, 1, 1}));
        const double firstTop = c.baselines && !c.baselines->empty() ? (*c.baselines)[0] : 0;
        for (size_t k = 0; k < 5; ++k) EXPECT_EQ(label->refFrames()[k].minY(), k < 3 ? firstTop : c.secondTop) << k;
        EXPECT_EQ(label->frame().height(), c.secondTop + h);
    }
}

TEST(KTLabel, AlignmentShiftsEachLineByItsRightEdge) {
    struct Case { const char* alignment; double share; };
    // The share is the part of a line's free room that it is moved by. In a label 100 wide, a line
    // ending at 40 moves by 60 for right, 30 for center and 0 for left.
    const Case cases[] = {{"right", 1}, {"center", 0.5}, {"left", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alignment);
        auto label = kttest::label("ab\ncdef", c.alignment);
        ASSERT_EQ(label->lineBounds().size(), 2u);
        // The line break has a layer but does not move its line's right edge.
        EXPECT_EQ(label->lineBounds()[0].maxX(), label->refFrames()[1].maxX());
        EXPECT_EQ(label->lineBounds()[1].maxX(), label->refFrames()[6].maxX());
        EXPECT_EQ(label->frame().width(), label->lineBounds()[1].maxX());
        for (size_t k = 0; k < 7; ++k) {
            const double edge = label->lineBounds()[label->lineIndices()[k]].maxX();
            // Only the layers carry the alignment; the reference frames keep the unaligned
            // positions.
            EXPECT_NEAR(label->layers()[k]->frame().minX(),
                        label->refFrames()[k].minX() + (label->frame().width() - edge) * c.share, 1e-9) << k;
        }
    }
}

TEST(KTLabel, EachGlyphLayerIsPlacedOnce) {
    // A long text makes a layer per character: each is moved straight to its place, not step by step.
    for (const char* alignment : {"left", "center", "right"}) {
        SCOPED_TRACE(alignment);
        std::map<std::pair<const platform::Layer*, std::string>, int> changes;
        platform::Layer::ChangeObserver count = [&](platform::Layer& layer, const char* key) {
            ++changes[{&layer, key}];
        };
        auto label = KTLabel::initWithFrame(Rect::zero());
        // Set before the text, so that the one call under observation does all the placing.
        label->setTextAlignement(alignment);
        platform::Layer::ChangeObserver* previous = platform::Layer::setChangeObserver(&count);
        label->setAttributedText(styled("ab\ncdef"));
        // The observer is process-wide and points to a local, so it is put back before the ASSERT
        // below, which can leave the function early.
        platform::Layer::setChangeObserver(previous);
        ASSERT_EQ(label->layers().size(), 7u);
        for (const auto& layer : label->layers()) {
            EXPECT_EQ((changes[{layer.get(), "position"}]), 1);
            EXPECT_EQ((changes[{layer.get(), "bounds"}]), 1);
        }
    }
}

TEST(KTLabel, GlyphsOfOneCharacterShareTheirTextAndLayoutHoweverManyCharactersTheTextHas) {
    // More distinct characters than the process-wide cache of short layouts keeps, each twice.
    constexpr char32_t kDistinct = 4200;
    std::u32string characters;
    // Two full passes, so the same character stands at k and at k + kDistinct.
    for (int pass = 0; pass < 2; ++pass)
        for (char32_t c = 0; c < kDistinct; ++c) characters += 0x4E00 + c;
    auto label = KTLabel::initWithFrame(Rect::zero());
    label->setAttributedText(styled(AttributedString::encodeUTF8(characters), 20));
    ASSERT_EQ(label->layers().size(), 2 * size_t{kDistinct});
    // In drawing order, as the compositor first asks for them.
    std::vector<const platform::TextLayout*> layouts;
    // When the second pass asks for its first character, 4,199 others have been laid out since, so
    // the match below has to come from the label's own sharing and not from the cache.
    for (const auto& layer : label->layers()) layouts.push_back(&layer->layout());
    size_t shared = 0;
    for (size_t k = 0; k < kDistinct; ++k) shared += layouts[k] == layouts[k + kDistinct];
    EXPECT_EQ(shared, size_t{kDistinct});
    // Guards against a label that gives one layout to all its glyphs, which would satisfy the
    // count above.
    EXPECT_NE(layouts[0], layouts[1]);
    EXPECT_EQ(label->layers()[0]->attributedString(), label->layers()[kDistinct]->attributedString());
    EXPECT_EQ(textOf(*label->layers()[1]), std::u32string(1, 0x4E01));
}

// Bytes the process's heap holds in use.
size_t heapInUse() {
    // glibc reports large blocks, which it maps separately, in hblkhd; uordblks alone would miss a
    // big array that holds the glyphs.
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

TEST(KTLabel, AGlyphLayerTakesLittleMemory) {
    // A glyph holds its place, its character and a layer, with no room for the properties it never sets
    // (about 1.2 KB when every layer held them all).
    constexpr size_t kCharacters = 4096;
    const AttributedString text = styled(std::string(kCharacters, 'a'));
    auto label = KTLabel::initWithFrame(Rect::zero());
    // A first short text sets up what is created once, such as the font's data, and the long
    // string already exists, so neither is charged to the glyphs measured below.
    label->setAttributedText(styled("a"));
    const size_t before = heapInUse();
    label->setAttributedText(text);
    const size_t perGlyph = (heapInUse() - before) / kCharacters;
    ASSERT_EQ(label->layers().size(), kCharacters);
    EXPECT_LE(perGlyph, 540u);
}

TEST(KTLabel, EmptyTextHasNoGlyphsAndNoSize) {
    // Starts with text, so the checks show that old glyphs are removed and not just that a new
    // label is empty.
    auto label = kttest::label("ab");
    label->setAttributedText(AttributedString());
    EXPECT_TRUE(label->layers().empty());
    EXPECT_TRUE(label->layer()->sublayers().empty());
    EXPECT_EQ(label->frame(), Rect::zero());
    EXPECT_EQ(label->baseline(), 0.0);
    EXPECT_TRUE(label->glyphBounds().empty());
}

TEST(KTLabel, OnlyTenLinesGetGlyphs) {
    auto label = kttest::label("1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12");
    // Nine lines of a digit and a break, then "10" and its break.
    EXPECT_EQ(label->layers().size(), 21u);
    // Indices count from zero, so 9 is the tenth line; "11" and "12" get no layers at all.
    EXPECT_EQ(label->lineIndices().back(), 9u);
    EXPECT_EQ(label->layer()->sublayers().size(), 21u);
}

TEST(KTLabel, CharactersPastTheLimitGetNoGlyphsAndANewTextReplacesThemAll) {
    auto label = kttest::label(std::string(KTLabel::kMaximumCharacters, 'a') + "bc");
    EXPECT_EQ(label->layers().size(), KTLabel::kMaximumCharacters);
    EXPECT_EQ(label->layer()->sublayers().size(), KTLabel::kMaximumCharacters);
    EXPECT_EQ(textOf(*label->layers().back()), U"a");
    // This copy of the pointer keeps the old layer alive after the replacement, so it can still be
    // asked for its parent.
    auto first = label->layers().front();
    label->setAttributedText(styled("xy"));
    EXPECT_EQ(label->layer()->sublayers().size(), 2u);
    EXPECT_FALSE(first->superlayer());
}

TEST(KTLabel, CarriageReturnLineFeedEndsOneLine) {
    auto label = kttest::label("a\r\nb");
    ASSERT_EQ(label->layers().size(), 4u);
    EXPECT_EQ(label->lineIndices(), (std::vector<size_t>{0, 0, 0, 1}));
    EXPECT_EQ(textOf(*label->layers()[1]), U"\r");
    EXPECT_EQ(textOf(*label->layers()[2]), U"\n");
}

TEST(KTLabel, WithoutAnimatorsNothingIsReset) {
    auto label = kttest::label("ab");
    label->layers()[0]->setOpacity(0.3);
    label->addAnimators();
    EXPECT_EQ(label->layers()[0]->opacity(), 0.3);
    // An animator without any content is enough: its mere presence makes addAnimators() put the
    // layers back, here opacity from 0.3 to 1.
    label->getAnimators().push_back(kttest::animator({}, {}, {}));
    label->addAnimators();
    EXPECT_EQ(label->layers()[0]->opacity(), 1.0);
}

TEST(KTLabel, ResettingLeavesGlyphsInTheTextColourAsTheyAre) {
    auto label = kttest::label("ab");
    label->setTextColor(platform::Color::black());
    // Recolours one glyph behind the label's back, as an animator might, so that just this layer
    // has something to undo.
    label->layers()[1]->setAttributedString(styled("b", 40, platform::Color(1, 0, 0)));
    // The revision shows whether a layer was written to at all, which comparing values could not:
    // writing the same colour again would look unchanged.
    const uint64_t first = label->layers()[0]->revision(), second = label->layers()[1]->revision();
    label->resetLayers();
    EXPECT_EQ(label->layers()[0]->revision(), first);
    EXPECT_NE(label->layers()[1]->revision(), second);
    EXPECT_EQ(label->layers()[1]->attributedString()->attributesAt(0).foregroundColor, platform::Color::black());
}

TEST(KTLabel, GlyphBoundsFollowTheAnimatedTransform) {
    auto label = kttest::label("ab");
    const auto before = label->glyphBounds();
    label->layers()[1]->setTransform(platform::Transform3D::translation(5, -3, 0));
    const auto after = label->glyphBounds();
    EXPECT_EQ(after[0], before[0]);
    EXPECT_EQ(after[1], before[1].offsetBy(5, -3));
    // Unmoved, the ink lies inside the glyph's frame.
    const Rect frame = label->layers()[0]->frame();
    EXPECT_GE(before[0].minX(), frame.minX());
    EXPECT_LE(before[0].maxX(), frame.maxX() + 1e-9);
}

}  // namespace
