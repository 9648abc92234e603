/*
 * Fills the members from a text-document object, key by key, through small helpers that turn
 * absent or mistyped entries into defaults instead of failing. Numbers and colours pass through
 * KTFileFormat's numeric conversion, strings through a type check. The text's length is not stored
 * but counted on request, so it follows a replaced text.
 */
#include "kinetra/model/KTTextDocument.h"

#include "kinetra/model/KNValueTransformer.h"
#include "kinetra/model/KTFileFormat.h"
#include "platform/text/ClusterBound.h"

namespace {

constexpr float kJustifyLeft = 7213.0f;
constexpr float kJustifyCenter = 7215.0f;

// Absent or non-numeric entries read as the single component 0.
BKValue numbersOf(simdjson::dom::element dictionary, std::string_view key) {
    simdjson::dom::element value;
    // simdjson reports failure as a nonzero error code, so this branch takes a missing key as well
    // as a dictionary that is not an object.
    if (dictionary[key].get(value)) return BKValue();
    return KTFileFormat::numericValue(value).value();
}

bool has(simdjson::dom::element dictionary, std::string_view key) {
    simdjson::dom::element value;
    return !dictionary[key].get(value);
}

std::string stringOf(simdjson::dom::element dictionary, std::string_view key) {
    std::string_view text;
    if (dictionary[key].get_string().get(text)) return {};
    return std::string(text);
}

// File colours are 0..1 and always opaque; the fourth number is not read.
platform::Color opaqueColorOf(simdjson::dom::element dictionary, std::string_view key) {
    return KNValueTransformer::colorRGBFromValue(numbersOf(dictionary, key) * 255.0);
}

}  // namespace

KTTextDocument::KTTextDocument(simdjson::dom::element dictionary) {
    float justification = numbersOf(dictionary, "justification").get(0);
    // Both codes are whole numbers that a float holds exactly, so == is reliable. Another number,
    // or an absent entry read as 0, gives "right".
    justification_ = justification == kJustifyLeft ? "left" : justification == kJustifyCenter ? "center" : "right";
    font_ = stringOf(dictionary, "font");
    fontSize_ = numbersOf(dictionary, "fontSize").get(0);

    // Four numbers per line; the second is the baseline's y.
    BKValue locs = numbersOf(dictionary, "baselineLocs");
    // With eight numbers i is 0 and then 4, so entries 1 and 5 are kept.
    for (int i = 0; i < locs.size(); i += 4) baselineLocs_.push_back(locs.get(i + 1));

    if (has(dictionary, "textValueSampleTime")) textValueSampleTime_ = numbersOf(dictionary, "textValueSampleTime").get(0);
    strokeColor_ = opaqueColorOf(dictionary, "strokeColor");
    strokeWidth_ = numbersOf(dictionary, "strokeWidth").get(0);
    fillColor_ = opaqueColorOf(dictionary, "fillColor");
    if (has(dictionary, "tracking")) tracking_ = numbersOf(dictionary, "tracking").get(0);
    text_ = stringOf(dictionary, "text");
}

std::size_t KTTextDocument::textLength() const {
    return platform::ClusterBound::keptCount(text_);
}
