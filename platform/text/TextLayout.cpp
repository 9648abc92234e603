/*
 * Splits attributed text into lines at its break characters, shapes each line with HarfBuzz into
 * positioned glyphs, and draws them with Cairo. The constructor lays lines out from top to bottom,
 * each starting where the previous one ends, and appends to the shared glyph and line lists; a
 * glyph names its line by index. Lines are not wrapped to a width. Measuring and drawing only read
 * these lists, which is why shared() can hand one layout of a short text to many callers.
 */
#include "platform/text/TextLayout.h"

#include <cairo.h>
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <mutex>
#include <unordered_map>

#include "platform/graphics/CairoDrawing.h"

namespace platform {

namespace {

// Cairo keeps the image of every glyph it shows (twice: in its glyph cache and in pixman's) in caches
// bounded by the number of glyphs, not their size, and keeps them after the text is gone: one glyph of
// 8,000 pixels holds tens of megabytes. A glyph whose em is more pixels than this (an image of at most
// about 256 KB) is filled from its outline instead, which the cache holds in a few kilobytes; filling
// costs a few times as much as showing a cached image near this size, less as glyphs grow.
constexpr double kLargestGlyphImage = 512;

bool isBreak(char32_t c) { return c == '\n' || c == '\r' || c == 0x2028 || c == 0x2029; }

// Still null when the machine has no font at all, so users of the result check it.
FontRef fontOf(const TextAttributes& a) { return a.font ? a.font : Font::systemFont(Font::kDefaultSize); }

// The font that draws a character: the attribute's, or the system font of its size when it has no glyph.
FontRef drawingFont(const FontRef& font, char32_t c) {
    // Control characters keep their font, so a tab does not cut a shaping run in two. When the
    // system font lacks the character as well, the original font stays and yields glyph 0, which
    // draw() skips.
    if (!font || c < 0x20 || font->glyphForCharacter(c) != 0) return font;
    FontRef system = Font::systemFont(font->pointSize());
    if (system && system->glyphForCharacter(c) != 0) return system;
    return font;
}

bool sameFont(const FontRef& a, const FontRef& b) { return a == b || (a && b && a->isEqual(*b)); }

// Equal texts: the same characters in runs of equal attributes.
struct SameText {
    bool operator()(const AttributedString& a, const AttributedString& b) const {
        if (a.characters() != b.characters() || a.runs().size() != b.runs().size()) return false;
        for (size_t k = 0; k < a.runs().size(); ++k)
            if (!(a.runs()[k].range == b.runs()[k].range) || !(a.runs()[k].attributes == b.runs()[k].attributes))
                return false;
        return true;
    }
};

// Of what SameText compares, only what equal attributes share (fonts are equal across instances).
struct TextHash {
    size_t operator()(const AttributedString& text) const {
        size_t hash = std::hash<std::u32string>()(text.characters());
        for (const AttributedString::Run& run : text.runs()) {
            const Color color = run.attributes.foregroundColor.value_or(Color::clear());
            for (double v : {run.attributes.font ? run.attributes.font->pointSize() : 0.0, run.attributes.kern.value_or(0.0),
                             color.red, color.green, color.blue, color.alpha, static_cast<double>(run.range.length)})
                hash = hash * 1099511628211u ^ std::hash<double>()(v);
        }
        return hash;
    }
};

}  // namespace

std::shared_ptr<const TextLayout> TextLayout::shared(const AttributedString& text) {
    // Long enough for a glyph layer's character with a few leading spaces; the entries stay few and small.
    constexpr size_t kLongestShared = 8;
    constexpr size_t kMostEntries = 4096;
    if (text.length() > kLongestShared) return std::make_shared<const TextLayout>(text);
    static std::mutex lock;
    static std::unordered_map<AttributedString, std::shared_ptr<const TextLayout>, TextHash, SameText> layouts;
    {
        std::lock_guard held(lock);
        auto found = layouts.find(text);
        if (found != layouts.end()) return found->second;
    }
    // Shaped outside the lock, so other threads are not held up. Two threads may lay out the same
    // text at once; try_emplace keeps the first result and both return it.
    auto layout = std::make_shared<const TextLayout>(text);
    std::lock_guard held(lock);
    // The whole cache is emptied when full. Layouts still in use survive through their callers'
    // shared pointers.
    if (layouts.size() >= kMostEntries) layouts.clear();
    return layouts.try_emplace(text, std::move(layout)).first->second;
}

// A maximumLines of 0 means no limit. For "a\r\nb" the first line has content [0, 1) and ends at
// 3, past both break characters, and the second covers [3, 4). Empty text gives no lines and a
// zero size.
TextLayout::TextLayout(const AttributedString& text, size_t maximumLines, bool ligatures) : ligatures_(ligatures) {
    const std::u32string& chars = text.characters();
    size_t n = chars.size(), start = 0;
    while (start < n && (maximumLines == 0 || lines_.size() < maximumLines)) {
        size_t contentEnd = start;
        while (contentEnd < n && !isBreak(chars[contentEnd])) ++contentEnd;
        size_t end = contentEnd;
        if (end < n) {
            end += (chars[end] == '\r' && end + 1 < n && chars[end + 1] == '\n') ? 2 : 1;
        }
        layOutLine(text, start, contentEnd, end);
        start = end;
    }
    // Text that ends in a break has an empty line after it, so "a\n" measures two lines high.
    if (n > 0 && isBreak(chars[n - 1]) && (maximumLines == 0 || lines_.size() < maximumLines))
        layOutLine(text, n, n, n);
    double width = 0, height = 0;
    for (const LaidOutLine& line : lines_) {
        width = std::max(width, line.width);
        height = line.top + line.height;
    }
    size_ = {width, height};
}

// Shapes [start, contentEnd) and adds unshaped entries for the break characters in [contentEnd,
// end). The line is pushed to lines_ only at the end; until then lines_.size() is its own index.
void TextLayout::layOutLine(const AttributedString& text, size_t start, size_t contentEnd, size_t end) {
    const std::u32string& chars = text.characters();
    LaidOutLine line;
    line.top = lines_.empty() ? 0 : lines_.back().top + lines_.back().height;
    line.characters = {start, end - start};
    line.firstGlyph = glyphs_.size();

    double above = 0, below = 0;
    auto measure = [&](const FontRef& font) {
        if (!font) return;
        above = std::max(above, font->leading() + font->ascent());
        below = std::max(below, font->descent());
    };
    // Measured even without content, so an empty line has a height. After a final break, start
    // equals the text length and the break character's font is used.
    measure(fontOf(text.attributesAt(start > 0 && start == chars.size() ? start - 1 : start)));

    std::vector<uint32_t> codepoints(chars.begin() + static_cast<long>(start), chars.begin() + static_cast<long>(contentEnd));
    // The font of each character, looked up once per run.
    std::vector<FontRef> fonts(contentEnd - start);
    for (const AttributedString::Run& run : text.runs()) {
        size_t from = std::max(run.range.location, start), to = std::min(run.range.end(), contentEnd);
        if (from >= to) continue;
        FontRef base = fontOf(run.attributes);
        for (size_t k = from; k < to; ++k) fonts[k - start] = drawingFont(base, chars[k]);
    }
    double pen = 0;
    size_t i = start;
    hb_buffer_t* buffer = hb_buffer_create();
    while (i < contentEnd) {
        FontRef font = fonts[i - start];
        // Runs are cut where the font changes, not where colour or kerning does, so a ligature may
        // span two colours; it then takes those of its cluster's first character.
        size_t j = i + 1;
        while (j < contentEnd && sameFont(fonts[j - start], font)) ++j;
        measure(font);
        if (font) {
            hb_buffer_clear_contents(buffer);
            // The whole line is passed with the run as a window in it, so HarfBuzz sees the
            // neighbouring characters as context. Cluster values therefore count from the line's
            // start, not the run's.
            hb_buffer_add_utf32(buffer, codepoints.data(), static_cast<int>(codepoints.size()),
                                static_cast<unsigned>(i - start), static_cast<int>(j - i));
            hb_buffer_guess_segment_properties(buffer);
            // Value 0 turns a feature off. Only standard and contextual ligatures are disabled;
            // the font's other default features, such as kerning, still apply.
            static const hb_feature_t kNoLigatures[] = {
                {HB_TAG('l', 'i', 'g', 'a'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
                {HB_TAG('c', 'l', 'i', 'g'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END}};
            hb_shape(font->harfBuzzFont(), buffer, ligatures_ ? nullptr : kNoLigatures, ligatures_ ? 0 : 2);
            unsigned count = 0;
            hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
            hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
            std::vector<size_t> clusters;
            for (unsigned k = 0; k < count; ++k) clusters.push_back(start + info[k].cluster);
            // Right-to-left glyphs come in descending cluster order, so the next glyph's cluster
            // is not a reliable end. In the sorted copy the next larger start is: with starts 0,
            // 2, 3 and a run ending at 4, cluster 0 covers [0, 2) and cluster 3 covers [3, 4).
            std::vector<size_t> starts = clusters;
            std::sort(starts.begin(), starts.end());
            starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
            double scale = font->pointSize() / font->unitsPerEm();
            for (unsigned k = 0; k < count; ++k) {
                size_t c = clusters[k];
                auto next = std::upper_bound(starts.begin(), starts.end(), c);
                size_t cEnd = next == starts.end() ? j : *next;
                const TextAttributes& attributes = text.attributesAt(c);
                LaidOutGlyph g;
                g.glyph = info[k].codepoint;
                g.font = font;
                g.color = attributes.foregroundColor.value_or(Color::black());
                // HarfBuzz offsets point up and layout coordinates point down, hence the minus.
                // The offset shifts this glyph alone; the pen moves by the advance. The y is
                // relative to the baseline until the end of the method.
                g.position = {pen + pos[k].x_offset * scale, -pos[k].y_offset * scale};
                g.advance = pos[k].x_advance * scale;
                bool lastOfCluster = k + 1 == count || clusters[k + 1] != c;
                // Kerning is added once per cluster, on its last glyph, for all the characters it
                // covers: a two-character ligature with a kern of 1.5 grows by 3. Adding it to
                // each glyph would pull marks away from their base.
                if (lastOfCluster && attributes.kern) g.advance += *attributes.kern * static_cast<double>(cEnd - c);
                g.characters = {c, cEnd - c};
                g.line = lines_.size();
                pen += g.advance;
                glyphs_.push_back(std::move(g));
            }
        }
        i = j;
    }
    hb_buffer_destroy(buffer);
    line.width = pen;
    // Break characters get entries so that they too have a position, at the end of the line. The
    // width is already set, so they do not count towards it; "\r\n" makes two entries.
    for (size_t b = contentEnd; b < end; ++b) {
        LaidOutGlyph g;
        g.font = fontOf(text.attributesAt(b));
        g.color = text.attributesAt(b).foregroundColor.value_or(Color::black());
        g.position = {pen, 0};
        g.characters = {b, 1};
        g.line = lines_.size();
        g.isLineBreak = true;
        glyphs_.push_back(std::move(g));
    }
    line.height = above + below;
    line.baseline = line.top + above;
    line.glyphCount = glyphs_.size() - line.firstGlyph;
    // The baseline depends on the tallest font in the line, known only after all runs are
    // measured, so the glyphs are moved down to it here.
    for (size_t k = line.firstGlyph; k < glyphs_.size(); ++k) glyphs_[k].position.y += line.baseline;
    lines_.push_back(line);
}

Rect TextLayout::glyphRect(size_t glyphIndex) const {
    if (glyphIndex >= glyphs_.size()) return Rect::zero();
    const LaidOutGlyph& g = glyphs_[glyphIndex];
    const LaidOutLine& line = lines_[g.line];
    // The typographic box: full line height and the advance with its kerning, whatever the glyph's
    // ink covers.
    return {g.position.x, line.top, g.advance, line.height};
}

Rect TextLayout::glyphInkBounds(size_t glyphIndex) const {
    if (glyphIndex >= glyphs_.size()) return Rect::zero();
    const LaidOutGlyph& g = glyphs_[glyphIndex];
    if (g.isLineBreak || g.glyph == 0 || !g.font) return Rect::zero();
    Rect ink = g.font->glyphInkBounds(g.glyph);
    // Turns the font's y-up box into y-down coordinates. With the baseline at 20, a bottom of -2
    // and a height of 10, the top lands at 20 + 2 - 10 = 12 and the bottom at 22.
    return {g.position.x + ink.origin.x, g.position.y - ink.origin.y - ink.size.height, ink.size.width,
            ink.size.height};
}

void TextLayout::draw(cairo_t* cr, Point origin, double alignment, double width) const {
    if (!cr || glyphs_.empty()) return;
    cairo_save(cr);
    cairo_font_options_t* options = cairo_font_options_create();
    // Hinted metrics would round to whole pixels and disagree with the linear advances the layout
    // was made with.
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_set_font_options(cr, options);
    cairo_font_options_destroy(options);
    // Pixels per point on the target, as Cairo measures a font's scale.
    cairo_matrix_t ctm;
    cairo_get_matrix(cr, &ctm);
    const double pixelsPerPoint = std::max(std::fabs(ctm.xx) + std::fabs(ctm.xy), std::fabs(ctm.yx) + std::fabs(ctm.yy));
    std::vector<cairo_glyph_t> batch;
    // Points into glyphs_, which does not change while drawing, and stands for the font and colour
    // of the whole batch.
    const LaidOutGlyph* batchStyle = nullptr;
    auto flush = [&]() {
        if (batch.empty()) return;
        {
            std::lock_guard fonts(cairoTextMutex());
            cairo_set_font_face(cr, batchStyle->font->cairoFace());
            cairo_set_font_size(cr, batchStyle->font->pointSize());
            // Cairo creates the scaled font lazily; asking for it here makes that happen while the
            // mutex is held, rather than in the drawing calls below.
            cairo_get_scaled_font(cr);
        }
        const Color& c = batchStyle->color;
        cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha);
        // A 10-point font drawn at 60 pixels per point has an em of 600 pixels, above the limit of
        // 512, and is filled as an outline.
        if (batchStyle->font->pointSize() * pixelsPerPoint > kLargestGlyphImage) {
            // Clears any path left in the context, which cairo_fill would otherwise paint along
            // with the glyphs.
            cairo_new_path(cr);
            cairo_glyph_path(cr, batch.data(), static_cast<int>(batch.size()));
            cairo_fill(cr);
        } else {
            cairo_show_glyphs(cr, batch.data(), static_cast<int>(batch.size()));
        }
        batch.clear();
    };
    for (const LaidOutGlyph& g : glyphs_) {
        if (g.isLineBreak || g.glyph == 0 || !g.font) continue;
        // Must run before batchStyle moves on, since flush draws the waiting glyphs with the style
        // it points to.
        if (batchStyle && (!sameFont(batchStyle->font, g.font) || !(batchStyle->color == g.color))) flush();
        batchStyle = &g;
        double shift = (width - lines_[g.line].width) * alignment;
        batch.push_back({g.glyph, origin.x + shift + g.position.x, origin.y + g.position.y});
    }
    flush();
    // Restoring releases the font chosen while drawing, so it happens under the same mutex. The
    // lock comes after the last flush, which takes the mutex itself.
    std::lock_guard fonts(cairoTextMutex());
    cairo_restore(cr);
}

}  // namespace platform
