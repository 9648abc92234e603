// The layer that shows one layer of an animation file: a plain platform layer that keeps its geometry in
// step with its layer model. Shape and text layers derive from it.
#pragma once

#include <memory>

#include "kinetra/render/KTLayerProtocol.h"
#include "platform/layers/Layer.h"

class KTLayer : public KTModelLayer<platform::Layer> {
public:
    static std::shared_ptr<KTLayer> layer();

    // Sets the transform even when it is unchanged and composes the model's transform at once.
    void commitTransform(const platform::Transform3D& transform);
    // The model's expressions, unforced.
    void evaluateExpressions() override;

protected:
    KTLayer() = default;
};
