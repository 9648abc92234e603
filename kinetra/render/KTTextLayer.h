// The layer of a "text" layer of the file. It owns one KTLabel, which draws the text one glyph layer at a
// time, and feeds it from the layer's text document and its text animators.
//
// The layer's own origin is the anchor of the text: x = 0 is the justification point (left edge, centre or
// right edge of the text block) and y = 0 the baseline of the label's first line.
//
// Fields take effect at the next layout(); setTextDocument lays out at once. The model's text-document
// applier calls setTextDocument, and a change of any animator property calls updateAnimators. The animators
// are applied once for all the changes before them: at propertiesUpdated (the end of the frame), before
// the layer is drawn, or when the glyph bounds are read.
//
// A text shows at most the characters its animation's glyph budget leaves it (see KTGlyphBudget), its
// glyphs counted once more for each of its animators; without a budget, KTTextDocument::kMostGlyphs. Each
// of its characters keeps at most 30 of the marks and other characters that join it into one cluster (see
// platform::ClusterBound), whether the text is the document's or an expression's.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kinetra/render/KTLayer.h"
#include "kinetra/render/KTLabel.h"
#include "kinetra/model/KNPropertyGroup.h"
#include "kinetra/model/KTTextDocument.h"
#include "platform/graphics/Color.h"

class KTGlyphBudget;

class KTTextLayer : public KTLayer {
public:
    static std::shared_ptr<KTTextLayer> layer();
    ~KTTextLayer() override;

    // Shares the animation's glyph budget from the next layout on: sets aside the layer model's longest
    // document text, as far as the budget has it, and gives back what it held of an earlier budget.
    void setGlyphBudget(std::shared_ptr<KTGlyphBudget> budget);

    // The layer behaviour, then the animators of the model's "TextProperties" go to the label. Without a
    // model the label lets go of the animators it had (they belong to the model that went).
    void setLayerInformation(KNLayerInformation* information) override;
    // Appends every entry of "TextProperties" → "TextAnimators" to the label's animators.
    void addAnimatorsToLabel();
    // The list of "TextProperties" → "TextAnimators" of a layer model (null without one), and how many of
    // its entries the label takes.
    static const KNPropertyGroup::PropertyList* animatorsOf(KNLayerInformation& information);
    static std::size_t animatorCount(KNLayerInformation& information);

    // Copies the document's values, then layoutText.
    virtual void setTextDocument(const KTTextDocument& document);
    const std::optional<KTTextDocument>& textDocument() const { return textDocument_; }
    // layout, then updateAnimators.
    void layoutText();
    // Marks the glyphs for the text animators to be applied anew, from the values their properties hold then.
    virtual void updateAnimators();
    // Applies the text animators when they were marked since they were last applied (KTLabel::addAnimators).
    void propertiesUpdated();
    void layoutSublayers() override { propertiesUpdated(); }
    // Builds the styled text, lays the label out and places it by the alignment and its baseline. Without a
    // text the label is hidden and keeps its glyphs.
    void layout();

    // Each glyph's ink rectangle, as animated, in this layer's coordinates (animators marked are applied first).
    std::vector<platform::Rect> glyphBounds() const;
    // Makes the frame wrap the label exactly, keeping the text where it is on screen.
    void sizeToFit();
    // Makes the frame wrap the glyphs' ink, keeping the text where it is on screen.
    void sizeToFitGlyphBounds();

    const std::optional<std::string>& text() const { return text_; }
    void setText(std::optional<std::string> text) { text_ = std::move(text); }
    const platform::Color& textColor() const { return textColor_; }
    void setTextColor(const platform::Color& color) { textColor_ = color; }
    const std::optional<std::string>& font() const { return font_; }
    void setFont(std::optional<std::string> font) { font_ = std::move(font); }
    double fontSize() const { return fontSize_; }
    void setFontSize(double size) { fontSize_ = size; }
    // Thousandths of the font size after every character.
    double tracking() const { return tracking_; }
    void setTracking(double tracking) { tracking_ = tracking; }
    const std::shared_ptr<KTLabel>& label() const { return label_; }
    // Kept from the document, never drawn.
    const std::optional<platform::Color>& strokeColor() const { return strokeColor_; }
    void setStrokeColor(std::optional<platform::Color> color) { strokeColor_ = color; }
    double strokeWidth() const { return strokeWidth_; }
    void setStrokeWidth(double width) { strokeWidth_ = width; }
    // "left", "center" or "right"; anything else lays out as "left".
    const std::string& textAlignment() const { return textAlignment_; }
    void setTextAlignment(const std::string& alignment) { textAlignment_ = alignment; }

protected:
    KTTextLayer();

private:
    void applyPendingAnimators() const;

    std::optional<std::string> text_;
    platform::Color textColor_ = platform::Color::black();
    std::optional<std::string> font_;
    double fontSize_ = 20;
    double tracking_ = 0;
    std::shared_ptr<KTLabel> label_;
    std::optional<platform::Color> strokeColor_;
    double strokeWidth_ = 0;
    std::string textAlignment_ = "left";
    std::optional<KTTextDocument> textDocument_;
    std::shared_ptr<KTGlyphBudget> glyphBudget_;
    std::size_t setAside_ = 0;  // of the budget, for the document's texts
    std::size_t borrowed_ = 0;  // of the budget, for the part of the text past setAside_
    std::size_t budgetAnimators_ = 0;  // the animators the budget counted for each glyph taken
    // The glyphs wait for the animators: reading their bounds applies them, so it is set from const calls.
    mutable bool animatorsPending_ = false;
};
