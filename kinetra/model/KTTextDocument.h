// Value of a text property: the text of a text layer at one moment with its character style and paragraph
// layout. Made from a document's text-document object; never fails, missing or malformed entries give
// their defaults. Only `text` changes afterwards (expressions replace it).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <simdjson.h>

#include "platform/graphics/Color.h"

class KTTextDocument {
public:
    // The most characters the text layers of one animation lay out together, each in a glyph layer of its
    // own: the reader refuses a document whose text layers' longest texts add up to more, and the text
    // layers of an animation share them (KTGlyphBudget).
    static constexpr std::size_t kMostGlyphs = 32768;

    // Empty texts, no colours, zero numbers, no baselines.
    KTTextDocument() = default;
    // From a text-document object. A "font" or "text" that is not a string is dropped.
    explicit KTTextDocument(simdjson::dom::element dictionary);

    const std::string& font() const { return font_; }
    void setFont(std::string font) { font_ = std::move(font); }
    const std::string& text() const { return text_; }
    void setText(std::string text) { text_ = std::move(text); }
    // Characters of the UTF-8 text that layout keeps: a cluster's joining characters past
    // platform::ClusterBound::kMostJoining are dropped before layout and count nothing.
    std::size_t textLength() const;
    double fontSize() const { return fontSize_; }
    void setFontSize(double size) { fontSize_ = size; }
    double tracking() const { return tracking_; }
    void setTracking(double tracking) { tracking_ = tracking; }
    double textValueSampleTime() const { return textValueSampleTime_; }
    void setTextValueSampleTime(double time) { textValueSampleTime_ = time; }
    const std::vector<double>& baselineLocs() const { return baselineLocs_; }
    void setBaselineLocs(std::vector<double> locs) { baselineLocs_ = std::move(locs); }
    double strokeWidth() const { return strokeWidth_; }
    void setStrokeWidth(double width) { strokeWidth_ = width; }
    const std::optional<platform::Color>& strokeColor() const { return strokeColor_; }
    void setStrokeColor(std::optional<platform::Color> color) { strokeColor_ = color; }
    const std::optional<platform::Color>& fillColor() const { return fillColor_; }
    void setFillColor(std::optional<platform::Color> color) { fillColor_ = color; }
    // "left", "center" or "right".
    const std::string& justification() const { return justification_; }
    void setJustification(std::string justification) { justification_ = std::move(justification); }

private:
    std::string font_;
    std::string text_;
    double fontSize_ = 0.0;
    double tracking_ = 0.0;
    double textValueSampleTime_ = 0.0;
    std::vector<double> baselineLocs_;
    double strokeWidth_ = 0.0;
    std::optional<platform::Color> strokeColor_;
    std::optional<platform::Color> fillColor_;
    std::string justification_;
};
