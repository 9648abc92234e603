// Builders for the text tests: animator groups made of static properties, as the reader files them, and
// text layers laid out with the shipped face.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kinetra/model/KNProperty.h"
#include "kinetra/render/KTFallbackFont.h"
#include "kinetra/render/KTLabel.h"
#include "kinetra/render/KTTextLayer.h"

namespace kttest {

using Members = std::vector<std::shared_ptr<KNProperty>>;

// A static value, stored without running an applier.
inline std::shared_ptr<KNProperty> value(const std::string& name, BKValue v) {
    auto p = KNProperty::createKNProperty();
    p->setName(name);
    p->setLock(true);
    p->setValue(std::move(v));
    p->setLock(false);
    return p;
}

inline std::shared_ptr<KNProperty> number(const std::string& name, double v) {
    return value(name, BKValue{static_cast<float>(v)});
}

inline std::shared_ptr<KNProperty> group(const std::string& name, const Members& members) {
    auto p = KNProperty::createKNProperty();
    p->setName(name);
    for (const auto& member : members) p->addProperty(member);
    return p;
}

// One animator: its selector's properties (with the advanced ones beside them) and its animated properties.
inline std::shared_ptr<KNProperty> animator(Members selector, const Members& advanced, const Members& animated) {
    if (!advanced.empty()) selector.push_back(group("TextRangeAdvanced", advanced));
    return group("TextAnimator", {group("TextSelectors", {group("TextSelector", selector)}),
                                  group("TextAnimatorProperties", animated)});
}

// A text layer laid out with the document's usual values.
inline std::shared_ptr<KTTextLayer> textLayer(const std::string& text, double size = 20,
                                              const std::string& alignment = "left") {
    auto layer = KTTextLayer::layer();
    KTTextDocument document;
    document.setText(text);
    document.setFontSize(size);
    document.setJustification(alignment);
    document.setFillColor(platform::Color::black());
    layer->setTextDocument(document);
    return layer;
}

inline platform::AttributedString styled(const std::string& text, double size = 40,
                                        platform::Color color = platform::Color::black()) {
    return platform::AttributedString(
        text, platform::TextAttributes{KTFallbackFont::systemFont(size), color, std::nullopt});
}

// A label of 40-point text in the shipped face.
inline std::shared_ptr<KTLabel> label(const std::string& text, const std::string& alignment = "left",
                                      std::optional<std::vector<double>> baselines = std::nullopt,
                                      double stroke = 0) {
    auto label = KTLabel::initWithFrame(platform::Rect::zero());
    label->setFont(KTFallbackFont::systemFont(40));
    label->setTextAlignement(alignment);
    label->setStrokeWidth(stroke);
    label->setBaselines(std::move(baselines));
    label->setAttributedText(styled(text));
    return label;
}

}  // namespace kttest
