#include "kinetra/render/KTShapePathLayer.h"

std::shared_ptr<KTShapePathLayer> KTShapePathLayer::create() {
    return std::shared_ptr<KTShapePathLayer>(new KTShapePathLayer());
}

void KTShapePathLayer::setBaseShape(const BKValue& shape) {
    if (shape.size() < 4) return;
    baseShape_ = shape;
    baseShapeNeedsRedraw_ = true;
}
