#include "kinetra/model/KTShortKeys.h"

#include <cstring>

namespace {

constexpr std::array<KTShortKey, KTShortKeys::kCount> kTable{{
    {"w", "Width", 1},
    {"h", "Height", 2},
    {"n", "Name", 3},
    {"lt", "LayerType", 4},
    {"pa", "Parent", 5},
    {"f", "FrameRate", 6},
    {"oP", "outPoint", 7},
    {"iP", "inPoint", 8},
    {"ta", "TextAnimator", 9},
    {"tps", "TextPercentStart", 10},
    {"tpe", "TextPercentEnd", 11},
    {"tpo", "TextPercentOffset", 12},
    {"tis", "TextIndexStart", 13},
    {"tie", "TextIndexEnd", 14},
    {"tio", "TextIndexOffset", 15},
    {"tru", "TextRangeUnits", 16},
    {"trt", "TextRangeType2", 17},
    {"tsm", "TextSelectorMode", 18},
    {"tsma", "TextSelectorMaxAmount", 19},
    {"trSh", "TextRangeShape", 20},
    {"tss", "TextSelectorSmoothness", 21},
    {"tme", "TextLevelsMaxEase", 22},
    {"tmine", "TextLevelsMinEase", 23},
    {"tro", "TextRandomizeOrder", 24},
    {"trs", "TextRandomSeed", 25},
    {"to", "TextOpacity", 26},
    {"tp", "TextPosition", 27},
    {"ts3d", "TextScale3D", 28},
    {"tr", "TextRotation", 29},
    {"tap", "TextAnchorPoint", 30},
    {"ttt", "TextTrackType", 31},
    {"tta", "TextTrackingAmount", 32},
    {"tfc", "TextFillColor", 33},
    {"tfo", "TextFillOpacity", 34},
    {"tfs", "TextFillSaturation", 35},
    {"tfh", "TextFillHue", 36},
    {"tfb", "TextFillBrightness", 37},
    {"stLC", "VectorStrokeLineCap", 38},
    {"stO", "VectorStrokeOpacity", 39},
    {"stC", "VectorStrokeColor", 40},
    {"stW", "VectorStrokeWidth", 41},
    {"stLJ", "VectorStrokeLineJoin", 42},
    {"stD1", "VectorStrokeDash1", 43},
    {"stG1", "VectorStrokeGap1", 44},
    {"stOf", "StrokeOffset", 45},
    {"S", "VectorShape", 46},
    {"fC", "VectorFillColor", 47},
    {"fO", "VectorFillOpacity", 48},
    {"va", "VectorAnchor", 49},
    {"vp", "VectorPosition", 50},
    {"vs", "VectorScale", 51},
    {"vrZ", "VectorRotation", 52},
    {"vo", "VectorGroupOpacity", 53},
    {"p", "Position", 54},
    {"s", "Scale", 55},
    {"rR", "VectorRectRoundness", 56},
    {"rP", "VectorRectPosition", 57},
    {"rS", "VectorRectSize", 58},
    {"eS", "VectorEllipseSize", 59},
    {"eP", "VectorEllipsePosition", 60},
    {"tS", "VectorTrimStart", 61},
    {"tE", "VectorTrimEnd", 62},
    {"tO", "VectorTrimOffset", 63},
    {"gT", "VectorGradType", 64},
    {"gS", "VectorGradStartPt", 65},
    {"gE", "VectorGradEndPt", 66},
    {"gHL", "VectorGradHiLiteLength", 67},
    {"gHA", "VectorGradHiLiteAngle", 68},
    {"gC", "VectorGradColor", 69},
    {"a", "AnchorPoint", 70},
    {"pX", "Position_0", 71},
    {"pY", "Position_1", 72},
    {"pZ", "Position_2", 73},
    {"rX", "RotateX", 74},
    {"rY", "RotateY", 75},
    {"rZ", "RotateZ", 76},
    {"ao", "Orientation", 77},
    {"o", "Opacity", 78},
    {"tD", "TextDocument", 79},
    {"mS", "MaskShape", 80},
    {"mp", "MaskParade", 81},
    {"ma", "MaskAtom", 82},
    {"maskMode", "MaskMode", 83},
    {"avl", "VectorLayer", 84},
    {"arvg", "RootVectorsGroup", 85},
    {"avg", "VectorGroup", 86},
    {"avtg", "VectorTransformGroup", 87},
    {"avsg", "VectorsGroup", 88},
    {"avgf", "VectorGraphic-Fill", 89},
    {"avgg", "VectorGraphic-G-Fill", 90},
    {"avgs", "VectorGraphic-Stroke", 91},
    {"avsd", "VectorStrokeDashes", 92},
    {"avse", "VectorShape-Ellipse", 93},
    {"avsr", "VectorShape-Rect", 94},
    {"avshg", "VectorShape-Group", 95},
    {"avft", "VectorFilter-Trim", 96},
    {"avfr", "VectorFilter-Repeater", 97},
    {"avrc", "VectorRepeaterCopies", 98},
    {"avrt", "VectorRepeaterTransform", 99},
    {"avra", "VectorRepeaterAnchor", 100},
    {"avrp", "VectorRepeaterPosition", 101},
    {"avrs", "VectorRepeaterScale", 102},
    {"avrr", "VectorRepeaterRotation", 103},
    {"avro1", "VectorRepeaterOpacity1", 104},
    {"avro2", "VectorRepeaterOpacity2", 105},
    {"atg", "TransformGroup", 106},
    {"atp", "TextProperties", 107},
    {"taa", "TextAnimators", 108},
    {"tass", "TextSelectors", 109},
    {"tas", "TextSelector", 110},
    {"tra", "TextRangeAdvanced", 111},
    {"taap", "TextAnimatorProperties", 112},
    {"aep", "EffectParade", 113},
    {"ap3Dc", "Point3DControl", 114},
    {"ap3Dc0", "Point3DControl-0001", 115},
    {"aac", "AngleControl", 116},
    {"aac0", "AngleControl0", 117},
    {"acbc", "CheckboxControl", 118},
    {"acbc0", "CheckboxControl-0001", 119},
    {"acc", "ColorControl", 120},
    {"acc0", "ColorControl-0001", 121},
    {"apc", "PointControl", 122},
    {"apc0", "PointControl-0001", 123},
    {"asc", "SliderControl", 124},
    {"asc0", "SliderControl-0001", 125},
    {"vss", "VectorShape-Star", 126},
    {"vst", "VectorStarType", 127},
    {"vsp", "VectorStarPoints", 128},
    {"vspo", "VectorStarPosition", 129},
    {"vsr", "VectorStarRotation", 130},
    {"vsir", "VectorStarInnerRadius", 131},
    {"vsor", "VectorStarOuterRadius", 132},
    {"vsiro", "VectorStarInnerRoundess", 133},
    {"vsoro", "VectorStarOuterRoundess", 134},
}};

}  // namespace

const KTShortKeys& KTShortKeys::shared() {
    static const KTShortKeys table;
    return table;
}

namespace {

std::uint64_t load64(const char* at) {
    std::uint64_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
}

std::uint32_t load32(const char* at) {
    std::uint32_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
}

}  // namespace

KTShortKeys::Ends KTShortKeys::endsOf(std::string_view text) {
    const char* at = text.data();
    const std::size_t n = text.size();
    // Two overlapping loads cover every byte of a text of up to 16 bytes; below 4 bytes, three bytes do.
    Ends ends;
    ends.size = n;
    if (n >= 8) {
        ends.first = load64(at);
        ends.last = load64(at + n - 8);
    } else if (n >= 4) {
        ends.first = load32(at);
        ends.last = load32(at + n - 4);
    } else if (n > 0) {
        ends.first = static_cast<unsigned char>(at[0]) | static_cast<unsigned char>(at[n / 2]) << 8 |
                     static_cast<unsigned char>(at[n - 1]) << 16;
    }
    return ends;
}

std::size_t KTShortKeys::slotOf(const Ends& ends) {
    constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
    const std::uint64_t hash = (ends.first ^ (ends.last * kMultiplier >> 7) ^ (ends.last << 29) ^ ends.size) * kMultiplier;
    return static_cast<std::size_t>(hash >> (64 - kSlotBits));
}

void KTShortKeys::insert(Index& index, std::string_view text, std::size_t entry) {
    const Ends ends = endsOf(text);
    std::size_t slot = slotOf(ends);
    while (index.slots[slot] != 0) slot = (slot + 1) % index.slots.size();
    index.slots[slot] = static_cast<std::uint8_t>(entry + 1);
    index.ends[entry] = ends;
}

const KTShortKey* KTShortKeys::find(const Index& index, std::string_view text, std::string_view KTShortKey::*field) {
    const Ends ends = endsOf(text);
    // The table is at most a third full, so a search meets an empty slot after a few steps.
    for (std::size_t slot = slotOf(ends);; slot = (slot + 1) % index.slots.size()) {
        const std::uint8_t entry = index.slots[slot];
        if (entry == 0) return nullptr;
        if (index.ends[entry - 1u] != ends) continue;
        const KTShortKey& candidate = kTable[entry - 1u];
        if (ends.size <= 16 || candidate.*field == text) return &candidate;
    }
}

KTShortKeys::KTShortKeys() {
    static_assert(kCount < 255 && kCount * 3 < std::tuple_size<Slots>::value, "the slots hold entry numbers");
    for (std::size_t i = 0; i < kCount; ++i) {
        const KTShortKey& entry = kTable[i];
        insert(byShortKey_, entry.shortKey, i);
        insert(byMatchName_, entry.matchName, i);
        matchNames_[static_cast<std::size_t>(entry.identifier - 1)] = entry.matchName;
    }
}

const std::array<KTShortKey, KTShortKeys::kCount>& KTShortKeys::entries() const { return kTable; }

const KTShortKey* KTShortKeys::entryForShortKey(std::string_view shortKey) const {
    return find(byShortKey_, shortKey, &KTShortKey::shortKey);
}

const KTShortKey* KTShortKeys::entryForMatchName(std::string_view matchName) const {
    return find(byMatchName_, matchName, &KTShortKey::matchName);
}

const std::string* KTShortKeys::sharedMatchName(std::string_view matchName) const {
    const KTShortKey* entry = entryForMatchName(matchName);
    return entry ? &matchNames_[static_cast<std::size_t>(entry->identifier - 1)] : nullptr;
}

const KTShortKey* KTShortKeys::entryForIdentifier(KNPropertyIdentifier identifier) const {
    if (identifier < 1 || identifier > static_cast<int>(kCount)) return nullptr;
    return &kTable[static_cast<std::size_t>(identifier - 1)];
}

KTRemappedName KTShortKeys::remapName(std::string_view name) const {
    std::size_t firstHash = name.find('#');
    if (firstHash == std::string_view::npos) {
        if (const KTShortKey* entry = entryForShortKey(name)) return {std::string(entry->matchName), entry->identifier};
        return {std::string(name), 0};
    }
    std::string_view first = name.substr(0, firstHash);
    std::string_view last = name.substr(name.rfind('#') + 1);
    KTRemappedName result;
    if (const KTShortKey* entry = entryForShortKey(first)) {
        result.matchName = entry->matchName;
        result.identifier = entry->identifier;
    } else {
        result.matchName = first;
    }
    result.matchName += last;
    return result;
}
