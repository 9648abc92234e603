/*
 * Evaluates two independent lists of gradient stops, opacity and colour, and merges them into one
 * pair of parallel arrays. A list is first expanded into a walk with its midpoints, and a search
 * over the walk gives the value at a position. generateColors() samples each walk at the other's
 * positions, sorts the union and fills the locations and colours together, which the getters
 * trigger on first use. Interpolation between keys builds a new gradient object, so the arrays
 * kept by a key's own gradient stay valid.
 */
#include "kinetra/model/KNGradientValue.h"

#include <algorithm>
#include <cmath>

#include "kinetra/model/BKRemap.h"
#include "kinetra/model/KNKeyFrame.h"
#include "kinetra/model/KNValueTransformer.h"
#include "kinetra/model/KTFileFormat.h"

namespace {

KNGradientAlphaStop lerpAlphaStop(const KNGradientAlphaStop& a, const KNGradientAlphaStop& b, double t) {
    return {BKRemap::lerp(a.position, b.position, t), BKRemap::lerp(a.midpoint, b.midpoint, t),
            BKRemap::lerp(a.alpha, b.alpha, t)};
}

// The stops as evaluation walks them: between stops k and k + 1 an extra stop at stop k's midpoint.
template <class Stop, class Lerp>
std::vector<Stop> expanded(const std::vector<Stop>& stops, Lerp lerp) {
    // Three stops give a walk of five. Stops at 0 and 0.8 with a midpoint of 0.25 on the first get
    // an extra stop at 0.2.
    std::vector<Stop> walk;
    // An empty list leaves here because size() * 2 - 1 would wrap round to a huge reservation.
    if (stops.empty()) return walk;
    walk.reserve(stops.size() * 2 - 1);
    walk.push_back(stops[0]);
    for (std::size_t k = 0; k + 1 < stops.size(); ++k) {
        walk.push_back(lerp(stops[k], stops[k + 1], stops[k].midpoint));
        walk.push_back(stops[k + 1]);
    }
    return walk;
}

// Finds, for any position, the first stop of a walk (in walk order) at or beyond it, in logarithmic time: the
// walk need not be sorted, so the search runs over the highest position reached so far, which only grows.
template <class Stop>
class WalkSearch {
public:
    // For positions 0, 0.6, 0.4 and 1 the running maximum is 0, 0.6, 0.6 and 1. The walk is held
    // by reference and must outlive the search.
    explicit WalkSearch(const std::vector<Stop>& walk) : walk_(walk) {
        reached_.reserve(walk.size());
        bool any = false;
        for (const Stop& stop : walk) {
            // A position that is not a number is never at or beyond anything.
            double highest = any ? reached_.back() : 0.0;
            if (!std::isnan(stop.position) && (!any || stop.position > highest)) {
                highest = stop.position;
                any = true;
            }
            // Leading stops without a number hold a placeholder 0 in reached_, and this count lets
            // the search start past them.
            if (!any) ++numbered_;
            reached_.push_back(highest);
        }
    }

    // Value at x: the first stop at or beyond x, blended with the stop visited before it.
    template <class Value, class Get, class Blend>
    Value evaluate(double x, Value none, Get get, Blend blend) const {
        if (walk_.empty()) return none;
        const auto begin = reached_.begin() + static_cast<std::ptrdiff_t>(numbered_);
        // Written as not (r >= x), the test stays true throughout for an x that is not a number,
        // which then ends at the last stop. With the positions 0, 0.6, 0.4 and 1, x = 0.7 stops at
        // index 3 and is blended between the stops at 0.4 and 1: the stop just before it in the
        // walk counts, not the one with the highest position.
        const std::size_t i =
            static_cast<std::size_t>(std::partition_point(begin, reached_.end(), [x](double r) { return !(r >= x); }) -
                                     reached_.begin());
        if (i == walk_.size()) return get(walk_.back());
        if (i == 0) return get(walk_[0]);
        const Stop& previous = walk_[i - 1];
        return blend(get(previous), get(walk_[i]), BKRemap::remapValueTo01(x, previous.position, walk_[i].position));
    }

private:
    const std::vector<Stop>& walk_;
    std::vector<double> reached_;  // per stop: the highest position up to it
    std::size_t numbered_ = 0;     // stops before the first one with a number
};

double alphaOf(const KNGradientAlphaStop& stop) { return stop.alpha; }
double blendAlpha(double a, double b, double t) { return BKRemap::lerp(a, b, t); }
const BKValue& colorOf(const KNGradientColorStop& stop) { return stop.color; }
BKValue blendColor(const BKValue& a, const BKValue& b, double t) { return BKValue::lerp(a, b, static_cast<float>(t)); }

// Stop i of `to` for stop i of `from`: the last one when `to` is shorter, none when it is empty.
template <class Stop>
const Stop* partner(const std::vector<Stop>& to, std::size_t i) {
    if (to.empty()) return nullptr;
    return &to[std::min(i, to.size() - 1)];
}

}  // namespace

KNGradientColorStop::KNGradientColorStop(double position, double midpoint, BKValue color, double alpha)
    : position(position), midpoint(midpoint), color(std::move(color)), alpha(alpha) {}

KNGradientColorStop::KNGradientColorStop(const BKValue& entry)
    : position(entry.get(0)), midpoint(entry.get(1)), color{entry.get(2), entry.get(3), entry.get(4)}, alpha(1.0) {}

KNGradientColorStop KNGradientColorStop::lerp(const KNGradientColorStop& a, const KNGradientColorStop& b, double t) {
    // Blended stops carry an alpha of 1, because opacity comes from the alpha list when the two
    // are merged.
    return {BKRemap::lerp(a.position, b.position, t), BKRemap::lerp(a.midpoint, b.midpoint, t),
            BKValue::lerp(a.color, b.color, static_cast<float>(t)), 1.0};
}

bool compareKNGradientColorStops(const KNGradientColorStop& a, const KNGradientColorStop& b) {
    bool aNaN = std::isnan(a.position), bNaN = std::isnan(b.position);
    // Plain < would treat a position that is not a number as equal to both 0.2 and 0.8, which
    // breaks the ordering std::stable_sort relies on. Two such positions compare as equal.
    if (aNaN || bNaN) return aNaN && !bNaN;
    return a.position < b.position;
}

std::shared_ptr<KNGradientValue> KNGradientValue::createKNGradientValue() {
    return std::shared_ptr<KNGradientValue>(new KNGradientValue());
}

std::shared_ptr<KNGradientValue> KNGradientValue::createKNGradientValue(std::vector<KNGradientAlphaStop> alphaStops,
                                                                        std::vector<KNGradientColorStop> colorStops) {
    auto gradient = createKNGradientValue();
    gradient->alphaStops_ = std::move(alphaStops);
    gradient->colorStops_ = std::move(colorStops);
    return gradient;
}

std::shared_ptr<KNGradientValue> KNGradientValue::createKNGradientValueWithDictionary(simdjson::dom::element dictionary) {
    auto gradient = createKNGradientValue();
    simdjson::dom::array entries;
    if (!dictionary["a"].get_array().get(entries)) {
        for (simdjson::dom::element entry : entries) {
            simdjson::dom::array numbers;
            // An entry that is not an array is skipped, and the stops after it move up one index,
            // which matters to the pairing by index in interpolateFromToAtTime().
            if (entry.get_array().get(numbers)) continue;
            BKValue stop = KTFileFormat::numberArray(numbers);
            gradient->alphaStops_.push_back({stop.get(0), stop.get(1), stop.get(2)});
        }
    }
    if (!dictionary["c"].get_array().get(entries)) {
        for (simdjson::dom::element entry : entries) {
            simdjson::dom::array numbers;
            if (entry.get_array().get(numbers)) continue;
            gradient->colorStops_.emplace_back(KTFileFormat::numberArray(numbers));
        }
    }
    return gradient;
}

double KNGradientValue::evaluateAlphaAtPosition(double x) const {
    const std::vector<KNGradientAlphaStop> walk = expanded(alphaStops_, lerpAlphaStop);
    return WalkSearch(walk).evaluate(x, 0.0, alphaOf, blendAlpha);
}

BKValue KNGradientValue::evaluateColorAtPosition(double x) const {
    const std::vector<KNGradientColorStop> walk = expanded(colorStops_, KNGradientColorStop::lerp);
    return WalkSearch(walk).evaluate(x, BKValue(0.0), colorOf, blendColor);
}

void KNGradientValue::generateColors() {
    // Each walk is expanded and searched once for all the stops of the other.
    const std::vector<KNGradientAlphaStop> alphaWalk = expanded(alphaStops_, lerpAlphaStop);
    const std::vector<KNGradientColorStop> colorWalk = expanded(colorStops_, KNGradientColorStop::lerp);
    const WalkSearch alphaAt(alphaWalk);
    const WalkSearch colorAt(colorWalk);
    std::vector<KNGradientColorStop> merged;
    merged.reserve(alphaWalk.size() + colorWalk.size());
    // A merged stop from the alpha walk keeps its own alpha and looks up the colour there; the
    // loop after it does the reverse. Three alpha stops and two colour stops make 5 + 3 = 8 merged
    // stops.
    for (const KNGradientAlphaStop& stop : alphaWalk)
        merged.emplace_back(stop.position, 0.0, colorAt.evaluate(stop.position, BKValue(0.0), colorOf, blendColor),
                            stop.alpha);
    for (const KNGradientColorStop& stop : colorWalk)
        merged.emplace_back(stop.position, 0.0, stop.color, alphaAt.evaluate(stop.position, 0.0, alphaOf, blendAlpha));
    // Stability keeps alpha stops ahead of colour stops at the same position, and stops of one
    // walk in their walk order.
    std::stable_sort(merged.begin(), merged.end(), compareKNGradientColorStops);

    std::vector<double> locations;
    std::vector<platform::Color> colors;
    locations.reserve(merged.size());
    colors.reserve(merged.size());
    for (const KNGradientColorStop& stop : merged) {
        locations.push_back(stop.position);
        BKValue scaled = stop.color;
        for (int i = 0; i < scaled.size(); ++i) scaled[i] *= 255.0f;
        colors.push_back(KNValueTransformer::colorRGBAFromValue(scaled, stop.alpha));
    }
    locations_ = std::move(locations);
    colors_ = std::move(colors);
}

const std::vector<double>& KNGradientValue::getLocations() {
    // Either getter fills both arrays. The returned vector changes if generateColors() is called
    // again.
    if (!locations_) generateColors();
    return *locations_;
}

const std::vector<platform::Color>& KNGradientValue::getColors() {
    if (!colors_) generateColors();
    return *colors_;
}

std::shared_ptr<KNGradientValue> KNGradientValue::interpolateFromToAtTime(const KNKeyFrame* from, const KNKeyFrame* to,
                                                                          double progress) {
    auto* f = from ? dynamic_cast<KNGradientValue*>(from->getObjValue()) : nullptr;
    auto* t = to ? dynamic_cast<KNGradientValue*>(to->getObjValue()) : nullptr;
    if (!f || !t) return nullptr;

    // Speeds are taken as they are, not scaled by the key span as numeric keys do.
    std::vector<BKValue> outEasing = from->getEasingTemporal(), inEasing = to->getEasingTemporal();
    BKValue none{0.0f, 0.0f, 0.0f, 0.0f};
    // The references point into the local easing copies, which therefore have to live until the
    // curve is solved. Only the first easing entry of each key counts.
    const BKValue& out = outEasing.empty() ? none : outEasing[0];
    const BKValue& in = inEasing.empty() ? none : inEasing[0];
    double oi = out.get(2) * 0.01, os = out.get(3);
    double ii = in.get(0) * 0.01, is = in.get(1);
    // Numbers 2 and 0 are hundredths along x, numbers 3 and 1 are slopes. A 50 with slope 0 on the
    // way out puts the first control point at (0.5, 0), and absent easing on both keys gives (0,
    // 0) and (1, 1), a straight line.
    double g = BKRemap::bezierValueForX(progress, {oi, oi * os}, {1.0 - ii, 1.0 - ii * is});

    std::vector<KNGradientAlphaStop> alphaStops;
    alphaStops.reserve(f->alphaStops_.size());
    // The result takes its stop count from `from`: with two stops there and four in `to`, the last
    // two of `to` have no effect.
    for (std::size_t i = 0; i < f->alphaStops_.size(); ++i) {
        const KNGradientAlphaStop* other = partner(t->alphaStops_, i);
        alphaStops.push_back(other ? lerpAlphaStop(f->alphaStops_[i], *other, g) : f->alphaStops_[i]);
    }
    std::vector<KNGradientColorStop> colorStops;
    colorStops.reserve(f->colorStops_.size());
    for (std::size_t i = 0; i < f->colorStops_.size(); ++i) {
        const KNGradientColorStop* other = partner(t->colorStops_, i);
        colorStops.push_back(other ? KNGradientColorStop::lerp(f->colorStops_[i], *other, g) : f->colorStops_[i]);
    }
    return createKNGradientValue(std::move(alphaStops), std::move(colorStops));
}
