// Draws text from the top-left of its bounds: the styled string when one is set, else the plain string in the
// font of that name and size (the system font when the name is unknown) and the foreground colour. Lines
// break only at the text's line breaks and are aligned in the bounds width by alignmentMode: "left",
// "natural" (the default, as left), "center", "right" ("justified" draws as left).
// The layout is made once per change of the text or its attributes, not per frame.
#pragma once

#include <atomic>
#include <memory>

#include "platform/layers/Layer.h"
#include "platform/text/AttributedString.h"
#include "platform/text/TextLayout.h"

namespace platform {

class TextLayer : public Layer {
public:
    static std::shared_ptr<TextLayer> create();
    std::shared_ptr<Layer> makeCopy() const override;

    const std::string& string() const { return plain().string; }
    void setString(const std::string& s);
    // Null when none is set.
    const AttributedString* attributedString() const { return attributed_.get(); }
    void setAttributedString(std::optional<AttributedString> s);
    // A styled string shared with other layers, with its layout made beforehand: the layout TextLayout::shared
    // gives for it, or one equal to it. Layers of equal texts then hold one copy and look nothing up.
    void setAttributedString(std::shared_ptr<const AttributedString> s, std::shared_ptr<const TextLayout> layout);
    const std::string& fontName() const { return plain().fontName; }
    void setFontName(const std::string& name);
    double fontSize() const { return plain().fontSize; }  // 36 at first
    void setFontSize(double size);
    Color foregroundColor() const { return plain().foregroundColor; }  // opaque white at first
    void setForegroundColor(const Color& c);
    const std::string& alignmentMode() const { return plain().alignmentMode; }
    void setAlignmentMode(const std::string& mode);

    // The layout that is drawn (made on demand).
    const TextLayout& layout() const;
    // Size of the drawn text.
    Size preferredSize() const { return layout().size(); }

    void renderContent(cairo_t* cr) const override;
    // The aligned lines, widened by a line height for ink that leaves the glyph boxes, with the bounds.
    Rect drawnExtent() const override;

protected:
    TextLayer() = default;
    TextLayer(const TextLayer& other);
    bool setBuiltInValue(const std::string& key, const LayerValue& value, bool* accepted) override;
    bool builtInValue(const std::string& key, LayerValue* out) const override;

private:
    // The plain string's style and the alignment: a glyph of a styled text keeps them all at their defaults
    // and holds none of them.
    struct Plain {
        std::string string;
        std::string fontName;
        double fontSize = 36;
        Color foregroundColor = Color::white();
        std::string alignmentMode = "natural";
    };
    const Plain& plain() const;
    // Sets one field; a different value is a change (and asks for a new layout when `relayout`).
    template <typename T>
    void setPlain(T Plain::*field, const T& value, bool relayout);
    double alignment() const;

    std::shared_ptr<const AttributedString> attributed_;  // never changed in place: may be shared
    std::unique_ptr<Plain> plain_;
    mutable std::shared_ptr<const TextLayout> layout_;
    // Set once layout_ is made: then it is read without the lock.
    mutable std::atomic<bool> laidOut_{false};
};

}  // namespace platform
