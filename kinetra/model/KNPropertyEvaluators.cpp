// Kind evaluators of KNProperty: values built from several sibling properties at once (transforms,
// repeaters, shapes, masks, dashes, fills). Each refreshes the listed siblings at the time while they are
// locked, so their own appliers stay quiet and the group is built once per frame.
#include <cmath>
#include <limits>
#include <utility>

#include "kinetra/model/KNPropertyEvaluatorSupport.h"
#include "kinetra/model/KNPropertyKinds.h"
#include "kinetra/model/KNValueTransformer.h"

using platform::Path;
using platform::Rect;
using platform::Transform3D;

namespace {

constexpr KNPropertyIdentifier kVectorTransformGroup = 87;
constexpr KNPropertyIdentifier kMaskMode = 83;
constexpr KNPropertyIdentifier kRepeaterCopies = 98;
constexpr KNPropertyIdentifier kRepeaterTransform = 99;
constexpr KNPropertyIdentifier kRepeaterStartOpacity = 104;
constexpr KNPropertyIdentifier kRepeaterEndOpacity = 105;

}  // namespace

using knevaluators::firstComponent;
using knevaluators::member;
using knevaluators::SiblingRefresh;

// False as well when the container is no property, so the identifier is read only from a real
// parent property.
bool KNProperty::isInVectorTransformGroup() const {
    const KNProperty* parent = asProperty(getParentContainer());
    return parent && parent->getIdentifier() == kVectorTransformGroup;
}

// The refresh object has to stay a named local: the siblings remain locked until it goes out of
// scope, after the transform has been built. A locked sibling still stores its value for t, which
// is what the transformer reads; only its applier is held back.
Transform3D KNProperty::computeTransformAtTime(double t) {
    SiblingRefresh refresh(*this, KNPropertyKinds::transformIdentifiers(), t, SiblingRefresh::Keys::NotRead);
    KNPropertyGroup* group = getParentContainer();
    // The const view matters: writable access to the map would drop the look-ups that the refresh
    // has just cached in the group.
    return group ? KNValueTransformer::transformForPropertiesById(std::as_const(*group).getPropertiesByID()) : Transform3D::identity();
}

Transform3D KNProperty::computeRepeaterTransformAtTime(double t) {
    SiblingRefresh refresh(*this, KNPropertyKinds::repeaterTransformNames(), t);
    KNPropertyGroup* group = getParentContainer();
    return group ? KNValueTransformer::repeaterTransformForPropertiesById(std::as_const(*group).getPropertiesByID())
                 : Transform3D::identity();
}

// Gives an empty result unless the copies and both opacities are found. The refresh looks up and
// locks members of this property's own container only, although the values read below lie on two
// levels.
brisk::optional<KNRepeaterMisc> KNProperty::computeRepeaterMiscAtTime(double t) {
    SiblingRefresh refresh(*this, KNPropertyKinds::repeaterCopyIdentifiers(), t);
    KNPropertyGroup* parent = getParentContainer();
    if (!parent) return {};
    // Called from the copies property, the container is the caller; from an opacity inside the repeater's
    // transform group, that group. The repeater holds the container.
    KNPropertyGroup* container = member(parent, kRepeaterCopies) ? static_cast<KNPropertyGroup*>(this) : parent;
    // Either way this arrives at the group holding both the copies and the transform. A missing
    // group or transform needs no check here, since member() returns null for a null group and the
    // test below catches it.
    KNPropertyGroup* repeater = container->getParentContainer();
    KNProperty* copies = member(repeater, kRepeaterCopies);
    KNProperty* transform = member(repeater, kRepeaterTransform);
    KNProperty* startOpacity = member(transform, kRepeaterStartOpacity);
    KNProperty* endOpacity = member(transform, kRepeaterEndOpacity);
    if (!copies || !startOpacity || !endOpacity) return {};

    KNRepeaterMisc misc;
    misc.container = container;
    // Fractions are dropped, so 3.7 copies count as 3.
    misc.copies = knevaluators::toInteger(firstComponent(copies));
    const float start = firstComponent(startOpacity);
    const float end = firstComponent(endOpacity);
    // Opacities are percentages, and the first instance starts at the start opacity.
    misc.instanceColor = platform::Color(1, 1, 1, start * 0.01);
    // No copies: no step between them (instead of a division by zero).
    const float change = (end - start) * 0.01f;
    // With start 100, end 50 and 5 copies, the change is -0.5 and each copy adds -0.1 to the
    // alpha.
    misc.alphaStep = misc.copies == 0 ? 0.0f : change / static_cast<float>(misc.copies);
    return misc;
}

// The position is the centre of the ellipse: the outline is built around the origin and then
// moved. A size of 100 by 50 starts as a rectangle with its corner at (-50, -25).
brisk::optional<BKValue> KNProperty::computeEllipseShapeAtTime(double t) {
    SiblingRefresh refresh(*this, KNPropertyKinds::ellipseNames(), t);
    // Indices follow the order of the name list, so reordering that list would swap size and
    // position here.
    KNProperty* size = refresh.sibling(0);  // "VectorEllipseSize"
    KNProperty* position = refresh.sibling(1);  // "VectorEllipsePosition"
    if (!size || !position) return {};
    const BKValue& s = size->getValue()->value();
    const BKValue& p = position->getValue()->value();
    const double w = s.get(0), h = s.get(1);
    Path path;
    path.reserve(6);
    path.addEllipseInRect(Rect(-w / 2, -h / 2, w, h));
    path.transform(platform::AffineTransform::translation(p.get(0), p.get(1)));
    return KNValueTransformer::pathToValue(path);
}

// Wraps the writing variant for callers that have no value of their own to fill.
brisk::optional<BKValue> KNProperty::computeRectangleShapeAtTime(double t) {
    BKValue outline;
    if (!writeRectangleShapeAtTime(t, outline)) return {};
    return outline;
}

// Returns false before touching the output when a sibling is absent, so the caller's value then
// keeps its earlier content.
bool KNProperty::writeRectangleShapeAtTime(double t, BKValue& into) {
    SiblingRefresh refresh(*this, KNPropertyKinds::rectangleNames(), t);
    KNProperty* position = refresh.sibling(0);  // "VectorRectPosition"
    KNProperty* roundness = refresh.sibling(1);  // "VectorRectRoundness"
    KNProperty* size = refresh.sibling(2);  // "VectorRectSize"
    if (!position || !roundness || !size) return false;
    const BKValue& s = size->getValue()->value();
    const BKValue& p = position->getValue()->value();
    const float w = s.get(0), h = s.get(1);
    // The radius is limited to half the shorter side and never drops below 0: for 100 by 40, a
    // roundness of 30 becomes 20.
    const float radius = std::fmax(std::fmin(std::fmin(firstComponent(roundness), w / 2), h / 2), 0.0f);
    // The position is the centre, while the rectangle needs its corner: centre (50, 50) with size
    // 100 by 40 gives (0, 30).
    KNValueTransformer::writeRoundedRect(Rect(p.get(0) - w / 2.0, p.get(1) - h / 2.0, w, h), radius, into);
    return true;
}

// Takes no time and refreshes nothing, so the mode and the path must already hold the values for
// the wanted frame.
KNMaskShape KNProperty::computeMaskShape() const {
    KNMaskShape shape;
    const KNProperty* modeProperty = member(getParentContainer(), kMaskMode);
    // A mask without a mode sibling counts as mode 1, the plain path.
    const long long mode = modeProperty ? knevaluators::toInteger(firstComponent(modeProperty)) : 1;
    // Returns before the path is read, so this mode works without a current value. The other modes
    // need one.
    if (mode == 0) {
        shape.mode = KNMaskShape::Mode::Clear;
        return shape;
    }
    // Whatever is neither 0 nor 1 ends up inverted, negative numbers included.
    shape.mode = mode == 1 ? KNMaskShape::Mode::Path : KNMaskShape::Mode::Inverted;
    shape.path = KNValueTransformer::bezierPathFromValue(currentValue_.value());
    return shape;
}

// Dash and gap are added in pairs, so the pattern has an even length, and it is empty when there
// is no first dash.
std::vector<double> KNProperty::computeDashPatternAtTime(double t) {
    SiblingRefresh refresh(*this, KNPropertyKinds::dashNames(), t);
    std::vector<double> pattern;
    KNPropertyGroup* parent = getParentContainer();
    for (int n = 1;; ++n) {
        const KNProperty* dash = member(parent, "VectorStrokeDash" + std::to_string(n));
        // Numbering starts at 1 and the first missing dash ends the search: with dashes 1 and 3
        // but no 2, only the first is used.
        if (!dash) break;
        // A dash without its gap adds nothing.
        if (const KNProperty* gap = member(parent, "VectorStrokeGap" + std::to_string(n))) {
            pattern.push_back(firstComponent(dash));
            pattern.push_back(firstComponent(gap));
        }
    }
    return pattern;
}

// Works by side effect alone: the siblings keep their values for t after the refresh unlocks them
// on return, ready to be read by the caller.
void KNProperty::refreshTextAnimatorsAtTime(double t) {
    SiblingRefresh refresh(*this, KNPropertyKinds::textAnimatorNames(), t);
}

brisk::optional<platform::Color> KNProperty::computeFillColorAtTime(double t) {
    SiblingRefresh refresh(*this, KNPropertyKinds::fillNames(), t);
    const KNProperty* color = refresh.sibling(0);  // "VectorFillColor"
    // The colour is required, whereas the opacity may be absent.
    if (!color) return {};
    // Without an opacity sibling the fill is opaque.
    const KNProperty* opacity = refresh.sibling(1);  // "VectorFillOpacity"
    // The first component scaled as BKValue's operator* scales it, without the scaled copy of the value.
    const double alpha =
        opacity ? static_cast<float>(static_cast<double>(opacity->getValue()->value().get(0)) * 0.01) : 1.0;
    // The alpha is passed beside the colour rather than written into it, so the sibling's stored
    // value stays unchanged. An opacity of 50 arrives here as 0.5.
    return KNValueTransformer::colorRGBAFromValue(color->getValue()->value(), alpha);
}
