/*
 * Passes transform changes and expression passes from a layer on to its model, if it has one.
 */
#include "kinetra/render/KTLayer.h"

#include "kinetra/model/KNLayerInformation.h"

std::shared_ptr<KTLayer> KTLayer::layer() { return std::shared_ptr<KTLayer>(new KTLayer()); }

void KTLayer::commitTransform(const platform::Transform3D& transform) {
    // Goes first so that the model composes from the new transform.
    platform::Layer::setTransform(transform);
    if (KNLayerInformation* information = layerInformation()) information->updateTransform();
}

void KTLayer::evaluateExpressions() {
    if (KNLayerInformation* information = layerInformation()) information->evaluateExpressions(false);
}
