// Finds layers and properties the way the tool's expressions name them: a layer by name (a repeated name
// only under a named ancestor), a property by display name, by match name with or without spaces and the
// tool's prefix, by string value, or by the tool's index. Reads the model only; never adds map entries.
#pragma once

#include <string>

class KNLayerInformation;
class KNPropertyGroup;
class KTAnimation;

class KTExpressionTools {
public:
    KTExpressionTools() = delete;

    static std::string conformedName(const std::string& name);
    static KNPropertyGroup* doesProperty(KNPropertyGroup* group, const std::string& name,
                                         const std::string& conformedName);
    static KNPropertyGroup* findPropertyWithName(const std::string& name, KNPropertyGroup* group);
    static KNPropertyGroup* getPropertyAtIndex(int index, KNPropertyGroup* group);
    static KNPropertyGroup* getParentLayerFor(KNLayerInformation* layer, const std::string& name);
    static KNPropertyGroup* findLayerWithName(const std::string& name, KNLayerInformation* parentLayer,
                                              KTAnimation* animation);
};
