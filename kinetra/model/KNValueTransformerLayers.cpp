// Transforms and helpers of KNValueTransformer that read layers.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <typeinfo>

#include "kinetra/model/KNProperty.h"
#include "kinetra/model/KNValueTransformer.h"
#include "kinetra/render/LayerProtocol.h"
#include "platform/foundation/Log.h"
#include "platform/layers/AnimationGroup.h"
#include "platform/layers/Layer.h"

using platform::Point;
using platform::Transform3D;

namespace {

// As valueOf in the geometry half, but by name: a missing entry and a null property both give
// null.
const BKValue* valueNamed(const KNPropertyGroup::PropertiesByName& properties, const char* name) {
    auto it = properties.find(name);
    if (it == properties.end() || !it->second) return nullptr;
    return &it->second->getValue()->value();
}

// "<Class: address>", the class name as the compiler's run-time type information gives it.
std::string describe(const platform::Layer& layer) {
    // Through the reference, typeid names the object's actual class, not just Layer.
    const char* mangled = typeid(layer).name();
    int status = 0;
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(&layer));
    std::string text = std::string("<") + (status == 0 && demangled ? demangled : mangled) + ": " + address + ">";
    // The demangler allocates its result with malloc, so it is released with free once the text
    // holds a copy. After a failure the pointer is null, which free accepts, and the mangled name
    // has been used.
    std::free(demangled);
    return text;
}

}  // namespace

// Every text property acts in proportion to amount: at 0 anchor, rotation and position have no
// effect, at 1 they count in full. The steps follow the order anchor, scale, rotation, position.
Transform3D KNValueTransformer::transformForTextProperties(const KNPropertyGroup::PropertiesByName& properties,
                                                          const platform::Layer& layer, double amount,
                                                          double offset) {
    double ax = 0, ay = 0;
    if (const BKValue* a = valueNamed(properties, "TextAnchorPoint")) ax = a->get(0), ay = a->get(1);
    Transform3D m = Transform3D::translation(-ax * amount, -ay * amount, 0);

    // The blend starts from the layer's present scale, or 1 when it has none to give. With k = 2,
    // no TextScale3D and amount 0.5 it runs from 200 to 100 and gives 150, a factor of 1.5.
    const float k = layer.valueAs<float>("transform.scale").value_or(1.0f);
    BKValue target{100.0f, 100.0f};
    // Only two numbers are taken, so that both ends of the blend have the same length.
    if (const BKValue* s = valueNamed(properties, "TextScale3D")) target = BKValue{s->get(0), s->get(1)};
    const BKValue scale = BKValue::lerp(BKValue{100.0f * k, 100.0f * k}, target, static_cast<float>(amount));
    m = KNTransformConcat(m, Transform3D::scale(scale.get(0) / 100.0, scale.get(1) / 100.0, 1));

    // Amount scales the angle before the conversion to radians: 90 degrees at 0.5 turns by 45.
    if (const BKValue* r = valueNamed(properties, "TextRotation"); r && r->get(0) != 0.0f)
        m = KNTransformConcat(m, Transform3D::rotation(amount * r->get(0) * M_PI / 180.0, 0, 0, 1));

    double qx = 0, qy = 0;
    if (const BKValue* q = valueNamed(properties, "TextPosition")) qx = q->get(0), qy = q->get(1);
    // The offset is added in full, whatever the amount.
    m = KNTransformConcat(m, Transform3D::translation(qx * amount + offset, qy * amount, 0));
    // The layer's own transform is the left factor and so applies first; the text steps act on its
    // result.
    return KNTransformConcat(layer.transform(), m);
}

// The position is taken away, the base transform applied, then the anchor's place in the bounds
// added. With position (100, 50), anchor (0.5, 0.5), bounds 40 by 20 and an identity base, the
// point (100, 50) becomes (20, 10). The origin of the bounds takes no part.
Transform3D KNValueTransformer::transformToParent(const LayerProtocol& layer) {
    const Point position = layer.position();
    const Point anchor = layer.anchorPoint();
    const platform::Rect bounds = layer.bounds();
    Transform3D m = KNTransformConcat(Transform3D::translation(-position.x, -position.y, 0), layer.baseTransform());
    return KNTransformConcat(
        m, Transform3D::translation(anchor.x * bounds.size.width, anchor.y * bounds.size.height, 0));
}

// The ancestor's own step is not included, so a layer that is its own ancestor gives the identity,
// as does a null layer. With a null ancestor, or one not on the chain, the walk goes on to the
// top.
Transform3D KNValueTransformer::transformOfLayerToParentLayer(const LayerProtocol* layer,
                                                              const LayerProtocol* ancestor) {
    Transform3D m = Transform3D::identity();
    const void* stop = ancestor ? ancestor->identity() : nullptr;
    std::shared_ptr<LayerProtocol> holder;  // keeps the superlayer views alive while they are walked
    // Layers are compared by identity(), not by the address of the view through which they are
    // reached.
    for (const LayerProtocol* current = layer; current && current->identity() != stop;) {
        m = KNTransformConcat(m, transformToParent(*current));
        // The superlayer is fetched while the old holder still keeps current alive; only then is
        // the old view let go and current moved on.
        holder = current->superlayer();
        current = holder.get();
    }
    return m;
}

// Carries over the timing settings alone; the animations inside the group are not copied.
std::shared_ptr<platform::AnimationGroup> KNValueTransformer::duplicateGroup(const platform::AnimationGroup& group) {
    auto copy = platform::AnimationGroup::create();
    copy->setDuration(group.duration());
    copy->setFillMode(group.fillMode());
    copy->setBeginTime(group.beginTime());
    copy->setRemovedOnCompletion(group.isRemovedOnCompletion());
    copy->setRepeatCount(group.repeatCount());
    return copy;
}

void KNValueTransformer::printHierarchyOfLayer(const platform::Layer& layer, int depth) {
    // A negative depth would turn into a huge length in the cast, so it is raised to 0.
    const std::string tabs(static_cast<size_t>(std::max(depth, 0)), '\t');
    const Point position = layer.position();
    const platform::Rect frame = layer.frame();
    platform::log("layer %s", (tabs + describe(layer)).c_str());
    platform::log("%s position %f %f", tabs.c_str(), position.x, position.y);
    platform::log("%s frame %f %f %f %f", tabs.c_str(), frame.origin.x, frame.origin.y, frame.size.width,
                  frame.size.height);
    for (const auto& sublayer : layer.sublayers()) printHierarchyOfLayer(*sublayer, depth + 1);
}
