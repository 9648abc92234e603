/*
 * Turns the property groups of a text animator into a weight per unit of text (character, word or
 * line) and uses that weight to move, colour and fade a row of text layers. updateWithProperties
 * has to run first: it reads the selector and leaves the range, mode, amount, shape and random
 * order in members. evaluateLayers then walks the layers in text order, keeps a unit counter and a
 * running tracking offset, and asks getMultiplierForUnit for the weight of each layer.
 * normalizeBaselines applies the same weights to line baselines, one per line.
 */
#include "kinetra/render/KTTextAnimator.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "kinetra/model/BKRemap.h"
#include "kinetra/model/KNProperty.h"
#include "kinetra/model/KNValueTransformer.h"
#include "kinetra/render/KTRandomNumberGenerator.h"
#include "kinetra/tools/ColorExtras.h"
#include "platform/layers/TextLayer.h"

using Properties = KNPropertyGroup::PropertiesByName;

namespace {

bool isLineBreak(char32_t c) { return c == '\n' || c == '\r'; }

// Null stands for a missing entry, a null property or a property without a value. The pointer
// refers to the value the property holds, so it must not outlive it.
const BKValue* valueOf(const Properties& properties, const char* name) {
    auto it = properties.find(name);
    if (it == properties.end() || !it->second) return nullptr;
    const brisk::optional<BKValue>* value = it->second->getValue();
    return value->has_value() ? &value->value() : nullptr;
}

double number(const Properties& properties, const char* name, double fallback) {
    const BKValue* value = valueOf(properties, name);
    return value ? value->get(0) : fallback;
}

// Truncated toward zero; NaN gives 0 and what lies outside the type its nearest end.
int64_t choice(const Properties& properties, const char* name, int64_t fallback) {
    const BKValue* value = valueOf(properties, name);
    if (!value) return fallback;
    const double v = value->get(0);
    if (std::isnan(v)) return 0;
    // Casting a double outside the range of int64_t is undefined, so both ends are caught before
    // the cast.
    if (v >= 9.2233720368547758e18) return std::numeric_limits<int64_t>::max();
    if (v <= -9.2233720368547758e18) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(v);
}

const Properties* childrenOf(const Properties& properties, const char* name) {
    auto it = properties.find(name);
    return it == properties.end() || !it->second ? nullptr : &it->second->getProperties();
}

// NaN gives 0.
double clamp01(double v) { return v > 1 ? 1 : (v > 0 ? v : 0); }

const std::u32string* plainText(const platform::TextLayer& layer) {
    const auto& text = layer.attributedString();
    return text ? &text->characters() : nullptr;
}

bool textIs(const platform::TextLayer& layer, char32_t c) {
    const std::u32string* text = plainText(layer);
    return text && text->size() == 1 && (*text)[0] == c;
}

// Rises from 0 to 1 at r = 0.5 and falls back to 0: 0.25 and 0.75 both give 0.5.
double triangle(double r) { return r > 0.5 ? (0.5 - r) * 2 + 1 : 2 * r; }

int64_t unitsIn(const std::u32string& piece, KTTextAnimator::UnitBase base) {
    switch (base) {
        case KTTextAnimator::Characters: return static_cast<int64_t>(piece.size());
        case KTTextAnimator::CharactersExcludingSpaces:
            return static_cast<int64_t>(std::count_if(piece.begin(), piece.end(), [](char32_t c) { return c != ' '; }));
        case KTTextAnimator::Words: {
            int64_t words = 0;
            // A word is counted where a non-space starts the piece or follows a space, so runs of
            // spaces add nothing: "ab  cd" gives 2. Only the space character separates words.
            for (size_t i = 0; i < piece.size(); ++i)
                if (piece[i] != ' ' && (i == 0 || piece[i - 1] == ' ')) ++words;
            return words;
        }
        case KTTextAnimator::Lines: return 1;
        default: return 0;
    }
}

// The text cut at every line feed and every carriage return (CR LF makes an empty piece between them).
std::vector<std::u32string> linesOf(const std::u32string& text) {
    // Starting with one piece means empty text is one empty line, and a break at the end adds an
    // empty last line.
    std::vector<std::u32string> lines(1);
    for (char32_t c : text) {
        if (isLineBreak(c)) lines.emplace_back();
        else lines.back().push_back(c);
    }
    return lines;
}

}  // namespace

void KTTextAnimator::updateWithProperties(const Properties& group, const platform::AttributedString& string) {
    string_ = string;

    Properties selector;
    if (const Properties* selectors = childrenOf(group, "TextSelectors")) {
        if (const Properties* first = childrenOf(*selectors, "TextSelector")) {
            selector = *first;
            if (const Properties* advanced = childrenOf(*first, "TextRangeAdvanced"))
                selector.insert(advanced->begin(), advanced->end());
        }
    }
    // A group without selector entries keeps the selector read before, while properties_ below is
    // replaced on every call.
    if (!selector.empty()) selectorProperties_ = std::move(selector);
    const Properties* animated = childrenOf(group, "TextAnimatorProperties");
    properties_ = animated ? *animated : Properties();

    const std::u32string& text = string_.characters();
    const std::vector<std::u32string> lines = linesOf(text);
    // A missing or out-of-range type leaves unitBase_ and totalUnits_ as they were.
    if (valueOf(selectorProperties_, "TextRangeType2")) {
        const int64_t type = choice(selectorProperties_, "TextRangeType2", 0);
        if (type >= Characters && type <= Lines) {
            unitBase_ = static_cast<UnitBase>(type);
            totalUnits_ = 0;
            if (unitBase_ == Lines) {
                totalUnits_ = static_cast<int64_t>(lines.size());
            } else {
                // Words are not cut by line breaks: a break joins the words on either side of it.
                std::u32string joined;
                for (const std::u32string& line : lines) joined += line;
                totalUnits_ = unitsIn(joined, unitBase_);
            }
        }
    }
    // The pieces hold no break characters, so breaks are not counted here; evaluateLayers likewise
    // gives them no unit of their own when counting characters.
    unitsPerLine_.clear();
    if (unitBase_ != None)
        for (const std::u32string& line : lines) unitsPerLine_.push_back(unitsIn(line, unitBase_));

    if (selectorProperties_.empty()) {
        start_ = 0;
        end_ = 1;
    } else {
        const double total = static_cast<double>(totalUnits_);
        double offset = 0;
        // Both branches end with a range measured in units. With 20 units, start 25, end 75 and
        // offset 10 percent become 5, 15 and 2, so the range is 7 to 17.
        if (choice(selectorProperties_, "TextRangeUnits", 1) == 1) {
            start_ = total * 0.01 * number(selectorProperties_, "TextPercentStart", 0);
            end_ = total * 0.01 * number(selectorProperties_, "TextPercentEnd", 100);
            offset = number(selectorProperties_, "TextPercentOffset", 0) * 0.01 * total;
        } else {
            start_ = number(selectorProperties_, "TextIndexStart", 0);
            end_ = number(selectorProperties_, "TextIndexEnd", total);
            offset = number(selectorProperties_, "TextIndexOffset", 0);
        }
        start_ += offset;
        end_ += offset;
    }

    mode_ = choice(selectorProperties_, "TextSelectorMode", 1) == 2 ? Subtract : Add;
    const BKValue* maxAmount = valueOf(selectorProperties_, "TextSelectorMaxAmount");
    amount_ = maxAmount ? maxAmount->get(0) * 0.01 : 1;

    indexArray_.reset();
    if (valueOf(selectorProperties_, "TextRandomizeOrder") && choice(selectorProperties_, "TextRandomizeOrder", 0) == 1) {
        // randomNumber() creates the generator on first use, so this call must come before the
        // loop reads randomNumber_ directly.
        randomNumber()->setSeed(choice(selectorProperties_, "TextRandomSeed", 0));
        std::vector<std::pair<int32_t, double>> order;
        order.reserve(static_cast<size_t>(std::max<int64_t>(totalUnits_, 0)));
        for (int64_t i = 0; i < totalUnits_; ++i) order.emplace_back(static_cast<int32_t>(i), randomNumber_->random());
        // Sorting the draws yields a permutation of the units: draws 0.7, 0.2, 0.5 give the order
        // 1, 2, 0, so unit 0 is weighted as if it were unit 1. The stable sort keeps equal draws
        // in text order.
        std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
        indexArray_ = std::move(order);
    }
    // Reads selectorProperties_ and properties_, so it has to follow their assignment above.
    readValues();
}

void KTTextAnimator::readValues() {
    shape_.shape = choice(selectorProperties_, "TextRangeShape", 1);
    shape_.lowEase = number(selectorProperties_, "TextLevelsMinEase", 0) * 0.01;
    shape_.highEase = number(selectorProperties_, "TextLevelsMaxEase", 0) * 0.01;
    shape_.smoothness = number(selectorProperties_, "TextSelectorSmoothness", 100);
    const BKValue* color = valueOf(properties_, "TextFillColor");
    fill_.color = color ? std::optional<BKValue>(*color) : std::nullopt;
    fill_.hue = number(properties_, "TextFillHue", 0);
    fill_.saturation = number(properties_, "TextFillSaturation", 0);
    fill_.brightness = number(properties_, "TextFillBrightness", 0);
    // Two percentages are multiplied, hence 0.0001: 50 and 80 give an opacity of 0.4.
    fill_.opacity = number(properties_, "TextOpacity", 100) * number(properties_, "TextFillOpacity", 100) * 0.0001;
}

const std::shared_ptr<KTRandomNumberGenerator>& KTTextAnimator::randomNumber() {
    if (!randomNumber_) randomNumber_ = KTRandomNumberGenerator::init();
    return randomNumber_;
}

// Looks the unit up in the random order, samples the shape at the middle of the unit found, then
// applies amount and mode. Subtract inverts the size and keeps the sign: a share of 0.25 gives
// 0.75 with amount 1 and -0.75 with amount -1.
double KTTextAnimator::getMultiplierForUnit(int64_t unit) {
    if (unitBase_ == None) return 1;
    int64_t k = unit;
    // A unit the order has no entry for (a break, a trailing space) keeps its own index.
    if (indexArray_ && unit >= 0 && unit < static_cast<int64_t>(indexArray_->size())) k = (*indexArray_)[unit].first;
    const double s = calculateMultiplierForIndex(static_cast<double>(k) + 0.5);
    const double c = amount_ * s;
    if (mode_ == Add) return c;
    // Without this a unit outside the range would reach the last branch and get -1 instead of 1.
    if (s == 0) return 1;
    return c > 0 ? 1 - c : -1 - c;
}

// Takes a position in units, normally a unit's centre, and returns the selector's weight there.
// The range is start_ to end_; shape 1 and unknown shapes return before the easing step.
double KTTextAnimator::calculateMultiplierForIndex(double x) {
    if (selectorProperties_.empty()) return 1;
    const double r = BKRemap::remapValueTo01Clamp(x, start_, end_);
    const double low = shape_.lowEase, high = shape_.highEase;
    double v = r;
    switch (shape_.shape) {
        case 1: {
            // The share of the unit [k, k + 1] inside the range, softened by the smoothness.
            const double k = x - 0.5;
            const double lo = clamp01(start_ - k), hi = clamp01(end_ - k);
            // Zero smoothness would make the divisor 2 * t zero below, so the share is rounded to
            // a whole step instead: 0.75 gives 1 and 0.4 gives 0.
            if (shape_.smoothness == 0) return std::round(static_cast<float>(hi - lo));
            // At smoothness 100, t is 0.5 and remap changes nothing. At 50, t is 0.25 and the ramp
            // runs from 0.25 to 0.75, so a unit covered from its start up to 0.75 already counts
            // fully.
            const double t = shape_.smoothness * 0.005;
            auto remap = [t](double y) { return clamp01((y - (0.5 - t)) / (2 * t)); };
            return remap(hi) - remap(lo);
        }
        case 2: v = r; break;
        case 3: v = 1 - r; break;
        case 4: v = triangle(r); break;
        // A half circle over the range: 0 at both ends, 1 in the middle. The root needs r within 0
        // to 1, or its argument turns negative.
        case 5: v = 2 * std::sqrt(0.25 - (r - 0.5) * (r - 0.5)); break;
        case 6: v = std::sin((triangle(r) - 0.5) * M_PI) * 0.5 + 0.5; break;
        default: return r;
    }
    // Zero eases would put the handles at (0, 0) and (1, 1), a straight line, so the curve can be
    // skipped.
    if (low == 0 && high == 0) return v;
    // The sign picks the axis a handle moves along: low 0.5 gives (0.5, 0) and -0.5 gives (0,
    // 0.5); high 0.5 gives (0.5, 1) and -0.5 gives (1, 0.5).
    const platform::Point c1{std::max(low, 0.0), low < 0 ? -low : 0};
    const platform::Point c2{high > 0 ? 1 - high : 1, high < 0 ? 1 + high : 1};
    return BKRemap::bezierValueForX(v, c1, c2);
}

void KTTextAnimator::evaluateLayers(const std::vector<std::shared_ptr<platform::TextLayer>>& layers) {
    const int64_t type = choice(properties_, "TextTrackType", 0);
    const double amount = number(properties_, "TextTrackingAmount", 0);
    // Type 1 splits the tracking, half before a layer and half after it; type 3 puts it all after,
    // types 0 and 2 all before. With amount 10 and weights 1 then 0, the second layer lands at 5,
    // 10 and 0 respectively.
    const double step = type == 1 ? amount * 0.5 : amount;
    // When spaces are not units of their own, a space layer adds no tracking and just passes the
    // running offset on.
    const bool skip = unitBase_ == CharactersExcludingSpaces || unitBase_ == Words;
    const std::u32string& text = string_.characters();
    double running = 0;
    int64_t unit = 0;
    bool previousBreak = false, previousStep = unitBase_ == Characters;
    for (size_t i = 0; i < layers.size(); ++i) {
        if (!layers[i]) continue;
        platform::TextLayer& layer = *layers[i];
        const double m = getMultiplierForUnit(unit);
        resolveColorForLayer(layer, m);
        const bool space = textIs(layer, ' ');
        const double b = step * m;
        double offset;
        // running is already 0 after a break, but the last branch would still add this layer's own
        // tracking; here the line starts at 0 instead.
        if (previousBreak && previousStep) offset = 0;
        else if (i == 0 || type > 2 || (skip && space)) offset = running;
        else offset = running + b;
        layer.setTransform(KNValueTransformer::transformForTextProperties(properties_, layer, m, offset));
        running = (!(type == 1 || type == 3) || (skip && space)) ? offset : offset + b;

        int64_t stepOfUnit = 0;
        switch (unitBase_) {
            case Characters: stepOfUnit = 1; break;
            case CharactersExcludingSpaces: stepOfUnit = space ? 0 : 1; break;
            // Only the last space of a run advances the unit, so in "a  b" both spaces stay in
            // unit 0 and b becomes unit 1.
            case Words: stepOfUnit = space && (i + 1 == layers.size() || !layers[i + 1] || !textIs(*layers[i + 1], ' ')); break;
            case Lines: stepOfUnit = textIs(layer, '\n') || textIs(layer, '\r'); break;
            default: break;
        }
        unit += stepOfUnit;
        // Layer i is matched with character i of the text, so the layers must come one per
        // character, breaks included.
        const bool lineBreak = i < text.size() && isLineBreak(text[i]);
        if (lineBreak) {
            // Takes back the step the break has just made: in "ab" and "cd" on two lines, c is
            // unit 2, in step with the total of 4.
            if (unitBase_ == Characters || unitBase_ == CharactersExcludingSpaces) unit -= 1;
            running = 0;
        }
        previousBreak = lineBreak;
        previousStep = stepOfUnit != 0;
    }
}

std::vector<double> KTTextAnimator::normalizeBaselines(const std::vector<double>& baselines) {
    const BKValue* position = valueOf(properties_, "TextPosition");
    const double y = position ? position->get(1) : 0;
    std::vector<double> normalized;
    normalized.reserve(baselines.size());
    // The first unit of each line is the running sum of the lines before it; past the text's lines it stays.
    int64_t first = 0;
    for (size_t i = 0; i < baselines.size(); ++i) {
        // With 3 units on the first line, the second baseline uses the weight of unit 3. A
        // baseline of 20 with y 10 and weight 0.5 becomes 15.
        if (i > 0 && i - 1 < unitsPerLine_.size()) first += unitsPerLine_[i - 1];
        normalized.push_back(baselines[i] - y * getMultiplierForUnit(first));
    }
    return normalized;
}

// Blends from the colour and opacity the layer holds now, so a second call on the same layer
// starts from the first call's result. A layer without text only has its opacity changed.
void KTTextAnimator::resolveColorForLayer(platform::TextLayer& layer, double multi) {
    const auto& text = layer.attributedString();
    if (text && !text->empty()) {
        const BKValue original =
            RGBAValueFromColor(text->attributesAt(0).foregroundColor.value_or(platform::Color::black())) * 255.0f;
        const BKValue fill = fill_.color ? *fill_.color : original;
        const BKValue hsb = HSBAValueFromColor(KNValueTransformer::colorRGBAFromValue(fill));

        float hue = hsb.get(0) + static_cast<float>(fill_.hue / 360.0);
        // Wraps the hue into one turn in either direction: 0.9 plus 72 degrees gives 0.1, and 0.1
        // minus 72 degrees gives 0.9.
        hue -= std::floor(hue);
        const double saturation = hsb.get(1);
        const double change = fill_.saturation * 0.01;
        double target = 0;
        // A positive change moves saturation toward 1, a negative one toward 0: 0.4 becomes 0.7 at
        // +50 and 0.2 at -50. Black keeps a target of 0, so raising its brightness leads to grey
        // rather than a hue.
        if (fill.get(0) != 0 || fill.get(1) != 0 || fill.get(2) != 0)
            target = change >= 0 ? BKRemap::lerp(saturation, 1, change) : BKRemap::lerp(saturation, 0, -change);
        const float newSaturation =
            BKValue::lerp(BKValue{static_cast<float>(saturation)}, BKValue{static_cast<float>(target)},
                          static_cast<float>(multi)).get(0);
        const double brightness = std::clamp(hsb.get(2) + fill_.brightness * 0.01, 0.0, 1.0);
        const BKValue resolved =
            RGBAValueFromColor(platform::Color::fromHSB(hue, newSaturation, brightness, 1)) * 255.0f;
        // Weights the whole colour by multi; the saturation has already been weighted once above,
        // hue and brightness have not.
        const BKValue color = BKValue::lerp(original, resolved, static_cast<float>(multi));

        platform::AttributedString recoloured = *text;
        // The colour came from the first character but is set over the full length, so the layer
        // ends up in a single colour.
        recoloured.setForegroundColor(KNValueTransformer::colorRGBAFromValue(color), {0, recoloured.length()});
        layer.setAttributedString(std::move(recoloured));
    }
    layer.setOpacity(BKRemap::lerp(layer.opacity(), fill_.opacity, multi));
}
