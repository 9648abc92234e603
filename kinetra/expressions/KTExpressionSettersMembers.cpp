// KTExpressionSetters: member functions of properties and layers (sampling, loops, nearest key, lookups
// of groups, keys, layers and effects, space conversions) and the unwrapping of proxy arguments.
#include <cmath>

#include "kinetra/expressions/KTExpressionInterface.h"
#include "kinetra/expressions/KTExpressionReference.h"
#include "kinetra/expressions/KTExpressionSetters.h"
#include "kinetra/model/KNKeyFrame.h"
#include "kinetra/model/KNLayerInformation.h"
#include "kinetra/model/KNProperty.h"
#include "kinetra/model/KNValueTransformer.h"
#include "kinetra/render/KTAnimation.h"
#include "kinetra/render/KTLayerProxy.h"
#include "kinetra/render/LayerProtocol.h"

namespace {

using platform::ScriptCall;
using platform::ScriptValue;
using Lookup = KTExpressionInterface::Lookup;

// Returns a raw pointer that does not keep the interface alive, and null when nothing is running.
// The member functions below run later than they are made, so each asks again at call time instead
// of capturing the interface.
KTExpressionInterface* running() { return KTExpressionInterface::currentInterface().get(); }

// Dereferences running() without a test. functionBlockWithName has already returned for a null
// interface before any of the makers here is reached.
ScriptValue makeMember(const std::string& name, platform::NativeFunction function) {
    return running()->context()->makeContinuation(name, std::move(function));
}

// A member that forwards (a, b) to the running interface's lookup with a reference to the group.
ScriptValue forwarding(Lookup which, KNPropertyGroup* group) {
    return running()->continuation(which, KTExpressionReference::expressionReferenceForPropertyGroup(group));
}

using Sampler = KTObject (*)(double, KNProperty*);

// Shared by the three AtTime members, which differ only in the sample function passed in. The
// closure holds the property as a raw pointer, so the property must outlive the script value made
// here.
ScriptValue sampler(const std::string& name, Sampler sample, KNProperty* property) {
    return makeMember(name, [sample, property](ScriptCall& call) -> ScriptValue {
        if (!running() || !property) return {};
        // Unwrapped before the type test, because a proxy is an object and would fail isNumber
        // even when it stands for a number. An argument that is still not a number gives an empty
        // result.
        const ScriptValue t = KTExpressionSetters::ensureValue(call.argument(0));
        if (!t.isNumber()) return {};
        return KTExpressionSetters::scriptValue(*running()->context(), sample(t.toNumber(), property));
    });
}

// One body serves all four loop members. The second script argument is read as a whole count or as
// a float duration depending on withDuration; the other of the two keeps its default, 0 or unset,
// when passed to loopForProperty.
ScriptValue loop(const std::string& name, KNProperty* property, bool isOut, bool withDuration) {
    return makeMember(name, [property, isOut, withDuration](ScriptCall& call) -> ScriptValue {
        if (!running() || !property) return {};
        const std::string type = KTExpressionSetters::ensureValue(call.argument(0)).toString();
        const ScriptValue second = KTExpressionSetters::ensureValue(call.argument(1));
        std::int32_t n = 0;
        brisk::optional<float> duration;
        if (withDuration) {
            // A duration left out stays unset, so loopForProperty can tell it from a duration of
            // 0. The count has no such state: leaving it out is the same as passing 0.
            if (!second.isUndefined() && !second.isEmpty()) duration = static_cast<float>(second.toNumber());
        } else if (!second.isUndefined() && !second.isEmpty()) {
            n = KTExpressionSetters::toInt32(second.toNumber());
        }
        const brisk::optional<BKValue> value =
            KTExpressionSetters::loopForProperty(property, type, n, duration, isOut);
        if (!value.has_value()) return {};
        return KTExpressionSetters::scriptValue(
            *running()->context(), KNValueTransformer::NSObjectFromBKValue(value.value(), property->getValueType()));
    });
}

// The layer's world transform up to the root. Frame-driven playback folds the transforms of the static
// layers that have no layer of their own into the proxy's transform; the walk passes over them so that
// they count once.
platform::Transform3D worldTransform(KNLayerInformation& layer, const LayerProtocol* root) {
    // Without a proxy there is no transform to read, so the layer counts as lying directly in
    // world space.
    const std::shared_ptr<KTLayerProxy>& proxy = layer.getLayerProxy();
    if (!proxy) return platform::Transform3D::identity();
    std::shared_ptr<LayerProtocol> above = proxy->superlayer();
    // Each match moves one ancestor up and starts the scan again, since the next ancestor may
    // stand anywhere in the static list. With static layers A and B and the chain B, A, root, the
    // first pass skips B, the second skips A, and the third finds no match and ends the loop.
    for (bool skipped = true; skipped && above;) {
        skipped = false;
        for (const auto& folded : layer.getStaticLayers())
            if (folded && !folded->hasInteralLayer() && folded->identity() == above->identity()) {
                above = above->superlayer();
                skipped = true;
                break;
            }
    }
    // The root's own transform is never part of the result, so when the next ancestor is the root,
    // the proxy's transform is all there is.
    if (root && above && above->identity() == root->identity())
        return platform::Transform3D::concat(platform::Transform3D::identity(), proxy->transform());
    // The proxy's transform comes first and those of its ancestors follow, from the inside out. If
    // no ancestor is left, transformFromLayer returns the identity for the null pointer. With a
    // null root the walk goes on to the topmost layer.
    return platform::Transform3D::concat(proxy->transform(), KTExpressionSetters::transformFromLayer(above.get(), root));
}

// The World kinds use the matrix built by worldTransform, the Comp kinds the model's
// layer-to-ancestor transform. Kinds ending in Vec map a direction, so translation does not affect
// them.
enum class Conversion { ToWorld, ToWorldVec, FromWorld, FromWorldVec, ToComp, ToCompVec, FromComp, FromCompVec };

// An explicit layer takes precedence; otherwise the layer that holds the property is used. With
// neither, or with no interface running at call time, the member returns an empty value. Both
// pointers are captured raw and must outlive the member.
ScriptValue conversion(const std::string& name, Conversion kind, KNProperty* property, KNLayerInformation* layer) {
    return makeMember(name, [kind, property, layer](ScriptCall& call) -> ScriptValue {
        KTExpressionInterface* I = running();
        KNLayerInformation* L = layer ? layer : (property ? property->getLayerInformation() : nullptr);
        if (!I || !L) return {};
        const Vec3 p = KTExpressionSetters::vectorFromValue(KTExpressionSetters::ensureValue(call.argument(0)));
        std::shared_ptr<KTAnimation> animation = L->getAnimation();
        // The layer where it is drawn at the current time.
        L->evaluateTransformExpressions();
        // Both update calls have to come before worldTransform reads the proxy's transform below;
        // otherwise the conversion would use the placement from an earlier evaluation.
        L->updateTransformIfNecessary();
        std::shared_ptr<LayerProtocol> root = animation ? LayerProtocol::forLayer(animation->rootLayer()) : nullptr;
        std::shared_ptr<LayerProtocol> own = LayerProtocol::forLayer(L->getLayer());
        using S = KTExpressionSetters;
        const platform::Transform3D world = worldTransform(*L, root.get());
        Vec3 r;
        switch (kind) {
            case Conversion::ToWorld: r = S::mapPoint(world, p); break;
            case Conversion::ToWorldVec: r = S::mapVector(world, p); break;
            // The From kinds run the same matrix backwards. For the Comp kinds, convertPoint and
            // convertVector do the inversion themselves, which is why they receive the root first
            // and the layer second.
            case Conversion::FromWorld: r = S::mapPoint(world.inverted(), p); break;
            case Conversion::FromWorldVec: r = S::mapVector(world.inverted(), p); break;
            case Conversion::ToComp: r = S::convertPointToScreen(p, own.get(), root.get()); break;
            case Conversion::ToCompVec: r = S::convertVectorToScreen(p, own.get(), root.get()); break;
            case Conversion::FromComp: r = S::convertPoint(p, root.get(), own.get()); break;
            case Conversion::FromCompVec: r = S::convertVector(p, root.get(), own.get()); break;
        }
        platform::ScriptContext& c = *I->context();
        // The answer has three elements even when the script passed a point with two, since
        // vectorFromValue fills the missing one with 0.
        return c.makeArray({c.makeNumber(r.x), c.makeNumber(r.y), c.makeNumber(r.z)});
    });
}

}  // namespace

// Unwraps one level, and only while the interface uses proxies: an object with a value property is
// replaced by that property. Numbers, strings and objects without such a property, ordinary arrays
// among them, come back unchanged, so calling this on an already unwrapped argument does no harm.
ScriptValue KTExpressionSetters::ensureValue(const ScriptValue& value) {
    KTExpressionInterface* I = running();
    if (value.isEmpty() || value.isUndefined() || !I || !I->useProxies()) return value;
    if (!value.isObject()) return value;
    ScriptValue inner = value.property("value");
    return inner.isEmpty() || inner.isUndefined() ? value : inner;
}

// Relies on the keys being in ascending time order: the scan stops at the first key at or after t,
// and the last one before it is the other candidate. Returns null for a null property or one
// without keys; the key stays owned by the property.
KNKeyFrame* KTExpressionSetters::nearestKey(KNProperty* property, double t) {
    if (!property) return nullptr;
    KNKeyFrame* before = nullptr;
    KNKeyFrame* after = nullptr;
    for (const auto& key : property->getKeys()) {
        if (key->getTime() < t) {
            before = key.get();
        } else {
            after = key.get();
            break;
        }
    }
    // Before the first key or after the last one there is a candidate on one side only, and it is
    // returned however far away it is.
    if (!before || !after) return before ? before : after;
    // The later key must be closer by more than 0.001 to win, so ties go to the earlier one. With
    // keys at 1 and 2, a time of 1.5 gives the key at 1, while 1.6 compares 0.6 with 0.401 and
    // gives the key at 2.
    return std::fabs(before->getTime() - t) > std::fabs(after->getTime() - t) + 0.001 ? after : before;
}

// Mostly returns a callable for the name without running it; the script or memberNative calls it
// later. Names are matched exactly, with a capital first letter, and an unknown one gives an empty
// value, which memberNative takes as having nothing to call.
ScriptValue KTExpressionSetters::functionBlockWithName(const std::string& name, KNProperty* property,
                                                       KNLayerInformation* layer) {
    KTExpressionInterface* I = running();
    if (!I) return {};
    KNPropertyGroup* G = property ? static_cast<KNPropertyGroup*>(property) : layer;
    if (name == "ValueAtTime") return sampler(name, &valueAtTime, property);
    if (name == "VelocityAtTime") return sampler(name, &velocityAtTime, property);
    if (name == "SpeedAtTime") return sampler(name, &speedAtTime, property);
    if (name == "LoopIn") return loop(name, property, false, false);
    if (name == "LoopInDuration") return loop(name, property, false, true);
    if (name == "LoopOut") return loop(name, property, true, false);
    if (name == "LoopOutDuration") return loop(name, property, true, true);
    if (name == "NearestKey") {
        return makeMember(name, [property](ScriptCall& call) -> ScriptValue {
            KTExpressionInterface* current = running();
            if (!current) return {};
            const double t = ensureValue(call.argument(0)).toNumber();
            KNKeyFrame* key = nearestKey(property, t);
            if (!key) return {};
            // createKeyProxy takes no argument, so the key is stored as the parent reference
            // immediately before it is called; keep the two together. Without proxies the key
            // travels inside the continuation's own reference instead.
            if (current->useProxies()) {
                current->setParentReference(current->referenceValue(key));
                return current->createKeyProxy();
            }
            return current->continuation(Lookup::KeyMember, KTExpressionReference::expressionReferenceForKeyFrame(key));
        });
    }
    if (name == "PropertyGroup") return forwarding(Lookup::PropertyGroup, property);
    if (name == "Content") {
        // The first member labelled Contents becomes the group to search. If there is none, the
        // lookup runs on the property itself, so content can be addressed from a group that has no
        // such level.
        KNPropertyGroup* held = property;
        if (G)
            for (const auto& member : G->getPropertyList())
                if (member && member->getLabel() == "Contents") {
                    held = member.get();
                    break;
                }
        return forwarding(Lookup::Property, held);
    }
    if (name == "Key") return forwarding(Lookup::KeyNumber, G);
    if (name == "Layer") return I->layerParseBlock();
    if (name == "Effect") {
        // The effects are looked up inside EffectParade when the group has one, otherwise in the
        // group itself. The parent reference is changed here, when the member is fetched, not when
        // the script calls it with an effect name.
        KNPropertyGroup* held = G;
        if (G) {
            auto it = G->getProperties().find("EffectParade");
            if (it != G->getProperties().end() && it->second) {
                held = it->second.get();
                I->setParentReference(I->referenceValue(held));
            }
        }
        return forwarding(Lookup::Property, held);
    }
    static const std::pair<const char*, Conversion> conversions[] = {
        {"ToWorld", Conversion::ToWorld}, {"ToWorldVec", Conversion::ToWorldVec},
        {"FromWorld", Conversion::FromWorld}, {"FromWorldVec", Conversion::FromWorldVec},
        {"ToComp", Conversion::ToComp}, {"ToCompVec", Conversion::ToCompVec},
        {"FromComp", Conversion::FromComp}, {"FromCompVec", Conversion::FromCompVec},
    };
    for (const auto& [member, kind] : conversions)
        if (name == member) return conversion(name, kind, property, layer);
    return {};
}
