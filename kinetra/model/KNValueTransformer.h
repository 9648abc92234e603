// Where values cross between the model's float vectors, platform objects (numbers, arrays, points,
// colours, paths, transforms) and script values; also composes layer and repeater transforms from the
// model's transform properties. Static operations only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kinetra/brisk/BKValue.h"
#include "kinetra/brisk/Vec3.h"
#include "kinetra/brisk/optional.h"
#include "kinetra/model/KNPropertyGroup.h"
#include "kinetra/model/KTObject.h"
#include "kinetra/model/KTValueType.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Path.h"
#include "platform/graphics/Transform3D.h"

class KNKeyFrame;
class KNProperty;
class LayerProtocol;

namespace platform {
class AnimationGroup;
class Layer;
}  // namespace platform

class KNValueTransformer {
public:
    KNValueTransformer() = delete;

    // Colours: the model holds 0 to 255, platform colours 0 to 1. Missing components read as 0.
    static platform::Color colorRGBFromValue(const BKValue& v);
    static platform::Color colorRGBAFromValue(const BKValue& v);
    static platform::Color colorRGBAFromValue(const BKValue& v, double alpha);

    // Platform and script objects to model values.
    static brisk::optional<BKValue> valueToBKValue(const KTObject& object);
    static BKValue numberArrayFromValue(const KTObject::Array& array);
    // Public setters' conversion; an object of the wrong kind is logged and gives an empty optional.
    static brisk::optional<BKValue> BKValueFromID(const KTObject& object, KTValueType type);

    // Model values to platform and script objects (null for none).
    static KTObject valueFromProperty(KNProperty* property);
    static KTObject NSObjectFromBKValue(const BKValue& value, KTValueType type);
    static KTObject NSObjectFromKNProperty(KNProperty* property);
    static KTObject NSObjectFromKNKeyFrame(KNKeyFrame* key);

    // Shape outlines: the start point, then six numbers per cubic segment (two control points, end point).
    static BKValue pathToValue(const platform::Path& path);
    // pathToValue of a path holding only addRoundedRect(rect, radius, radius), written straight from the
    // numbers for a finite rectangle (every frame of an animated rectangle); the others go through a path.
    static BKValue roundedRectToValue(const platform::Rect& rect, double radius);
    // The same numbers written over `into`, reusing the room it owns (an outline rebuilt every frame).
    static void writeRoundedRect(const platform::Rect& rect, double radius, BKValue& into);
    // Paths converted by pathToValue so far (models live on the main thread).
    static std::uint64_t pathsConverted();
    static platform::Path bezierPathFromValue(const BKValue& value);
    // Adds the value's outline to the path: the same elements as path.append(bezierPathFromValue(value)).
    static void appendBezierPathFromValue(const BKValue& value, platform::Path& path);

    // M = T(−anchor)·S(scale/100)·R(rotation)·R(orientation)·T(position), from the properties present.
    static platform::Transform3D transformForPropertiesById(const KNPropertyGroup::PropertiesByID& properties);
    static platform::Transform3D repeaterTransformForPropertiesById(
        const KNPropertyGroup::PropertiesByID& properties);
    // A text animator's glyph transform: layer.transform · T(−anchor·amount) · S(scale from the layer's
    // uniform scale towards "TextScale3D" by amount) · Rz(amount·rotation) · T(position·amount + (offset, 0)).
    static platform::Transform3D transformForTextProperties(const KNPropertyGroup::PropertiesByName& properties,
                                                            const platform::Layer& layer, double amount,
                                                            double offset);
    // Rz·Ry·Rx: turned about z first; angles in degrees, x and y in the negative sense.
    static platform::Transform3D rotationTransformWithXYZ(double x, double y, double z);
    static Vec3 applyTransformToPoint(const platform::Transform3D& m, const Vec3& p);    // ignores w
    static Vec3 applyTransformTo3DPoint(const platform::Transform3D& m, const Vec3& p);  // divides by w
    static platform::Transform3D KNTransformConcat(const platform::Transform3D& a, const platform::Transform3D& b);
    static platform::Transform3D perspectiveTransformWithFovY(double fieldOfView, double aspect);
    // T(−position) · baseTransform · T(anchorPoint × bounds size); the bounds origin is not used.
    static platform::Transform3D transformToParent(const LayerProtocol& layer);
    // The product of transformToParent from `layer` up to, not including, `ancestor` (layers compared by
    // identity); to the top of the tree when `ancestor` is null or not an ancestor; identity for a null layer.
    static platform::Transform3D transformOfLayerToParentLayer(const LayerProtocol* layer,
                                                               const LayerProtocol* ancestor);
    // An empty group with the group's duration, fill mode, begin time, removal flag and repeat count.
    static std::shared_ptr<platform::AnimationGroup> duplicateGroup(const platform::AnimationGroup& group);

    // Script arithmetic; operands that do not fit give the first one back.
    static KTObject add(const KTObject& a, const KTObject& b);
    static KTObject sub(const KTObject& a, const KTObject& b);
    static KTObject mult(const KTObject& a, const KTObject& b);
    static KTObject div(const KTObject& a, const KTObject& b);

    // Debugging output to the log.
    static void printElement(const platform::PathElement& element, int index);
    static void printArray(const std::vector<platform::PathElement>& elements);
    static void printPropertyMap(const KNPropertyGroup::PropertiesByName& properties);
    static void printHierarchyOfLayer(const platform::Layer& layer, int depth);

private:
    // transformForPropertiesById without x, y or orientation turns, written out (every layer every frame); the
    // same numbers bit for bit. Nothing when a number is not finite: those take the general products.
    static std::optional<platform::Transform3D> planarTransform(double ax, double ay, double sx, double sy, double sz,
                                                                double rz, double px, double py, double pz);
};
