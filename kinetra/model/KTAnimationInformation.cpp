/*
 * Keeps a document's layer models together with their indices, and serves the host's requests by
 * layer name. setLayers has to come before the lookups, since it fills the indices and settles
 * them. Lookups by name go from the index to the models and from there to framework layers. The
 * property walk starts in adaptLayerProperties, which hands each layer's top properties to
 * filterProperty, and that descends through their children.
 */
#include "kinetra/model/KTAnimationInformation.h"

#include <algorithm>

#include "kinetra/model/KNLayerInformation.h"
#include "kinetra/model/KNProperty.h"
#include "kinetra/model/KTProperty.h"
#include "kinetra/model/KTTools.h"
#include "kinetra/render/KTLayerProtocol.h"
#include "platform/layers/Layer.h"

std::shared_ptr<KTAnimationInformation> KTAnimationInformation::create() {
    // The constructor is private, which std::make_shared could not call.
    return std::shared_ptr<KTAnimationInformation>(new KTAnimationInformation());
}

void KTAnimationInformation::setLayers(LayerList layers, LayersByID layerByID, LayersByName layerByName) {
    layers_ = std::move(layers);
    layerByID_ = std::move(layerByID);
    layerByName_ = std::move(layerByName);
    layerByID_.settle();
    layerByName_.settle();
}

const std::vector<std::string>& KTAnimationInformation::filterable() {
    // Fixed for the life of the process; "Position_0" is not among them.
    static const std::vector<std::string> names{
        "Position",      "RotateZ",      "RotateX",        "RotateY",        "Position_1",
        "Position_2",    "VectorTransformGroup", "Color",  "Opacity",        "GroupOpacity",
        "Width",         "Height",       "AnchorPoint",    "Scale",          "VectorAnchor",
        "VectorPosition", "VectorScale", "VectorRotation", "VectorGroupOpacity"};
    return names;
}

std::vector<std::shared_ptr<platform::Layer>> KTAnimationInformation::getLayersWithName(const std::string& name) const {
    std::vector<std::shared_ptr<platform::Layer>> result;
    auto it = layerByName_.find(name);
    if (it == layerByName_.end()) return result;
    for (const auto& model : it->second) {
        // This may build the layer, although the method is const. A null result fails the cast
        // below just like a layer that is not a KTLayerProtocol, so neither reaches the caller.
        std::shared_ptr<platform::Layer> layer = model->getOrMakeLayer();
        if (dynamic_cast<KTLayerProtocol*>(layer.get())) result.push_back(std::move(layer));
    }
    return result;
}

void KTAnimationInformation::replaceLayerWithName(const std::string& name, std::shared_ptr<platform::Layer> layer,
                                                  platform::Error* error) {
    auto it = layerByName_.find(name);
    if (it == layerByName_.end() || it->second.empty()) {
        KTTools::writeError(error, KTErrorLayerNotFound);
        return;
    }
    // Only the first model of the name is replaced; others sharing it stay as they are. The type
    // is checked before anything is set, so a refused call changes nothing.
    KNLayerInformation& model = *it->second.front();
    if (model.getLayerType() == KNLayerTypeText || model.getLayerType() == KNLayerTypeShape) {
        KTTools::writeError(error, KTErrorLayerNotReplaceable);
        return;
    }
    model.setLayer(std::move(layer));
}

void KTAnimationInformation::filterProperty(const std::shared_ptr<KTProperty>& property, const std::string& layerName,
                                            const PropertyFilter& filter) {
    // Also ends the recursion for a wrapper that holds no property.
    if (!property || !property->property()) return;
    const std::vector<std::string>& names = filterable();
    if (std::find(names.begin(), names.end(), property->matchName()) != names.end()) filter(property, layerName);
    // Children are visited after their parent, each in a wrapper made for this visit, so the
    // filter should not rely on wrapper identity from one walk to the next. The name remains that
    // of the layer at every depth.
    for (const auto& child : property->property()->getPropertyList())
        filterProperty(std::make_shared<KTProperty>(child), layerName, filter);
}

void KTAnimationInformation::adaptLayerProperties(const PropertyFilter& filter) const {
    // Starts at 1 because entry 0 is the root; an empty list runs no pass.
    for (std::size_t i = 1; i < layers_.size(); ++i) {
        const std::string name = layers_[i]->getName();
        for (const auto& property : layers_[i]->getPropertyList())
            filterProperty(std::make_shared<KTProperty>(property), name, filter);
    }
}
