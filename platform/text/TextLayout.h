// Line layout of styled text: HarfBuzz shaping (kerning and, unless switched off, ligatures of the font),
// glyphs mapped back to the characters they show, lines broken only at the text's own line breaks (LF, CR,
// CR LF, U+2028, U+2029).
//
// Coordinates are y-down with the origin at the top-left of the first line. A line's height is the tallest
// leading + ascent above its baseline plus the deepest descent below it, so baseline = top + height - descent
// for a one-font line. A line-break character gets a glyph of its own (zero advance, not drawn) at the end
// of the line it ends. A text that ends with a line break has an empty last line. Characters that a font
// has no glyph for are shaped with the system font. Layout is synchronous and finished at construction.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/graphics/Color.h"
#include "platform/graphics/Geometry.h"
#include "platform/text/AttributedString.h"

typedef struct _cairo cairo_t;

namespace platform {

struct LaidOutGlyph {
    uint32_t glyph = 0;  // 0: the font has none (drawn as nothing)
    FontRef font;
    Color color = Color::black();
    Point position;      // pen position on the baseline
    double advance = 0;  // with kerning
    TextRange characters;
    size_t line = 0;
    bool isLineBreak = false;
};

struct LaidOutLine {
    double top = 0;
    double height = 0;
    double baseline = 0;
    double width = 0;  // advance of its glyphs, line breaks excluded
    TextRange characters;
    size_t firstGlyph = 0;
    size_t glyphCount = 0;
};

class TextLayout {
public:
    // maximumLines 0: no limit; lines past the limit are not laid out. Without ligatures every character
    // of a simple script gets a glyph of its own.
    explicit TextLayout(const AttributedString& text, size_t maximumLines = 0, bool ligatures = true);

    const std::vector<LaidOutGlyph>& glyphs() const { return glyphs_; }
    const std::vector<LaidOutLine>& lines() const { return lines_; }
    // Widest line by the total height of the lines.
    Size size() const { return size_; }

    // The glyph's slot: pen x, line top, advance, line height.
    Rect glyphRect(size_t glyphIndex) const;
    // The glyph's ink in layout coordinates (y-down); zero for line breaks and missing glyphs.
    Rect glyphInkBounds(size_t glyphIndex) const;

    // Draws the glyphs with the layout's top-left at origin. Each line is moved right by
    // (width - line width) * alignment: 0 left, 0.5 centred, 1 right. Glyphs of more than 512 pixels to
    // the em on the target are filled from their outlines, so that no image of them stays cached.
    void draw(cairo_t* cr, Point origin, double alignment = 0, double width = 0) const;

    static Size sizeOf(const AttributedString& text) { return TextLayout(text).size(); }

    // The layout of `text` with no line limit and ligatures, shared between callers: a short text (a
    // glyph layer's character) is shaped once while equal texts keep coming and its layout is held once.
    // Longer texts are laid out on each call. Any thread.
    static std::shared_ptr<const TextLayout> shared(const AttributedString& text);

private:
    void layOutLine(const AttributedString& text, size_t start, size_t contentEnd, size_t end);

    bool ligatures_ = true;

    std::vector<LaidOutGlyph> glyphs_;
    std::vector<LaidOutLine> lines_;
    Size size_;
};

}  // namespace platform
