/*
 * Draws the text through one sublayer, which update() reconfigures from the label's fields. The
 * setters that affect drawing store their value and call update(), and so does a change of the
 * bounds' size. update() settles the font size first, then measures the text at that size to place
 * the layer, so that order matters.
 */
#include "platform/ui/Label.h"

#include <algorithm>

#include "platform/layers/TextLayer.h"
#include "platform/text/TextLayout.h"

namespace platform {

std::shared_ptr<Label> Label::create(const Rect& frame) {
    std::shared_ptr<Label> label(new Label());
    label->setFrame(frame);
    label->update();
    return label;
}

Label::Label() : textLayer_(TextLayer::create()), font_(Font::systemFont(kDefaultFontSize)) {
    setUserInteractionEnabled(false);
    textLayer_->setAnchorPoint(Point(0, 0));
    layer()->addSublayer(textLayer_);
}

void Label::setText(const std::string& text) {
    text_ = text;
    update();
}

void Label::setFont(FontRef font) {
    // Null selects the default font, which may itself be null; update() and intrinsicContentSize()
    // check for that.
    font_ = font ? std::move(font) : Font::systemFont(kDefaultFontSize);
    update();
}

void Label::setTextColor(const Color& color) {
    textColor_ = color;
    update();
}

void Label::setTextAlignment(TextAlignment alignment) {
    alignment_ = alignment;
    update();
}

void Label::setAdjustsFontSizeToFitWidth(bool adjusts) {
    adjusts_ = adjusts;
    update();
}

void Label::setMinimumScaleFactor(double factor) {
    minimumScale_ = std::clamp(factor, 0.0, 1.0);
    update();
}

Size Label::intrinsicContentSize() const {
    if (!font_) return {};
    return TextLayout::sizeOf(AttributedString(text_, TextAttributes{font_, textColor_, std::nullopt}));
}

void Label::sizeToFit() {
    // The origin stays; only the size changes.
    Rect f = frame();
    f.size = intrinsicContentSize();
    setFrame(f);
}

void Label::update() {
    if (!font_) return;  // no font on this machine: nothing can be drawn
    Rect b = bounds();
    double size = font_->pointSize();
    // A zero width is skipped, as it would scale the font to nothing.
    if (adjusts_ && b.width() > 0) {
        double natural = intrinsicContentSize().width;
        if (natural > b.width()) {
            double lowest = minimumScale_ > 0 ? size * minimumScale_ : 1.0;
            // Size 17, text 200 wide, bounds 100: 8.5 without a minimum factor, but 13.6 with a
            // factor of 0.8. The inner min keeps a font already below 1 point from being enlarged
            // by the limit.
            size = std::max(size * b.width() / natural, std::min(lowest, size));
        }
    }
    effectiveSize_ = size;
    AttributedString text(text_, TextAttributes{font_->withSize(size), textColor_, std::nullopt});
    textLayer_->setAttributedString(text);
    // Indexed by the TextAlignment values, so the order must match the enum; Justified is drawn as
    // "left".
    static const char* const kModes[] = {"left", "center", "right", "left", "natural"};
    textLayer_->setAlignmentMode(kModes[static_cast<int>(alignment_)]);
    double height = TextLayout::sizeOf(text).height;
    // Text 20 high in bounds 40 high starts 10 below the top; taller text sticks out equally above
    // and below.
    textLayer_->setFrame(Rect(b.minX(), b.minY() + (b.height() - height) / 2, b.width(), height));
}

}  // namespace platform
