/*
 * Keeps a text and draws it through a layout made at first need. Setters drop the layout when the
 * text or its style changes; drawing, measuring and the drawn extent get it from layout(), which
 * builds it under a lock. The setters take no lock, so they must not run while another thread
 * draws the layer.
 */
#include "platform/layers/TextLayer.h"

#include <cairo.h>

#include <algorithm>
#include <mutex>

namespace platform {

// make_shared needs a public constructor; Made has one and, being derived, can reach the protected
// one.
std::shared_ptr<TextLayer> TextLayer::create() {
    // One allocation with the reference counts: a long text makes a layer per character.
    struct Made : TextLayer {};
    return std::make_shared<Made>();
}

std::shared_ptr<Layer> TextLayer::makeCopy() const { return std::shared_ptr<TextLayer>(new TextLayer(*this)); }

// The copy shares the text and layout, which are const, but gets its own Plain, since setPlain
// writes that in place.
TextLayer::TextLayer(const TextLayer& other)
    : Layer(other),
      attributed_(other.attributed_),
      plain_(other.plain_ ? std::make_unique<Plain>(*other.plain_) : nullptr),
      layout_(other.layout_),
      laidOut_(other.laidOut_.load()) {}

const TextLayer::Plain& TextLayer::plain() const {
    static const Plain kDefaults;
    return plain_ ? *plain_ : kDefaults;
}

template <typename T>
void TextLayer::setPlain(T Plain::*field, const T& value, bool relayout) {
    // Setting a default value on a layer without a Plain of its own ends here and allocates
    // nothing.
    if (plain().*field == value) return;
    if (!plain_) plain_ = std::make_unique<Plain>();
    (*plain_).*field = value;
    if (relayout) {
        layout_.reset();
        laidOut_ = false;
    }
    markChanged();
}

void TextLayer::setString(const std::string& s) { setPlain(&Plain::string, s, true); }

void TextLayer::setAttributedString(std::optional<AttributedString> s) {
    attributed_ = s ? std::make_shared<const AttributedString>(std::move(*s)) : nullptr;
    layout_.reset();
    laidOut_ = false;
    markChanged();
}

void TextLayer::setAttributedString(std::shared_ptr<const AttributedString> s,
                                    std::shared_ptr<const TextLayout> layout) {
    attributed_ = std::move(s);
    // A layout without a text is dropped; a text without a layout leaves laidOut_ false, so
    // layout() makes one.
    layout_ = attributed_ ? std::move(layout) : nullptr;
    laidOut_ = layout_ != nullptr;
    markChanged();
}

void TextLayer::setFontName(const std::string& name) { setPlain(&Plain::fontName, name, true); }
void TextLayer::setFontSize(double size) { setPlain(&Plain::fontSize, size, true); }
void TextLayer::setForegroundColor(const Color& c) { setPlain(&Plain::foregroundColor, c, true); }
// Alignment is applied when drawing, so the layout stays.
void TextLayer::setAlignmentMode(const std::string& mode) { setPlain(&Plain::alignmentMode, mode, false); }

const TextLayout& TextLayer::layout() const {
    if (laidOut_.load(std::memory_order_acquire)) return *layout_;
    // Bands of one frame may draw the layer on several threads at once.
    static std::mutex building;
    std::lock_guard lock(building);
    if (!layout_) {
        if (attributed_) {
            layout_ = TextLayout::shared(*attributed_);
        } else {
            const Plain& p = plain();
            TextAttributes attributes{Font::namedOrSystem(p.fontName, p.fontSize), p.foregroundColor, std::nullopt};
            layout_ = TextLayout::shared(AttributedString(p.string, attributes));
        }
        // Stored only after layout_ is set: a thread that reads true without the lock then sees
        // the finished layout.
        laidOut_.store(true, std::memory_order_release);
    }
    return *layout_;
}

// The share of the spare width that goes left of the text: 60 wide in bounds 100 wide, it starts
// at 20 for "center" and at 40 for "right".
double TextLayer::alignment() const {
    const std::string& mode = plain().alignmentMode;
    return mode == "center" ? 0.5 : mode == "right" ? 1 : 0;
}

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

// Goes through the setters, so an equal value marks no change and a new text or font drops the
// layout.
bool TextLayer::setBuiltInValue(const std::string& key, const LayerValue& v, bool* ok) {
    if (key == "string") return assign<std::string>(v, ok, [&](const std::string& s) { setString(s); });
    if (key == "fontSize") return assign<double>(v, ok, [&](double s) { setFontSize(s); });
    if (key == "font") return assign<std::string>(v, ok, [&](const std::string& f) { setFontName(f); });
    if (key == "foregroundColor") return assign<Color>(v, ok, [&](const Color& c) { setForegroundColor(c); });
    if (key == "alignmentMode") return assign<std::string>(v, ok, [&](const std::string& m) { setAlignmentMode(m); });
    return Layer::setBuiltInValue(key, v, ok);
}

// Reads the plain fields even when a styled string is set, and gives the defaults when none was
// changed.
bool TextLayer::builtInValue(const std::string& key, LayerValue* out) const {
    const Plain& p = plain();
    if (key == "string") *out = p.string;
    else if (key == "fontSize") *out = p.fontSize;
    else if (key == "font") *out = p.fontName;
    else if (key == "foregroundColor") *out = p.foregroundColor;
    else if (key == "alignmentMode") *out = p.alignmentMode;
    else return Layer::builtInValue(key, out);
    return true;
}

}  // namespace platform
