/*
 * Resolves names and indexes to objects of the model, returned as plain pointers that carry no
 * ownership, or null when nothing matches. A property name is conformed, then compared with the
 * group itself, its direct children and finally the keys of its property map. A layer name is
 * looked up in the animation's index, and one shared by several layers is settled through the
 * names of their ancestors.
 */
#include "kinetra/expressions/KTExpressionTools.h"

#include <cctype>

#include "kinetra/model/KNLayerInformation.h"
#include "kinetra/model/KNProperty.h"
#include "kinetra/model/KNString.h"
#include "kinetra/model/KTAnimationInformation.h"
#include "kinetra/render/KTAnimation.h"

namespace {

// The layer's "Name" entry, without adding one.
const std::string* nameEntry(KNLayerInformation* layer) {
    auto& information = layer->getInformation();
    auto it = information.find("Name");
    return it == information.end() ? nullptr : &it->second;
}

}  // namespace

std::string KTExpressionTools::conformedName(const std::string& name) {
    std::string result;
    result.reserve(name.size());
    for (char c : name)
        if (!std::isspace(static_cast<unsigned char>(c))) result += c;
    // "ADBE Position" has lost its space by now, so cutting four characters leaves "Position".
    if (result.size() >= 4 && result.find("ADBE") != std::string::npos) result.erase(0, 4);
    if (!result.empty()) result[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(result[0])));
    return result;
}

KNPropertyGroup* KTExpressionTools::doesProperty(KNPropertyGroup* group, const std::string& name,
                                                 const std::string& conformed) {
    KNProperty* property = dynamic_cast<KNProperty*>(group);
    if (!property) return nullptr;
    // The label is tried against the raw name as well, since conforming removes spaces: "Anchor
    // Point" becomes "AnchorPoint".
    if (property->getName() == conformed || property->getLabel() == conformed || property->getLabel() == name)
        return group;
    auto* string = dynamic_cast<KNString*>(property->getObjValue());
    if (string && string->getString() == name) return group;
    return nullptr;
}

KNPropertyGroup* KTExpressionTools::findPropertyWithName(const std::string& name, KNPropertyGroup* group) {
    if (!group) return nullptr;
    const std::string conformed = conformedName(name);
    if (doesProperty(group, name, conformed)) return group;
    for (const auto& property : group->getPropertyList())
        if (doesProperty(property.get(), name, conformed)) return property.get();
    // Last resort: the map's key must equal the raw name, not the conformed one.
    auto it = group->getProperties().find(name);
    return it == group->getProperties().end() ? nullptr : it->second.get();
}

KNPropertyGroup* KTExpressionTools::getPropertyAtIndex(int index, KNPropertyGroup* group) {
    if (!group) return nullptr;
    for (const auto& property : group->getPropertyList())
        if (property && property->getAEIndex() == index) return property.get();
    return nullptr;
}

KNPropertyGroup* KTExpressionTools::getParentLayerFor(KNLayerInformation* layer, const std::string& name) {
    // Starts at the parent, so a layer's own name never counts; ancestors without a name are
    // passed over.
    for (KNLayerInformation* ancestor = layer ? layer->getParent() : nullptr; ancestor;
         ancestor = ancestor->getParent()) {
        const std::string* entry = nameEntry(ancestor);
        if (entry && *entry == name) return ancestor;
    }
    return nullptr;
}

KNPropertyGroup* KTExpressionTools::findLayerWithName(const std::string& name, KNLayerInformation* parentLayer,
                                                      KTAnimation* animation) {
    if (!animation || !animation->animationInformation()) return nullptr;
    const auto& byName = animation->animationInformation()->layerByName();
    auto it = byName.find(name);
    if (it == byName.end() || it->second.empty()) return nullptr;
    // A unique name is returned whatever parentLayer is; only a repeated one needs it.
    if (it->second.size() == 1) return it->second.front().get();
    const std::string* parentName = parentLayer ? nameEntry(parentLayer) : nullptr;
    if (!parentName) return nullptr;
    // Ancestors are compared by name, not identity, and the first layer in the list that fits
    // wins.
    for (const auto& layer : it->second)
        if (getParentLayerFor(layer.get(), *parentName)) return layer.get();
    return nullptr;
}
