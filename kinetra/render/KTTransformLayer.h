// The transform-only layer of "null" layers and of the static layers of parenting: draws nothing itself and
// keeps its sublayers in 3D.
#pragma once

#include <memory>

#include "kinetra/render/KTLayerProtocol.h"
#include "platform/layers/TransformLayer.h"

class KTTransformLayer : public KTModelLayer<platform::TransformLayer> {
public:
    static std::shared_ptr<KTTransformLayer> layer();

    // A model that has been timed already pushes every current value to the new layer at once, so a layer
    // made after playback began shows the same frame as the others.
    void setLayerInformation(KNLayerInformation* information) override;

protected:
    KTTransformLayer() = default;
};
