// Draws one vector path of a shape layer. Held, as the object value of a "pathLayer" property, in a
// KNPointer; the shape appliers give it the outline of its rectangle, ellipse, star or free path.
//
// This is the interface the model relies on; the drawing is done by the shape layer's own builder.
#pragma once

#include <memory>
#include <optional>

#include "kinetra/brisk/BKValue.h"
#include "platform/layers/Layer.h"

class KTShapePathLayer : public platform::Layer {
public:
    static std::shared_ptr<KTShapePathLayer> create();

    // A path value (start point, then six numbers per cubic) of at least 4 components becomes the base shape
    // and the base shape is marked for redrawing; a shorter value is ignored.
    virtual void setBaseShape(const BKValue& shape);
    const std::optional<BKValue>& baseShape() const { return baseShape_; }
    bool baseShapeNeedsRedraw() const { return baseShapeNeedsRedraw_; }
    void setBaseShapeNeedsRedraw(bool redraw) { baseShapeNeedsRedraw_ = redraw; }

protected:
    KTShapePathLayer() = default;

private:
    std::optional<BKValue> baseShape_;
    bool baseShapeNeedsRedraw_ = false;
};
