#include "platform/layers/TextLayer.h"

#include <cairo.h>

#include <algorithm>
#include <mutex>

namespace platform {

std::shared_ptr<Layer> TextLayer::makeCopy() const { return std::shared_ptr<TextLayer>(new TextLayer(*this)); }

void TextLayer::textChanged() {
    layout_.reset();
    markChanged();
}

void TextLayer::setString(const std::string& s) {
    if (s == string_) return;
    string_ = s;
    textChanged();
}

void TextLayer::setAttributedString(std::optional<AttributedString> s) {
    attributed_ = std::move(s);
    textChanged();
}

void TextLayer::setFontName(const std::string& name) {
    if (name == fontName_) return;
    fontName_ = name;
    textChanged();
}

void TextLayer::setFontSize(double size) {
    if (size == fontSize_) return;
    fontSize_ = size;
    textChanged();
}

void TextLayer::setForegroundColor(const Color& c) {
    if (c == foregroundColor_) return;
    foregroundColor_ = c;
    textChanged();
}

void TextLayer::setAlignmentMode(const std::string& mode) { update(alignmentMode_, mode); }

const TextLayout& TextLayer::layout() const {
    // Bands of one frame may draw the layer on several threads at once.
    static std::mutex building;
    std::lock_guard lock(building);
    if (!layout_) {
        if (attributed_) {
            layout_ = TextLayout::shared(*attributed_);
        } else {
            TextAttributes attributes{Font::namedOrSystem(fontName_, fontSize_), foregroundColor_, std::nullopt};
            layout_ = TextLayout::shared(AttributedString(string_, attributes));
        }
    }
    return *layout_;
}

double TextLayer::alignment() const { return alignmentMode_ == "center" ? 0.5 : alignmentMode_ == "right" ? 1 : 0; }

void TextLayer::renderContent(cairo_t* cr) const {
    Rect b = bounds().standardized();
    cairo_save(cr);
    layout().draw(cr, b.origin, alignment(), b.width());
    cairo_restore(cr);
}

Rect TextLayer::drawnExtent() const {
    Rect b = bounds().standardized();
    const TextLayout& text = layout();
    if (text.lines().empty()) return Layer::drawnExtent();
    // The bounds too: glyphs may overhang their lines a little within them.
    Rect extent = Layer::drawnExtent().unionWith(b);
    double margin = 0;
    for (const LaidOutLine& line : text.lines()) margin = std::max(margin, line.height);
    Size size = text.size();
    Rect lines(b.minX() + (b.width() - size.width) * alignment(), b.minY(), size.width, size.height);
    return extent.unionWith(lines.insetBy(-margin, -margin));
}

bool TextLayer::setBuiltInValue(const std::string& key, const LayerValue& v, bool* ok) {
    if (key == "string") return assign<std::string>(v, ok, [&](const std::string& s) { setString(s); });
    if (key == "fontSize") return assign<double>(v, ok, [&](double s) { setFontSize(s); });
    if (key == "font") return assign<std::string>(v, ok, [&](const std::string& f) { setFontName(f); });
    if (key == "foregroundColor") return assign<Color>(v, ok, [&](const Color& c) { setForegroundColor(c); });
    if (key == "alignmentMode") return assign<std::string>(v, ok, [&](const std::string& m) { setAlignmentMode(m); });
    return Layer::setBuiltInValue(key, v, ok);
}

bool TextLayer::builtInValue(const std::string& key, LayerValue* out) const {
    if (key == "string") *out = string_;
    else if (key == "fontSize") *out = fontSize_;
    else if (key == "font") *out = fontName_;
    else if (key == "foregroundColor") *out = foregroundColor_;
    else if (key == "alignmentMode") *out = alignmentMode_;
    else return Layer::builtInValue(key, out);
    return true;
}

}  // namespace platform
