// A layer that draws nothing of its own and does not flatten: its sublayers keep their 3D positions in its
// superlayer's space and are drawn back to front by the depth of their centres. Its opacity applies to each
// sublayer separately (no group); background, contents, mask and masksToBounds are not drawn.
#pragma once

#include "platform/layers/Layer.h"

namespace platform {

class TransformLayer : public Layer {
public:
    static std::shared_ptr<TransformLayer> create() { return std::shared_ptr<TransformLayer>(new TransformLayer()); }
    std::shared_ptr<Layer> makeCopy() const override {
        return std::shared_ptr<TransformLayer>(new TransformLayer(*this));
    }
    bool drawsOwnPlane() const override { return false; }

protected:
    TransformLayer() = default;
    TransformLayer(const TransformLayer&) = default;
};

}  // namespace platform
