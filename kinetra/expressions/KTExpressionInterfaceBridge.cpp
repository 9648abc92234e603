// KTExpressionInterface: the native bridge. Scripts navigate the composition, layers, property groups,
// properties and keyframes through these natives; each step ends in a value, an Error value or a handle on
// a model object (a proxy, or in call mode a continuation). Natives read the running interface when they
// run and never hold one.
#include "kinetra/expressions/KTExpressionInterface.h"
#include "kinetra/expressions/KTExpressionReference.h"
#include "kinetra/expressions/KTExpressionSetters.h"
#include "kinetra/expressions/KTExpressionTools.h"
#include "kinetra/model/KNKeyFrame.h"
#include "kinetra/model/KNLayerInformation.h"
#include "kinetra/model/KNProperty.h"
#include "kinetra/model/KNValueTransformer.h"
#include "kinetra/render/KTAnimation.h"

namespace {

using platform::ScriptCall;
using platform::ScriptValue;
using Lookup = KTExpressionInterface::Lookup;

// Borrowed pointer to the interface whose evaluation is running, looked up anew by each native. It
// is null when the slot is empty, which is why the natives test it first and answer with an empty
// value.
KTExpressionInterface* running() { return KTExpressionInterface::currentInterface().get(); }

// A reference argument: absent for undefined and null (and missing); present otherwise, with the model
// objects of a real reference and nothing for any other value a script passes.
struct ReferenceArgument {
    // Keeps "no reference was passed" apart from "something else was passed". With present true
    // and both pointers null, the script handed over a value that is not a reference, and
    // keyNumberLookup then refuses instead of falling back to the current property.
    bool present = false;
    KNPropertyGroup* group = nullptr;
    KNKeyFrame* key = nullptr;
};

// The shared reference is let go when the block below ends, so the result holds plain pointers and
// keeps neither the group nor the keyframe alive. Use it within the native call that made it.
ReferenceArgument referenceArgument(KTExpressionInterface& interface, const ScriptValue& value) {
    ReferenceArgument argument;
    if (value.isEmpty() || value.isUndefined() || value.isNull()) return argument;
    argument.present = true;
    if (auto reference = interface.referenceFrom(value)) {
        argument.group = reference->property();
        argument.key = reference->key();
    }
    return argument;
}

// A null group or one of another kind gives null, so callers can pass a lookup's result straight
// in and test only the outcome.
KNLayerInformation* asLayer(KNPropertyGroup* group) { return dynamic_cast<KNLayerInformation*>(group); }
KNProperty* asProperty(KNPropertyGroup* group) { return dynamic_cast<KNProperty*>(group); }

// A member of a group's by-name map, without adding one.
KNPropertyGroup* member(KNPropertyGroup* group, const std::string& name) {
    // Accepting null lets callers pass currentLayer() unchecked: without a layer, the member is
    // simply not found.
    if (!group) return nullptr;
    auto it = group->getProperties().find(name);
    return it == group->getProperties().end() ? nullptr : it->second.get();
}

// Null counts as absent just as undefined does. thisPropertyNative relies on this when it passes
// null as the second argument of the property lookup.
bool isAbsent(const ScriptValue& v) { return v.isUndefined() || v.isNull(); }

// An empty value is not converted but read as an empty string, so a name lookup gets a text in
// either case.
std::string textOf(const ScriptValue& v) { return v.isEmpty() ? std::string() : v.toString(); }

// Only the first byte changes: "value" becomes "Value" and "inPoint" becomes "InPoint". The cast
// to unsigned char is needed because toupper is undefined for negative char values, which bytes of
// non-ASCII names can be.
std::string capitalized(std::string name) {
    if (!name.empty()) name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    return name;
}

ScriptValue scriptValue(KTExpressionInterface& interface, const KTObject& object) {
    return KTExpressionSetters::scriptValue(*interface.context(), object);
}

// Element n of an array value, for 0 <= n < length.
ScriptValue elementOf(const ScriptValue& array, double n) {
    // Written as !(n >= 0) so that NaN is refused too; n < 0 would let it through to the cast
    // below, where converting NaN to an integer is undefined.
    if (!array.isArray() || !(n >= 0)) return {};
    if (n >= array.property("length").toNumber()) return {};
    // The cast drops the fraction: in an array of length 3, 2.9 passes the bound and reads element
    // 2, while 3 has already been refused.
    return array.at(static_cast<unsigned>(n));
}

// --- the lookup callbacks ---

ScriptValue layerLookup(ScriptCall& call) {
    KTExpressionInterface* I = running();
    if (!I) return {};
    const ReferenceArgument reference = referenceArgument(*I, call.argument(2));
    KNLayerInformation* parent = nullptr;
    // Only a reference to a layer sets the parent. Without one, or with a reference to something
    // else, the search is among the children of the current layer's parent, that is, the current
    // layer's siblings.
    if (reference.present && asLayer(reference.group)) parent = asLayer(reference.group);
    else if (I->currentLayer()) parent = I->currentLayer()->getParent();
    const ScriptValue a = call.argument(0);
    KNPropertyGroup* found = nullptr;
    if (a.isString()) {
        // The parent may be null here, unlike in the number branch, which needs its children; the
        // animation is passed as well.
        found = KTExpressionTools::findLayerWithName(a.toString(), parent, I->animation().get());
    } else if (a.isNumber() && parent) {
        const std::int64_t i = KTExpressionSetters::toInt32(a.toNumber());
        const auto& children = parent->getChildren();
        const auto n = static_cast<std::int64_t>(children.size());
        // Layer numbers start at 1 and count from the back of the children: with three children, 1
        // reads children[2] and 3 reads children[0]. Numbers outside 1 to n leave found null.
        if (i >= 1 && i <= n) found = children[static_cast<size_t>(n - i)].get();
    }
    // A miss takes this path too: the script gets whatever handleOnGroup makes of null, not an
    // empty value.
    return I->handleOnGroup(found);
}

ScriptValue propertyGroupLookup(ScriptCall& call) {
    KTExpressionInterface* I = running();
    if (!I) return {};
    KNPropertyGroup* group = referenceArgument(*I, call.argument(2)).group;
    const ScriptValue levels = call.argument(0);
    // No argument means one step up. With 2 the loop below ends at the container's container.
    std::int64_t steps = levels.isUndefined() ? 1 : KTExpressionSetters::toInt32(levels.toNumber());
    // Zero or a negative count does not mean the group itself: the handle then refers to nothing.
    if (steps <= 0) group = nullptr;
    // Past the top container the handle refers to nothing.
    for (; steps > 0 && group; --steps) group = group->getParentContainer();
    return I->handleOnGroup(group);
}

ScriptValue keyMemberLookup(ScriptCall& call) {
    KTExpressionInterface* I = running();
    if (!I) return {};
    const ReferenceArgument reference = referenceArgument(*I, call.argument(2));
    const ScriptValue memberName = call.argument(0);
    // Members are read only from a real keyframe reference. A call without one drops to the end
    // and gets something it can go on asking.
    if (reference.present && reference.key) {
        KNKeyFrame* key = reference.key;
        if (memberName.isString()) {
            // Capitalizing lets "value" and "Value" name the same member. A name other than the
            // three below ends in an Error value that is returned, not thrown.
            const std::string name = capitalized(memberName.toString());
            if (name == "Value") return scriptValue(*I, KNValueTransformer::NSObjectFromKNKeyFrame(key));
            if (name == "Time") return I->context()->makeNumber(key->getTime());
            if (name == "Index") return I->context()->makeNumber(key->getIndex());
            return I->context()->makeError("Trying to access out of bounds value");
        }
        if (memberName.isNumber()) {
            const double n = memberName.toNumber();
            const BKValue& value = key->getValue()->value();
            // A number picks a component of the keyframe's value, from 0: for a value of two
            // components, 0 and 1 answer. With 2 the test fails and control falls through to the
            // key proxy or the callback below.
            if (n >= 0 && n < value.size()) return I->context()->makeNumber(value[static_cast<int>(n)]);
        }
    }
    // In call mode the callback returns itself, so the script can call it again; in proxy mode a
    // key proxy takes that part.
    if (I->useProxies()) return I->createKeyProxy();
    return I->keyBlock();
}

ScriptValue keyNumberLookup(ScriptCall& call) {
    KTExpressionInterface* I = running();
    if (!I) return {};
    const ReferenceArgument reference = referenceArgument(*I, call.argument(2));
    // A bare key(1) in a script has no reference and so means the property being evaluated. A
    // value that was passed but is no reference gives a null group, and the result is empty.
    KNPropertyGroup* group = reference.present ? reference.group : I->currentProperty();
    KNProperty* property = asProperty(group);
    if (!property) return {};
    const ScriptValue n = call.argument(0);
    if (!n.isNumber()) return {};
    const std::int64_t i = KTExpressionSetters::toInt32(n.toNumber());
    const auto& keys = property->getKeys();
    // Key numbers start at 1: with four keys, 1 reads keys[0] and 4 reads keys[3], while 0 and 5
    // give an Error value. The test must come before the subtraction in the index below.
    if (i < 1 || i > static_cast<std::int64_t>(keys.size()))
        return I->context()->makeError("Trying to access out of bounds key");
    return I->handleOnKey(keys[static_cast<size_t>(i - 1)].get());
}

ScriptValue propertyLookup(ScriptCall& call) {
    KTExpressionInterface* I = running();
    if (!I) return {};
    const ReferenceArgument reference = referenceArgument(*I, call.argument(2));
    KNPropertyGroup* O = reference.group;
    if (!O) return {};
    KNProperty* OProperty = asProperty(O);
    // The layer whose attributes can answer: the group itself when it is a layer, else the layer
    // the property belongs to. It is null for a plain property group.
    KNLayerInformation* layer = asLayer(O) ? asLayer(O) : (OProperty ? OProperty->getLayerInformation() : nullptr);
    const ScriptValue g = call.argument(0);
    const ScriptValue h = call.argument(1);
    // The second argument is a switch: present, it asks for the value, and absent or null, for a
    // handle to navigate further. "name" is answered as a value in either case.
    const bool wantValue = !isAbsent(h) || (g.isString() && g.toString() == "name");

    KNPropertyGroup* S = nullptr;
    if (g.isNumber()) {
        const double n = g.toNumber();
        // A child at that index comes first. Only a property without such a child is read by
        // component: for a value of [10, 20], 1 gives 20 and 2 falls through to an empty result.
        S = KTExpressionTools::getPropertyAtIndex(KTExpressionSetters::toInt32(n), O);
        if (!S && OProperty) {
            const ScriptValue value =
                scriptValue(*I, KTExpressionSetters::valueAtTime(OProperty->getTime(), OProperty));
            ScriptValue element = elementOf(value, n);
            if (!element.isEmpty()) return element;
        }
    } else if (!g.isEmpty()) {
        S = KTExpressionTools::findPropertyWithName(g.toString(), O);
    }
    // When a value is wanted but the match is a plain group, neither this line nor the next one
    // returns, and the name is tried as an attribute below.
    if (S && wantValue && asProperty(S))
        return scriptValue(*I, KNValueTransformer::NSObjectFromKNProperty(asProperty(S)));
    if (S && !wantValue) return I->handleOnGroup(S);

    // A member by name: an attribute, else a member function.
    if (!g.isString()) return {};
    // In proxy mode the first letter's case does not matter; in call mode the name must match as
    // the script wrote it.
    const std::string name = I->useProxies() ? capitalized(g.toString()) : g.toString();
    ScriptValue value = KTExpressionSetters::getValueForArgument(name, layer, OProperty);
    // An empty value means that no attribute has this name. The function lookup gets a layer only
    // when the group itself is one, not the layer that owns a property.
    if (value.isEmpty())
        return KTExpressionSetters::functionBlockWithName(name, OProperty, asLayer(O));
    if (wantValue || I->useProxies() || (value.isObject() && !value.isArray())) return value;
    // Call mode: the attribute waits for a component number or a request for its whole value.
    const KTObject held = KTObject(value.isNumber() ? KTObject(value.toNumber())
                                   : value.isString() ? KTObject(value.toString())
                                   : KTObject());
    // The components are copied out as plain numbers because a continuation that held a script
    // value would keep the context alive. For an array, held stays empty and numbers carries the
    // value.
    std::vector<double> numbers;
    const bool isArray = value.isArray();
    if (isArray)
        for (unsigned i = 0; i < value.property("length").toNumber(); ++i) numbers.push_back(value.at(i).toNumber());
    return I->context()->makeContinuation("attribute", [held, numbers, isArray](ScriptCall& inner) -> ScriptValue {
        KTExpressionInterface* current = running();
        if (!current) return {};
        platform::ScriptContext& context = *current->context();
        const ScriptValue r = inner.argument(0);
        const ScriptValue s = inner.argument(1);
        // The attribute answers only when the second argument is given. With [10, 20, 30] held,
        // (1, null) gives 20, (3, null) gives an empty value and (null, null) gives the whole
        // array.
        if (s.isUndefined()) return {};
        if (r.isNumber()) {
            const double n = r.toNumber();
            if (isArray && n >= 0 && n < static_cast<double>(numbers.size()))
                return context.makeNumber(numbers[static_cast<size_t>(n)]);
            // A number asked of an attribute that is not an array ends here too, so a scalar
            // cannot be read as component 0.
            return {};
        }
        if (isArray) {
            std::vector<ScriptValue> elements;
            for (double x : numbers) elements.push_back(context.makeNumber(x));
            // A new array is built on each call in the running interface's context, so a script
            // that changes it does not alter the held numbers.
            return context.makeArray(elements);
        }
        return KTExpressionSetters::scriptValue(context, held);
    });
}

// --- the other natives ---

ScriptValue getValueNative(ScriptCall& call) {
    KTExpressionInterface* I = running();
    if (!I) return {};
    const ReferenceArgument reference = referenceArgument(*I, call.argument(0));
    if (KNProperty* property = asProperty(reference.group)) {
        if (!property->getValue()->has_value()) return {};
        // This must come before the value is read, so that whatever the property's own evaluation
        // changes shows in the result. It can start a nested evaluation while the calling script
        // is still running.
        property->evaluateExpression(false);
        return scriptValue(*I, KNValueTransformer::NSObjectFromBKValue(property->getValue()->value(),
                                                                         property->getValueType()));
    }
    if (reference.key && reference.key->getValue()->has_value())
        return scriptValue(*I, KNValueTransformer::NSObjectFromKNKeyFrame(reference.key));
    return {};
}

ScriptValue findMemberAtNumber(ScriptCall& call) {
    KTExpressionInterface* I = running();
    if (!I) return {};
    const ReferenceArgument reference = referenceArgument(*I, call.argument(2));
    // Anything but a number becomes -1, which fails the range tests of both branches and so ends
    // in the property proxy at the bottom.
    const double n = call.argument(0).isNumber() ? call.argument(0).toNumber() : -1;
    if (reference.present) {
        if (KNProperty* property = asProperty(reference.group)) {
            ScriptValue element =
                elementOf(scriptValue(*I, KTExpressionSetters::valueAtTime(property->getTime(), property)), n);
            if (!element.isEmpty()) return element;
        } else if (!reference.group && reference.key) {
            const BKValue& value = reference.key->getValue()->value();
            if (n >= 0 && n < value.size()) return I->context()->makeNumber(value[static_cast<int>(n)]);
        }
    }
    return I->createPropertyProxy();
}

// Call mode's thisComp, also behind the continuations of comp and effect.
ScriptValue thisCompNative(ScriptCall& call) {
    KTExpressionInterface* I = running();
    if (!I) return {};
    const ScriptValue referenceValue = call.argument(2);
    KNPropertyGroup* composition = nullptr;
    // Null counts as a given reference here, unlike in referenceArgument: the composition then
    // stays null instead of falling back to the current layer's parent.
    if (!referenceValue.isUndefined() && !referenceValue.isEmpty())
        composition = referenceArgument(*I, referenceValue).group;
    else if (I->currentLayer())
        composition = I->currentLayer()->getParent();
    auto reference = KTExpressionReference::expressionReferenceForPropertyGroup(composition);
    // Only the exact text "Layer" selects the layer lookup; any other first argument, or none,
    // continues into the property lookup. The continuation carries the composition as a native
    // reference.
    const bool layerKind = textOf(call.argument(0)) == "Layer";
    return I->continuation(layerKind ? Lookup::Layer : Lookup::Property, reference);
}

ScriptValue thisLayerNative(ScriptCall& call) {
    KTExpressionInterface* I = running();
    if (!I) return {};
    // The current layer is read at each call, so one function serves whichever expression is
    // running.
    return I->callLookup(Lookup::Property, call.argument(0), call.argument(1), I->referenceValue(I->currentLayer()));
}

ScriptValue thisPropertyNative(ScriptCall& call) {
    KTExpressionInterface* I = running();
    if (!I) return {};
    // The null second argument makes propertyLookup return handles rather than values, except for
    // "name". A second argument from the script is not passed on.
    return I->callLookup(Lookup::Property, call.argument(0), I->context()->makeNull(),
                         I->referenceValue(I->currentProperty()));
}

ScriptValue layerGroupLookup(ScriptCall& call, const char* groupName) {
    KTExpressionInterface* I = running();
    if (!I) return {};
    // The group is looked up on the current layer at each call, since the layer changes from one
    // evaluation to the next.
    KNPropertyGroup* group = member(I->currentLayer(), groupName);
    return I->callLookup(Lookup::Property, call.argument(0), call.argument(1), I->referenceValue(group));
}

// A continuation that hands (x, y) to thisComp for a group found when it is called.
ScriptValue compContinuation(KTExpressionInterface& I, std::function<KNPropertyGroup*()> find) {
    return I.context()->makeContinuation("composition", [find](ScriptCall& call) -> ScriptValue {
        KTExpressionInterface* current = running();
        if (!current) return {};
        // thisCompNative takes its composition from the third argument, so the call is rebuilt
        // with the found group's reference there. Further arguments of the original call are
        // dropped.
        ScriptCall forwarded;
        forwarded.context = current->context().get();
        forwarded.arguments = {call.argument(0), call.argument(1), current->referenceValue(find())};
        return thisCompNative(forwarded);
    });
}

ScriptValue compNative(ScriptCall& call) {
    KTExpressionInterface* I = running();
    if (!I) return {};
    const std::string name = textOf(call.argument(0));
    // Captures the name rather than the layer, so in call mode the search runs again each time the
    // continuation is called. The null parent means the search is not tied to a parent layer.
    const auto find = [name]() -> KNPropertyGroup* {
        KTExpressionInterface* current = running();
        return current ? KTExpressionTools::findLayerWithName(name, nullptr, current->animation().get()) : nullptr;
    };
    if (I->useProxies()) {
        // createPropertyProxy takes no argument, so the found layer is handed over through
        // KTInterface.parentReference, which must be set before the proxy is made.
        I->setParentReference(I->referenceValue(find()));
        return I->createPropertyProxy();
    }
    return compContinuation(*I, find);
}

ScriptValue effectNative(ScriptCall& call) {
    KTExpressionInterface* I = running();
    if (!I) return {};
    KNPropertyGroup* group = I->currentLayer();
    if (KNPropertyGroup* parade = member(group, "EffectParade")) {
        KNPropertyGroup* found = KTExpressionTools::findPropertyWithName(textOf(call.argument(0)), parade);
        // The fallback goes in steps: the named effect, else the whole EffectParade group, else
        // the layer itself when it has no such group.
        group = found ? found : parade;
    }
    if (I->useProxies()) {
        I->setParentReference(I->referenceValue(group));
        return I->createPropertyProxy();
    }
    return compContinuation(*I, [group] { return group; });
}

// Turns the name of a base object into a reference for the running evaluation. Any other name, or
// a missing current layer, leaves the group null.
ScriptValue baseCaller(ScriptCall& call) {
    KTExpressionInterface* I = running();
    if (!I) return {};
    const std::string name = textOf(call.argument(0));
    KNPropertyGroup* group = nullptr;
    if (name == "thisComp") group = I->currentLayer() ? I->currentLayer()->getParent() : nullptr;
    else if (name == "thisLayer") group = I->currentLayer();
    else if (name == "thisProperty") group = I->currentProperty();
    else if (name == "transform") group = member(I->currentLayer(), "TransformGroup");
    return I->referenceValue(group);
}

}  // namespace

// Runs once at set-up. The lookup callbacks are made first because both modes and the shared
// globals at the end reuse the same function values.
void KTExpressionInterface::bindNativeFunctions() {
    platform::ScriptContext& c = *context_;
    setLayerParseBlock(c.makeFunction("layer", layerLookup));
    setPropertyGroupBlock(c.makeFunction("propertyGroup", propertyGroupLookup));
    setKeyBlock(c.makeFunction("findKey", keyMemberLookup));
    setKeyParseBlock(c.makeFunction("key", keyNumberLookup));
    setPropertyParseBlock(c.makeFunction("findProperty", propertyLookup));
    ScriptValue global = c.globalObject();
    const ScriptValue thisLayer = c.makeFunction("thisLayer", thisLayerNative);
    // comp and effect count as callables with state: a bare one as a result is called (call mode).
    const ScriptValue comp = c.makeContinuation("comp", compNative);
    if (useProxies_) {
        // KTInterface must already be a global when this runs: the natives are added to the
        // existing object, and its two proxy makers are read back from it.
        interfaceObject_ = global.property("KTInterface");
        interfaceObject_.setProperty("getValue", c.makeFunction("getValue", getValueNative));
        // Scripts reach this native only under the key exactly as spelled here, so the key and its
        // callers must change together.
        interfaceObject_.setProperty("findMemberAtNumer", c.makeFunction("findMemberAtNumer", findMemberAtNumber));
        interfaceObject_.setProperty("findKey", keyBlock_);
        interfaceObject_.setProperty("findThisLayer", thisLayer);
        interfaceObject_.setProperty("findProperty", propertyParseBlock_);
        interfaceObject_.setProperty("findLayer", layerParseBlock_);
        interfaceObject_.setProperty("findComposition", comp);
        interfaceObject_.setProperty("getBaseCaller", c.makeFunction("getBaseCaller", baseCaller));
        createPropertyProxy_ = interfaceObject_.property("createPropertyProxy");
        createKeyProxy_ = interfaceObject_.property("createKeyProxy");
        // In proxy mode these four names are proxies that the script side makes, after the natives
        // have been placed on KTInterface. The other branch binds the same names to native
        // functions.
        c.evaluate("thisComp = KTInterface.createPropertyProxy('thisComp');");
        c.evaluate("thisLayer = KTInterface.createThisLayerProxy('thisLayer');");
        c.evaluate("thisProperty = KTInterface.createPropertyProxy('thisProperty');");
        c.evaluate("transform = KTInterface.createPropertyProxy('transform');");
    } else {
        global.setProperty("thisComp", c.makeFunction("thisComp", thisCompNative));
        global.setProperty("thisLayer", thisLayer);
        global.setProperty("thisProperty", c.makeFunction("thisProperty", thisPropertyNative));
        global.setProperty("transform", c.makeFunction("transform", [](ScriptCall& call) {
            return layerGroupLookup(call, "TransformGroup");
        }));
    }
    // The globals from here on are bound alike in both modes; natives such as comp and effect
    // choose their kind of answer when called.
    global.setProperty("key", keyParseBlock_);
    global.setProperty("layer", layerParseBlock_);
    global.setProperty("effect", c.makeContinuation("effect", effectNative));
    global.setProperty("content", c.makeFunction("content", [](ScriptCall& call) {
        return layerGroupLookup(call, "RootVectorsGroup");
    }));
    global.setProperty("comp", comp);
    global.setProperty("noise", c.makeFunction("noise", [](ScriptCall&) { return ScriptValue(); }));
}
