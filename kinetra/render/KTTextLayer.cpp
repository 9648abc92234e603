/*
 * Turns a text document into a styled string cut to the glyph budget, hands it to the label and
 * places the label around the layer's origin. Every layout through layoutText marks the animators
 * as pending, and one later call applies them to the finished glyphs. The budget is held in two
 * parts, a fixed share for the model's longest text and a loan renewed at layout. The share and
 * the animator count are read when the budget is set, so the model has to be set before it.
 */
#include "kinetra/render/KTTextLayer.h"

#include <algorithm>

#include "kinetra/model/KNLayerInformation.h"
#include "kinetra/model/KNProperty.h"
#include "kinetra/render/KTFallbackFont.h"
#include "kinetra/render/KTGlyphBudget.h"
#include "kinetra/tools/LayerPositioning.h"
#include "kinetra/tools/ViewPositioning.h"
#include "platform/text/ClusterBound.h"

using platform::Rect;

std::shared_ptr<KTTextLayer> KTTextLayer::layer() { return std::shared_ptr<KTTextLayer>(new KTTextLayer()); }

KTTextLayer::KTTextLayer() : label_(KTLabel::initWithFrame(Rect::zero())) {}

// Gives the budget back while label_ is still alive, because setGlyphBudget reads the label's
// animators.
KTTextLayer::~KTTextLayer() { setGlyphBudget(nullptr); }

void KTTextLayer::setGlyphBudget(std::shared_ptr<KTGlyphBudget> budget) {
    // Returns the glyphs with the animator count they were taken with, before that count is
    // renewed below. Ten glyphs with two animators weigh 30, and another count would return a
    // different amount.
    if (glyphBudget_) glyphBudget_->giveBack(setAside_ + borrowed_, budgetAnimators_);
    glyphBudget_ = std::move(budget);
    const KNLayerInformation* information = layerInformation();
    budgetAnimators_ = label_->getAnimators().size();
    setAside_ = glyphBudget_ && information ? glyphBudget_->take(information->longestText(), budgetAnimators_) : 0;
    borrowed_ = 0;
}

// The base class goes first, because addAnimatorsToLabel asks layerInformation() for the model.
void KTTextLayer::setLayerInformation(KNLayerInformation* information) {
    KTLayer::setLayerInformation(information);
    // The model's animator groups point back at the model; they must not outlive it here.
    if (!information) label_->getAnimators().clear();
    else addAnimatorsToLabel();
}

// The result points into the model's own group and is not a copy, so it must not be kept longer
// than the model.
const KNPropertyGroup::PropertyList* KTTextLayer::animatorsOf(KNLayerInformation& information) {
    auto& properties = information.getProperties();
    auto textProperties = properties.find("TextProperties");
    if (textProperties == properties.end() || !textProperties->second) return nullptr;
    auto& members = textProperties->second->getProperties();
    auto animators = members.find("TextAnimators");
    if (animators == members.end() || !animators->second) return nullptr;
    return &animators->second->getPropertyList();
}

std::size_t KTTextLayer::animatorCount(KNLayerInformation& information) {
    const KNPropertyGroup::PropertyList* animators = animatorsOf(information);
    // Skips null entries just as addAnimatorsToLabel does, so the count matches what the label
    // receives: three entries with one null give 2.
    return animators ? static_cast<std::size_t>(std::count_if(animators->begin(), animators->end(),
                                                              [](const auto& animator) { return animator != nullptr; }))
                     : 0;
}

void KTTextLayer::addAnimatorsToLabel() {
    KNLayerInformation* information = layerInformation();
    if (!information) return;
    if (const KNPropertyGroup::PropertyList* animators = animatorsOf(*information))
        for (const std::shared_ptr<KNProperty>& animator : *animators)
            if (animator) label_->getAnimators().push_back(animator);
}

void KTTextLayer::setTextDocument(const KTTextDocument& document) {
    textDocument_ = document;
    textAlignment_ = document.justification();
    font_ = document.font();
    fontSize_ = document.fontSize();
    label_->setBaselines(document.baselineLocs());
    label_->setBaseLineSampleTime(document.textValueSampleTime());
    strokeColor_ = document.strokeColor();
    strokeWidth_ = document.strokeWidth();
    textColor_ = document.fillColor().value_or(platform::Color::black());
    tracking_ = document.tracking();
    text_ = document.text();
    layoutText();
}

// The animators are marked after the layout because they act on the glyphs that the layout hands
// to the label.
void KTTextLayer::layoutText() {
    layout();
    updateAnimators();
}

void KTTextLayer::updateAnimators() {
    // Each animator property that changes in a frame calls this: every glyph is animated once, at the end.
    animatorsPending_ = true;
    // The layout pass ends in layoutSublayers, which applies the animators even if
    // propertiesUpdated is not called otherwise.
    setNeedsLayout();
}

void KTTextLayer::propertiesUpdated() { applyPendingAnimators(); }

void KTTextLayer::applyPendingAnimators() const {
    if (!animatorsPending_) return;
    // Cleared before the call, so that a mark set while the animators run is kept for the next
    // time.
    animatorsPending_ = false;
    label_->addAnimators();
}

void KTTextLayer::layout() {
    // Returns before the budget steps, so the loan for the previous text stays with the glyphs the
    // hidden label keeps.
    if (!text_) {
        label_->setHidden(true);
        return;
    }
    platform::FontRef font = KTFallbackFont::fontNamed(font_.value_or(std::string()), fontSize_);
    label_->setHidden(false);

    platform::TextAttributes attributes{font, textColor_, std::nullopt};
    // Scales by the size of the font actually found: a tracking of 50 at 20 points gives a kern of
    // 1 point. Without a font there is no size to scale by and the kern stays unset.
    if (tracking_ != 0 && font) attributes.kern = tracking_ * 0.001 * font->pointSize();
    // What the layer set aside, and what is free beyond it. Clusters are cut before they are counted, so a
    // run of marks takes no more of the budget than it shows.
    if (glyphBudget_) glyphBudget_->giveBack(borrowed_, budgetAnimators_);
    borrowed_ = 0;
    // The old loan is returned first, or the layer's own glyphs would count against its new text.
    // With 20 set aside and 5 available, at most 25 characters are kept, and a text of 23 then
    // borrows 3.
    const size_t most =
        glyphBudget_ ? setAside_ + glyphBudget_->available(budgetAnimators_) : KTTextDocument::kMostGlyphs;
    platform::AttributedString styled(platform::ClusterBound::charactersOf(*text_, most), attributes);
    if (glyphBudget_ && styled.length() > setAside_)
        borrowed_ = glyphBudget_->take(styled.length() - setAside_, budgetAnimators_);

    label_->setStrokeWidth(strokeWidth_);
    label_->setTextAlignement(textAlignment_);
    label_->setFont(font);
    label_->setTextColor(textColor_);
    label_->setAttributedText(styled);

    KTLabel& label = *label_;
    // Aligning needs the label's final size, so it comes after the text is set.
    if (textAlignment_ == "right") ViewPositioning::setMaxX(label, 0);
    else if (textAlignment_ == "center") ViewPositioning::setMidX(label, 0);
    else ViewPositioning::setMinX(label, 0);
    // A baseline 22 below the label's top puts the top at -22 and so the baseline at y = 0.
    ViewPositioning::setMinY(label, -label.baseline());
    addSublayer(label.layer());
}

std::vector<Rect> KTTextLayer::glyphBounds() const {
    applyPendingAnimators();
    const platform::Point origin = label_->frame().origin;
    std::vector<Rect> bounds = label_->glyphBounds();
    for (Rect& rect : bounds) rect = rect.offsetBy(origin.x, origin.y);
    return bounds;
}

void KTTextLayer::sizeToFit() {
    // Both origins are read before the setters below overwrite them. A layer at x = 100 with its
    // label at -40 ends with the label at 0 and the frame at 60, so the text stays in place.
    const platform::Point origin = frame().origin;
    const platform::Point labelOrigin = label_->frame().origin;
    LayerPositioning::setWidth(*this, ViewPositioning::width(*label_));
    LayerPositioning::setHeight(*this, ViewPositioning::height(*label_));
    ViewPositioning::setMinX(*label_, 0);
    ViewPositioning::setMinY(*label_, 0);
    LayerPositioning::setMinX(*this, origin.x + labelOrigin.x);
    LayerPositioning::setMinY(*this, origin.y + labelOrigin.y);
}

void KTTextLayer::sizeToFitGlyphBounds() {
    // Puts the label at (0, 0), so that the label's glyph bounds can be used below as this layer's
    // coordinates.
    sizeToFit();
    // The bounds are read from the label directly, so pending animators have to be applied here
    // first.
    propertiesUpdated();
    // Starts from the null rectangle, because a zero rectangle would pull the origin into the
    // union.
    Rect all = Rect::null();
    for (const Rect& rect : label_->glyphBounds()) all = all.unionWith(rect);
    if (all.isNull()) all = Rect::zero();
    const platform::Point origin = frame().origin;
    LayerPositioning::setWidth(*this, all.width());
    LayerPositioning::setHeight(*this, all.height());
    // Label and frame move by opposite amounts: ink starting at x = 3 in a frame at 60 moves the
    // label to -3 and the frame to 63.
    ViewPositioning::setMinX(*label_, -all.minX());
    ViewPositioning::setMinY(*label_, -all.minY());
    LayerPositioning::setMinX(*this, origin.x + all.minX());
    LayerPositioning::setMinY(*this, origin.y + all.minY());
}
