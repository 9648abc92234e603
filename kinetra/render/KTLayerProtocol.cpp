/*
 * Connects a layer with its model: it collects the effect controls on request and reports changed
 * geometry by marking the model's children dirty.
 */
#include "kinetra/render/KTLayerProtocol.h"

#include "kinetra/model/KNLayerInformation.h"
#include "kinetra/model/KNProperty.h"
#include "kinetra/model/KTProperty.h"

KTLayerProtocol::~KTLayerProtocol() = default;

const std::vector<std::shared_ptr<KTProperty>>& KTLayerProtocol::expressionControls() {
    // The list is built on the first call and kept even when empty, so effects the model gains
    // later do not appear in it.
    if (!expressionControls_) {
        std::vector<std::shared_ptr<KTProperty>> controls;
        if (layerInformation_) {
            auto& byName = layerInformation_->getProperties();
            auto effects = byName.find("EffectParade");
            if (effects != byName.end() && effects->second)
                for (const auto& control : effects->second->getPropertyList())
                    controls.push_back(std::make_shared<KTProperty>(control));
        }
        expressionControls_ = std::move(controls);
    }
    return *expressionControls_;
}

void KTLayerProtocol::setExpressionControls(std::vector<std::shared_ptr<KTProperty>> controls) {
    expressionControls_ = std::move(controls);
}

void KTLayerProtocol::geometryChanged() {
    if (layerInformation_) layerInformation_->setChildrenDirty(true);
}
