// KTExpressionSetters: the attribute table, and the conversions between model objects and script values
// that every native shares.
#include <cmath>
#include <unordered_map>

#include "kinetra/expressions/KTExpressionInterface.h"
#include "kinetra/expressions/KTExpressionReference.h"
#include "kinetra/expressions/KTExpressionSetters.h"
#include "kinetra/model/KNLayerInformation.h"
#include "kinetra/model/KNProperty.h"
#include "kinetra/model/KTAnimationInformation.h"
#include "kinetra/render/KTAnimation.h"

namespace {

using platform::ScriptValue;

// These values steer the two switches in getValueForArgument. A new one also needs an entry in the
// attributes() table, and it is treated as needing a layer unless the first switch lists it.
enum class Attribute {
    NumLayers, Duration, FrameDuration, PixelAspect, Value, Velocity, Speed, NumKeys, Active, Enabled,
    PropertyIndex, Width, Height, Index, Parent, HasParent, InPoint, OutPoint, AnchorPoint, Position, Scale,
    Rotation, Opacity, Name, Orientation, RotationX, RotationY, Time
};

// The table is built once, on the first call, and then shared. Its keys are case-sensitive and
// start with a capital, so evalNative raises the first letter of a script name before asking:
// width is looked up as Width.
const std::unordered_map<std::string, Attribute>& attributes() {
    static const std::unordered_map<std::string, Attribute> table = {
        {"NumLayers", Attribute::NumLayers}, {"Duration", Attribute::Duration},
        {"FrameDuration", Attribute::FrameDuration}, {"PixelAspect", Attribute::PixelAspect},
        {"Value", Attribute::Value}, {"Velocity", Attribute::Velocity}, {"Speed", Attribute::Speed},
        {"NumKeys", Attribute::NumKeys}, {"Active", Attribute::Active}, {"Enabled", Attribute::Enabled},
        {"PropertyIndex", Attribute::PropertyIndex}, {"Width", Attribute::Width}, {"Height", Attribute::Height},
        {"Index", Attribute::Index}, {"Parent", Attribute::Parent}, {"HasParent", Attribute::HasParent},
        {"InPoint", Attribute::InPoint}, {"OutPoint", Attribute::OutPoint},
        {"AnchorPoint", Attribute::AnchorPoint}, {"Position", Attribute::Position}, {"Scale", Attribute::Scale},
        {"Rotation", Attribute::Rotation}, {"Opacity", Attribute::Opacity}, {"Name", Attribute::Name},
        {"Orientation", Attribute::Orientation}, {"RotationX", Attribute::RotationX},
        {"RotationY", Attribute::RotationY}, {"Time", Attribute::Time},
    };
    return table;
}

// A null group gives null instead of failing, so calls can be nested: transformMember passes the
// result of one lookup straight into the next, and a layer without a TransformGroup simply yields
// null. The returned pointer is borrowed from the group, which keeps ownership.
KNProperty* memberOf(KNPropertyGroup* group, const std::string& name) {
    if (!group) return nullptr;
    auto it = group->getProperties().find(name);
    return it == group->getProperties().end() ? nullptr : it->second.get();
}

// The model names the rotations RotateX, RotateY and RotateZ.
KNProperty* transformMember(KNLayerInformation* layer, const std::string& name) {
    return memberOf(memberOf(layer, "TransformGroup"), name);
}

// Component i of the property's current value; 0 for a component the value lacks.
float component(KNProperty* property, int i) { return property->getValue()->value().get(i); }

// Dereferences the current interface without a check. The helpers below rely on
// getValueForArgument having returned early when there is none, so any new caller must make the
// same test first.
platform::ScriptContext& context() { return *KTExpressionInterface::currentInterface()->context(); }

ScriptValue number(double v) { return context().makeNumber(v); }
// A missing property gives an empty ScriptValue, not 0, so an absent member stays distinct from
// one whose value is zero.
ScriptValue firstComponent(KNProperty* property) {
    return property ? number(static_cast<double>(component(property, 0))) : ScriptValue();
}
// A present property gives exactly three elements, whatever its own component count: a value of
// (10, 20) becomes [10, 20, 0]. Scripts can thus index the third element of a two-dimensional
// position. A missing property gives an empty value, not an array.
ScriptValue threeComponents(KNProperty* property) {
    if (!property) return {};
    std::vector<ScriptValue> elements;
    for (int i = 0; i < 3; ++i) elements.push_back(number(static_cast<double>(component(property, i))));
    return context().makeArray(elements);
}

// Starts from the property if there is one, else from the layer, and replaces that with the parent
// layer only if the whole chain succeeds: a Parent member, a live animation with its information,
// and an entry for the ID. If any link is missing, the member returned looks properties up on the
// starting group instead.
ScriptValue parentAttribute(KNLayerInformation* layer, KNProperty* property) {
    KTExpressionInterface& interface = *KTExpressionInterface::currentInterface();
    KNPropertyGroup* group = property ? static_cast<KNPropertyGroup*>(property) : layer;
    if (KNProperty* parentID = memberOf(layer, "Parent")) {
        std::shared_ptr<KTAnimation> animation = layer->getAnimation();
        const auto& information = animation ? animation->animationInformation() : nullptr;
        if (information) {
            // The ID is stored as a float component, so it is cut to a whole number before the
            // lookup. Going through toInt32 keeps a value outside the 32-bit range, or a NaN, from
            // being an undefined cast.
            const std::int32_t id = KTExpressionSetters::toInt32(std::trunc(component(parentID, 0)));
            auto it = information->layerByID().find(id);
            if (it != information->layerByID().end() && it->second) {
                group = it->second.get();
                // Set only when the parent was found, and before the continuation is made below.
                // In the fallback case the interface keeps whatever parent reference it already
                // had.
                interface.setParentReference(interface.referenceValue(group));
            }
        }
    }
    auto reference = KTExpressionReference::expressionReferenceForPropertyGroup(group);
    return interface.continuation(KTExpressionInterface::Lookup::Property, reference);
}

}  // namespace

// Follows the ToInt32 rule of ECMAScript: drop the fraction, wrap modulo 2^32, then read the
// result as signed. 4294967297 gives 1, 3000000000 gives -1294967296, and NaN or an infinity gives
// 0.
std::int32_t KTExpressionSetters::toInt32(double number) {
    if (!std::isfinite(number)) return 0;
    const double truncated = std::trunc(number);
    // fmod keeps the sign of its first operand, so a negative input leaves a negative remainder
    // here. The next line shifts it into 0 to 2^32: -1 becomes 4294967295, which ends up as -1
    // again after the signed cast.
    const double wrapped = std::fmod(truncated, 4294967296.0);
    const double positive = wrapped < 0 ? wrapped + 4294967296.0 : wrapped;
    // The step through uint32_t matters: a double above 2147483647 converted straight to a signed
    // 32-bit integer would be undefined behaviour.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(positive));
}

// Returns NaN for a value that is not an array or an index past its end, so the caller can tell a
// missing element from a real 0. Test the result with isnan, since NaN compares unequal to
// everything.
float KTExpressionSetters::elementAsFloat(const ScriptValue& array, unsigned i) {
    if (!array.isArray() || i >= array.property("length").toNumber()) return NAN;
    return static_cast<float>(array.at(i).toNumber());
}

// Converts recursively, so nested arrays and dictionaries come out as nested script values. A Null
// object becomes an empty ScriptValue, which the natives use for having no result, while Undefined
// becomes a real script undefined.
ScriptValue KTExpressionSetters::scriptValue(platform::ScriptContext& context, const KTObject& object) {
    switch (object.kind()) {
        case KTObject::Kind::Null: return {};
        case KTObject::Kind::Undefined: return context.makeUndefined();
        case KTObject::Kind::Number: return context.makeNumber(object.number());
        case KTObject::Kind::String: return context.makeString(object.string());
        case KTObject::Kind::Array: {
            std::vector<ScriptValue> elements;
            for (const KTObject& element : object.array()) {
                ScriptValue v = scriptValue(context, element);
                // A Null element converts to an empty ScriptValue, so a script null takes its
                // place. The array keeps its length and positions: 1, Null, 3 stays three elements
                // long.
                elements.push_back(v.isEmpty() ? context.makeNull() : v);
            }
            return context.makeArray(elements);
        }
        case KTObject::Kind::Dictionary: {
            ScriptValue result = context.makeObject();
            for (const auto& [key, value] : object.dictionary()) result.setProperty(key, scriptValue(context, value));
            return result;
        }
        case KTObject::Kind::Point:
            return context.makeArray({context.makeNumber(object.point().x), context.makeNumber(object.point().y)});
        case KTObject::Kind::Color: {
            const platform::Color c = object.color();
            return context.makeArray({context.makeNumber(c.red), context.makeNumber(c.green),
                                      context.makeNumber(c.blue), context.makeNumber(c.alpha)});
        }
    }
    return {};
}

// Works in two passes: the first switch checks that the object the attribute reads from is there,
// the second computes the value and may then dereference it freely. An empty result covers an
// unknown name, no running interface and missing data alike; evalNative turns it into undefined.
ScriptValue KTExpressionSetters::getValueForArgument(const std::string& name, KNLayerInformation* layer,
                                                     KNProperty* property) {
    if (!KTExpressionInterface::currentInterface()) return {};
    auto it = attributes().find(name);
    if (it == attributes().end()) return {};
    platform::ScriptContext& c = context();
    const Attribute attribute = it->second;
    // Attributes of a property need the property, the four that follow need neither pointer, and
    // everything else falls to the default and needs a layer. An attribute that reads the property
    // must be added to the first group, or the second switch could dereference null.
    switch (attribute) {
        case Attribute::Value:
        case Attribute::Velocity:
        case Attribute::Speed:
        case Attribute::NumKeys:
        case Attribute::PropertyIndex:
        case Attribute::Time:
            if (!property) return {};
            break;
        case Attribute::Active:
        case Attribute::Enabled:
        case Attribute::PixelAspect:
        case Attribute::Name:
            break;
        default:
            if (!layer) return {};
    }
    switch (attribute) {
        case Attribute::NumLayers: return number(static_cast<double>(layer->getChildren().size()));
        case Attribute::Duration: {
            KNProperty* in = memberOf(layer, "inPoint");
            KNProperty* out = memberOf(layer, "outPoint");
            // Both ends must exist for the layer's own span to count: an inPoint of 30 and an
            // outPoint of 90 give 60. With either one missing, the duration of the whole animation
            // is used, and without an animation the result is empty.
            if (in && out) return number(static_cast<float>(component(out, 0) - component(in, 0)));
            std::shared_ptr<KTAnimation> animation = layer->getAnimation();
            return animation ? number(animation->animationDuration()) : ScriptValue();
        }
        case Attribute::FrameDuration: {
            std::shared_ptr<KTAnimation> animation = layer->getAnimation();
            // A missing animation or missing information leaves the rate at 0, which the next line
            // catches before dividing. A rate of 25 gives 0.04.
            const double rate = animation && animation->animationInformation()
                                    ? animation->animationInformation()->frameRate() : 0;
            return rate != 0 ? number(1.0 / rate) : ScriptValue();
        }
        case Attribute::PixelAspect: return number(1);
        // Value, Velocity and Speed go through the same samplers as the member functions
        // ValueAtTime, VelocityAtTime and SpeedAtTime, with the property's own time in place of a
        // script argument.
        case Attribute::Value: return scriptValue(c, valueAtTime(property->getTime(), property));
        case Attribute::Velocity: return scriptValue(c, velocityAtTime(property->getTime(), property));
        case Attribute::Speed: return scriptValue(c, speedAtTime(property->getTime(), property));
        case Attribute::NumKeys: return number(static_cast<double>(property->getKeys().size()));
        case Attribute::Active:
        case Attribute::Enabled: return c.makeBoolean(true);
        case Attribute::PropertyIndex: return number(property->getAEIndex());
        case Attribute::Width: return firstComponent(memberOf(layer, "Width"));
        case Attribute::Height: return firstComponent(memberOf(layer, "Height"));
        // Counts from the end of the parent's child list, starting at 1. With three children, the
        // one at position 0 gets 3 and the one at position 2 gets 1. If the layer is not in the
        // list, p reaches the size and the result is 0.
        case Attribute::Index: {
            KNLayerInformation* parent = layer->getParent();
            if (!parent) return {};
            const auto& children = parent->getChildren();
            size_t p = 0;
            while (p < children.size() && children[p].get() != layer) ++p;
            return number(static_cast<double>(children.size() - p));
        }
        case Attribute::Parent: return parentAttribute(layer, property);
        // Tests only that the Parent member exists. Whether its ID leads to a layer is decided
        // separately in parentAttribute, so true here does not promise that Parent yields another
        // layer.
        case Attribute::HasParent: return c.makeBoolean(memberOf(layer, "Parent") != nullptr);
        // As the player takes a layer without them: from 0, with no end before the animation's.
        case Attribute::InPoint: {
            KNProperty* in = memberOf(layer, "inPoint");
            return in ? firstComponent(in) : number(0);
        }
        case Attribute::OutPoint: {
            if (KNProperty* out = memberOf(layer, "outPoint")) return firstComponent(out);
            std::shared_ptr<KTAnimation> animation = layer->getAnimation();
            return animation ? number(animation->animationDuration()) : ScriptValue();
        }
        case Attribute::AnchorPoint: return threeComponents(transformMember(layer, "AnchorPoint"));
        case Attribute::Position: return threeComponents(transformMember(layer, "Position"));
        case Attribute::Scale: return threeComponents(transformMember(layer, "Scale"));
        case Attribute::Rotation: return firstComponent(transformMember(layer, "RotateZ"));
        case Attribute::Opacity: return firstComponent(transformMember(layer, "Opacity"));
        // The property's label wins over the layer's name. The first switch lets this attribute
        // through with both pointers null, which is why the layer is tested here.
        case Attribute::Name: {
            if (property) return c.makeString(property->getLabel());
            if (!layer) return {};
            auto& information = layer->getInformation();
            auto entry = information.find("Name");
            return entry == information.end() ? ScriptValue() : c.makeString(entry->second);
        }
        case Attribute::Orientation: return threeComponents(transformMember(layer, "Orientation"));
        case Attribute::RotationX: return firstComponent(transformMember(layer, "RotateX"));
        case Attribute::RotationY: return firstComponent(transformMember(layer, "RotateY"));
        case Attribute::Time: return number(property->getTime());
    }
    return {};
}
