/*
 * Reads numbers, booleans and number arrays leniently out of JSON elements and text, and picks the
 * form in which a value type is stored. Input that cannot be read gives 0, false or an empty
 * optional instead of an error. Text is measured first and only its numeric prefix converted; the
 * result is then narrowed to float or limited to the integer range. Value forms are chosen
 * separately for static, key and baked values, because the same type can differ between them.
 */
#include "kinetra/model/KTFileFormat.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace {

std::string_view skipSpace(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    return text.substr(i);
}

// Length of the decimal number at the start of the text (sign, digits, point, exponent); 0 when there is none.
std::size_t numberPrefixLength(std::string_view text) {
    // "12.5e3x" measures 6 and "-.5" measures 3.
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
    }
    // One digit on either side of the point is enough, but a lone sign or point is no number.
    if (digits == 0) return 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
        std::size_t expDigits = 0;
        while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) ++j, ++expDigits;
        // The exponent counts only when digits follow it: "2e+" measures 1 and reads as 2.
        if (expDigits) i = j;
    }
    return i;
}

// Only the measured prefix reaches strtod, so forms it would accept by itself do not count: "0x10"
// and "inf" both give 0. The copy is needed because a view has no terminating zero.
double doubleFromText(std::string_view text) {
    text = skipSpace(text);
    std::size_t n = numberPrefixLength(text);
    if (n == 0) return 0.0;
    return std::strtod(std::string(text.substr(0, n)).c_str(), nullptr);
}

// The limits are tested before the cast, since converting a double out of range is undefined. The
// comparison is >= because the largest long may round up when it becomes a double.
long saturatingLong(double v) {
    if (std::isnan(v)) return 0;
    if (v >= static_cast<double>(std::numeric_limits<long>::max())) return std::numeric_limits<long>::max();
    if (v <= static_cast<double>(std::numeric_limits<long>::min())) return std::numeric_limits<long>::min();
    return static_cast<long>(v);
}

// Fractions are cut towards zero: 3e9 gives 2147483647 and -2.7 gives -2.
int saturatingInt(double v) {
    if (std::isnan(v)) return 0;
    if (v >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    if (v <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

}  // namespace

// The get calls return an error code, so a true condition means failure: a top level that is not
// an object, or one without a version, reads as 0.
float KTFileFormat::versionOfDocument(simdjson::dom::element top) {
    simdjson::dom::object object;
    if (top.get_object().get(object)) return 0.0f;
    simdjson::dom::element version;
    if (object[kVersion].get(version)) return 0.0f;
    return floatFromJSON(version);
}

KTValueForm KTFileFormat::staticValueForm(KTValueType type) {
    switch (type) {
        case KTValueTypeTextDocument: return KTValueForm::TextDocument;
        case KTValueTypeString:
        case KTValueTypeFileString: return KTValueForm::String;
        case KTValueTypeGradient: return KTValueForm::Gradient;
        default: return KTValueForm::Numeric;
    }
}

KTValueForm KTFileFormat::keyValueForm(KTValueType type) {
    // Keys of type 19 carry numbers, unlike its static value.
    if (type == KTValueTypeFileString) return KTValueForm::Numeric;
    return staticValueForm(type);
}

// Gradients and file strings are numeric here, although their static values are not.
KTValueForm KTFileFormat::bakedValueForm(KTValueType type) {
    switch (type) {
        case KTValueTypeTextDocument: return KTValueForm::TextDocument;
        case KTValueTypeString: return KTValueForm::String;
        default: return KTValueForm::Numeric;
    }
}

// Only exactly 1 and 2 are kept; 1.5 or NaN become 0 and are not truncated to a neighbouring code.
int KTFileFormat::interpolationFromCode(double code) { return (code == 1.0 || code == 2.0) ? static_cast<int>(code) : 0; }

// Always six decimals, so 0.1 becomes "0.100000". A value such as 1e300 needs over 300 characters;
// snprintf then reports the full length, and a second pass writes into a string of that size plus
// the terminator, which resize drops again.
std::string KTFileFormat::textFromNumber(double number) {
    char small[64];
    int n = std::snprintf(small, sizeof small, "%f", number);
    if (n >= 0 && static_cast<std::size_t>(n) < sizeof small) return std::string(small, static_cast<std::size_t>(n));
    std::string large(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(large.data(), large.size(), "%f", number);
    large.resize(static_cast<std::size_t>(n));
    return large;
}

float KTFileFormat::floatFromText(std::string_view text) { return static_cast<float>(doubleFromText(text)); }

long KTFileFormat::longFromText(std::string_view text) { return saturatingLong(doubleFromText(text)); }

// Covers booleans and strings; null, arrays and objects give 0. The unchecked reads rely on the
// type just tested by the switch.
double KTFileFormat::nonNumberFromJSON(simdjson::dom::element value) {
    switch (value.type()) {
        case simdjson::dom::element_type::BOOL: return value.get_bool().value_unsafe() ? 1.0 : 0.0;
        case simdjson::dom::element_type::STRING: return doubleFromText(value.get_string().value_unsafe());
        default: return 0.0;
    }
}

// out is written only when the result is true. Strings go through atof and not doubleFromText, so
// the two differ on some text: "0x10" is 16 here and 0 there.
bool KTFileFormat::otherNumberInArray(simdjson::dom::element element, float& out) {
    switch (element.type()) {
        case simdjson::dom::element_type::UINT64:
            out = static_cast<float>(static_cast<double>(element.get_uint64().value_unsafe()));
            return true;
        case simdjson::dom::element_type::BOOL:  // the platform's JSON reads booleans as numbers
            out = element.get_bool().value_unsafe() ? 1.0f : 0.0f;
            return true;
        case simdjson::dom::element_type::STRING:
            out = static_cast<float>(std::atof(std::string(element.get_string().value_unsafe()).c_str()));
            return true;
        default:
            return false;
    }
}

BKValue KTFileFormat::numberArray(simdjson::dom::array array) {
    // Short arrays (points, colours, easing entries) are gathered on the stack.
    constexpr std::size_t kOnStack = 16;
    float onStack[kOnStack];
    // A negative count means the stack buffer did not serve; the array is then read again into a
    // heap buffer with one float per element.
    const int count = numberArrayInto(array, onStack, kOnStack);
    if (count >= 0) return BKValue(onStack, count);
    std::vector<float> onHeap(array.size());
    return BKValue(onHeap.data(), numberArrayInto(array, onHeap.data(), onHeap.size()));
}

brisk::optional<BKValue> KTFileFormat::numericValue(simdjson::dom::element value) {
    double number;
    // get_double also accepts integers, so this covers every JSON number. Strings are not
    // converted here: "12" gives an empty optional.
    if (!value.get_double().get(number)) return BKValue(static_cast<float>(number));
    switch (value.type()) {
        case simdjson::dom::element_type::BOOL: return BKValue(value.get_bool().value_unsafe() ? 1.0f : 0.0f);
        case simdjson::dom::element_type::ARRAY: return numberArray(value.get_array().value_unsafe());
        default: return {};
    }
}

int KTFileFormat::intFromJSON(simdjson::dom::element value) {
    if (value.type() == simdjson::dom::element_type::INT64) {
        // Integers are limited directly, without a detour through double: 5000000000 gives
        // 2147483647.
        std::int64_t v = value.get_int64().value_unsafe();
        if (v > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
        if (v < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
        return static_cast<int>(v);
    }
    return saturatingInt(doubleFromJSON(value));
}

bool KTFileFormat::boolFromJSON(simdjson::dom::element value) {
    switch (value.type()) {
        case simdjson::dom::element_type::BOOL: return value.get_bool().value_unsafe();
        case simdjson::dom::element_type::STRING: {
            // Leading space, one sign and zeros are dropped, and the next character decides:
            // "-007" and "yes" are true, "000" and "no" false. "0.5" is false as well, since a
            // point remains, whereas the JSON number 0.5 is true.
            std::string_view text = skipSpace(value.get_string().value_unsafe());
            if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.remove_prefix(1);
            while (!text.empty() && text[0] == '0') text.remove_prefix(1);
            if (text.empty()) return false;
            char c = text[0];
            return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
        }
        case simdjson::dom::element_type::DOUBLE:
        case simdjson::dom::element_type::INT64:
        case simdjson::dom::element_type::UINT64: return doubleFromJSON(value) != 0.0;
        default: return false;
    }
}
