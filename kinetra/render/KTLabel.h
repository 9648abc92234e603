// The view a text layer draws its text with: one platform text layer per glyph, placed where the text layout
// puts the glyph, so that text animators can move, scale, turn, recolour and fade every glyph on its own.
// The lines are moved to the baselines the motion-graphics tool sampled and aligned left, centred or right.
//
// Layout is synchronous: when setAttributedText returns, the glyph layers, the label's frame and `baseline`
// are made. At most 10 lines and kMaximumCharacters characters are laid out; characters past them get no
// glyph layer. Lines break only at the
// text's own line breaks; a line break has a glyph layer without ink. The text is shaped without ligatures,
// so a simple script gets one glyph layer per character.
//
// Geometry of glyph k (label coordinates, y down):
// - refFrames[k]: its layer's frame before alignment: (pen x − leading-space offset, line top or sampled
//   baseline, ceil(ink right edge + stroke width) + offset, line height).
// - refGlyphFrames[k]: its ink relative to the layer's anchor point, which is the horizontal centre of the
//   frame on the baseline.
// Ink that starts left of the pen is kept inside the frame by leading spaces in the glyph layer's text.
// Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kinetra/model/KTTextDocument.h"
#include "platform/graphics/Color.h"
#include "platform/text/AttributedString.h"
#include "platform/text/Font.h"
#include "platform/ui/View.h"

class KNProperty;

namespace platform {
class TextLayer;
}

class KTLabel : public platform::View {
public:
    static constexpr size_t kMaximumLines = 10;
    // No more than the text layers of an animation show together.
    static constexpr size_t kMaximumCharacters = KTTextDocument::kMostGlyphs;
    // Ink that would need more leading spaces than this gets none.
    static constexpr double kMaximumLeadingSpaces = 1024;

    static std::shared_ptr<KTLabel> initWithFrame(const platform::Rect& frame);

    // Replaces every glyph layer by those of the new text, then measures the label and aligns the lines.
    void setAttributedText(const platform::AttributedString& text);
    const platform::AttributedString& attributedText() const { return attributedText_; }
    // Styled with textColor and font over the whole text.
    void setText(const std::string& text);
    const std::string& text() const { return text_; }

    // The text animators of the text layer (shared with the document model), in file order.
    std::vector<std::shared_ptr<KNProperty>>& getAnimators() { return animators_; }
    // Without animators nothing changes; otherwise every glyph is reset and each animator applied in turn.
    void addAnimators();
    // Opacity 1, identity transform and textColor on every glyph layer.
    void resetLayers();
    // Applies one animator group to the glyph layers.
    void addAttributesFromAnimator(const std::shared_ptr<KNProperty>& animator);

    // Each glyph's ink rectangle, as animated, in label coordinates.
    std::vector<platform::Rect> glyphBounds() const;

    // The height of one line: the first character alone laid out in the width.
    static double boundingHeightForWidth(double width, const platform::AttributedString& text);
    // The characters of `range`, preceded by enough spaces to hold ink that starts left of the pen (x < 0);
    // then *negativeXOffset is the spaces' width. A space width that is not positive, or so small that more
    // than kMaximumLeadingSpaces would be needed, adds no spaces.
    static platform::AttributedString getAttributedStringForRange(platform::TextRange range,
                                                                  const platform::AttributedString& original,
                                                                  const platform::Rect& glyphRect,
                                                                  double spaceWidth, double* negativeXOffset);

    // How many spaces hold ink that starts `inkX` left of the pen (0 when none are added, as above).
    static size_t leadingSpaces(double inkX, double spaceWidth);

    // The line a glyph whose layout slot starts at `top` lies on: top / height rounded to the nearest
    // integer, halves away from zero; 0 for a zero height.
    static size_t lineIndex(double top, double height);

    double baseline() const { return baseline_; }
    double baseLineSampleTime() const { return baseLineSampleTime_; }
    void setBaseLineSampleTime(double time) { baseLineSampleTime_ = time; }
    const platform::Color& textColor() const { return textColor_; }
    void setTextColor(const platform::Color& color) { textColor_ = color; }
    double strokeWidth() const { return strokeWidth_; }
    void setStrokeWidth(double width) { strokeWidth_ = width; }
    const platform::FontRef& font() const { return font_; }
    void setFont(platform::FontRef font) { font_ = std::move(font); }
    const std::string& textAlignement() const { return textAlignement_; }
    void setTextAlignement(const std::string& alignment) { textAlignement_ = alignment; }
    const std::optional<std::vector<double>>& baselines() const { return baselines_; }
    void setBaselines(std::optional<std::vector<double>> baselines) { baselines_ = std::move(baselines); }

    // The layout's results, one entry per glyph (lineBounds: per line).
    const std::vector<std::shared_ptr<platform::TextLayer>>& layers() const { return layers_; }
    const std::vector<platform::Rect>& refFrames() const { return refFrames_; }
    const std::vector<platform::Rect>& refGlyphFrames() const { return refGlyphFrames_; }
    const std::vector<platform::Rect>& lineBounds() const { return lineBounds_; }
    const std::vector<size_t>& lineIndices() const { return lineIndices_; }
    const std::optional<std::vector<double>>& normalizedBaselines() const { return normalizedBaselines_; }

    void calculateTextLayers();
    // Places every glyph layer at its reference frame, moved for the alignment, anchored on the baseline.
    void applyAlignment();
    // normalizedBaselines: the first `lines` baselines (those the laid-out lines read, by their lineIndex),
    // each without every animator's vertical offset at the baseline sample time.
    void correctBaselines(size_t lines);

protected:
    KTLabel() = default;

private:
    void removeLayers();

    std::vector<std::shared_ptr<platform::TextLayer>> layers_;
    std::optional<std::vector<double>> baselines_;
    std::optional<std::vector<double>> normalizedBaselines_;
    std::vector<platform::Rect> refFrames_;
    std::vector<platform::Rect> refGlyphFrames_;
    std::vector<platform::Rect> lineBounds_;
    std::vector<size_t> lineIndices_;
    std::vector<std::shared_ptr<KNProperty>> animators_;
    std::string textAlignement_ = "left";
    double baseline_ = 0;
    double baseLineSampleTime_ = 0;
    platform::Color textColor_ = platform::Color::black();
    double strokeWidth_ = 0;
    std::string text_;
    platform::FontRef font_;
    platform::AttributedString attributedText_;
};
