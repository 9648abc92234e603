// Turns one animated property of the model into keyframe animations of layer key paths, one per key path,
// for the baked Core Animation player. The property's match name alone decides the key paths, how each key
// value becomes a layer value and whether the animation adds onto the model value; times, pacing, motion
// path, duration and begin time come from the property's export getters.
//
// A property with one key exports as a constant (key time 0, no length). Values that cannot be converted
// (an anchor point on a layer without area, an empty list) export nothing for that key path.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kinetra/brisk/BKValue.h"
#include "kinetra/model/KNObject.h"
#include "kinetra/model/KNPropertyGroup.h"
#include "platform/graphics/Transform3D.h"
#include "platform/layers/LayerValue.h"

class KNLayerInformation;
class KNProperty;

namespace platform {
class KeyframeAnimation;
}

class KNCoreAnimationBuilder : public KNObject {
public:
    using ValueConverter = std::function<std::vector<platform::LayerValue>&(
        KNLayerInformation* layer, std::vector<BKValue>& values, std::vector<platform::LayerValue>& out, long index)>;
    using ObjectConverter = std::function<std::vector<platform::LayerValue>&(
        KNLayerInformation* layer, std::vector<std::shared_ptr<KNObject>>& values,
        std::vector<platform::LayerValue>& out, long index)>;

    // Null for a property whose match name has no export.
    static std::shared_ptr<KNCoreAnimationBuilder> createKNCoreAnimationBuilderFromProperty(
        std::shared_ptr<KNProperty> property);

    // Key paths, converter and additive flag of the match name; false for a name without export.
    bool setName(const std::string& name);
    // The next key path's animation, or null; every call moves on to the next key path.
    std::shared_ptr<platform::KeyframeAnimation> grabAnimation();
    std::shared_ptr<platform::KeyframeAnimation> generateAnimation(long index);

    // The model transform from the container's static (not time-varying) transform properties; the animated
    // ones reach the layer as additive animations on top of it. A turn exported whole (KNTurnExport) leaves
    // the still angles out too: its animations carry them.
    static platform::Transform3D buildBaseTransform(KNPropertyGroup::PropertiesByName& properties);
    // The same for a repeater's transform group: the instance transform of its static anchor, position, scale
    // and rotation, onto which the animated ones add. An animated rotation or scale turns about the origin, so
    // it is placed as the frame-driven player places it only while the anchor is at the origin.
    static platform::Transform3D buildInstanceTransform(KNPropertyGroup::PropertiesByName& properties);
    static void printAnimation(const platform::KeyframeAnimation& animation);

    // Match names animated through "shapeRedraw", in order.
    static const std::vector<std::string>& shapeRedrawNames();
    // Identifiers of the transform properties that enter the base transform, in order.
    static const std::vector<int>& baseTransformIdentifiers();

    const std::vector<std::string>& keyPaths() const { return keyPaths_; }
    bool additive() const { return additive_; }

private:
    KNCoreAnimationBuilder() = default;

    std::shared_ptr<KNProperty> property_;
    int animationIndex_ = 0;
    bool additive_ = true;
    std::vector<std::string> keyPaths_;
    ValueConverter valueConverter_;
    ObjectConverter objectConverter_;
};
