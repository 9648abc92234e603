/*
 * Creates the transform-only layer and brings it up to date when it receives its model.
 */
#include "kinetra/render/KTTransformLayer.h"

#include "kinetra/model/KNLayerInformation.h"

std::shared_ptr<KTTransformLayer> KTTransformLayer::layer() {
    return std::shared_ptr<KTTransformLayer>(new KTTransformLayer());
}

void KTTransformLayer::setLayerInformation(KNLayerInformation* information) {
    KTLayerProtocol::setLayerInformation(information);
    // A time of -1.0 means the model has not been timed yet.
    if (information && information->getTime() != -1.0) information->forcePropagateValuesToLayer();
}
