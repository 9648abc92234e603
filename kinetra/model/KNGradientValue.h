// Object value of a gradient property: opacity stops and colour stops, each with a midpoint, as the file
// gives them. The two arrays a gradient layer takes (stop locations and colours) are merged from both lists
// on first use and kept.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include <simdjson.h>

#include "kinetra/brisk/BKValue.h"
#include "kinetra/model/KNObject.h"
#include "platform/graphics/Color.h"

class KNKeyFrame;

struct KNGradientAlphaStop {
    double position = 0.0;
    double midpoint = 0.0;
    double alpha = 0.0;
};

struct KNGradientColorStop {
    double position = 0.0;
    double midpoint = 0.0;
    BKValue color{0.0f, 0.0f, 0.0f};  // red, green, blue in 0..1
    double alpha = 1.0;

    KNGradientColorStop() = default;
    KNGradientColorStop(double position, double midpoint, BKValue color, double alpha = 1.0);
    // From a file entry [position, midpoint, red, green, blue]; missing numbers read as 0.
    explicit KNGradientColorStop(const BKValue& entry);

    static KNGradientColorStop lerp(const KNGradientColorStop& a, const KNGradientColorStop& b, double t);
};

// Orders stops by position. Positions that are not numbers sort first, so the order stays strict.
bool compareKNGradientColorStops(const KNGradientColorStop& a, const KNGradientColorStop& b);

class KNGradientValue : public KNObject {
public:
    // The most stops of each kind the reader takes in a gradient: far more than an export writes, and few
    // enough that a keyed gradient merges its stops within a frame.
    static constexpr std::size_t kMostStops = 16384;

    static std::shared_ptr<KNGradientValue> createKNGradientValue();
    // From the file's gradient object {"a": [[p, m, alpha]…], "c": [[p, m, r, g, b]…]}; anything else, or a
    // missing key, gives empty lists.
    static std::shared_ptr<KNGradientValue> createKNGradientValueWithDictionary(simdjson::dom::element dictionary);
    static std::shared_ptr<KNGradientValue> createKNGradientValue(std::vector<KNGradientAlphaStop> alphaStops,
                                                                  std::vector<KNGradientColorStop> colorStops);

    // The gradient between the gradient objects of two keys at a progress 0..1 between their times; null
    // when either key holds no gradient. Stops pair by index; when `to` has fewer stops of a kind, the
    // extra stops of `from` pair with its last one (or stay as they are when it has none).
    static std::shared_ptr<KNGradientValue> interpolateFromToAtTime(const KNKeyFrame* from, const KNKeyFrame* to,
                                                                    double progress);

    const std::vector<KNGradientAlphaStop>& getAlphaStops() const { return alphaStops_; }
    const std::vector<KNGradientColorStop>& getColorStops() const { return colorStops_; }

    double evaluateAlphaAtPosition(double x) const;   // 0 without alpha stops
    BKValue evaluateColorAtPosition(double x) const;  // BKValue(0.0) without colour stops

    void generateColors();
    // The same arrays on every call once generated.
    const std::vector<double>& getLocations();
    const std::vector<platform::Color>& getColors();

private:
    KNGradientValue() = default;

    std::optional<std::vector<platform::Color>> colors_;
    std::optional<std::vector<double>> locations_;
    std::vector<KNGradientAlphaStop> alphaStops_;
    std::vector<KNGradientColorStop> colorStops_;
};
