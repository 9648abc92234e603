/*
 * Lays a text out once and turns the result into glyph layers plus parallel vectors of frames and
 * line indices that share the glyph's index. setAttributedText drops the old layers and runs
 * calculateTextLayers, which corrects the baselines, builds the layers and ends with
 * applyAlignment; font, stroke width, alignment, baselines and animators must therefore be set
 * before the text to take part in that layout. For an animated frame, addAnimators resets the
 * glyph layers and applies the animator groups, and glyphBounds reads the outcome back from the
 * layers.
 */
#include "kinetra/render/KTLabel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>

#include "kinetra/model/KNProperty.h"
#include "kinetra/render/KTTextAnimator.h"
#include "kinetra/tools/LayerExtras.h"
#include "kinetra/tools/ViewPositioning.h"
#include "platform/layers/TextLayer.h"
#include "platform/text/TextLayout.h"
#include "platform/ui/Screen.h"

using platform::AttributedString;
using platform::Rect;
using platform::TextRange;

namespace {

bool isLineBreak(char32_t c) { return c == '\n' || c == '\r'; }

// The glyph layers' texts of one text with their layouts, one for each character, number of leading spaces
// and run of attributes: a long text repeats few of them.
class GlyphTexts {
public:
    // Both members are shared and const, so equal glyphs can point to one string and one layout.
    struct Text {
        std::shared_ptr<const AttributedString> string;
        std::shared_ptr<const platform::TextLayout> layout;
    };

    // The text of one character of the run that starts at `run`, after `spaces` spaces in its attributes;
    // `make` makes it when it is not known yet.
    template <typename Make>
    Text textFor(char32_t character, size_t spaces, size_t run, Make make) {
        // The key packs the character into bits 0 to 20, the spaces into bits 21 to 31 and the
        // run's start into the upper 32. 'A' (65) after one space in the run at 0 gives 65 +
        // 2097152 = 2097217. A value too large for its field would spill into the next and make
        // different texts collide, so such a text is made afresh and not stored.
        const bool keyed = character < 1u << 21 && spaces < 1u << 11 && run < 1ull << 32;
        const uint64_t key = keyed ? uint64_t{character} | uint64_t{spaces} << 21 | uint64_t{run} << 32 : 0;
        if (keyed)
            if (auto found = texts_.find(key); found != texts_.end()) return found->second;
        auto string = std::make_shared<const AttributedString>(make());
        Text text{string, platform::TextLayout::shared(*string)};
        if (keyed) texts_.emplace(key, text);
        return text;
    }

private:
    std::unordered_map<uint64_t, Text> texts_;
};

}  // namespace

size_t KTLabel::lineIndex(double top, double height) {
    // Written as a negation so that a NaN height also ends here.
    if (!(height > 0)) return 0;
    const double index = std::round(top / height);
    return std::isfinite(index) && index > 0 && index < 1e9 ? static_cast<size_t>(index) : 0;
}

std::shared_ptr<KTLabel> KTLabel::initWithFrame(const Rect& frame) {
    std::shared_ptr<KTLabel> label(new KTLabel());
    label->setFrame(frame);
    return label;
}

void KTLabel::setAttributedText(const AttributedString& text) {
    attributedText_ = text;
    // Must come before the new layout, which appends to layers_ without clearing it.
    removeLayers();
    calculateTextLayers();
}

void KTLabel::setText(const std::string& text) {
    text_ = text;
    setAttributedText(AttributedString(text, platform::TextAttributes{font_, textColor_, std::nullopt}));
}

void KTLabel::removeLayers() {
    layer()->removeSublayers(layers_);
    layers_.clear();
}

double KTLabel::boundingHeightForWidth(double, const AttributedString& text) {
    // Lines never wrap here, so the width does not matter.
    if (text.empty()) return 0;
    // Only the first character counts, so a larger font later in the text does not raise the
    // height that calculateTextLayers gives every line.
    const platform::TextLayout first(text.substring({0, 1}), 1, false);
    return first.lines().empty() ? 0 : first.lines().front().height;
}

size_t KTLabel::leadingSpaces(double inkX, double spaceWidth) {
    if (!(inkX < 0) || !(spaceWidth > 0)) return 0;
    // Ink 5 left of the pen with spaces 2 wide needs 2.5, so 3 spaces. Narrowing to float first
    // drops tiny excesses: 3.0000000001 becomes 3 and does not round up to 4.
    const double count = std::ceil(static_cast<float>(std::fabs(inkX) / spaceWidth));
    // A space next to nothing wide (a tracking that all but cancels its advance) would ask for millions.
    if (!std::isfinite(count) || count > kMaximumLeadingSpaces) return 0;
    // A ratio so small that it becomes 0 as a float still gets one space.
    return std::max<size_t>(1, static_cast<size_t>(count));
}

AttributedString KTLabel::getAttributedStringForRange(TextRange range, const AttributedString& original,
                                                     const Rect& glyphRect, double spaceWidth,
                                                     double* negativeXOffset) {
    AttributedString part = original.substring(range);
    const size_t n = part.empty() ? 0 : leadingSpaces(glyphRect.origin.x, spaceWidth);
    // *negativeXOffset is left untouched here, so the caller has to start it at 0.
    if (n == 0) return part;
    if (negativeXOffset) *negativeXOffset = static_cast<double>(n) * spaceWidth;
    // A padded part takes its first character's attributes throughout; an unpadded one keeps its
    // own runs.
    const platform::TextAttributes attributes = part.attributesAt(0);
    AttributedString padded(std::string(n, ' '), attributes);
    padded.append(AttributedString(part.string(), attributes));
    return padded;
}

// Expects layers_ to be empty: the vectors cleared below are filled in step with it, and leftover
// layers would shift the shared index.
void KTLabel::calculateTextLayers() {
    refFrames_.clear();
    refGlyphFrames_.clear();
    lineBounds_.clear();
    lineIndices_.clear();

    const std::u32string& characters = attributedText_.characters();
    const size_t length = characters.size();
    if (length == 0) {
        // Nothing to measure: no glyphs, no lines, a zero frame.
        correctBaselines(0);
        baseline_ = 0;
        setFrame(Rect::zero());
        return;
    }

    std::optional<AttributedString> cut;
    // The cut starts at 0, so character positions in the layout still index the full text.
    if (length > kMaximumCharacters) cut = attributedText_.substring({0, kMaximumCharacters});
    const platform::TextLayout layout(cut ? *cut : attributedText_, kMaximumLines, false);
    size_t linesRead = 0;
    for (const platform::LaidOutLine& line : layout.lines())
        linesRead = std::max(linesRead, lineIndex(line.top, line.height) + 1);
    correctBaselines(linesRead);
    const platform::TextAttributes& first = attributedText_.attributesAt(0);
    const platform::FontRef metricsFont = font_ ? font_ : first.font;
    const double descent = metricsFont ? metricsFont->descent() : 0;
    const double lineHeight = boundingHeightForWidth(1000, attributedText_);
    const double spaceWidth = platform::TextLayout(AttributedString(" ", first)).size().width;
    const double scale = platform::Screen::mainScreen().scale();

    // The layout top of the current line, the right edge of its last glyph that is not a line
    // break, and the largest such edge of the whole text.
    double top = 0, right = 0, widest = 0;
    const auto& glyphs = layout.glyphs();
    GlyphTexts glyphTexts;
    layers_.reserve(glyphs.size());
    refFrames_.reserve(glyphs.size());
    refGlyphFrames_.reserve(glyphs.size());
    lineIndices_.reserve(glyphs.size());
    for (size_t g = 0; g < glyphs.size();) {
        const platform::LaidOutGlyph& glyph = glyphs[g];
        const Rect slot = layout.glyphRect(g);
        // A slot with a different top begins a new line, so the finished line's bounds are stored
        // first.
        if (slot.origin.y != top) {
            lineBounds_.push_back(Rect(0, top, right, lineHeight));
            right = 0;
        }
        const Rect ink = glyph.isLineBreak || glyph.glyph == 0 || !glyph.font ? Rect::zero()
                                                                              : glyph.font->glyphInkBounds(glyph.glyph);
        const TextRange range = glyph.characters;

        auto layer = platform::TextLayer::create();
        LayerExtras::removeImplicitAnimations(*layer);
        layer->setMasksToBounds(false);
        layer->setContentsScale(scale);
        double offset = 0;
        TextRange run;
        if (range.length == 1 && range.location < length) attributedText_.attributesAt(range.location, &run);
        if (range.length == 1 && run.location <= range.location && range.end() <= run.end()) {
            // One character in one run: its text is known by the character, its spaces and its run.
            const size_t spaces = leadingSpaces(ink.origin.x, spaceWidth);
            // Worked out here because the text may come from glyphTexts without
            // getAttributedStringForRange being called; the value is the same one it would write.
            if (spaces > 0) offset = static_cast<double>(spaces) * spaceWidth;
            GlyphTexts::Text text = glyphTexts.textFor(characters[range.location], spaces, run.location, [&] {
                return getAttributedStringForRange(range, attributedText_, ink, spaceWidth, nullptr);
            });
            layer->setAttributedString(std::move(text.string), std::move(text.layout));
        } else {
            // A range of several characters has no key of its own, so its string is made for this
            // layer alone.
            layer->setAttributedString(getAttributedStringForRange(range, attributedText_, ink, spaceWidth, &offset));
        }
        this->layer()->addSublayer(layer);

        // Keeps the layout's top, not the corrected y, because the line test above compares layout
        // tops.
        top = slot.origin.y;
        const size_t line = lineIndex(slot.origin.y, slot.size.height);
        lineIndices_.push_back(line);
        double y = slot.origin.y;
        // A line the sampled list does not reach keeps its layout top.
        if (normalizedBaselines_ && line < normalizedBaselines_->size()) y = (*normalizedBaselines_)[line];
        // Ink from -3 with a width of 10, no stroke and one space 4 wide gives ceil(7) + 4 = 11.
        const double width =
            std::ceil(static_cast<float>(ink.origin.x) + static_cast<float>(ink.size.width) +
                      static_cast<float>(strokeWidth_)) + offset;
        // Moving the frame left by the spaces' width puts the character itself back at the pen: in
        // the example above the frame runs from pen - 4 to pen + 7.
        refFrames_.push_back(Rect(slot.origin.x - offset, y, width, lineHeight));
        baseline_ = lineHeight - descent;
        // Measured from the anchor, so half the width is taken off: -3 + 4 - 5.5 = -4.5. Font ink
        // counts upwards from the baseline while the label's y points down, hence the sign: ink
        // from -2 to 8 gets its top at -8.
        refGlyphFrames_.push_back(Rect(ink.origin.x + offset - width / 2, -(ink.origin.y + ink.size.height),
                                       ink.size.width, ink.size.height));
        layers_.push_back(layer);
        // A line break leaves both edges alone, so its own frame cannot shift the alignment or
        // widen the label.
        if (range.location < length && !isLineBreak(characters[range.location])) {
            right = refFrames_.back().maxX();
            widest = std::max(widest, right);
        }
        // The next glyph that shows another character (a cluster of glyphs gets one layer).
        do ++g;
        while (g < glyphs.size() && glyphs[g].characters.location < range.end());
    }
    // No further slot follows to close the last line, so it is closed here.
    lineBounds_.push_back(Rect(0, top, right, lineHeight));
    // The alignment reads the label's width, so the frame is set before it. The height ends at the
    // last glyph's frame and so follows a sampled baseline.
    setFrame(Rect(0, 0, widest, refFrames_.empty() ? 0 : refFrames_.back().maxY()));
    applyAlignment();
}

void KTLabel::applyAlignment() {
    const double labelWidth = ViewPositioning::width(*this);
    // In a label 200 wide, a line that ends at 120 moves by 80 for "right" and by 40 for "center";
    // any other value leaves it at the left.
    const double share = textAlignement_ == "right" ? 1 : textAlignement_ == "center" ? 0.5 : 0;
    for (size_t k = 0; k < layers_.size() && k < refFrames_.size(); ++k) {
        platform::TextLayer& layer = *layers_[k];
        const Rect frame = refFrames_[k].standardized();
        const size_t line = lineIndices_[k];
        const double edge = line < lineBounds_.size() ? lineBounds_[line].maxX() : 0;
        const double shift = share > 0 ? (labelWidth - edge) * share : 0;
        // Each property set once, straight to where it ends: the frame moved by the shift, anchored at its
        // horizontal centre on the baseline.
        const double height = frame.height();
        // A baseline of 18 in a frame 24 high puts the anchor at 0.75 of the height; a zero height
        // gets 0 to avoid the division.
        const platform::Point anchor{0.5, height > 0 ? baseline_ / height : 0};
        layer.setAnchorPoint(anchor);
        layer.setBounds(Rect(layer.bounds().origin, frame.size));
        // A layer's position is where its anchor lies in the parent, so the anchor's distance from
        // the frame's corner is added.
        layer.setPosition({frame.minX() + shift + anchor.x * frame.width(), frame.minY() + anchor.y * height});
    }
}

void KTLabel::correctBaselines(size_t lines) {
    // A document may list far more baselines than its text has lines; only those the lines read count.
    normalizedBaselines_.reset();
    // The list may be shorter than `lines`; the glyph loop checks the index for that reason.
    if (baselines_) normalizedBaselines_.emplace(baselines_->begin(), baselines_->begin() + std::min(lines, baselines_->size()));
    if (animators_.empty()) return;
    const std::vector<double> sampled = normalizedBaselines_.value_or(std::vector<double>());
    // Cleared so that the first group starts from `sampled` and each later one from the result of
    // the group before it, which adds up their corrections.
    normalizedBaselines_.reset();
    for (const std::shared_ptr<KNProperty>& group : animators_) {
        if (!group) continue;
        KTTextAnimator animator;
        auto& members = group->getProperties();
        // Every member of the group at the time the baselines were sampled, then back.
        const double previous = members.empty() || !members.begin()->second ? 0 : members.begin()->second->getTime();
        // The properties are shared with the document model, so the change of time must be undone
        // after the sampling. One time, that of the first member, is put back on the whole group,
        // which relies on its members standing at the same time.
        for (auto& [name, property] : members)
            if (property) property->setTime(baseLineSampleTime_);
        animator.updateWithProperties(members, attributedText_);
        normalizedBaselines_ = animator.normalizeBaselines(normalizedBaselines_ ? *normalizedBaselines_ : sampled);
        for (auto& [name, property] : members)
            if (property) property->setTime(previous);
    }
}

void KTLabel::addAnimators() {
    if (animators_.empty()) return;
    // Without the reset, this frame's animators would start from the opacity, transform and colour
    // the last frame left.
    resetLayers();
    for (const std::shared_ptr<KNProperty>& group : animators_) addAttributesFromAnimator(group);
}

void KTLabel::resetLayers() {
    for (const auto& layer : layers_) {
        layer->setOpacity(1);
        layer->setTransform(platform::Transform3D::identity());
        const AttributedString* current = layer->attributedString();
        if (!current) continue;
        // A glyph no animator recoloured keeps its string, shared with its equals, and its layout.
        const auto& runs = current->runs();
        if (std::all_of(runs.begin(), runs.end(), [&](const auto& run) { return run.attributes.foregroundColor == textColor_; }))
            continue;
        // The string may be shared with other glyph layers, so a copy is recoloured.
        AttributedString text = *current;
        text.setForegroundColor(textColor_, {0, text.length()});
        layer->setAttributedString(std::move(text));
    }
}

void KTLabel::addAttributesFromAnimator(const std::shared_ptr<KNProperty>& animator) {
    if (!animator) return;
    KTTextAnimator textAnimator;
    textAnimator.updateWithProperties(animator->getProperties(), attributedText_);
    textAnimator.evaluateLayers(layers_);
}

std::vector<Rect> KTLabel::glyphBounds() const {
    std::vector<Rect> bounds;
    bounds.reserve(layers_.size());
    for (size_t k = 0; k < layers_.size() && k < refGlyphFrames_.size(); ++k) {
        const platform::Point position = layers_[k]->position();
        // The ink rectangle is relative to the anchor, so the transform turns and scales it about
        // that point before the position moves it into the label. A left edge of -4.5 scaled by 2
        // at position 100 ends at 91.
        bounds.push_back(layers_[k]->transform().affine().apply(refGlyphFrames_[k]).offsetBy(position.x, position.y));
    }
    return bounds;
}
