// A line of text: font (system font 17 by default), colour (black), alignment, centred vertically in the
// bounds. With adjustsFontSizeToFitWidth, text wider than the bounds is drawn in a smaller font, down to
// minimumScaleFactor × the font's size (0: no lower limit other than 1 point); effectiveFontSize() tells
// which size is drawn. Lines break only at the text's own line breaks. Not interactive by default.
#pragma once

#include <memory>
#include <string>

#include "platform/graphics/Color.h"
#include "platform/text/Font.h"
#include "platform/ui/View.h"

namespace platform {

class TextLayer;

enum class TextAlignment { Left = 0, Center = 1, Right = 2, Justified = 3, Natural = 4 };

class Label : public View {
public:
    static constexpr double kDefaultFontSize = 17;

    static std::shared_ptr<Label> create(const Rect& frame = Rect());

    const std::string& text() const { return text_; }
    void setText(const std::string& text);
    FontRef font() const { return font_; }
    void setFont(FontRef font);
    Color textColor() const { return textColor_; }
    void setTextColor(const Color& color);
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment alignment);
    bool adjustsFontSizeToFitWidth() const { return adjusts_; }
    void setAdjustsFontSizeToFitWidth(bool adjusts);
    double minimumScaleFactor() const { return minimumScale_; }
    void setMinimumScaleFactor(double factor);
    int numberOfLines() const { return lines_; }
    void setNumberOfLines(int lines) { lines_ = lines; }

    double effectiveFontSize() const { return effectiveSize_; }
    // Size of the text in the label's font (before shrinking).
    Size intrinsicContentSize() const;
    void sizeToFit();

protected:
    Label();
    void boundsSizeDidChange() override { update(); }

private:
    void update();

    std::shared_ptr<TextLayer> textLayer_;
    std::string text_;
    FontRef font_;
    Color textColor_ = Color::black();
    TextAlignment alignment_ = TextAlignment::Natural;
    bool adjusts_ = false;
    double minimumScale_ = 0;
    int lines_ = 1;
    double effectiveSize_ = kDefaultFontSize;
};

}  // namespace platform
