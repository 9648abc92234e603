/*
 * Fixed lists of property identifiers and match names, grouped by the kind of element they belong
 * to. Each list is built on the first call and then lives in one place until the program ends, so
 * its address can serve as the key of KNPropertyGroup::cachedLookups(). A list returned by value
 * would lose that.
 */
#include "kinetra/model/KNPropertyKinds.h"

const std::vector<KNPropertyIdentifier>& KNPropertyKinds::transformIdentifiers() {
    static const std::vector<KNPropertyIdentifier> list{54, 71, 72, 73, 77, 55, 74, 75, 76, 70, 49, 50, 51, 52};
    return list;
}

// Fourteen names, as many as transformIdentifiers() has entries; a change to one list calls for a
// look at the other.
const std::vector<std::string>& KNPropertyKinds::transformNames() {
    static const std::vector<std::string> list{"Position", "Position_0", "Position_1", "Position_2", "Orientation",
                                               "Scale", "RotateX", "RotateY", "RotateZ", "AnchorPoint",
                                               "VectorAnchor", "VectorPosition", "VectorScale", "VectorRotation"};
    return list;
}

// The first ten entries of transformIdentifiers() in the same order, without its last four, 49 to
// 52.
const std::vector<KNPropertyIdentifier>& KNPropertyKinds::transformExpressionIdentifiers() {
    static const std::vector<KNPropertyIdentifier> list{54, 71, 72, 73, 77, 55, 74, 75, 76, 70};
    return list;
}

// Same order as the last four of transformNames(), but no string is shared, so a search with one
// list does not find the other's members.
const std::vector<std::string>& KNPropertyKinds::repeaterTransformNames() {
    static const std::vector<std::string> list{"VectorRepeaterAnchor", "VectorRepeaterPosition",
                                               "VectorRepeaterScale", "VectorRepeaterRotation"};
    return list;
}

// The identifiers are not consecutive, so a range check cannot stand in for the list.
const std::vector<KNPropertyIdentifier>& KNPropertyKinds::repeaterCopyIdentifiers() {
    static const std::vector<KNPropertyIdentifier> list{98, 104, 105};
    return list;
}

const std::vector<std::string>& KNPropertyKinds::repeaterCopyNames() {
    static const std::vector<std::string> list{"VectorRepeaterCopies", "VectorRepeaterOpacity1",
                                               "VectorRepeaterOpacity2"};
    return list;
}

// Size comes first here, while rectangleNames() starts with the position: an index into one list
// does not carry over to the other.
const std::vector<std::string>& KNPropertyKinds::ellipseNames() {
    static const std::vector<std::string> list{"VectorEllipseSize", "VectorEllipsePosition"};
    return list;
}

// "Roundess" is how the documents spell these two names.
const std::vector<std::string>& KNPropertyKinds::starNames() {
    // Inner precedes outer in both pairs: the radii sit at 4 and 5, the roundness names at 6 and
    // 7.
    static const std::vector<std::string> list{"VectorStarType",        "VectorStarPoints",
                                               "VectorStarPosition",    "VectorStarRotation",
                                               "VectorStarInnerRadius", "VectorStarOuterRadius",
                                               "VectorStarInnerRoundess", "VectorStarOuterRoundess"};
    return list;
}

const std::vector<std::string>& KNPropertyKinds::rectangleNames() {
    static const std::vector<std::string> list{"VectorRectPosition", "VectorRectRoundness", "VectorRectSize"};
    return list;
}

// Dashes first, then gaps, not alternating: the names ending in 1 sit at 0 and 2, those ending in
// 2 at 1 and 3.
const std::vector<std::string>& KNPropertyKinds::dashNames() {
    static const std::vector<std::string> list{"VectorStrokeDash1", "VectorStrokeDash2", "VectorStrokeGap1",
                                               "VectorStrokeGap2"};
    return list;
}

// TextAnimator is at 0, the range and selector names run from 1 to 16, and the styling names from
// TextOpacity at 17 to TextFillBrightness at 28. The maximum ease stands before the minimum. A
// name inserted in the middle shifts every later position.
const std::vector<std::string>& KNPropertyKinds::textAnimatorNames() {
    static const std::vector<std::string> list{
        "TextAnimator",          "TextPercentStart",   "TextPercentEnd",     "TextPercentOffset",
        "TextIndexStart",        "TextIndexEnd",       "TextIndexOffset",    "TextRangeUnits",
        "TextRangeType2",        "TextSelectorMode",   "TextSelectorMaxAmount", "TextRangeShape",
        "TextSelectorSmoothness", "TextLevelsMaxEase", "TextLevelsMinEase",  "TextRandomizeOrder",
        "TextRandomSeed",        "TextOpacity",        "TextPosition",       "TextScale3D",
        "TextRotation",          "TextAnchorPoint",    "TextTrackType",      "TextTrackingAmount",
        "TextFillColor",         "TextFillOpacity",    "TextFillSaturation", "TextFillHue",
        "TextFillBrightness"};
    return list;
}

const std::vector<std::string>& KNPropertyKinds::fillNames() {
    static const std::vector<std::string> list{"VectorFillColor", "VectorFillOpacity"};
    return list;
}
