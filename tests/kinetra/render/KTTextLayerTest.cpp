/*
 * Checks a text layer through what it leaves in its label: frame, text attributes, baselines and
 * one sublayer per glyph, so the sublayer count stands for the glyphs laid out. A layer is filled
 * in one of two ways. Single setters are followed by layout() before the label is read, while
 * setTextDocument() hands over all values at once and the label is read straight after it. The
 * sizeToFit tests then move the layer's own frame around the finished label. Each test builds its
 * own layers, so none depends on another having run.
 */
#include "kinetra/render/KTTextLayer.h"

#include <gtest/gtest.h>

#include "kinetra/render/KTFallbackFont.h"
#include "platform/layers/TextLayer.h"
#include "tests/kinetra/render/KTTextTestSupport.h"

using platform::Rect;

namespace {

TEST(KTTextLayer, StartsBlackAtTwentyPointsLeftAligned) {
    auto layer = KTTextLayer::layer();
    EXPECT_EQ(layer->textColor(), platform::Color::black());
    EXPECT_EQ(layer->fontSize(), 20.0);
    EXPECT_EQ(layer->textAlignment(), "left");
    EXPECT_EQ(layer->tracking(), 0.0);
    // Text is optional: a new layer holds none at all, which differs from holding an empty string.
    EXPECT_FALSE(layer->text());
    ASSERT_TRUE(layer->label());
    EXPECT_EQ(layer->label()->frame(), Rect::zero());
}

TEST(KTTextLayer, TrackingBecomesKerningOfThousandthsOfTheSize) {
    struct Case { double tracking, size; std::optional<double> kern; };
    // The kern is tracking / 1000 * size, in points: 50 / 1000 * 20 = 1 and -100 / 1000 * 10 = -1.
    // Zero tracking must leave the attribute unset rather than store a kern of 0.
    const Case cases[] = {{50, 20, 1.0}, {-100, 10, -1.0}, {0, 20, std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tracking);
        auto layer = KTTextLayer::layer();
        layer->setText("AV");
        layer->setFontSize(c.size);
        layer->setTracking(c.tracking);
        layer->layout();
        const auto kern = layer->label()->attributedText().attributesAt(0).kern;
        // Stops the test on a mismatch, so *c.kern below is read only when the case has a value.
        ASSERT_EQ(kern.has_value(), c.kern.has_value());
        if (kern) {
            EXPECT_DOUBLE_EQ(*kern, *c.kern);
        }
    }
}

TEST(KTTextLayer, AlignmentPlacesTheLabelAroundTheOrigin) {
    struct Case { const char* alignment; double left; };  // left edge in label widths
    // The origin is the anchor: a label 80 wide starts at 0, -40 or -80 for left, center and
    // right. A name that is none of these is placed like left.
    const Case cases[] = {{"left", 0}, {"center", -0.5}, {"right", -1}, {"", 0}, {"justified", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alignment);
        auto layer = kttest::textLayer("Kinetra", 40, c.alignment);
        const Rect frame = layer->label()->frame();
        // With a width of 0 every factor would give the same edge, and the check below would pass
        // for any alignment.
        ASSERT_GT(frame.width(), 0);
        EXPECT_NEAR(frame.minX(), c.left * frame.width(), 1e-9);
        // The first line's baseline lies on y = 0.
        EXPECT_NEAR(frame.minY(), -layer->label()->baseline(), 1e-9);
        EXPECT_EQ(layer->label()->layer()->superlayer().get(), layer.get());
    }
}

TEST(KTTextLayer, UnknownFontsFallBackToTheShippedFace) {
    for (const char* name : {"No Such Font", ""}) {
        auto layer = KTTextLayer::layer();
        layer->setFont(std::string(name));
        layer->setText("a");
        layer->layout();
        ASSERT_TRUE(layer->label()->font());
        EXPECT_EQ(layer->label()->font()->familyName(), KTFallbackFont::systemFont(20)->familyName());
        // The fallback face takes the layer's own size, here the initial 20 since none was set.
        EXPECT_EQ(layer->label()->font()->pointSize(), 20.0);
    }
    EXPECT_EQ(KTFallbackFont::systemFont(12)->familyName(), "DejaVu Sans");
    // The face ships with the framework and is known to the font service by its path.
    EXPECT_TRUE(platform::Font::registerFile(KTFallbackFont::path()));
}

TEST(KTTextLayer, WithoutTextTheLabelHidesAndKeepsItsGlyphs) {
    auto layer = kttest::textLayer("ab");
    ASSERT_EQ(layer->label()->layers().size(), 2u);
    layer->setText(std::nullopt);
    layer->layout();
    EXPECT_TRUE(layer->label()->isHidden());
    // Removing the text only hides the label; the two glyph layers of "ab" stay until another text
    // is laid out.
    EXPECT_EQ(layer->label()->layers().size(), 2u);
    layer->setText("abc");
    layer->layout();
    EXPECT_FALSE(layer->label()->isHidden());
    EXPECT_EQ(layer->label()->layers().size(), 3u);
}

TEST(KTTextLayer, DocumentValuesReachTheLayerAndLabel) {
    auto layer = KTTextLayer::layer();
    KTTextDocument document;
    document.setText("Hi\nyou");
    document.setFont("DejaVu Sans");
    document.setFontSize(30);
    document.setJustification("center");
    document.setBaselineLocs({0, 40});
    document.setTextValueSampleTime(0.5);
    document.setStrokeColor(platform::Color(0, 0, 1, 1));
    document.setStrokeWidth(2);
    document.setFillColor(platform::Color(1, 0, 0, 1));
    document.setTracking(25);
    layer->setTextDocument(document);
    EXPECT_EQ(layer->text(), "Hi\nyou");
    EXPECT_EQ(layer->textAlignment(), "center");
    EXPECT_EQ(layer->fontSize(), 30.0);
    EXPECT_EQ(layer->textColor(), platform::Color(1, 0, 0, 1));
    EXPECT_EQ(layer->strokeColor(), platform::Color(0, 0, 1, 1));
    EXPECT_EQ(layer->strokeWidth(), 2.0);
    EXPECT_EQ(layer->label()->strokeWidth(), 2.0);
    EXPECT_EQ(layer->label()->baselines(), (std::vector<double>{0, 40}));
    EXPECT_EQ(layer->label()->baseLineSampleTime(), 0.5);
    EXPECT_EQ(layer->label()->textAlignement(), "center");
    ASSERT_TRUE(layer->textDocument());
    EXPECT_EQ(layer->textDocument()->text(), "Hi\nyou");
    // Every glyph is drawn in the fill colour; an empty baseline list is still a list.
    for (const auto& glyph : layer->label()->layers())
        EXPECT_EQ(glyph->attributedString()->attributesAt(0).foregroundColor, platform::Color(1, 0, 0, 1));
    document.setBaselineLocs({});
    layer->setTextDocument(document);
    EXPECT_EQ(layer->label()->baselines(), std::vector<double>());
}

TEST(KTTextLayer, SizeToFitWrapsTheLabelAndKeepsTheTextInPlace) {
    // Right alignment puts the label's left edge at minus its width, so the fit has a real
    // horizontal shift to make up for.
    auto layer = kttest::textLayer("Kinetra", 40, "right");
    layer->setFrame(Rect(10, 20, 300, 100));
    const Rect label = layer->label()->frame();
    layer->sizeToFit();
    const Rect fitted = layer->frame();
    // The layer's origin moves by the label's: a label 150 wide starting at -150 takes x from 10
    // to -140. The old 300 by 100 size plays no part.
    EXPECT_EQ(fitted, Rect(10 + label.minX(), 20 + label.minY(), label.width(), label.height()));
    // The label gives up the offset the layer took on, which keeps the text where it was in the
    // parent.
    EXPECT_EQ(layer->label()->frame().origin, platform::Point(0, 0));
    // With the label at the origin there is no offset left to move, so a second fit must change
    // nothing.
    layer->sizeToFit();
    EXPECT_EQ(layer->frame(), fitted);
}

TEST(KTTextLayer, SizeToFitGlyphBoundsWrapsTheInk) {
    auto layer = kttest::textLayer("Kinetra", 40);
    layer->setFrame(Rect(10, 20, 300, 100));
    layer->sizeToFitGlyphBounds();
    // The union has to start from the null rectangle; a zero one would pull the point (0, 0) into
    // the ink and hide a wrong origin.
    Rect ink = Rect::null();
    for (const Rect& glyph : layer->glyphBounds()) ink = ink.unionWith(glyph);
    // The ink now starts at the layer's origin and fills it.
    EXPECT_NEAR(ink.minX(), 0, 1e-9);
    EXPECT_NEAR(ink.minY(), 0, 1e-9);
    EXPECT_NEAR(ink.width(), layer->frame().width(), 1e-9);
    EXPECT_NEAR(ink.height(), layer->frame().height(), 1e-9);

    auto empty = kttest::textLayer("");
    empty->setFrame(Rect(10, 20, 300, 100));
    empty->sizeToFitGlyphBounds();
    // Without ink the origin stays and only the size collapses.
    EXPECT_EQ(empty->frame(), Rect(10, 20, 0, 0));
}

TEST(KTTextLayer, RightAlignedGlyphInkLiesLeftOfTheOrigin) {
    for (const char* text : {"W", "j", "."}) {
        SCOPED_TRACE(text);
        auto layer = kttest::textLayer(text, 40, "right");
        const auto bounds = layer->glyphBounds();
        ASSERT_EQ(bounds.size(), 1u);
        // The ink itself must end at the origin, not just the label's frame, whatever space a
        // glyph has at its sides.
        EXPECT_LE(bounds[0].maxX(), 1e-9);
        EXPECT_GT(bounds[0].width(), 0);
    }
}

TEST(KTTextLayer, BadDocumentsNeverFail) {
    struct Case { const char* text; double size; double tracking; double stroke; };
    const double nan = std::nan("");
    // Sizes, tracking and strokes that are NaN, huge or negative, a text of twelve lines, bare
    // line breaks, and bytes that are not valid UTF-8.
    const Case cases[] = {
        {"", 20, 0, 0},           {"a", nan, nan, nan},
        {"a\nb", 1e30, 1e30, 1e30}, {"1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12", -5, -1e9, -3},
        {"\r\n\r\n", 0, 0, 0},    {"\xff\xfe broken", 20, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto layer = KTTextLayer::layer();
        KTTextDocument document;
        document.setText(c.text);
        document.setFontSize(c.size);
        document.setTracking(c.tracking);
        document.setStrokeWidth(c.stroke);
        layer->setTextDocument(document);
        layer->sizeToFitGlyphBounds();
        // Only an upper bound is checked: a glyph needs at least one byte of text, so "a\nb" may
        // give three at most.
        EXPECT_LE(layer->label()->layers().size(), std::string(c.text).size());
    }
}

}  // namespace
