// One text animator of a text layer, evaluated over the label's glyph layers: its range selector gives each
// unit of text (character, character without spaces, word or line) a multiplier, and its properties
// (position, scale, rotation, anchor, tracking, fill colour, hue, saturation, brightness, opacity) act on
// every glyph scaled by the multiplier of the glyph's unit. Made for one pass and dropped afterwards: every
// result depends only on the current property values and the text.
//
// A property the animator lacks reads the tool's default: start 0 %, end 100 % (index end: every unit),
// offset 0, percent units, square shape, smoothness 100, eases 0, seed 0, opacities 100, hue, saturation
// and brightness 0. Choice values (units, shape, mode, seed, track type) are truncated toward zero, NaN
// giving 0 and values out of range the nearest integer.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "kinetra/brisk/BKValue.h"
#include "kinetra/model/KNPropertyGroup.h"
#include "platform/text/AttributedString.h"

class KTRandomNumberGenerator;

namespace platform {
class TextLayer;
}

class KTTextAnimator {
public:
    enum Mode : unsigned { Add = 0, Subtract = 1 };
    enum UnitBase : unsigned { None = 0, Characters = 1, CharactersExcludingSpaces = 2, Words = 3, Lines = 4 };

    // Reads the animator group's properties (by name) for the text: units, units per line, range, mode,
    // amount and random order.
    void updateWithProperties(const KNPropertyGroup::PropertiesByName& group, const platform::AttributedString& string);
    // Applies the animator to the glyph layers, one per character of the text, in order.
    void evaluateLayers(const std::vector<std::shared_ptr<platform::TextLayer>>& layers);
    // Each line's baseline without this animator's vertical offset at its first unit.
    std::vector<double> normalizeBaselines(const std::vector<double>& baselines);
    double getMultiplierForUnit(int64_t unit);
    // The selector's value at a position in units (a unit's centre is its index + 0.5).
    double calculateMultiplierForIndex(double x);
    void resolveColorForLayer(platform::TextLayer& layer, double multi);
    const std::shared_ptr<KTRandomNumberGenerator>& randomNumber();

    int64_t totalUnits() const { return totalUnits_; }
    double start() const { return start_; }
    double end() const { return end_; }
    Mode mode() const { return mode_; }
    double amount() const { return amount_; }
    UnitBase unitBase() const { return unitBase_; }
    const std::vector<int64_t>& unitsPerLine() const { return unitsPerLine_; }
    const std::optional<std::vector<std::pair<int32_t, double>>>& indexArray() const { return indexArray_; }

private:
    // Values read once per pass: they cannot change while the glyphs are walked.
    struct Shape {
        int64_t shape = 1;
        double lowEase = 0, highEase = 0, smoothness = 100;
    };
    struct Fill {
        std::optional<BKValue> color;
        double hue = 0, saturation = 0, brightness = 0, opacity = 1;
    };
    void readValues();

    Shape shape_;
    Fill fill_;
    int64_t totalUnits_ = 0;
    double start_ = 0;
    double end_ = 1;
    Mode mode_ = Add;
    std::vector<int64_t> unitsPerLine_;
    double amount_ = 1;
    std::optional<std::vector<std::pair<int32_t, double>>> indexArray_;
    KNPropertyGroup::PropertiesByName properties_;
    KNPropertyGroup::PropertiesByName selectorProperties_;
    UnitBase unitBase_ = None;
    platform::AttributedString string_;
    std::shared_ptr<KTRandomNumberGenerator> randomNumber_;
};
