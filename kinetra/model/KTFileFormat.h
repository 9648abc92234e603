// The kna document format: its extensions, keys, version rule and the forms its values take, and the
// lenient reading of numbers, integers and truth values that documents rely on ("5" names the same layer
// as 5; a version may be written as text).
#pragma once

#include <limits>
#include <string>
#include <string_view>

#include <simdjson.h>

#include "kinetra/brisk/BKValue.h"
#include "kinetra/brisk/optional.h"
#include "kinetra/model/KTValueType.h"

// How a value of a given type is written in a document.
enum class KTValueForm {
    Numeric,       // a number, or an array of numbers
    String,        // text (a number is written out with "%f")
    TextDocument,  // a text-document object
    Gradient,      // a gradient object, or null for none
};

class KTFileFormat {
public:
    KTFileFormat() = delete;

    static constexpr std::string_view kExtension = "kna";
    static constexpr std::string_view kDebugExtension = "knd";
    static constexpr float kMinimumVersion = 1.005f;

    // Top level.
    static constexpr std::string_view kVersion = "v";
    static constexpr std::string_view kDuration = "duration";
    static constexpr std::string_view kFrameRate = "frameRate";
    static constexpr std::string_view kRootLayer = "rootLayer";
    // Layer.
    static constexpr std::string_view kChildLayers = "sL";
    static constexpr std::string_view kProperties = "p";
    static constexpr std::string_view kLayerID = "ID";
    static constexpr std::string_view kGuide = "g";
    static constexpr std::string_view kLayerName = "Name";  // match name of the property naming a layer
    // Property.
    static constexpr std::string_view kName = "n";
    static constexpr std::string_view kType = "t";
    static constexpr std::string_view kLabel = "l";
    static constexpr std::string_view kActive = "a";
    static constexpr std::string_view kAEIndex = "i";
    static constexpr std::string_view kKeys = "k";
    static constexpr std::string_view kBaked = "e";
    static constexpr std::string_view kSampleRate = "eHz";
    static constexpr std::string_view kHoldRanges = "eH";
    static constexpr std::string_view kProxyExpression = "pEx";
    static constexpr std::string_view kCallExpression = "cEx";
    static constexpr std::string_view kExpressionDefines = "exDef";
    static constexpr std::string_view kSubProperties = "p";
    static constexpr std::string_view kValue = "v";
    // Keyframe.
    static constexpr std::string_view kTime = "t";
    static constexpr std::string_view kInterpolation = "i";
    static constexpr std::string_view kTemporalEasing = "eT";
    static constexpr std::string_view kSpatialEasing = "eS";
    // Path-layer sub-property that the reader adds to every "VectorShape-" property.
    static constexpr std::string_view kShapeMarker = "VectorShape-";
    static constexpr std::string_view kPathLayerName = "pathLayer";

    // Single-precision comparison: 1.005 passes, 1.0049 does not.
    static bool isSupportedVersion(float version) { return version >= kMinimumVersion; }
    // The document's version: its "v" as a number or numeric text; 0 when absent, unreadable, or when the
    // top level is not an object.
    static float versionOfDocument(simdjson::dom::element top);

    static KTValueForm staticValueForm(KTValueType type);
    static KTValueForm keyValueForm(KTValueType type);
    static KTValueForm bakedValueForm(KTValueType type);

    // A key's interpolation code: 1 (eased) and 2 (hold) are taken; anything else is 0.
    static int interpolationFromCode(double code);

    // Text of a number as "%f" writes it: 3 gives "3.000000".
    static std::string textFromNumber(double number);
    // The leading decimal number of a text (after white space), else 0.
    static float floatFromText(std::string_view text);
    static long longFromText(std::string_view text);

    // Numeric form: as many components as the array has elements, filled from the front by its numbers and
    // numeric texts (read as atof does); other elements are passed over, leaving zeros at the end.
    static BKValue numberArray(simdjson::dom::array array);
    // The numbers of an array of at most `capacity` elements into `out`, as numberArray reads them; the
    // count of components (the array's size), or -1 for a longer array.
    // Inline, with one look at each element's type: every key holds a few of these arrays.
    static int numberArrayInto(simdjson::dom::array array, float* out, std::size_t capacity) {
        const std::size_t size = array.size();
        if (size > capacity) return -1;
        float* at = out;
        float* const end = out + size;
        for (simdjson::dom::element element : array) {
            // The parser's count stops at 2^24 - 1; elements past it are dropped rather than written past the end.
            if (at == end) break;
            switch (element.type()) {
                case simdjson::dom::element_type::DOUBLE:
                    *at++ = static_cast<float>(element.get_double().value_unsafe());
                    break;
                case simdjson::dom::element_type::INT64:
                    *at++ = static_cast<float>(static_cast<double>(element.get_int64().value_unsafe()));
                    break;
                default:
                    if (otherNumberInArray(element, *at)) ++at;
                    break;
            }
        }
        while (at != end) *at++ = 0.0f;
        return static_cast<int>(size);
    }
    // A number gives one component, an array its numeric form; anything else gives no value.
    static brisk::optional<BKValue> numericValue(simdjson::dom::element value);

    // Whether a member's name is the given one. Names are a few letters: compared inline, as a comparison
    // through the library would call memcmp for every member of every key.
    static constexpr bool isName(std::string_view name, std::string_view expected) {
        if (name.size() != expected.size()) return false;
        for (std::size_t i = 0; i < expected.size(); ++i)
            if (name[i] != expected[i]) return false;
        return true;
    }

    // A number, or numeric text; 0 for anything else. Numbers are read inline: every key holds several.
    static float floatFromJSON(simdjson::dom::element value) { return static_cast<float>(doubleFromJSON(value)); }
    static double doubleFromJSON(simdjson::dom::element value) {
        double number;
        return value.get_double().get(number) ? nonNumberFromJSON(value) : number;
    }
    // The same in single precision, held to the largest finite floats as whole counts are held to 32 bits:
    // an infinite key time makes an infinite segment, whose easing the players would work out differently.
    static float saturatingFloatFromJSON(simdjson::dom::element value) {
        const double number = doubleFromJSON(value);
        constexpr double kMost = std::numeric_limits<float>::max();
        return static_cast<float>(number > kMost ? kMost : number < -kMost ? -kMost : number);
    }
    // A number truncated toward zero and clamped to 32 bits, or numeric text; 0 for anything else.
    static int intFromJSON(simdjson::dom::element value);
    // Truth of a boolean, a number or a text ("YES", "true", "1"); false for null, arrays and objects.
    static bool boolFromJSON(simdjson::dom::element value);

private:
    static double nonNumberFromJSON(simdjson::dom::element value);
    // An array element other than a double or a signed integer, as numberArrayInto reads it; false when it
    // gives no number.
    static bool otherNumberInArray(simdjson::dom::element element, float& out);
};
